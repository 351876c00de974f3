// The edits applied to a selection: gestures (inside a selection edit,
// unrecorded until it finishes) and commands (each change in its own edit
// bracket, recorded). Every loop that calls document operations walks a copy
// of the selection and looks indices up right before each call, and runs
// inside the state's operating scope, so that feedback handlers neither empty
// the lists under the loop nor clear the selection halfway.

#include "Model/Automation.h"
#include "Model/NoteGroup.h"
#include "Model/NoteGroupReference.h"
#include "Model/Project.h"
#include "Model/Track.h"
#include "Model/TrackInnerSelectionState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Null for a null note or for a note whose parent is not a note group; editNote then does nothing.
NoteGroup* groupOf (const Note* note)
{
    return note != nullptr ? dynamic_cast<NoteGroup*> (note->getParent()) : nullptr;
}

/** Runs the change inside the note's own edit bracket and records it. A
    note already in an edit (a running drag) is changed in place; that edit
    records it when it ends. */
template <typename Change>
void editNote (Note* note, Change&& change)
{
    auto* group = groupOf (note);
    if (group == nullptr)
        return;

    if (note->inEdit)
    {
        change (*note);
        return;
    }

    // The position is looked up right before the edit starts; a note no longer in its group's list
    // is left alone.
    const int index = group->getNoteList().indexOf (note);
    if (index < 0)
        return;

    group->beginNoteEdit (index);
    change (*note);
    // Looked up again instead of reusing index, so the edit is finished wherever the note sits
    // after the change.
    group->finishNoteEdit (group->getNoteList().indexOf (note), -1, true);
}

/** The same for a group reference. */
template <typename Change>
void editReference (NoteGroupReference* reference, Change&& change)
{
    auto* track = reference != nullptr ? reference->getTrack() : nullptr;
    if (track == nullptr)
        return;

    if (reference->inEdit)
    {
        change (*reference);
        return;
    }

    // The reference's index is asked for at both ends, as with notes.
    track->beginGroupReferenceEdit (reference->getIndexInTrack());
    change (*reference);
    track->finishGroupReferenceEdit (reference->getIndexInTrack(), -1, true);
}

// Infinities map to a quarter of Blick::Time's range, keeping their sign, and NaN gives 0 because
// both comparisons are false. Finite values are clamped to the same quarter, and the cast drops
// the fraction toward zero: 12.7 gives 12, -3.9 gives -3.
Blick::Time truncateToBlicks (double value)
{
    if (! std::isfinite (value))
        return value > 0 ? std::numeric_limits<Blick::Time>::max() / 4 : (value < 0 ? std::numeric_limits<Blick::Time>::min() / 4 : 0);

    // A quarter of the range: any sum with a position stays representable.
    constexpr double limit = (double) (std::numeric_limits<Blick::Time>::max() / 4);
    return (Blick::Time) juce::jlimit (-limit, limit, value);
}

// NaN gives 0; other values, infinities included, are clamped to int's range and truncated toward
// zero.
int clampToInt (double value)
{
    if (std::isnan (value))
        return 0;
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), value);
}

/** p < low gives low, else min (p, max (low, high)). */
double clampLowWins (double p, double low, double high)
{
    // When low exceeds high the result is pinned at low: p 12, low 10, high 3 gives 10, while p
    // 50, low 10, high 30 gives 30.
    if (p < low)
        return low;
    return std::min (p, std::max (low, high));
}

bool isSpaceSeparator (juce::juce_wchar c)
{
    return c == ' ' || c == 0x3000;
}

float combine (int type, float u, float w)
{
    // Types 1 and 5 multiply the two values and every other type adds them: 0.5 and 2 give 1 or
    // 2.5.
    return (type == 1 || type == 5) ? u * w : u + w;
}
} // namespace

