// Mirroring the current project: the track table, the project switch and the
// structural events of tracks and group references.
#include "Lyrics/LyricsProcessor.h"

#include "Model/Project.h"
#include "Model/Track.h"

namespace
{
// The wait granted to running jobs when the project changes.
constexpr int projectSwitchTimeoutMs = 1000;
}

LyricsProcessor::GroupEntry* LyricsProcessor::makeGroupEntry (NoteGroupReference& reference)
{
    // The entry caches the language and phoneme set of the reference's effective database, and
    // handleGroupReferenceEvent refreshes them when either changes.
    auto* entry = new GroupEntry();
    const auto database = reference.getEffectiveDatabase();
    entry->language = database.language;
    entry->phoneSet = database.phonemeSet;
    entry->reference = &reference;
    entry->group = reference.getTarget();
    // A reference without a target gives an entry with no notes; otherwise there is one entry per
    // note from makeNoteEntry, and null notes are skipped.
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
    // Asks for references 0 through getNumReferences() inclusive, one more than the count, and
    // keeps the non-null ones in index order.
    for (int i = 0; i <= track.getNumReferences(); ++i)
        if (auto* reference = track.getGroupReference (i))
            entry->groups.add (makeGroupEntry (*reference));
    return entry;
}

void LyricsProcessor::TrackTable::rebuild (Project* newProject)
{
    // Old entries are deleted first, so a null project leaves an empty table.
    tracks.clear();
    project = newProject;
    if (project == nullptr)
        return;
    for (int i = 0; i < project->getNumTracks(); ++i)
        if (auto* track = project->getTrack (i))
            tracks.add (makeTrackEntry (*track));
}

void LyricsProcessor::setProject (Project* project)
{
    // Held across the whole switch so that no event handler or cancelJobs sees a half-built table.
    const juce::ScopedLock processing (processorLock);

    {
        // liveJobs is emptied before removeAllJobs deletes waiting jobs, so it never points at a
        // deleted one.
        const juce::ScopedLock sl (liveJobsLock);
        liveJobs.clear();
    }
    removeAllJobs (true, projectSwitchTimeoutMs);

    {
        const juce::ScopedLock sl (finishedResultsLock);
        // Flagged rather than removed: their pending messages still pop them, and handleMessage
        // drops them.
        for (auto* queued : finishedResults)
            queued->obsolete = true;
    }

    trackTable.rebuild (project);

    // Nothing is live any more, so no cancel is needed; e.g. tracks with 2 and 3 entries start 5
    // jobs.
    for (int t = 0; t < trackTable.tracks.size(); ++t)
        for (int g = 0; g < trackTable.tracks.getUnchecked (t)->groups.size(); ++g)
            restartJob ({ t, g, -1 }, false);
}

LyricsProcessor::GroupEntry* LyricsProcessor::getResultForGroup (const NoteGroupReference& reference) const
{
    auto* track = dynamic_cast<Track*> (reference.getParent());
    if (track == nullptr || track->getParent() == nullptr)
        return nullptr;
    // The main reference maps to group 0 and the track's child i to group i + 1, matching
    // TrackEntry's layout.
    const int groupIndex = reference.isMain ? 0 : track->getIndexOfChild (&reference) + 1;
    const int trackIndex = track->getParent()->getIndexOfChild (track);
    if (trackIndex < 0 || groupIndex < 0)
        return nullptr;
    return trackTable.getGroup (trackIndex, groupIndex);
}

