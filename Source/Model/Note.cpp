/*
 * Stores a note's optional expression values and the note itself. NoteAttributes keeps thirteen
 * floats that use NaN as "unset", reached by index through a table of member pointers, so equality
 * and default-filling loop over them the same way; the per-phoneme lists grow on write and read a
 * fallback past their end. Note copies its content fields but not its tree position or edit state,
 * and announces repositions, lyric edits and attribute edits as events through sendEvent.
 */
#include "Model/Note.h"

namespace
{
using FloatMember = float NoteAttributes::*;

// The table's order is the index order of getFloat, and its size is numFloats, so a new float
// needs a member, an entry here and a larger count.
constexpr FloatMember floatMembers[NoteAttributes::numFloats] = {
    &NoteAttributes::tF0Offset, &NoteAttributes::tF0Left, &NoteAttributes::tF0Right,
    &NoteAttributes::dF0Left, &NoteAttributes::dF0Right, &NoteAttributes::tF0VbrStart,
    &NoteAttributes::tF0VbrLeft, &NoteAttributes::tF0VbrRight, &NoteAttributes::dF0Vbr,
    &NoteAttributes::pF0Vbr, &NoteAttributes::fF0Vbr, &NoteAttributes::dF0Jitter,
    &NoteAttributes::tNoteOffset
};

// Every listed member is cleared even after a set one is found: the || skips only the test, never
// the assignment.
bool unsetAll (NoteAttributes& a, std::initializer_list<FloatMember> members) noexcept
{
    bool anySet = false;

    for (auto m : members)
    {
        anySet = anySet || NoteAttributes::isSet (a.*m);
        a.*m = NoteAttributes::unset;
    }

    return anySet;
}
} // namespace

float& NoteAttributes::getFloat (int i) noexcept
{
    // Out-of-range indices are clamped, so getFloat (-1) reads tF0Offset and getFloat (20) reads
    // tNoteOffset.
    return this->*floatMembers[juce::jlimit (0, numFloats - 1, i)];
}

float NoteAttributes::getFloat (int i) const noexcept
{
    return this->*floatMembers[juce::jlimit (0, numFloats - 1, i)];
}

bool NoteAttributes::equals (const NoteAttributes& other) const
{
    for (int i = 0; i < numFloats; ++i)
    {
        const auto a = getFloat (i), b = other.getFloat (i);

        // NaN never equals itself, so a plain a != b would call two unset values different;
        // testing isSet first makes two unsets equal and a set/unset pair unequal.
        if (isSet (a) != isSet (b) || (isSet (a) && a != b))
            return false;
    }

    return dur == other.dur && alt == other.alt && exprGroup == other.exprGroup;
}

float NoteAttributes::getDur (int i) const noexcept
{
    if (i < 0)
        return 0.0f;

    // With dur {0.8}, getDur (0) is 0.8 and getDur (3) is the neutral 1.0.
    return (size_t) i < dur.size() ? dur[(size_t) i] : 1.0f;
}

void NoteAttributes::setDur (int i, float value)
{
    if (i < 0)
        return;

    // Gaps take the value getDur already reported for them: setDur (2, 0.5) on an empty list gives
    // {1.0, 1.0, 0.5}.
    if ((size_t) i >= dur.size())
        dur.resize ((size_t) i + 1, 1.0f);

    dur[(size_t) i] = value;
}

juce::int32 NoteAttributes::getAlt (int i) const noexcept
{
    return (i >= 0 && (size_t) i < alt.size()) ? alt[(size_t) i] : 0;
}

void NoteAttributes::setAlt (int i, juce::int32 value)
{
    if (i < 0)
        return;

    // As with dur, gaps are filled with 0, the value getAlt reported for them.
    if ((size_t) i >= alt.size())
        alt.resize ((size_t) i + 1, 0);

    alt[(size_t) i] = value;
}

bool NoteAttributes::resetPitchTransition() noexcept
{
    return unsetAll (*this, { &NoteAttributes::tF0Offset, &NoteAttributes::tF0Left, &NoteAttributes::tF0Right,
                              &NoteAttributes::dF0Left, &NoteAttributes::dF0Right });
}

bool NoteAttributes::resetVibrato() noexcept
{
    return unsetAll (*this, { &NoteAttributes::tF0VbrStart, &NoteAttributes::tF0VbrLeft, &NoteAttributes::tF0VbrRight,
                              &NoteAttributes::dF0Vbr, &NoteAttributes::pF0Vbr, &NoteAttributes::fF0Vbr,
                              &NoteAttributes::dF0Jitter });
}

bool NoteAttributes::resetTimingAndPhonemes() noexcept
{
    // Tested before clearing, since afterwards the lists are empty.
    const bool anySet = isSet (tNoteOffset) || ! dur.empty() || ! alt.empty();
    tNoteOffset = unset;
    dur.clear();
    alt.clear();
    return anySet;
}

bool NoteAttributes::fillUnsetFrom (const NoteAttributes& defaults)
{
    bool taken = false;

    for (int i = 0; i < numFloats; ++i)
    {
        auto& value = getFloat (i);

        // A value already set is kept, and an unset default changes nothing.
        if (! isSet (value) && isSet (defaults.getFloat (i)))
        {
            value = defaults.getFloat (i);
            taken = true;
        }
    }

    if (exprGroup.isEmpty() && defaults.exprGroup.isNotEmpty())
    {
        exprGroup = defaults.exprGroup;
        taken = true;
    }

    return taken;
}

//==============================================================================
Note::Note (const Note& other)
    : NestedObject (other)
    , OverlappableObject (other)
    , lyrics (other.lyrics)
    , phonemes (other.phonemes)
    , pitch (other.pitch)
    , onset (other.onset)
    , duration (other.duration)
    , attributes (other.attributes)
{
}

Note& Note::operator= (const Note& other)
{
    // Only content changes; parent, inEdit, the pre-edit values and editSnapshot stay with the
    // target, so assigning into a note inside a group keeps its place and its edit bracket.
    if (this != &other)
    {
        lyrics = other.lyrics;
        phonemes = other.phonemes;
        pitch = other.pitch;
        onset = other.onset;
        duration = other.duration;
        attributes = other.attributes;
    }

    return *this;
}

Note::~Note() = default;

void Note::notifyReposition()
{
    // sendEvent owns the event from here; a note without a registered root drops it.
    sendEvent (new EventReposition());
}

void Note::notifyLyricsEdit()
{
    sendEvent (new EventLyricsEdit());
}

void Note::notifyAttributeEdit()
{
    sendEvent (new EventAttributeEdit());
}