//==============================================================================
void NoteSelectable::resizeSelectedNotes (bool leftEdge, int pixelDelta, const BlickGrid& grid, const NoteGroupReference* reference)
{
    // Shortest allowed note: a quarter's blicks divided by the snap division, or by 32 without
    // snapping.
    const Blick::Time minLength = Blick::perQuarter / (grid.isSnapping() ? grid.snapDivision : 32);

    if (selectedNotes.empty())
        return;

    // Zero pixels per blick gives no movement instead of a division by zero. Snapping needs a
    // reference, because grid lines are on the track's timeline and offset carries the group's
    // notes onto it.
    const auto blickDelta = grid.timePixelsPerBlick > 0.0 ? truncateToBlicks ((double) pixelDelta / grid.timePixelsPerBlick) : 0;
    const bool snapping = reference != nullptr && grid.isSnapping();
    const Blick::Time offset = reference != nullptr ? reference->timeOffset : 0;

    // Each call writes from the drag-start snapshots, so pixelDelta is the total since the drag
    // began, not a step. Both lists are walked in parallel up to the shorter one.
    for (size_t i = 0; i < selectedNotes.size() && i < noteSnapshots.size(); ++i)
    {
        auto* note = selectedNotes[i];
        const auto& s = *noteSnapshots[i];

        if (leftEdge)
        {
            // The right end stays at s.onset + s.duration, and d is capped so at least minLength
            // remains: onset 100, duration 50, minLength 10 and a delta of 60 give d 40, onset 140
            // and duration 10.
            const auto d = std::min (blickDelta, s.duration - minLength);
            auto onset = s.onset + d;
            if (snapping)
                onset = grid.snap (onset + offset) - offset;
            note->onset = onset;
            note->duration = s.onset + s.duration - onset;
        }
        else
        {
            // The onset stays and the duration cannot drop below minLength: duration 50, minLength
            // 10 and a delta of -60 give d -40 and duration 10. Snapping moves the end on the
            // track's timeline.
            const auto d = std::max (blickDelta, minLength - s.duration);
            note->duration = s.duration + d;
            if (snapping)
                note->duration = grid.snap (note->onset + note->duration + offset) - offset - note->onset;
        }

        note->notifyReposition();
    }
}

void NoteSelectable::transposeSelectedNotes (double semitones, double low, double high)
{
    const SelectionStateBase::OperatingScope scope (getSelectionState());
    // The limits are made whole first, and a non-finite shift does nothing. Pitch plus shift is
    // clamped with low winning and then truncated: pitch 120 up 12 within 0..127 gives 127, and 60
    // up 0.5 stays 60.
    const double lowest = clampToInt (low), highest = clampToInt (high);
    const double shift = std::isfinite (semitones) ? semitones : 0.0;

    for (auto* note : getSelectedNotes())
        editNote (note, [&] (Note& n) {
            n.pitch = (juce::int32) clampLowWins ((double) n.pitch + shift, lowest, highest);
            n.notifyReposition();
        });
}

void NoteSelectable::snapSelectedNotesToGrid (const BlickGrid& grid, const NoteGroupReference* reference)
{
    // Without a grid there is nothing to snap to (and no step to divide by).
    if (! grid.isSnapping())
        return;

    const SelectionStateBase::OperatingScope scope (getSelectionState());
    const Blick::Time offset = reference != nullptr ? reference->timeOffset : 0;
    const auto step = grid.getStep();

    for (auto* note : getSelectedNotes())
        editNote (note, [&] (Note& n) {
            // Both ends are snapped on the track's timeline; a note whose ends land on the same
            // line keeps one grid step of length.
            const auto start = grid.snap (n.onset + offset);
            const auto end = grid.snap (n.onset + n.duration + offset);
            n.duration = std::max (end - start, step);
            n.onset = start - offset;
            n.notifyReposition();
        });
}

void NoteSelectable::resetTimingOfSelectedNotes()
{
    const SelectionStateBase::OperatingScope scope (getSelectionState());

    for (auto* note : getSelectedNotes())
        editNote (note, [] (Note& n) {
            n.attributes.tNoteOffset = NoteAttributes::unset;
            n.attributes.dur.clear();
            n.attributes.alt.clear();
            n.notifyAttributeEdit();
        });
}

