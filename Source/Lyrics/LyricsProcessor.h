#pragma once

#include "Lyrics/DictionaryManager.h"
#include "Lyrics/LyricsProcessingJob.h"
#include "Lyrics/LyricsTrackTable.h"
#include "Model/Blick.h"
#include "Model/NestedObject.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

class Note;
class PhonemeConverterPool;
class Project;
class Track;

//==============================================================================
class LyricsProcessor : public NestedObject, public juce::ThreadPool, public LyricsProcessingJob::Listener, private juce::MessageListener
{
public:
    using NoteEntry = LyricsNoteEntry;
    using GroupEntry = LyricsGroupEntry;

    /** Entry 0 is the main-group reference, entry i the track's reference i - 1. */
    struct TrackEntry
    {
        juce::OwnedArray<GroupEntry> groups;
        Track* track = nullptr;
    };

    struct TrackTable
    {
        TrackEntry* getTrack (int trackIndex) const noexcept { return tracks[trackIndex]; }
        GroupEntry* getGroup (int trackIndex, int groupIndex) const noexcept
        {
            auto* track = getTrack (trackIndex);
            return track != nullptr ? track->groups[groupIndex] : nullptr;
        }

        /** One entry per track of the project, in track order; empty for null. */
        void rebuild (Project* newProject);

        juce::OwnedArray<TrackEntry> tracks;
        Project* project = nullptr;
    };

    /** Entries mirroring a track and one of its group references. */
    static TrackEntry* makeTrackEntry (Track& track);
    static GroupEntry* makeGroupEntry (NoteGroupReference& reference);

    using JobKey = LyricsJobKey;

    class JobCompleteMessage : public juce::Message
    {
    };

    /** Sent through the processor when a group's derived phonemes changed. */
    class EventLyricsUpdate : public juce::Message
    {
    public:
        EventLyricsUpdate (int track, int group, int third, juce::Array<int> changed)
            : trackIndex (track)
            , groupIndex (group)
            , thirdIndex (third)
            , changedNotes (std::move (changed))
        {
        }

        const int trackIndex;
        const int groupIndex;
        const int thirdIndex;
        const juce::Array<int> changedNotes;
    };

    LyricsProcessor();
    ~LyricsProcessor() override;

    void setConverterPool (PhonemeConverterPool* pool) noexcept { converterPool = pool; }
    PhonemeConverterPool* getConverterPool() const noexcept { return converterPool; }

    const TrackTable& getTrackTable() const noexcept { return trackTable; }
    TrackTable& getTrackTable() noexcept { return trackTable; }

    /** Makes the project current: stops every job (waiting at most 1000 ms),
        drops queued results, mirrors the project and converts every group. */
    void setProject (Project* project);

    /** Every event of the current project, with the path below the project. */
    void handleProjectEvent (ObjectPath path, const juce::Message& event);

    /** The entry of a group reference of a track of the current project, or null. */
    GroupEntry* getResultForGroup (const NoteGroupReference& reference) const;

    /** Starts the job of a key on a snapshot of its group entry, cancelling the
        key's earlier work first when asked. */
    void restartJob (const JobKey& key, bool cancelFirst);

    /** An event of the target group of entry (track, group), with the path
        below the group: note insertions, removals, moves, overlap updates and
        lyrics edits mark entries dirty and restart the entry's job. */
    void handleNoteEvent (int trackIndex, int groupIndex, ObjectPath path, const juce::Message& event);

    /** A fresh, dirty entry mirroring the note. */
    static NoteEntry makeNoteEntry (const Note& note);

    /** Tells the key's live jobs to stop and makes its queued results
        obsolete; true when anything was found. */
    bool cancelJobs (const JobKey& key);

    /** Called on the lyrics thread with the processor lock held. */
    void jobFinished (LyricsProcessingJob& job) override;

    /** How a job finds the user dictionary of its group entry; replaceable in
        tests. */
    std::function<std::shared_ptr<DictionaryManager::UserDictionary> (const GroupEntry&)> dictionaryLookup;

    /** Runs on the lyrics thread after a job's conversion, before its
        hand-over; lets tests hold a job there. */
    std::function<void (LyricsProcessingJob&)> beforeHandOver;

    juce::int32 getIndexOfChild (const NestedObject*) const override { return -1; }
    juce::int32 getChildKind (const NestedObject*) const override { return -1; }
    NestedObject* getChild (juce::int32, juce::int32) const override { return nullptr; }

private:
    friend class LyricsProcessingJob;

    void handleMessage (const juce::Message& message) override;
    void handleGroupReferenceEvent (int trackIndex, int groupIndex, const juce::Message& event);
    void handleGroupReferenceIndexChange (int trackIndex, int oldIndex, int newIndex);
    void handleGroupReferenceAddRemove (int trackIndex, int referenceIndex, bool removed);
    void handleTrackAddRemove (int trackIndex, bool removed);
    void removeLiveJob (LyricsProcessingJob* job);

    TrackTable trackTable;
    PhonemeConverterPool* converterPool = nullptr;
    juce::CriticalSection processorLock;

    /** Jobs that may still hand over a result. A job leaves the list when it
        is told to stop or as its last step, so every pointer here is alive. */
    juce::Array<LyricsProcessingJob*> liveJobs;
    juce::CriticalSection liveJobsLock;

    juce::OwnedArray<LyricsProcessingJob::Result> finishedResults;
    juce::CriticalSection finishedResultsLock;

    JUCE_DECLARE_NON_COPYABLE (LyricsProcessor)
};
