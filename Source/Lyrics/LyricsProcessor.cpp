/*
 * Mirrors the current project in a table of group entries, one per track and group reference, and
 * converts their lyrics to phonemes on a one-thread pool. Project events pass through
 * handleProjectEvent to handlers that edit the table, mark notes dirty and call restartJob for a
 * (track, group) key. A finished job's result is queued in finishedResults on the pool thread, and
 * a JobCompleteMessage hands it to handleMessage on the message thread, which copies phoneme texts
 * into the live notes. Structural changes cancel every key whose index shifts and restart, under
 * its new index, each one that had work.
 */
#include "Lyrics/LyricsProcessor.h"

#include "Lyrics/PhonemeConverter.h"
#include "Model/NoteGroup.h"
#include "Model/Project.h"
#include "Model/Track.h"

namespace
{
// Waits for running jobs on shutdown; they stop at their next hand-over.
constexpr int shutdownTimeoutMs = 10000;
// The wait that setProject grants running jobs in removeAllJobs, a tenth of the shutdown wait.
constexpr int projectSwitchTimeoutMs = 1000;

// A note's explicit phonemes win over its lyrics and are marked by a leading dot, e.g. phonemes "k
// a" give ".k a"; without phonemes the lyrics text is used as is.
juce::String conversionTextOf (const Note& note)
{
    return note.phonemes.isNotEmpty() ? "." + note.phonemes : note.lyrics;
}

juce::Range<Blick::Time> rangeOf (const Note& note)
{
    const auto r = note.getRange();
    return { r.start, r.end };
}

// OwnedArray's operator[] returns null for an index out of range, so callers may pass the slot
// after a removed last note without a check.
void markDirty (LyricsProcessor::GroupEntry& entry, int index)
{
    if (auto* note = entry.notes[index])
        note->dirty = true;
}
} // namespace

LyricsProcessor::LyricsProcessor()
    : juce::ThreadPool (1)
{
    // An entry without a reference gets no dictionary; any other gets the one DictionaryManager
    // holds for its reference.
    dictionaryLookup = [] (const GroupEntry& entry) -> std::shared_ptr<DictionaryManager::UserDictionary> {
        if (entry.reference == nullptr)
            return {};
        return DictionaryManager::getInstance().getDictionaryFor (*entry.reference);
    };
}

LyricsProcessor::~LyricsProcessor()
{
    {
        // liveJobs is emptied before the pool deletes its jobs, so the list never holds a pointer
        // to a deleted job; removeAllJobs then tells running jobs to stop and waits up to
        // shutdownTimeoutMs.
        const juce::ScopedLock sl (liveJobsLock);
        liveJobs.clear();
    }
    removeAllJobs (true, shutdownTimeoutMs);

    // Results that were queued but never applied by handleMessage are deleted here.
    const juce::ScopedLock sl (finishedResultsLock);
    finishedResults.clear();
}

void LyricsProcessor::removeLiveJob (LyricsProcessingJob* job)
{
    const juce::ScopedLock sl (liveJobsLock);
    liveJobs.removeFirstMatchingValue (job);
}

void LyricsProcessor::restartJob (const JobKey& key, bool cancelFirst)
{
    // Re-entered when an event handler holds it already.
    const juce::ScopedLock processing (processorLock);
    // Callers pass false when they have already cancelled the key themselves, as the structural
    // handlers do before shifting indices, or when no job can exist, as in setProject.
    if (cancelFirst)
        cancelJobs (key);

    auto* entry = trackTable.getGroup (key.trackIndex, key.groupIndex);
    // A key whose entry is gone, e.g. after its track was removed, starts nothing.
    if (entry == nullptr)
        return;

    auto* job = new LyricsProcessingJob (*this, key, *entry, dictionaryLookup ? dictionaryLookup (*entry) : nullptr);
    {
        // The job is listed before addJob so that cancelJobs can reach it from the moment the pool
        // may start it; addJob's true lets the pool delete the job when it finishes.
        const juce::ScopedLock sl (liveJobsLock);
        liveJobs.add (job);
    }
    addJob (job, true);
}