void NoteSelectable::resetPitchPropertiesOfSelectedNotes()
{
    const SelectionStateBase::OperatingScope scope (getSelectionState());

    for (auto* note : getSelectedNotes())
        editNote (note, [] (Note& n) {
            n.attributes.resetPitchTransition();
            n.attributes.resetVibrato();
            n.notifyAttributeEdit();
        });
}

void NoteSelectable::resetPhonemesOfSelectedNotes()
{
    const SelectionStateBase::OperatingScope scope (getSelectionState());

    for (auto* note : getSelectedNotes())
        editNote (note, [] (Note& n) {
            n.phonemes = {};
            n.notifyLyricsEdit();
        });
}

juce::StringArray NoteSelectable::tokenizeLyrics (const juce::String& text, bool separateIntoCharacters)
{
    // Leading and trailing separators are trimmed before line breaks become spaces.
    auto cleaned = text;
    while (cleaned.isNotEmpty() && isSpaceSeparator (cleaned[0]))
        cleaned = cleaned.substring (1);
    while (cleaned.isNotEmpty() && isSpaceSeparator (cleaned.getLastCharacter()))
        cleaned = cleaned.dropLastCharacters (1);
    cleaned = cleaned.replace ("\r", " ").replace ("\n", " ");

    juce::StringArray tokens;

    if (cleaned.isEmpty())
        return tokens;

    if (separateIntoCharacters)
    {
        // Character mode drops plain spaces and makes each remaining character a token.
        const auto characters = cleaned.removeCharacters (" ");
        for (auto p = characters.getCharPointer(); ! p.isEmpty();)
            tokens.add (juce::String::charToString (p.getAndAdvance()));
        return tokens;
    }

    juce::String current;
    bool quoted = false;

    for (auto p = cleaned.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // A slash toggles quoting and stays in the token, and separators inside a quoted span stay
        // in it. "la /a b/ li" gives "la", "/a b/" and "li"; two separators in a row give an empty
        // token between them.
        if (c == '/')
            quoted = ! quoted;

        if (! quoted && isSpaceSeparator (c))
        {
            tokens.add (current);
            current.clear();
        }
        else
        {
            current += juce::String::charToString (c);
        }
    }

    tokens.add (current);
    return tokens;
}

void NoteSelectable::insertLyrics (const juce::String& text, bool patternFill, bool separateIntoCharacters)
{
    const SelectionStateBase::OperatingScope scope (getSelectionState());
    auto notes = getSelectedNotes();
    auto tokens = tokenizeLyrics (text, separateIntoCharacters);

    // Pattern fill repeats the tokens cyclically until there is one per note: tokens a, b over
    // five notes become a, b, a, b, a. This works because tokens[i] reads the growing list.
    if (patternFill && tokens.size() > 0 && (size_t) tokens.size() < notes.size())
        for (int i = 0; (size_t) tokens.size() < notes.size(); ++i)
            tokens.add (tokens[i]);

    // A single selected note with several tokens pulls the following notes of its group into the
    // selection, one per extra token, up to the group's end. A note at index 3 of five with four
    // tokens adds only note 4, and the remaining tokens are dropped.
    if (notes.size() == 1 && tokens.size() > 1)
        if (auto* group = groupOf (notes[0]))
        {
            const int first = group->getNoteList().indexOf (notes[0]);
            const int last = std::min (group->getNumNotes(), first + tokens.size());

            for (int i = first + 1; first >= 0 && i < last; ++i)
            {
                auto* next = group->getNote (i);
                selectNote (next);
                notes.push_back (next);
            }
        }

    for (size_t j = 0; j < notes.size() && j < (size_t) tokens.size(); ++j)
    {
        auto lyric = tokens[(int) j];
        // A whole token wrapped in slashes loses them, so "/a b/" becomes "a b"; a lone slash is
        // kept.
        if (lyric.length() >= 2 && lyric.startsWithChar ('/') && lyric.endsWithChar ('/'))
            lyric = lyric.substring (1, lyric.length() - 1);

        editNote (notes[j], [&] (Note& n) {
            n.lyrics = lyric;
            n.notifyLyricsEdit();
        });
    }
}

