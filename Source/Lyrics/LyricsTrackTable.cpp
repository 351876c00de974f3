// The track table: its records, and the entries that mirror the project.
#include "Lyrics/LyricsTrackTable.h"

#include "Lyrics/LyricsProcessor.h"
#include "Model/Project.h"
#include "Model/Track.h"

LyricsGroupEntry::LyricsGroupEntry (const LyricsGroupEntry& other)
{
    *this = other;
}

// The self-assignment check matters here: without it, notes.clear() would delete the very notes
// about to be copied.
LyricsGroupEntry& LyricsGroupEntry::operator= (const LyricsGroupEntry& other)
{
    if (this == &other)
        return *this;
    language = other.language;
    phoneSet = other.phoneSet;
    // clear() deletes the old note copies; each note of the other entry is then copied into a new
    // one, while group and reference are shared as plain pointers.
    notes.clear();
    notes.ensureStorageAllocated (other.notes.size());
    for (const auto* note : other.notes)
        notes.add (new LyricsNoteEntry (*note));
    group = other.group;
    reference = other.reference;
    return *this;
}

// For example, ranges [0,10), [10,20) and [21,30) form the phrases {0,1} and {2}; if only note 1
// is dirty, the result is the single run [0, 2).
juce::Array<juce::Range<int>> LyricsGroupEntry::collectDirtyRuns() const
{
    juce::Array<juce::Range<int>> runs;
    if (notes.isEmpty())
        return runs;

    int first = 0;
    bool dirty = notes.getUnchecked (0)->dirty;
    for (int i = 1; i < notes.size(); ++i)
    {
        const auto previous = notes.getUnchecked (i - 1)->range;
        const auto current = notes.getUnchecked (i)->range;
        // Widened by one blick on both sides: touching notes stay together,
        // a gap of one blick separates them.
        const bool joined = previous.getStart() < current.getEnd() + 1 && current.getStart() - 1 < previous.getEnd();
        if (! joined)
        {
            if (dirty)
                runs.add (juce::Range<int> (first, i));
            first = i;
            // A new phrase starts clean; the next line folds in the dirty flag of its first note.
            dirty = false;
        }
        dirty = dirty || notes.getUnchecked (i)->dirty;
    }
    // The last phrase is closed here, because the loop only closes a phrase when a gap follows it.
    if (dirty)
        runs.add (juce::Range<int> (first, notes.size()));
    return runs;
}

//==============================================================================
LyricsProcessor::GroupEntry* LyricsProcessor::makeGroupEntry (NoteGroupReference& reference)
{
    auto* entry = new GroupEntry();
    const auto database = reference.getEffectiveDatabase();
    entry->language = database.language;
    entry->phoneSet = database.phonemeSet;
    entry->reference = &reference;
    entry->group = reference.getTarget();
    // A reference without a target gives an entry with language and phoneme set but no notes; null
    // notes are skipped.
    if (entry->group != nullptr)
        for (int i = 0; i < entry->group->getNumNotes(); ++i)
            if (const auto* note = entry->group->getNote (i))
                entry->notes.add (new NoteEntry (makeNoteEntry (*note)));
    return entry;
}

LyricsProcessor::TrackEntry* LyricsProcessor::makeTrackEntry (Track& track)
{
    auto* entry = new TrackEntry();
    entry->track = &track;
    for (int i = 0; i <= track.getNumReferences(); ++i)
        if (auto* reference = track.getGroupReference (i))
            entry->groups.add (makeGroupEntry (*reference));
    return entry;
}

void LyricsProcessor::TrackTable::rebuild (Project* newProject)
{
    // Old entries go first, so a null project leaves an empty table that refers to nothing.
    tracks.clear();
    project = newProject;
    if (project == nullptr)
        return;
    for (int i = 0; i < project->getNumTracks(); ++i)
        if (auto* track = project->getTrack (i))
            tracks.add (makeTrackEntry (*track));
}
