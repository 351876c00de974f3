// The processor's reactions to document events.
#include "Lyrics/LyricsProcessor.h"

#include "Model/NoteGroup.h"

namespace
{
// Explicit phonemes win over lyrics and are marked by a leading dot, e.g. ".k a".
juce::String conversionTextOf (const Note& note)
{
    return note.phonemes.isNotEmpty() ? "." + note.phonemes : note.lyrics;
}

juce::Range<Blick::Time> rangeOf (const Note& note)
{
    const auto r = note.getRange();
    return { r.start, r.end };
}

// Out-of-range indices give null from operator[] and are ignored.
void markDirty (LyricsGroupEntry& entry, int index)
{
    if (auto* note = entry.notes[index])
        note->dirty = true;
}
} // namespace

LyricsNoteEntry LyricsProcessor::makeNoteEntry (const Note& note)
{
    return { rangeOf (note), conversionTextOf (note), {}, true };
}

void LyricsProcessor::handleNoteEvent (int trackIndex, int groupIndex, ObjectPath path, const juce::Message& event)
{
    // A re-entrant lock, already held when handleProjectEvent is the caller.
    const juce::ScopedLock processing (processorLock);

    auto* entry = trackTable.getGroup (trackIndex, groupIndex);
    if (entry == nullptr || entry->group == nullptr)
        return;
    auto& group = *entry->group;
    const JobKey key { trackIndex, groupIndex, -1 };

    if (path.getOutermostKind() == NoteGroup::ChildKind::note)
    {
        // An event of note k.
        if (dynamic_cast<const Note::EventLyricsEdit*> (&event) == nullptr)
            return;
        // An edit of a note with no entry or no live note at k is ignored.
        const int k = path.getOutermostIndex();
        auto* noteEntry = entry->notes[k];
        const auto* note = group.getNote (k);
        if (noteEntry == nullptr || note == nullptr)
            return;
        noteEntry->conversionText = conversionTextOf (*note);
        noteEntry->dirty = true;
        restartJob (key, true);
        return;
    }
    if (! path.isEmpty())
        return;

    if (auto* addRemove = dynamic_cast<const NoteGroup::EventAddRemoveNote*> (&event))
    {
        const int k = addRemove->index;
        if (addRemove->removed)
        {
            // After a removal, the note now at k and its predecessor are reconverted, since their
            // neighbour changed.
            entry->notes.remove (k);
            markDirty (*entry, k);
            if (k > 0)
                markDirty (*entry, k - 1);
        }
        else if (const auto* note = group.getNote (k))
        {
            // When the group has no note at k, nothing is inserted, yet the job restarts.
            entry->notes.insert (k, new LyricsNoteEntry (makeNoteEntry (*note)));
        }
        restartJob (key, true);
    }
    else if (auto* indexChange = dynamic_cast<const NoteGroup::EventNoteIndexChange*> (&event))
    {
        const int o = indexChange->oldIndex;
        const int n = indexChange->newIndex;
        // Clamped to the last slot; the old slot, its predecessor and the moved note at n are
        // marked, and n's range is refreshed.
        if (o != n && juce::isPositiveAndBelow (o, entry->notes.size()))
            entry->notes.move (o, juce::jmin (n, entry->notes.size() - 1));
        markDirty (*entry, o);
        if (o > 0)
            markDirty (*entry, o - 1);
        if (auto* moved = entry->notes[n])
        {
            moved->dirty = true;
            if (const auto* note = group.getNote (n))
                moved->range = rangeOf (*note);
        }
        restartJob (key, true);
    }
    else if (auto* overlap = dynamic_cast<const NoteGroup::EventOverlapStatusUpdate*> (&event))
    {
        // Visits firstIndex to lastIndex clamped to the entries, e.g. -2 to 9 over 4 entries
        // visits 0 to 3.
        for (int i = juce::jmax (0, overlap->firstIndex); i <= overlap->lastIndex && i < entry->notes.size(); ++i)
        {
            auto* noteEntry = entry->notes.getUnchecked (i);
            if (const auto* note = group.getNote (i))
                noteEntry->range = rangeOf (*note);
            noteEntry->dirty = true;
        }
        restartJob (key, true);
    }
}