// Each note's index is looked up right before its recorded removal, so earlier removals from the
// same list don't point later ones at the wrong note.
void NoteSelectable::deleteNotes (const std::vector<Note*>& notes)
{
    for (auto* note : notes)
        if (auto* group = groupOf (note))
        {
            const int index = group->getNoteList().indexOf (note);
            if (index >= 0)
                group->removeNote (index, true);
        }
}

//==============================================================================
void NoteGroupReferenceSelectable::offsetSelectedGroups (Blick::Time blickDelta, juce::int32 pitchDelta, std::optional<BlickGrid> grid)
{
    // As with resizing, writes from snapshots, so the deltas are totals since the drag began; the
    // time offset is snapped only when a grid is given.
    for (size_t i = 0; i < selectedGroups.size() && i < groupSnapshots.size(); ++i)
    {
        auto* reference = selectedGroups[i];
        const auto& s = *groupSnapshots[i];
        reference->timeOffset = grid ? grid->snap (s.timeOffset + blickDelta) : s.timeOffset + blickDelta;
        reference->pitchOffset = s.pitchOffset + pitchDelta;
        reference->notifyReposition (false);
    }
}

void NoteGroupReferenceSelectable::transposeSelectedGroups (double semitones, double low, double high)
{
    const SelectionStateBase::OperatingScope scope (getSelectionState());
    // The shift is truncated to whole semitones.
    const int shift = clampToInt (semitones);
    const double lowLimit = clampToInt (low), highLimit = clampToInt (high);
    const auto references = selectedGroups;

    for (auto* reference : references)
    {
        auto* group = reference->getTarget();

        // A reference whose library group is gone has no notes to keep in range.
        if (group == nullptr)
            continue;

        // Pitch range of the target group's notes, read from the edit snapshot for a note in an
        // edit; the first note replaces the 256 and 0 starting values.
        int lowest = 256, highest = 0;

        for (int i = 0; i < group->getNumNotes(); ++i)
        {
            auto* note = group->getNote (i);
            const auto pitch = note->inEdit && note->editSnapshot != nullptr ? note->editSnapshot->pitch : note->pitch;
            lowest = std::min (lowest, (int) pitch);
            highest = std::max (highest, (int) pitch);
        }

        const bool hasNotes = group->getNumNotes() > 0;

        // The new offset is kept so that every note lands within low..high, with low winning.
        // Notes 60 to 72 with limits 0 and 127 allow offsets from -60 to 55, so an offset of 0
        // shifted by 60 becomes 55. An empty group takes the shift unclamped.
        editReference (reference, [&] (NoteGroupReference& r) {
            double offset = (double) r.pitchOffset + shift;
            if (hasNotes)
                offset = clampLowWins (offset, lowLimit - lowest, highLimit - highest);
            r.pitchOffset = clampToInt (offset);
            r.notifyReposition (true);
        });
    }
}

void NoteGroupReferenceSelectable::snapSelectedGroupsToGrid (const BlickGrid& grid)
{
    if (! grid.isSnapping())
        return;

    const SelectionStateBase::OperatingScope scope (getSelectionState());
    const auto references = selectedGroups;

    for (auto* reference : references)
    {
        // A reference without a target is skipped unless it is instrumental.
        if (reference->getTarget() == nullptr && ! reference->isInstrumental)
            continue;

        editReference (reference, [&] (NoteGroupReference& r) {
            r.timeOffset = grid.snap (r.timeOffset);
            r.notifyReposition (false);
        });
    }
}

void NoteGroupReferenceSelectable::deleteGroupReferences (const std::vector<NoteGroupReference*>& references)
{
    for (auto* reference : references)
    {
        // Main references are never deleted; each index is looked up right before its removal.
        if (reference == nullptr || reference->isMain)
            continue;

        if (auto* track = reference->getTrack())
            track->removeGroupReference (reference->getIndexInTrack(), true);
    }
}

