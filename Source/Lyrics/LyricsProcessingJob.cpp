/*
 * Runs one lyrics group's conversion on a thread pool. convert turns the snapshot's dirty notes
 * into phoneme text, letting the user dictionary override the converter. runJob then hands the
 * result to the processor under its processorLock, unless the job is told to exit first.
 */
#include "Lyrics/LyricsProcessingJob.h"

#include "Lyrics/LyricsProcessor.h"
#include "Lyrics/PhonemeConverter.h"

namespace
{
// For example, units "k a" and "n a" become "k a n a".
juce::String joinUnits (const PronunciationSet& set)
{
    juce::StringArray units;
    for (const auto& unit : set.words)
        units.add (unit.phonemes.joinIntoString (" "));
    return units.joinIntoString (" ");
}
} // namespace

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
    // With no pool, or no converter for the language and phoneme set, the fallback below runs.
    auto* converter = processor.converterPool != nullptr ? processor.converterPool->getConverter (snapshot.language, snapshot.phoneSet)
                                                         : nullptr;
    if (converter == nullptr)
    {
        // Dirty notes are still reported and cleared, but their phonemeText is left as it was.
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
            // Text already starting with '.' skips the lookup, and a dictionary hit is rewritten
            // into that same dot-prefixed form.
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
        // Bounded by both the number of sets and the run's end, so a converter returning a
        // different count cannot write past the run.
        for (int i = 0; i < sets.size() && run.getStart() + i < run.getEnd(); ++i)
            snapshot.notes.getUnchecked (run.getStart() + i)->phonemeText = joinUnits (sets.getReference (i));
    }
}

juce::ThreadPoolJob::JobStatus LyricsProcessingJob::runJob()
{
    processor.jobStarted (*this);
    // A fresh result for each run, keyed for the processor.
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

    // Checked again after taking the lock, since a stop may arrive between the last check and
    // tryEnter.
    if (! shouldExit())
    {
        result->entry = snapshot;
        processor.jobFinished (*this);
    }
    // Removed while the lock is still held, before exit, so the hand-over and the removal happen
    // together under the lock.
    processor.removeLiveJob (this);
    processor.processorLock.exit();
    return jobHasFinished;
}
