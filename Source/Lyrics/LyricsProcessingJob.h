/*
 * Runs the phoneme conversion for one (track, group) key on the processor's pool thread. It works
 * on the group entry it was given at construction, not on the processor's live table. The
 * processor's jobFinished collects the Result through takeResult and queues it for the message
 * thread.
 */
#pragma once

#include "Lyrics/DictionaryManager.h"
#include "Lyrics/LyricsTrackTable.h"

#include <juce_core/juce_core.h>

#include <memory>

class LyricsProcessor;

/** Converts the dirty phrases of one group entry on the lyrics thread. */
class LyricsProcessingJob : public juce::ThreadPoolJob
{
public:
    struct Result
    {
        LyricsJobKey key;
        /* Set by the processor's cancelJobs or setProject once the key's work is stale;
           handleMessage then drops the result unapplied. */
        bool obsolete = false;
        LyricsGroupEntry entry;
        juce::Array<int> changedNotes;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void jobStarted (LyricsProcessingJob&) {}
        virtual void jobFinished (LyricsProcessingJob&) = 0;
    };

    LyricsProcessingJob (LyricsProcessor& processor, const LyricsJobKey& key, const LyricsGroupEntry& snapshot,
                         std::shared_ptr<DictionaryManager::UserDictionary> dictionary);

    JobStatus runJob() override;

    const LyricsJobKey& getKey() const noexcept { return key; }
    /* Moves the result out, so only the first call gets it and later calls return null. */
    std::unique_ptr<Result> takeResult() noexcept { return std::move (result); }

private:
    /** Fills the snapshot's phoneme texts and the result's changed notes. */
    void convert();

    const LyricsJobKey key;
    std::unique_ptr<Result> result;
    LyricsProcessor& processor;
    LyricsGroupEntry snapshot;
    std::shared_ptr<DictionaryManager::UserDictionary> dictionary;
};