void NoteGroupReferenceSelectable::deleteSelectedGroups()
{
    const SelectionStateBase::OperatingScope scope (getSelectionState());
    const auto references = selectedGroups;
    // The selection is emptied before the removals, so the handlers they trigger find nothing
    // selected.
    clearGroups (true);
    deleteGroupReferences (references);
}

void NoteGroupReferenceSelectable::moveSelectedGroupsToTrack (Track& destination)
{
    const SelectionStateBase::OperatingScope scope (getSelectionState());
    const auto references = selectedGroups;

    // An instrumental destination takes no groups. Main references, references on instrumental
    // tracks and references already on the destination stay where they are.
    if (destination.isInstrumental())
        return;

    for (auto* reference : references)
    {
        auto* track = reference->getTrack();

        if (reference->isMain || track == nullptr || track->isInstrumental() || track == &destination)
            continue;

        // Released from its track and inserted at index 0 of the destination, recorded.
        if (auto released = track->releaseGroupReference (reference->getIndexInTrack()))
            destination.addGroupReference (std::move (released), 0, true);
    }

    // The removals unselected them.
    for (auto* reference : references)
        selectGroup (reference);
}

//==============================================================================
void TrackInnerSelectionState::moveSelection (Blick::Time blickDelta, juce::int32 pitchDelta, std::optional<BlickGrid> grid)
{
    // Groups move first. Notes then follow their snapshots, snapped on the track's timeline only
    // while a reference is current.
    offsetSelectedGroups (blickDelta, pitchDelta, grid);

    const Blick::Time offset = currentReference != nullptr ? currentReference->timeOffset : 0;

    for (size_t i = 0; i < selectedNotes.size() && i < noteSnapshots.size(); ++i)
    {
        auto* note = selectedNotes[i];
        const auto& s = *noteSnapshots[i];
        auto onset = s.onset + blickDelta;

        // On the track's timeline, not inside the group.
        if (currentReference != nullptr && grid)
            onset = grid->snap (onset + offset) - offset;

        note->onset = onset;
        note->pitch = s.pitch + pitchDelta;
        note->notifyReposition();
    }

    Blick::Time pointDelta = blickDelta;

    // Automation points follow the first note's actual move after snapping, or else the first
    // group's. A note at 100 moved by 30 and snapped to 120 moves the points by 20.
    if (! selectedNotes.empty())
        pointDelta = selectedNotes[0]->onset - (noteSnapshots.empty() ? 0 : noteSnapshots[0]->onset);
    else if (! selectedGroups.empty())
        pointDelta = selectedGroups[0]->timeOffset - (groupSnapshots.empty() ? 0 : groupSnapshots[0]->timeOffset);

    if (auto* group = getCurrentGroup())
        for (int type = 0; type < ParameterType::count; ++type)
            if (auto* curve = group->getParameter (type); curve != nullptr && curve->isEditing())
                curve->moveEditedPoints (0.0f, pointDelta);
}

void TrackInnerSelectionState::createAnchorPoints (juce::int32 type, Blick::Time separation)
{
    const OperatingScope scope (*this);
    auto* group = getCurrentGroup();
    auto* curve = group != nullptr ? group->getParameter (type) : nullptr;

    if (curve == nullptr)
        return;

    // Notes are copied before clearParameters empties the point selection, so that only the new
    // points end up selected.
    const auto notes = getSelectedNotes();
    clearParameters (true);
    std::vector<Blick::Time> created;

    for (auto* note : notes)
    {
        const auto onset = note->getOnset(), duration = note->getDuration();

        // Long enough notes get two points, each separation inside one end; others get one in the
        // middle. Each point takes the curve's current value, so the curve keeps its shape. Onset
        // 0, duration 100 and separation 20 give 20 and 80; duration 30 gives 15.
        if (duration >= 2 * separation)
        {
            const auto first = onset + separation, second = onset + duration - separation;
            const auto firstValue = curve->get (first), secondValue = curve->get (second);
            curve->add (first, firstValue, true);
            curve->add (second, secondValue, true);
            created.push_back (first);
            created.push_back (second);
        }
        else
        {
            const auto middle = onset + duration / 2;
            curve->add (middle, curve->get (middle), true);
            created.push_back (middle);
        }
    }

    selectPoints (type, created);
}

