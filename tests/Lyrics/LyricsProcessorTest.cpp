/*
 * Tests LyricsProcessor, which keeps a track table of group entries and note entries and converts
 * the lyric text of dirty notes to phonemes in pool jobs. A job's result comes back as a message.
 * Applying it on the message thread writes the phonemes and sends an EventLyricsUpdate to
 * listeners of kind 2. The fixture pumps the message loop to collect those updates, and it can
 * pause a job just before its hand-over with the beforeHandOver hook. The tests cover how dirty
 * notes are grouped into phrases, the user dictionary, cancellation and stale results, and how
 * note edit events update the table.
 */
#include "Lyrics/LyricsProcessor.h"
#include "Lyrics/PhonemeConverter.h"
#include "LyricsTestSupport.h"
#include "Model/NoteGroup.h"
#include "Model/TopLevelMessageListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace
{
using Processor = LyricsProcessor;

// The application model's place: the processor is its child of kind 2.
class ApplicationStandIn : public TopLevelObject
{
public:
    // Makes the processor a child of this object, so the processor's events carry a path that
    // starts with kind 2 and index 0.
    explicit ApplicationStandIn (Processor& p)
        : processor (p)
    {
        processor.setParent (this);
    }
    // Clears the parent link. This object is declared after the processor in the fixture and so is
    // destroyed before it, which means the processor never keeps a pointer to a destroyed parent.
    ~ApplicationStandIn() override { processor.setParent (nullptr); }

    juce::int32 getIndexOfChild (const NestedObject* child) const override { return child == &processor ? 0 : -1; }
    juce::int32 getChildKind (const NestedObject* child) const override { return child == &processor ? 2 : -1; }
    NestedObject* getChild (juce::int32 index, juce::int32 kind) const override { return index == 0 && kind == 2 ? &processor : nullptr; }

    Processor& processor;
};

struct Update
{
    int track, group, third;
    std::vector<int> changed;
    ObjectPath path;
};

class UpdateRecorder : public TopLevelMessageListener
{
public:
    UpdateRecorder()
        : TopLevelMessageListener (2)
    {
    }

    // Messages other than lyrics updates are ignored. The changed note list is copied out so it
    // can be compared after the message is gone.
    void handleEvent (ObjectPath path, juce::Message* event) override
    {
        if (auto* update = dynamic_cast<Processor::EventLyricsUpdate*> (event))
            updates.push_back ({ update->trackIndex, update->groupIndex, update->thirdIndex,
                                 std::vector<int> (update->changedNotes.begin(), update->changedNotes.end()), path });
    }

    std::vector<Update> updates;
};

struct NoteSpec
{
    juce::int64 start, end;
    const char* text;
    // Dirty by default. addGroup gives clean notes the phoneme text "old", so an untouched note is
    // visible in the results.
    bool dirty = true;
};

class LyricsProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The data folder is reset before the fixture data is prepared, and only then is the
        // processor given the converter pool.
        clf::set_data_dir ("");
        data.english();
        processor.setConverterPool (&pool);
    }

    void TearDown() override
    {
        // The gate is opened first so that a held job can leave its wait. Then removeAllJobs
        // interrupts the remaining jobs and waits up to 5000 ms for them.
        release();
        processor.removeAllJobs (true, 5000);
    }

    // Adds a group entry to track 0 and returns its group index.
    int addGroup (std::initializer_list<NoteSpec> notes, const char* language = "english")
    {
        auto& table = processor.getTrackTable();
        // Track 0 is created on first use, and every group is appended to it.
        if (table.tracks.isEmpty())
            table.tracks.add (new Processor::TrackEntry());
        auto* entry = new Processor::GroupEntry();
        entry->language = language;
        entry->phoneSet = "arpabet";
        for (const auto& spec : notes)
        {
            auto* note = new Processor::NoteEntry();
            note->range = { spec.start, spec.end };
            note->conversionText = spec.text;
            note->phonemeText = spec.dirty ? "" : "old";
            note->dirty = spec.dirty;
            entry->notes.add (note);
        }
        table.tracks[0]->groups.add (entry);
        return table.tracks[0]->groups.size() - 1;
    }

    std::vector<std::string> phonemesOf (int group) const
    {
        std::vector<std::string> texts;
        for (const auto* note : processor.getTrackTable().getGroup (0, group)->notes)
            texts.push_back (note->phonemeText.toStdString() + (note->dirty ? "*" : ""));
        return texts;
    }

    bool waitForUpdates (size_t count)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        // Updates only arrive when posted messages are handled, so the dispatch loop is pumped 5
        // ms at a time, for at most 10 s in all.
        while (recorder.updates.size() < count && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return recorder.updates.size() >= count;
    }

    // Lets every job run to its end and every posted result be applied.
    void settle()
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        // This waits for jobs without pumping messages. The final 50 ms of dispatch then applies
        // whatever results the jobs posted.
        while (processor.getNumJobs() > 0 && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (2);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    // Holds the next `count` jobs before their hand-over until release().
    void holdJobs (int count)
    {
        toHold = count;
        processor.beforeHandOver = [this] (LyricsProcessingJob&) {
            // fetch_sub returns the old value. With count 1, the first job sees 1, signals arrived
            // and waits at the gate; later jobs see 0 or less and pass straight through.
            if (toHold.fetch_sub (1) > 0)
            {
                arrived.signal();
                gate.wait (10000);
            }
        };
    }

    void release() { gate.signal(); }

    ScratchFolder scratch;
    FixtureData data { scratch };
    PhonemeConverterPool pool;
    Processor processor;
    ApplicationStandIn application { processor };
    UpdateRecorder recorder;
    std::atomic<int> toHold { 0 };
    // The gate resets manually, so one signal lets every held job through and it stays open
    // afterwards. Arrived resets itself after each wait.
    juce::WaitableEvent arrived, gate { true };
};
} // namespace