void LyricsProcessor::handleProjectEvent (ObjectPath path, const juce::Message& event)
{
    if (path.valid)
        return;

    const juce::ScopedLock processing (processorLock);

    if (dynamic_cast<const Note::EventReposition*> (&event) != nullptr)
        return;

    // For the project's own events, only track addition or removal matters.
    if (path.isEmpty())
    {
        if (auto* addRemove = dynamic_cast<const Project::EventAddRemoveTrack*> (&event))
            handleTrackAddRemove (addRemove->index, addRemove->isRemoval);
        return;
    }

    // Consumes the outermost step, so path now lies below that child.
    const auto step = path.takeOutermost();
    if (step.kind == Project::ChildKind::libraryGroup)
    {
        // A group of the library: every entry that mirrors it hears the event.
        auto* group = trackTable.project != nullptr ? trackTable.project->getNoteGroup (step.index) : nullptr;
        // Events of the group itself or of its notes go on; any other child is ignored.
        if (group == nullptr || (! path.isEmpty() && path.getOutermostKind() != NoteGroup::ChildKind::note))
            return;
        // Every entry whose target is this library group, on any track, gets the event.
        for (int t = 0; t < trackTable.tracks.size(); ++t)
        {
            auto& groups = trackTable.tracks.getUnchecked (t)->groups;
            for (int g = 0; g < groups.size(); ++g)
                if (groups.getUnchecked (g)->group == group)
                    handleNoteEvent (t, g, path, event);
        }
        return;
    }

    if (step.kind != Project::ChildKind::track)
        return;

    const int t = step.index;

    // Handled only when the track itself raises it; such events with a deeper path are ignored.
    if (auto* addRemove = dynamic_cast<const Track::EventAddRemoveGroupReference*> (&event))
    {
        if (path.isEmpty())
            handleGroupReferenceAddRemove (t, addRemove->trackIndex, addRemove->removed);
        return;
    }
    if (auto* indexChange = dynamic_cast<const Track::EventGroupReferenceIndexChange*> (&event))
    {
        if (path.isEmpty())
            handleGroupReferenceIndexChange (t, indexChange->oldTrackIndex, indexChange->newTrackIndex);
        return;
    }

    if (path.isEmpty())
        return;

    const auto inner = path.takeOutermost();
    switch (inner.kind)
    {
        case Track::ChildKind::mainReference:
            handleGroupReferenceEvent (t, 0, event);
            break;
        case Track::ChildKind::mainGroup:
            if (path.isEmpty() || path.getOutermostKind() == NoteGroup::ChildKind::note)
                handleNoteEvent (t, 0, path, event);
            break;
        case Track::ChildKind::reference:
            handleGroupReferenceEvent (t, inner.index + 1, event);
            break;
        default:
            break;
    }
}

void LyricsProcessor::handleGroupReferenceEvent (int trackIndex, int groupIndex, const juce::Message& event)
{
    // A dictionary change always counts; a database change counts only when the language or
    // phoneme set differs.
    bool inputsChanged = dynamic_cast<const NoteGroupReference::EventDictionaryChange*> (&event) != nullptr;
    if (auto* databaseChange = dynamic_cast<const NoteGroupReference::EventDatabaseChange*> (&event))
        inputsChanged = databaseChange->oldInfo.language != databaseChange->newInfo.language || databaseChange->oldInfo.phonemeSet != databaseChange->newInfo.phonemeSet;
    if (! inputsChanged)
        return;

    auto* trackEntry = trackTable.getTrack (trackIndex);
    if (trackEntry == nullptr)
        return;

    // Each reconverted entry gets dirty notes, a refreshed language and phoneme set, and a
    // cancelled then restarted job.
    const auto reconvert = [&] (int g) {
        auto* entry = trackEntry->groups[g];
        if (entry == nullptr)
            return;
        for (auto* note : entry->notes)
            note->dirty = true;
        if (entry->reference != nullptr)
        {
            const auto database = entry->reference->getEffectiveDatabase();
            entry->language = database.language;
            entry->phoneSet = database.phonemeSet;
        }
        restartJob ({ trackIndex, g, -1 }, true);
    };

    reconvert (groupIndex);
    // The other references inherit voice and dictionary from the main one.
    if (groupIndex == 0)
        for (int g = 1; g < trackEntry->groups.size(); ++g)
            reconvert (g);
}