bool TrackInnerSelectionState::simplifySelectedParameters()
{
    const OperatingScope scope (*this);
    auto* group = getCurrentGroup();

    if (group == nullptr)
        return true;

    // Each simplify announces a change; the lists are read before any.
    const auto lists = selectedPoints;
    bool allLostPoints = true;

    for (int type = 0; type < ParameterType::count; ++type)
    {
        const auto& list = lists[(size_t) type];
        if (list.empty())
            continue;

        // A type whose selected points span no range, one point or all at one blick, is skipped.
        const auto [low, high] = std::minmax_element (list.begin(), list.end());
        if (*low == *high)
            continue;

        if (auto* curve = group->getParameter (type))
            allLostPoints = curve->simplify (true, *low, *high, 0.05, 0.02) && allLostPoints;
    }

    return allLostPoints;
}

void TrackInnerSelectionState::deleteSelectedContent()
{
    const OperatingScope scope (*this);
    auto* group = getCurrentGroup();

    // Pending means some parameter curve of the current group has points in an edit.
    bool pending = false;
    for (int type = 0; group != nullptr && type < ParameterType::count; ++type)
        pending = pending || group->getParameter (type)->isEditing();

    // Notes and references are copied before any clearing, so they are still deleted below.
    const auto references = selectedGroups;
    const auto notes = selectedNotes;

    if (pending)
    {
        clearNotes (true);
        clearGroups (true);
        // The pending edit is finished before the point selection is read, so the copy taken next
        // reflects it.
        finishEditingPoints();
    }

    const auto points = selectedPoints;

    // With pending points, only the parameter selection is left to clear. Otherwise a current
    // reference clears everything, and without one just notes and groups are cleared.
    if (pending)
        clearParameters (true);
    else if (currentReference != nullptr)
        clearAll (true);
    else
    {
        clearNotes (true);
        clearGroups (true);
    }

    deleteNotes (notes);
    deleteGroupReferences (references);

    if (group != nullptr)
        for (int type = 0; type < ParameterType::count; ++type)
            if (! points[(size_t) type].empty())
                group->getParameter (type)->removePoints (points[(size_t) type], true);
}

void TrackInnerSelectionState::disbandSelectedGroups()
{
    const OperatingScope scope (*this);
    auto* track = currentReference != nullptr ? currentReference->getTrack() : nullptr;

    if (track == nullptr)
        return;

    auto& main = track->mainGroup;
    std::array<std::vector<Automation::Point>, ParameterType::count> newPoints;
    std::vector<NoteGroupReference*> disbanded;

    for (auto* reference : std::vector<NoteGroupReference*> (selectedGroups))
    {
        auto* group = reference->getTarget();

        // References without a group stay as they are, selected.
        if (reference->isMain || reference->isInstrumental || group == nullptr || reference->getTrack() != track)
            continue;

        // The group spans offset to end on the track's timeline.
        const auto offset = reference->timeOffset;
        const auto end = reference->timeOffset + reference->getDuration();

        for (int type = 0; type < ParameterType::count; ++type)
        {
            auto* m = main.getParameter (type);
            auto* a = group->getParameter (type);
            auto& list = newPoints[(size_t) type];

            // The merged curve holds the group's committed points moved onto the track, each
            // combined with main's value there, plus main's points inside the span, combined with
            // the group's value at the matching local time. For type 1, a group value of 0.5 at
            // local 10 with offset 100 and main 2 at 110 gives the point (110, 1.0).
            for (auto& [x, v] : a->getCommittedPoints())
                list.emplace_back (x + offset, combine (type, v, m->get (x + offset)));

            for (auto& [y, w] : m->getPoints (offset, end))
                list.emplace_back (y, combine (type, w, a->get (y - offset)));
        }

        for (int i = 0; i < group->getNumNotes(); ++i)
        {
            // Note copies go into the main group shifted by the reference's time and pitch
            // offsets, recorded.
            auto copy = group->getNote (i)->clone();
            copy->onset += offset;
            copy->pitch += reference->pitchOffset;
            main.addNote (std::move (copy), -1, true);
        }

        disbanded.push_back (reference);
    }

    // Points are added only after the loop, so every main-curve reading above sees no point added
    // by this call.
    for (int type = 0; type < ParameterType::count; ++type)
        for (auto& point : newPoints[(size_t) type])
            main.getParameter (type)->addPoints ({ point }, true);

    for (auto* reference : disbanded)
        unselectGroup (reference, false);

    deleteGroupReferences (disbanded);
}