bool LyricsProcessor::cancelJobs (const JobKey& key)
{
    // Serialised with the hand-over, so a job either delivers before its
    // result is made obsolete here or sees that it was told to stop.
    const juce::ScopedLock processing (processorLock);
    bool found = false;
    {
        const juce::ScopedLock sl (liveJobsLock);
        // Walks backwards so that removing entry i leaves the indices still to visit unchanged.
        for (int i = liveJobs.size(); --i >= 0;)
        {
            auto* job = liveJobs.getUnchecked (i);
            if (job->getKey() == key)
            {
                // Through the pool's lock: a waiting job is taken out and
                // deleted here, a running one told to stop. Signalling a
                // waiting job directly lets a pool thread delete it while
                // the signal is still being delivered.
                removeJob (job, true, 0);
                liveJobs.remove (i);
                found = true;
            }
        }
    }
    {
        const juce::ScopedLock sl (finishedResultsLock);
        // Queued results are only flagged, not removed, so each posted message still finds one to
        // pop; results that are already obsolete do not count as found.
        for (auto* queued : finishedResults)
        {
            if (queued->key == key && ! queued->obsolete)
            {
                queued->obsolete = true;
                found = true;
            }
        }
    }
    // Example: a key with one waiting job and no queued result returns true; a key with only an
    // obsolete queued result returns false.
    return found;
}

void LyricsProcessor::jobFinished (LyricsProcessingJob& job)
{
    // Every queued result is followed by its own message. A job without a result still posts one,
    // and that extra message finds the queue empty and returns.
    if (auto finished = job.takeResult())
    {
        const juce::ScopedLock sl (finishedResultsLock);
        finishedResults.add (finished.release());
    }
    postMessage (new JobCompleteMessage());
}

void LyricsProcessor::handleMessage (const juce::Message& message)
{
    if (dynamic_cast<const JobCompleteMessage*> (&message) == nullptr)
        return;

    // Each message applies at most one result, the oldest, which is popped under the lock and
    // owned by finished from then on.
    std::unique_ptr<LyricsProcessingJob::Result> finished;
    {
        const juce::ScopedLock sl (finishedResultsLock);
        if (finishedResults.isEmpty())
            return;
        finished.reset (finishedResults.removeAndReturn (0));
    }

    // Results of cancelled keys or of an earlier project end here.
    if (finished->obsolete)
        return;
    auto* entry = trackTable.getGroup (finished->key.trackIndex, finished->key.groupIndex);
    if (entry == nullptr)
        return;

    // All or nothing: a result built from another note list must not put
    // phonemes on the wrong notes. Convert the live notes again instead.
    for (const int k : finished->changedNotes)
    {
        // Example: the job saw 5 notes and changed note 4, but a removal left 4 live notes; 4 is
        // not below 4, so nothing is applied and the key is cancelled and converted again.
        if (! juce::isPositiveAndBelow (k, entry->notes.size()) || ! juce::isPositiveAndBelow (k, finished->entry.notes.size()))
        {
            restartJob (finished->key, true);
            return;
        }
    }

    // Only the changed notes are touched: their dirty flag is cleared and their phoneme text is
    // taken from the job's entry at the same index.
    for (const int k : finished->changedNotes)
    {
        auto* note = entry->notes.getUnchecked (k);
        note->dirty = false;
        note->phonemeText = finished->entry.notes.getUnchecked (k)->phonemeText;
    }

    // Listeners learn the key and the indices of the changed notes.
    sendEvent (new EventLyricsUpdate (finished->key.trackIndex, finished->key.groupIndex, finished->key.thirdIndex, finished->changedNotes));
}