TEST (LyricsProcessorGroupEntry, CollectDirtyRunsGroupsTouchingAndOverlappingNotes)
{
    struct Case
    {
        const char* name;
        std::vector<NoteSpec> notes;
        std::vector<std::pair<int, int>> runs;
    };
    // Runs are half-open index ranges. A note joins the previous note by index when its start is
    // no later than that note's end.
    const Case cases[] = {
        { "empty", {}, {} },
        { "one dirty", { { 0, 10, "a" } }, { { 0, 1 } } },
        { "one clean", { { 0, 10, "a", false } }, {} },
        { "touching phrase of five, one dirty",
          { { 0, 10, "a", false }, { 10, 20, "a", false }, { 20, 30, "a" }, { 30, 40, "a", false }, { 40, 50, "a", false } },
          { { 0, 5 } } },
        { "one-blick gap separates", { { 0, 10, "a" }, { 11, 20, "a", false } }, { { 0, 1 } } },
        { "gap, dirty after", { { 0, 10, "a", false }, { 11, 20, "a" }, { 20, 25, "a", false } }, { { 1, 3 } } },
        { "overlap joins", { { 0, 10, "a", false }, { 5, 8, "a" } }, { { 0, 2 } } },
        // Only the previous note by index counts, not the earlier long one.
        { "previous note only", { { 0, 100, "a" }, { 10, 20, "a", false }, { 50, 60, "a", false } }, { { 0, 2 } } },
        { "two dirty phrases", { { 0, 10, "a" }, { 20, 30, "a", false }, { 40, 50, "a" } }, { { 0, 1 }, { 2, 3 } } },
        { "zero-length notes touch", { { 0, 0, "a", false }, { 0, 0, "a" } }, { { 0, 2 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LyricsProcessor::GroupEntry entry;
        for (const auto& spec : c.notes)
            entry.notes.add (new LyricsProcessor::NoteEntry { { spec.start, spec.end }, spec.text, {}, spec.dirty });
        std::vector<std::pair<int, int>> runs;
        for (const auto& r : entry.collectDirtyRuns())
            runs.emplace_back (r.getStart(), r.getEnd());
        EXPECT_EQ (runs, c.runs);

        // Copies are deep.
        LyricsProcessor::GroupEntry copy (entry);
        ASSERT_EQ (copy.notes.size(), entry.notes.size());
        for (int i = 0; i < copy.notes.size(); ++i)
            EXPECT_NE (copy.notes[i], entry.notes[i]);
    }
}

TEST_F (LyricsProcessorTest, ReconvertsTheWholePhraseOfADirtyNoteAndNothingBehindAGap)
{
    // Notes 0 to 4 touch end to start, so the dirty note 2 pulls all five into one run. Note 5
    // starts at 51, one unit after 50, and keeps "old".
    const int g = addGroup ({ { 0, 10, "hello", false },
                              { 10, 20, "world", false },
                              { 20, 30, "hello" },
                              { 30, 40, "+", false },
                              { 40, 50, "saw", false },
                              { 51, 60, "talk", false } });
    processor.restartJob ({ 0, g, -1 }, false);
    ASSERT_TRUE (waitForUpdates (1));
    settle();

    ASSERT_EQ (recorder.updates.size(), 1u);
    const auto& u = recorder.updates[0];
    EXPECT_EQ (u.track, 0);
    EXPECT_EQ (u.group, g);
    EXPECT_EQ (u.third, -1);
    EXPECT_EQ (u.changed, (std::vector<int> { 0, 1, 2, 3, 4 }));
    // The "+" note takes the second half of the word before it: "hello" splits into "hh ah" and "l
    // ow".
    EXPECT_EQ (phonemesOf (g), (std::vector<std::string> { "hh ah l ow", "w er l d", "hh ah", "l ow", "s aa", "old" }));

    // The event comes from the processor, the application model's child of kind 2.
    EXPECT_EQ (u.path.kinds, (std::vector<juce::int32> { 2, 0 }));
    EXPECT_EQ (u.path.indices.front(), 0);
}

TEST_F (LyricsProcessorTest, UserDictionaryComesFirstExceptForExplicitPhonemes)
{
    DictionaryManager manager (scratch.get().getChildFile ("dicts"));
    auto dictionary = manager.createDictionary ("english", "arpabet", "mine");
    ASSERT_NE (dictionary, nullptr);
    dictionary->setEntry ("hello", { "t", "aa", "k" });
    dictionary->setEntry (".k a", { "s", "aa" });
    // The hook supplies the user dictionary for every group, which puts it ahead of the built-in
    // converter.
    processor.dictionaryLookup = [&] (const Processor::GroupEntry&) { return dictionary; };

    const int g = addGroup ({ { 0, 10, "hello" }, { 100, 110, ".k a" }, { 200, 210, "world" } });
    processor.restartJob ({ 0, g, -1 }, false);
    ASSERT_TRUE (waitForUpdates (1));
    settle();
    // "hello" takes the user entry. ".k a" yields "k a" even though it has a user entry, because
    // its text gives the phonemes directly. "world" has no user entry and is converted normally.
    EXPECT_EQ (phonemesOf (g), (std::vector<std::string> { "t aa k", "k a", "w er l d" }));
}

TEST_F (LyricsProcessorTest, GroupWithoutConverterReportsItsDirtyNotesUnchanged)
{
    // No converter exists for this language.
    const int g = addGroup ({ { 0, 10, "hello" }, { 10, 20, "x", false }, { 30, 40, "y" } }, "klingon");
    processor.getTrackTable().getGroup (0, g)->notes[0]->phonemeText = "kept";
    processor.restartJob ({ 0, g, -1 }, false);
    ASSERT_TRUE (waitForUpdates (1));
    settle();
    ASSERT_EQ (recorder.updates.size(), 1u);
    EXPECT_EQ (recorder.updates[0].changed, (std::vector<int> { 0, 2 }));
    // Only the dirty notes 0 and 2 are reported, not the clean note 1 that touches note 0. Their
    // text is left as it was, yet all of them end up clean.
    EXPECT_EQ (phonemesOf (g), (std::vector<std::string> { "kept", "old", "" }));
}

TEST_F (LyricsProcessorTest, FailedSegmentationLeavesPhonemesButCleansTheNotes)
{
    const int g = addGroup ({ { 0, 10, "unknownword" }, { 10, 20, "hello", false } });
    processor.restartJob ({ 0, g, -1 }, false);
    ASSERT_TRUE (waitForUpdates (1));
    settle();
    // The whole run is reported and made clean, but nothing is written: the unknown word keeps its
    // empty text and note 1 keeps "old".
    EXPECT_EQ (recorder.updates[0].changed, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (phonemesOf (g), (std::vector<std::string> { "", "old" }));
}

TEST_F (LyricsProcessorTest, RestartWithCancelDropsTheRunningJobsResult)
{
    const int g = addGroup ({ { 0, 10, "hello" } });
    holdJobs (1);
    processor.restartJob ({ 0, g, -1 }, false);
    // The first job is now waiting at the gate with "hello" in hand.
    ASSERT_TRUE (arrived.wait (10000));

    // An edit while the first job is converting: the old job must not deliver.
    processor.getTrackTable().getGroup (0, g)->notes[0]->conversionText = "world";
    // The restart cancels the held job before it may deliver. holdJobs(1) has already been used
    // up, so the new job runs freely.
    processor.restartJob ({ 0, g, -1 }, true);
    release();
    ASSERT_TRUE (waitForUpdates (1));
    settle();
    ASSERT_EQ (recorder.updates.size(), 1u);
    EXPECT_EQ (phonemesOf (g), (std::vector<std::string> { "w er l d" }));
}

TEST_F (LyricsProcessorTest, RapidRestartsCancelWaitingJobsSafely)
{
    // Each restart cancels the job before it, often while the pool thread is
    // picking it up: the cancel must never touch a job the pool deletes.
    const int g = addGroup ({ { 0, 10, "hello" } });
    // 300 restarts in a row, each cancelling the one before it.
    for (int i = 0; i < 300; ++i)
        processor.restartJob ({ 0, g, -1 }, true);

    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (processor.getNumJobs() > 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (2);
    settle();

    EXPECT_EQ (processor.getNumJobs(), 0);
    EXPECT_EQ (phonemesOf (g), (std::vector<std::string> { "hh ah l ow" }));
}

TEST_F (LyricsProcessorTest, CancelMakesQueuedResultsObsoleteAndOnlyMatchesItsKey)
{
    const int a = addGroup ({ { 0, 10, "hello" } });
    const int b = addGroup ({ { 0, 10, "world" } });
    processor.restartJob ({ 0, a, -1 }, false);
    processor.restartJob ({ 0, b, -1 }, false);
    // Both results are queued; no message has been handled yet.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (processor.getNumJobs() > 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (2);

    // A group with no job, or a key with a different third index, matches nothing.
    EXPECT_FALSE (processor.cancelJobs ({ 0, 7, -1 }));
    EXPECT_FALSE (processor.cancelJobs ({ 0, a, 0 }));
    EXPECT_TRUE (processor.cancelJobs ({ 0, a, -1 }));
    EXPECT_FALSE (processor.cancelJobs ({ 0, a, -1 })); // already obsolete
    settle();

    ASSERT_EQ (recorder.updates.size(), 1u);
    EXPECT_EQ (recorder.updates[0].group, b);
    // Group a's result was dropped, so its note stays dirty with empty phonemes.
    EXPECT_EQ (phonemesOf (a), (std::vector<std::string> { "*" }));
    EXPECT_EQ (phonemesOf (b), (std::vector<std::string> { "w er l d" }));
}

TEST_F (LyricsProcessorTest, ResultWithAnIndexOutsideTheLiveNotesAppliesNothingAndConvertsAgain)
{
    const int g = addGroup ({ { 0, 10, "hello" }, { 10, 20, "world" }, { 20, 30, "saw" } });
    holdJobs (1);
    processor.restartJob ({ 0, g, -1 }, false);
    ASSERT_TRUE (arrived.wait (10000));
    // The live list shrinks behind the job's back.
    processor.getTrackTable().getGroup (0, g)->notes.remove (2);
    release();

    ASSERT_TRUE (waitForUpdates (1));
    settle();
    ASSERT_EQ (recorder.updates.size(), 1u);
    // The stale result is dropped and the group is converted again. The only update comes from
    // that second run and lists the two notes that remain.
    EXPECT_EQ (recorder.updates[0].changed, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (phonemesOf (g), (std::vector<std::string> { "hh ah l ow", "w er l d" }));
}

TEST_F (LyricsProcessorTest, JobsAreNamedAfterTheirKeyAndMissingEntriesStartNothing)
{
    LyricsProcessor::GroupEntry entry;
    LyricsProcessingJob job (processor, { 3, 12, -1 }, entry, nullptr);
    // The name is built from the key's track and group: "LPJ 3-12".
    EXPECT_EQ (job.getJobName(), "LPJ 3-12");

    // The table has no tracks here, so neither restart finds an entry and no job is queued.
    processor.restartJob ({ 0, 0, -1 }, true);
    processor.restartJob ({ 5, 0, -1 }, false);
    EXPECT_EQ (processor.getNumJobs(), 0);
}

namespace
{
// A note group mirrored by group entry 0 of track 0, converted once.
class LyricsProcessorNoteEventTest : public LyricsProcessorTest
{
protected:
    void build (std::initializer_list<NoteSpec> notes)
    {
        for (const auto& spec : notes)
        {
            // The notes go into a real NoteGroup, and the entries below are built from those notes
            // with makeNoteEntry.
            auto note = std::make_unique<Note>();
            note->lyrics = spec.text;
            note->onset = spec.start;
            note->duration = spec.end - spec.start;
            group.addNote (std::move (note), -1, false);
        }
        auto& table = processor.getTrackTable();
        table.tracks.add (new Processor::TrackEntry());
        auto* entry = new Processor::GroupEntry();
        entry->language = "english";
        entry->phoneSet = "arpabet";
        entry->group = &group;
        for (int i = 0; i < group.getNumNotes(); ++i)
            entry->notes.add (new Processor::NoteEntry (Processor::makeNoteEntry (*group.getNote (i))));
        table.tracks[0]->groups.add (entry);

        // The first conversion runs here, and its update is then cleared, so each test sees only
        // what its own event causes.
        processor.restartJob ({ 0, 0, -1 }, false);
        ASSERT_TRUE (waitForUpdates (1));
        settle();
        recorder.updates.clear();
    }

    void send (const juce::Message& event, int noteIndex = -1)
    {
        ObjectPath path;
        if (noteIndex >= 0)
        {
            path.indices.push_back (noteIndex);
            path.kinds.push_back (1);
        }
        processor.handleNoteEvent (0, 0, path, event);
    }

    std::vector<int> changedAfter()
    {
        settle();
        // When there is not exactly one update, this returns -100 minus their number: -100 for
        // none, -102 for two. The count then shows up in the failure.
        if (recorder.updates.size() != 1)
            return { -100 - (int) recorder.updates.size() };
        return recorder.updates[0].changed;
    }

    NoteGroup group;
};
} // namespace

TEST_F (LyricsProcessorNoteEventTest, LyricsEditReconvertsItsPhraseOfTouchingNotesOnly)
{
    // Notes 0 to 4 touch one another. Note 5 starts at 51, after the end at 50, and is outside the
    // phrase.
    build ({ { 0, 10, "hello" }, { 10, 20, "world" }, { 20, 30, "saw" }, { 30, 40, "talk" }, { 40, 50, "a" }, { 51, 60, "hello" } });
    group.getNote (2)->lyrics = "world";
    send (Note::EventLyricsEdit(), 2);
    EXPECT_EQ (changedAfter(), (std::vector<int> { 0, 1, 2, 3, 4 }));
    EXPECT_EQ (phonemesOf (0), (std::vector<std::string> { "hh ah l ow", "w er l d", "w er l d", "t aa k", "ah", "hh ah l ow" }));

    // Explicit phonemes of the note win over its lyrics.
    recorder.updates.clear();
    group.getNote (5)->phonemes = "k aa";
    // Note 5 stands alone, so only it is reconverted, and the phonemes set on it replace its
    // lyrics.
    send (Note::EventLyricsEdit(), 5);
    EXPECT_EQ (changedAfter(), (std::vector<int> { 5 }));
    EXPECT_EQ (phonemesOf (0).back(), "k aa");
}

TEST_F (LyricsProcessorNoteEventTest, RemovalMarksTheNoteTakingTheIndexAndTheOneBefore)
{
    // The notes are separated by gaps, so each run holds a single note.
    build ({ { 0, 10, "hello" }, { 20, 30, "world" }, { 40, 50, "saw" }, { 60, 70, "talk" } });
    ASSERT_TRUE (group.removeNote (2, false));
    // After the removal, "talk" occupies index 2. That entry and the one before it, "world", are
    // marked dirty.
    send (NoteGroup::EventAddRemoveNote (2, true, nullptr));
    EXPECT_EQ (changedAfter(), (std::vector<int> { 1, 2 }));
    EXPECT_EQ (phonemesOf (0), (std::vector<std::string> { "hh ah l ow", "w er l d", "t aa k" }));
}

TEST_F (LyricsProcessorNoteEventTest, InsertionAddsADirtyEntryAtItsIndex)
{
    build ({ { 0, 10, "hello" }, { 40, 50, "saw" } });
    auto note = std::make_unique<Note>();
    note->lyrics = "talk";
    note->onset = 20;
    note->duration = 10;
    const int index = group.addNote (std::move (note), -1, false);
    ASSERT_EQ (index, 1);
    // The new note at 20..30 has gaps on both sides, so it is converted alone.
    send (NoteGroup::EventAddRemoveNote (1, false, nullptr));
    EXPECT_EQ (changedAfter(), (std::vector<int> { 1 }));
    EXPECT_EQ (phonemesOf (0), (std::vector<std::string> { "hh ah l ow", "t aa k", "s aa" }));
}

TEST_F (LyricsProcessorNoteEventTest, RepositionAloneConvertsNothingAndOverlapUpdateRefreshesRanges)
{
    build ({ { 0, 10, "hello" }, { 20, 30, "world" } });
    group.getNote (1)->onset = 10; // now touching note 0
    // A reposition event by itself leaves the entry's range at 20..30 and starts no conversion.
    send (Note::EventReposition(), 1);
    settle();
    EXPECT_TRUE (recorder.updates.empty());
    EXPECT_EQ (processor.getTrackTable().getGroup (0, 0)->notes[1]->range, (juce::Range<juce::int64> (20, 30)));

    // The overlap update brings the range to 10..20. That range touches note 0 at 10, so both
    // notes are reconverted.
    send (NoteGroup::EventOverlapStatusUpdate (1, 1, { 10, 20 }));
    EXPECT_EQ (changedAfter(), (std::vector<int> { 0, 1 }));
    EXPECT_EQ (processor.getTrackTable().getGroup (0, 0)->notes[1]->range, (juce::Range<juce::int64> (10, 20)));
}

TEST_F (LyricsProcessorNoteEventTest, IndexChangeMovesTheEntryAndMarksBothPlaces)
{
    build ({ { 0, 10, "hello" }, { 20, 30, "world" }, { 40, 50, "saw" }, { 60, 70, "talk" } });
    // Note 0 moved behind note 2: the group files it at index 2.
    group.beginNoteEdit (0);
    group.getNote (0)->onset = 45;
    group.getNote (0)->duration = 5;
    // The edited note spans 45..50, and finishNoteEdit files it after "saw" (40..50) at index 2.
    const int newIndex = group.finishNoteEdit (0, -1, false);
    ASSERT_EQ (newIndex, 2);
    send (NoteGroup::EventNoteIndexChange (0, 2));
    // Entry 0 (now "world") and entry 2 (the moved note, touching "saw") are dirty.
    EXPECT_EQ (changedAfter(), (std::vector<int> { 0, 1, 2 }));
    // The runs are {0} for "world", followed by a gap, and {1, 2}, because the moved note starts
    // at 45, before "saw" ends at 50. That gives changed notes 0, 1 and 2.
    const auto* moved = processor.getTrackTable().getGroup (0, 0)->notes[2];
    EXPECT_EQ (moved->range, (juce::Range<juce::int64> (45, 50)));
    EXPECT_EQ (moved->conversionText, "hello");
}