void TrackInnerSelectionState::mergeSelectionIntoGroup (const NameBuilder& nameBuilder)
{
    const OperatingScope scope (*this);
    auto* reference = currentReference;
    auto* group = getCurrentGroup();
    auto* track = reference != nullptr ? reference->getTrack() : nullptr;
    auto* project = track != nullptr ? track->getProject() : nullptr;

    // Works only from the main reference, with notes selected and a project to add the group to.
    if (reference == nullptr || ! reference->isMain || selectedNotes.empty() || group == nullptr || project == nullptr)
        return;

    const auto notes = getSelectedNotes();
    // origin is the onset of the first note in getSelectedNotes order; copied notes and points are
    // stored relative to it.
    const auto origin = notes.front()->getOnset();

    juce::StringArray lyrics;
    for (size_t i = 0; i < notes.size() && i < 3; ++i)
        lyrics.add (notes[i]->lyrics);

    // The name comes from the builder, given at most the first three lyrics. Those lyrics joined
    // by spaces are used when there is no builder or it answers nothing.
    std::optional<juce::String> name;
    if (nameBuilder)
        name = nameBuilder (reference->getEffectiveDatabase(), lyrics);
    if (! name)
        name = lyrics.joinIntoString (" ");

    auto merged = std::make_unique<NoteGroup> (*name);

    for (auto* note : notes)
    {
        auto copy = note->clone();
        // Notes at 480 and 960 with origin 480 become 0 and 480. These adds are not recorded,
        // because addNoteGroup records the whole group.
        copy->onset = note->getOnset() - origin;
        copy->duration = note->getDuration();
        merged->addNote (std::move (copy), -1, false);
    }

    for (int type = 0; type < ParameterType::count; ++type)
    {
        const auto& committed = group->getParameter (type)->getCommittedPoints();

        // A selected blick without a committed point has nothing to copy.
        for (auto x : selectedPoints[(size_t) type])
            if (auto found = committed.find (x); found != committed.end())
                merged->getParameter (type)->addPoints ({ { x - origin, found->second } }, false);
    }

    auto* target = merged.get();
    // The project takes ownership; target stays usable for placing the reference.
    project->addNoteGroup (std::move (merged), -1, true);

    clearNotes (true);
    clearParameters (true);
    deleteNotes (notes);

    for (int type = 0; type < ParameterType::count; ++type)
    {
        // Positions recomputed from the copied points are the original blicks, so only the points
        // that were copied leave the main group.
        std::vector<Blick::Time> moved;
        for (auto& [x, v] : target->getParameter (type)->getCommittedPoints())
            moved.push_back (x + origin);
        if (! moved.empty())
            group->getParameter (type)->removePoints (moved, true);
    }

    // A reference at origin puts the merged content back where it was; it is added at index 0 and
    // recorded.
    auto placed = NoteGroupReference::createForTarget (target, false);
    placed->timeOffset = origin;
    track->addGroupReference (std::move (placed), 0, true);
}