//==============================================================================
// Mirroring the current project: the project switch and the structural events
// of tracks and group references.
void LyricsProcessor::setProject (Project* project)
{
    // Held across the whole switch so that no event handler or cancelJobs sees a half-built table.
    const juce::ScopedLock processing (processorLock);

    {
        // As in the destructor, liveJobs is emptied before removeAllJobs deletes waiting jobs;
        // running jobs get at most projectSwitchTimeoutMs.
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

    // No job is left, so none is cancelled. Example: tracks with 1 and 3 group entries start 4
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
    // Follows TrackEntry's layout: the main reference maps to group 0 and the track's child at
    // index i to group i + 1.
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

    // An empty path is an event of the project itself, and only adding or removing a track matters
    // there.
    if (path.isEmpty())
    {
        if (auto* addRemove = dynamic_cast<const Project::EventAddRemoveTrack*> (&event))
            handleTrackAddRemove (addRemove->index, addRemove->isRemoval);
        return;
    }

    // Consumes the first step, so path now lies below that child; path is a by-value copy, so the
    // caller's path is unchanged.
    const auto step = path.takeOutermost();
    if (step.kind == Project::ChildKind::libraryGroup)
    {
        // A group of the library: every entry that mirrors it hears the event.
        auto* group = trackTable.project != nullptr ? trackTable.project->getNoteGroup (step.index) : nullptr;
        // Only events of the group itself or of one of its notes go on; events deeper in any other
        // kind of child are ignored.
        if (group == nullptr || (! path.isEmpty() && path.getOutermostKind() != NoteGroup::ChildKind::note))
            return;
        // One library group can be the target of several references on several tracks, and each
        // mirroring entry gets the event. Example: a group used by track 0's main reference and by
        // track 2's reference 0 reaches entries (0, 0) and (2, 1).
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

    // Adding, removing or reordering references counts only when the track itself raises it, not
    // anything below it.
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

    // Entry 0 mirrors the main reference and its group; reference i maps to entry i + 1.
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
    // A dictionary change always reconverts. A database change reconverts only when the language
    // or phoneme set differs, so a change of other fields with the same language and phoneme set
    // leaves the phonemes alone.
    bool inputsChanged = dynamic_cast<const NoteGroupReference::EventDictionaryChange*> (&event) != nullptr;
    if (auto* databaseChange = dynamic_cast<const NoteGroupReference::EventDatabaseChange*> (&event))
        inputsChanged = databaseChange->oldInfo.language != databaseChange->newInfo.language || databaseChange->oldInfo.phonemeSet != databaseChange->newInfo.phonemeSet;
    if (! inputsChanged)
        return;

    auto* trackEntry = trackTable.getTrack (trackIndex);
    if (trackEntry == nullptr)
        return;

    // Marks every note dirty, refreshes the entry's language and phoneme set from the reference's
    // effective database, then cancels and restarts the entry's job; a missing entry is skipped.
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

    // Every entry between the two positions shifts, so each key in that range is cancelled, and
    // only the keys that had a job or a queued result are restarted below.
    juce::Array<int> found;
    for (int i = juce::jmin (oldIndex, newIndex); i <= juce::jmax (oldIndex, newIndex); ++i)
        if (cancelJobs ({ trackIndex, i, -1 }))
            found.add (i);

    auto& groups = trackEntry->groups;
    // The target is clamped to the last slot, e.g. old 1 and new 9 with 4 entries moves entry 1 to
    // 3.
    if (oldIndex != newIndex && juce::isPositiveAndBelow (oldIndex, groups.size()))
        groups.move (oldIndex, juce::jmin (newIndex, groups.size() - 1));

    for (const int i : found)
    {
        // Example: old 1, new 3 puts entry 1 at 3, entry 2 at 1 and entry 3 at 2; moving down, old
        // 3, new 1, shifts 1 and 2 up by one.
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
    // Every entry from referenceIndex on shifts, so all of their keys are cancelled first and
    // their old indices remembered.
    for (int i = referenceIndex; i < groups.size(); ++i)
        if (cancelJobs ({ trackIndex, i, -1 }))
            found.add (i);

    if (removed)
    {
        // The removed entry's own key is not restarted, and the rest move down by one. Example:
        // jobs at 2 and 4 with reference 2 removed restart one job at 3.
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
    // The new entry is converted in full, and the cancelled keys restart one slot higher.
    groups.insert (referenceIndex, makeGroupEntry (*reference));
    restartJob ({ trackIndex, referenceIndex, -1 }, false);
    for (const int i : found)
        restartJob ({ trackIndex, i + 1, -1 }, false);
}

void LyricsProcessor::handleTrackAddRemove (int trackIndex, bool removed)
{
    if (trackIndex < 0)
        return;

    juce::Array<JobKey> found;
    // Cancels all keys of the tracks from trackIndex on, since their track indices shift.
    for (int a = trackIndex; a < trackTable.tracks.size(); ++a)
        for (int i = 0; i < trackTable.tracks.getUnchecked (a)->groups.size(); ++i)
            if (cancelJobs ({ a, i, -1 }))
                found.add ({ a, i, -1 });

    if (removed)
    {
        // Keys of the removed track are dropped, and keys of later tracks restart one lower, e.g.
        // (3, 1) becomes (2, 1).
        trackTable.tracks.remove (trackIndex);
        for (const auto& key : found)
            if (key.trackIndex != trackIndex)
                restartJob ({ key.trackIndex - 1, key.groupIndex, -1 }, false);
        return;
    }

    auto* track = trackTable.project != nullptr ? trackTable.project->getTrack (trackIndex) : nullptr;
    if (track == nullptr)
        return;
    // Every group of the inserted track is converted, then the cancelled keys restart one track
    // higher.
    auto* entry = trackTable.tracks.insert (trackIndex, makeTrackEntry (*track));
    for (int i = 0; i < entry->groups.size(); ++i)
        restartJob ({ trackIndex, i, -1 }, false);
    for (const auto& key : found)
        restartJob ({ key.trackIndex + 1, key.groupIndex, -1 }, false);
}

//==============================================================================
// Events of a group's notes.
LyricsProcessor::NoteEntry LyricsProcessor::makeNoteEntry (const Note& note)
{
    return { rangeOf (note), conversionTextOf (note), {}, true };
}

void LyricsProcessor::handleNoteEvent (int trackIndex, int groupIndex, ObjectPath path, const juce::Message& event)
{
    // juce::CriticalSection is re-entrant, so this succeeds when handleProjectEvent already holds
    // the lock, and restartJob nests it once more.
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
        // Only lyrics edits reach here. Both the entry and the live note must exist at k;
        // operator[] gives null out of range, which ends the handler.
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
            // After a removal, the note now at k and the one before it have lost their old
            // neighbour, so both are reconverted; e.g. removing note 2 of 5 marks the new notes 2
            // and 1.
            entry->notes.remove (k);
            markDirty (*entry, k);
            if (k > 0)
                markDirty (*entry, k - 1);
        }
        else if (const auto* note = group.getNote (k))
        {
            // If the group has no note at k, nothing is inserted, but the job still restarts.
            entry->notes.insert (k, new NoteEntry (makeNoteEntry (*note)));
        }
        restartJob (key, true);
    }
    else if (auto* indexChange = dynamic_cast<const NoteGroup::EventNoteIndexChange*> (&event))
    {
        const int o = indexChange->oldIndex;
        const int n = indexChange->newIndex;
        // The target is clamped to the last entry; a move to the same index leaves the list as it
        // is but still marks neighbours.
        if (o != n && juce::isPositiveAndBelow (o, entry->notes.size()))
            entry->notes.move (o, juce::jmin (n, entry->notes.size() - 1));
        // Marks the entries now at the old index and before it, then the moved note at its new
        // index, whose range is refreshed from the group.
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
        // Clamps the event's range to existing entries, e.g. first -1 and last 10 over 6 entries
        // visits 0 to 5, refreshing each range and marking each entry dirty.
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