void LyricsProcessor::handleGroupReferenceIndexChange (int trackIndex, int oldIndex, int newIndex)
{
    auto* trackEntry = trackTable.getTrack (trackIndex);
    if (trackEntry == nullptr)
        return;

    // Every key between the two indices shifts and is cancelled, and only those that had work are
    // restarted.
    juce::Array<int> found;
    for (int i = juce::jmin (oldIndex, newIndex); i <= juce::jmax (oldIndex, newIndex); ++i)
        if (cancelJobs ({ trackIndex, i, -1 }))
            found.add (i);

    auto& groups = trackEntry->groups;
    // Clamped to the last slot when newIndex is past the end.
    if (oldIndex != newIndex && juce::isPositiveAndBelow (oldIndex, groups.size()))
        groups.move (oldIndex, juce::jmin (newIndex, groups.size() - 1));

    for (const int i : found)
    {
        // Example: old 0, new 2 moves entry 0 to 2, entry 1 to 0 and entry 2 to 1.
        const int moved = i == oldIndex ? newIndex : (newIndex < oldIndex ? i + 1 : i - 1);
        restartJob ({ trackIndex, moved, -1 }, false);
    }
}

void LyricsProcessor::handleGroupReferenceAddRemove (int trackIndex, int referenceIndex, bool removed)
{
    auto* trackEntry = trackTable.getTrack (trackIndex);
    if (trackEntry == nullptr || referenceIndex < 0)
        return;
    auto& groups = trackEntry->groups;

    juce::Array<int> found;
    // Keys from referenceIndex on shift, so they are cancelled and their old indices kept.
    for (int i = referenceIndex; i < groups.size(); ++i)
        if (cancelJobs ({ trackIndex, i, -1 }))
            found.add (i);

    if (removed)
    {
        // The removed entry's key is dropped, and later keys restart one lower.
        groups.remove (referenceIndex);
        for (const int i : found)
            if (i != referenceIndex)
                restartJob ({ trackIndex, i - 1, -1 }, false);
        return;
    }

    auto* track = trackEntry->track;
    auto* reference = track != nullptr ? track->getGroupReference (referenceIndex) : nullptr;
    if (reference == nullptr)
        return;
    // The new entry is built from the track's current reference at that index and converted.
    groups.insert (referenceIndex, makeGroupEntry (*reference));
    restartJob ({ trackIndex, referenceIndex, -1 }, false);
    // Cancelled keys restart one higher, e.g. 2 becomes 3.
    for (const int i : found)
        restartJob ({ trackIndex, i + 1, -1 }, false);
}

void LyricsProcessor::handleTrackAddRemove (int trackIndex, bool removed)
{
    if (trackIndex < 0)
        return;

    juce::Array<JobKey> found;
    // All keys of tracks from trackIndex on are cancelled, since those tracks shift.
    for (int a = trackIndex; a < trackTable.tracks.size(); ++a)
        for (int i = 0; i < trackTable.tracks.getUnchecked (a)->groups.size(); ++i)
            if (cancelJobs ({ a, i, -1 }))
                found.add ({ a, i, -1 });

    if (removed)
    {
        // Example: removing track 1 drops its keys and restarts (3, 0) as (2, 0).
        trackTable.tracks.remove (trackIndex);
        for (const auto& key : found)
            if (key.trackIndex != trackIndex)
                restartJob ({ key.trackIndex - 1, key.groupIndex, -1 }, false);
        return;
    }

    auto* track = trackTable.project != nullptr ? trackTable.project->getTrack (trackIndex) : nullptr;
    if (track == nullptr)
        return;
    // Every group of the new track is converted, then the cancelled keys restart one track higher.
    auto* entry = trackTable.tracks.insert (trackIndex, makeTrackEntry (*track));
    for (int i = 0; i < entry->groups.size(); ++i)
        restartJob ({ trackIndex, i, -1 }, false);
    for (const auto& key : found)
        restartJob ({ key.trackIndex + 1, key.groupIndex, -1 }, false);
}
