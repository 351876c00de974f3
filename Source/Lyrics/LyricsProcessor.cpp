#include "Lyrics/LyricsProcessor.h"

#include "Lyrics/PhonemeConverter.h"

namespace
{
// Waits for running jobs on shutdown; they stop at their next hand-over.
constexpr int shutdownTimeoutMs = 10000;

juce::String joinUnits (const PronunciationSet& set)
{
    juce::StringArray units;
    for (const auto& unit : set.words)
        units.add (unit.phonemes.joinIntoString (" "));
    return units.joinIntoString (" ");
}
} // namespace

//==============================================================================
LyricsGroupEntry::LyricsGroupEntry (const LyricsGroupEntry& other)
{
    *this = other;
}

LyricsGroupEntry& LyricsGroupEntry::operator= (const LyricsGroupEntry& other)
{
    if (this == &other)
        return *this;
    language = other.language;
    phoneSet = other.phoneSet;
    notes.clear();
    notes.ensureStorageAllocated (other.notes.size());
    for (const auto* note : other.notes)
        notes.add (new LyricsNoteEntry (*note));
    group = other.group;
    reference = other.reference;
    return *this;
}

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
            dirty = false;
        }
        dirty = dirty || notes.getUnchecked (i)->dirty;
    }
    if (dirty)
        runs.add (juce::Range<int> (first, notes.size()));
    return runs;
}

//==============================================================================
LyricsProcessingJob::LyricsProcessingJob (LyricsProcessor& owner, const LyricsJobKey& jobKey, const LyricsGroupEntry& entry,
                                          std::shared_ptr<DictionaryManager::UserDictionary> userDictionary)
    : juce::ThreadPoolJob ("LPJ " + juce::String (jobKey.trackIndex) + "-" + juce::String (jobKey.groupIndex))
    , key (jobKey)
    , processor (owner)
    , snapshot (entry)
    , dictionary (std::move (userDictionary))
{
}

void LyricsProcessingJob::convert()
{
    auto* converter = processor.converterPool != nullptr ? processor.converterPool->getConverter (snapshot.language, snapshot.phoneSet)
                                                         : nullptr;
    if (converter == nullptr)
    {
        for (int k = 0; k < snapshot.notes.size(); ++k)
        {
            auto* note = snapshot.notes.getUnchecked (k);
            if (note->dirty)
            {
                result->changedNotes.add (k);
                note->dirty = false;
            }
        }
        return;
    }

    for (const auto& run : snapshot.collectDirtyRuns())
    {
        juce::StringArray texts;
        for (int k = run.getStart(); k < run.getEnd(); ++k)
        {
            auto* note = snapshot.notes.getUnchecked (k);
            auto text = note->conversionText;
            if (! text.startsWithChar ('.') && dictionary != nullptr)
            {
                const auto phonemes = dictionary->getEntry (text);
                if (! phonemes.isEmpty())
                    text = "." + phonemes.joinIntoString (" ");
            }
            texts.add (text);
            result->changedNotes.add (k);
            note->dirty = false;
        }

        const auto sets = converter->convertNotes (texts);
        for (int i = 0; i < sets.size() && run.getStart() + i < run.getEnd(); ++i)
            snapshot.notes.getUnchecked (run.getStart() + i)->phonemeText = joinUnits (sets.getReference (i));
    }
}

juce::ThreadPoolJob::JobStatus LyricsProcessingJob::runJob()
{
    processor.jobStarted (*this);
    result = std::make_unique<Result>();
    result->key = key;

    convert();

    if (processor.beforeHandOver)
        processor.beforeHandOver (*this);

    // A job told to stop gives up without waiting for the lock, so a project
    // switch holding it is never kept waiting by the hand-over.
    for (;;)
    {
        if (shouldExit())
        {
            processor.removeLiveJob (this);
            return jobHasFinished;
        }
        if (processor.processorLock.tryEnter())
            break;
        juce::Thread::yield();
    }

    if (! shouldExit())
    {
        result->entry = snapshot;
        processor.jobFinished (*this);
    }
    processor.removeLiveJob (this);
    processor.processorLock.exit();
    return jobHasFinished;
}

//==============================================================================
LyricsProcessor::LyricsProcessor()
    : juce::ThreadPool (1)
{
    dictionaryLookup = [] (const GroupEntry& entry) -> std::shared_ptr<DictionaryManager::UserDictionary> {
        if (entry.reference == nullptr)
            return {};
        return DictionaryManager::getInstance().getDictionaryFor (*entry.reference);
    };
}

LyricsProcessor::~LyricsProcessor()
{
    {
        const juce::ScopedLock sl (liveJobsLock);
        liveJobs.clear();
    }
    removeAllJobs (true, shutdownTimeoutMs);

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
    if (cancelFirst)
        cancelJobs (key);

    auto* entry = trackTable.getGroup (key.trackIndex, key.groupIndex);
    if (entry == nullptr)
        return;

    auto* job = new LyricsProcessingJob (*this, key, *entry, dictionaryLookup ? dictionaryLookup (*entry) : nullptr);
    {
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
        for (int i = liveJobs.size(); --i >= 0;)
        {
            auto* job = liveJobs.getUnchecked (i);
            if (job->getKey() == key)
            {
                // A waiting job is then dropped by the pool without running.
                job->signalJobShouldExit();
                liveJobs.remove (i);
                found = true;
            }
        }
    }
    {
        const juce::ScopedLock sl (finishedResultsLock);
        for (auto* queued : finishedResults)
        {
            if (queued->key == key && ! queued->obsolete)
            {
                queued->obsolete = true;
                found = true;
            }
        }
    }
    return found;
}

void LyricsProcessor::jobFinished (LyricsProcessingJob& job)
{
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

    std::unique_ptr<LyricsProcessingJob::Result> finished;
    {
        const juce::ScopedLock sl (finishedResultsLock);
        if (finishedResults.isEmpty())
            return;
        finished.reset (finishedResults.removeAndReturn (0));
    }

    if (finished->obsolete)
        return;
    auto* entry = trackTable.getGroup (finished->key.trackIndex, finished->key.groupIndex);
    if (entry == nullptr)
        return;

    // All or nothing: a result built from another note list must not put
    // phonemes on the wrong notes. Convert the live notes again instead.
    for (const int k : finished->changedNotes)
    {
        if (! juce::isPositiveAndBelow (k, entry->notes.size()) || ! juce::isPositiveAndBelow (k, finished->entry.notes.size()))
        {
            restartJob (finished->key, true);
            return;
        }
    }

    for (const int k : finished->changedNotes)
    {
        auto* note = entry->notes.getUnchecked (k);
        note->dirty = false;
        note->phonemeText = finished->entry.notes.getUnchecked (k)->phonemeText;
    }

    sendEvent (new EventLyricsUpdate (finished->key.trackIndex, finished->key.groupIndex, finished->key.thirdIndex, finished->changedNotes));
}
