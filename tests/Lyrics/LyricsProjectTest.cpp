#include "Lyrics/DictionaryManager.h"
#include "Lyrics/LyricsProcessor.h"
#include "Lyrics/PhonemeConverter.h"
#include "LyricsTestSupport.h"
#include "Model/Project.h"
#include "Model/TopLevelMessageListener.h"
#include "Model/Track.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace
{
using Processor = LyricsProcessor;

// Stands in for the application model: the processor is its child of kind 2,
// and it forwards every event of the current project with the project's step
// removed, recording what it hears.
class ApplicationStandIn : public TopLevelObject, public TopLevelMessageListener
{
public:
    // Makes this object the processor's parent. The destructor clears that link again, so the
    // processor is not left pointing at a destroyed parent.
    explicit ApplicationStandIn (Processor& p)
        : TopLevelMessageListener (2)
        , processor (p)
    {
        processor.setParent (this);
    }
    ~ApplicationStandIn() override { processor.setParent (nullptr); }

    // These three overrides expose the processor as the only child, at index 0 with kind 2. Any
    // other pointer, index or kind gives -1 or null.
    juce::int32 getIndexOfChild (const NestedObject* child) const override { return child == &processor ? 0 : -1; }
    juce::int32 getChildKind (const NestedObject* child) const override { return child == &processor ? 2 : -1; }
    NestedObject* getChild (juce::int32 index, juce::int32 kind) const override { return index == 0 && kind == 2 ? &processor : nullptr; }

    void handleEvent (ObjectPath path, juce::Message* event) override
    {
        // Lyrics updates are recorded from any path, before the project filter below, so the log
        // also holds updates that are not routed to a project.
        if (auto* update = dynamic_cast<Processor::EventLyricsUpdate*> (event))
            updates.push_back ({ update->trackIndex, update->groupIndex, std::vector<int> (update->changedNotes.begin(), update->changedNotes.end()) });

        // Events with no current project, an invalid path, or a different project's id end here,
        // so the processor hears only the project it was given.
        if (project == nullptr || ! path.valid || path.getOutermostIndex() != project->id)
            return;
        // Once the project's step is removed, both the edit log and the processor get paths that
        // start inside the project.
        path.removeOutermost();
        if (dynamic_cast<Note::EventLyricsEdit*> (event) != nullptr)
            lyricsEdits.push_back (path);
        processor.handleProjectEvent (path, *event);
    }

    // One recorded lyrics update: track index, group index and the indices of the changed notes.
    // All three are compared, so a test can match a whole list of updates exactly.
    struct Update
    {
        int track, group;
        std::vector<int> changed;
        bool operator== (const Update& o) const { return track == o.track && group == o.group && changed == o.changed; }
    };

    Processor& processor;
    Project* project = nullptr;
    std::vector<Update> updates;
    std::vector<ObjectPath> lyricsEdits;
};

// Lets gtest print an update in failure messages; for example, track 0, group 1 with notes 0 and 2
// prints as (0,1: 0 2).
std::ostream& operator<< (std::ostream& out, const ApplicationStandIn::Update& u)
{
    out << "(" << u.track << "," << u.group << ":";
    for (int k : u.changed)
        out << " " << k;
    return out << ")";
}

// Each pair becomes a note with that onset and those lyrics and a fixed duration of 10. For
// example, onsets 0 and 10 give back-to-back notes, while an onset of 30 after a note at 10 leaves
// a gap of 10.
void addNotes (NoteGroup& group, std::initializer_list<std::pair<juce::int64, const char*>> notes)
{
    for (const auto& [onset, lyrics] : notes)
    {
        auto note = std::make_unique<Note>();
        note->lyrics = lyrics;
        note->onset = onset;
        note->duration = 10;
        group.addNote (std::move (note), -1, false);
    }
}

class LyricsProjectTest : public ::testing::Test
{
protected:
    // Registers the English data and routes the processor's dictionary lookup to the dictionary
    // manager through each entry's reference; an entry without a reference gets no dictionary.
    // Track 0's main reference gets the English database so its groups have a language to convert
    // in.
    void SetUp() override
    {
        clf::set_data_dir ("");
        data.english();
        processor.setConverterPool (&pool);
        processor.dictionaryLookup = [this] (const Processor::GroupEntry& entry) -> std::shared_ptr<DictionaryManager::UserDictionary> {
            return entry.reference != nullptr ? dictionaries.getDictionaryFor (*entry.reference) : nullptr;
        };
        track().mainReference.database = english;
    }

    void TearDown() override
    {
        // The gate is opened first so a held job can finish and the jobs can be removed. The
        // project pointer is cleared last, so handleEvent drops any late events.
        gate.signal();
        processor.removeAllJobs (true, 5000);
        application.project = nullptr;
    }

    Track& track (int i = 0) { return *project.getTrack (i); }

    // A library group with the notes, referenced from track 0 at the onset.
    NoteGroupReference& addReference (std::initializer_list<std::pair<juce::int64, const char*>> notes, juce::int64 onset, int trackIndex = -1)
    {
        // Adds a new library group named lib to the project, fills it with the notes, and places a
        // reference to it on the track. The reference's time offset is the onset, and trackIndex
        // is passed on as the slot in the reference list. The returned reference is the one at the
        // index that addGroupReference reports.
        const int g = project.addNoteGroup (std::make_unique<NoteGroup> ("lib"), -1, false);
        addNotes (*project.getNoteGroup (g), notes);
        auto reference = NoteGroupReference::createForTarget (project.getNoteGroup (g), false);
        reference->timeOffset = onset;
        const int index = track().addGroupReference (std::move (reference), trackIndex, false);
        return *track().getGroupReference (index);
    }

    /** The first job to hand over waits for the gate; the rest pass. The
        flag lives in the fixture, since jobs may still run while it tears down. */
    void holdFirstJob()
    {
        // exchange returns false to exactly one caller, so only the first hand-over blocks. It
        // waits until gate.signal() or for at most 10 seconds.
        processor.beforeHandOver = [this] (LyricsProcessingJob&) {
            if (! firstJobHeld.exchange (true))
                gate.wait (10000);
        };
        // Closes the gate. The event is manual-reset, so once it is signalled it stays open for
        // every later job.
        gate.reset();
    }

    void start()
    {
        application.project = &project;
        dictionaries.clearProjects();
        dictionaries.addProject (&project);
        processor.setProject (&project);
    }

    void settle()
    {
        // Runs the message loop in 20 ms slices until no job is left or 10 seconds pass. A final
        // 50 ms run then delivers messages posted as the last job finished.
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            if (processor.getNumJobs() == 0)
                break;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    std::vector<std::string> phonemesOf (int t, int g) const
    {
        std::vector<std::string> texts;
        // A missing track or group gives an empty list. A trailing * marks a note that is still
        // dirty, so an expectation without stars also asserts that conversion finished.
        if (auto* entry = processor.getTrackTable().getGroup (t, g))
            for (const auto* note : entry->notes)
                texts.push_back (note->phonemeText.toStdString() + (note->dirty ? "*" : ""));
        return texts;
    }

    // Its language and phoneme set match the data that FixtureData::english registers.
    const DatabaseInfo english { "Voice", "english", "arpabet" };
    ScratchFolder scratch;
    FixtureData data { scratch };
    PhonemeConverterPool pool;
    DictionaryManager dictionaries { scratch.get().getChildFile ("dicts") };
    Processor processor;
    ApplicationStandIn application { processor };
    Project project;
    juce::WaitableEvent gate { true };
    std::atomic<bool> firstJobHeld { false };
};
} // namespace

TEST_F (LyricsProjectTest, SetProjectMirrorsEveryTrackAndConvertsEveryGroup)
{
    addNotes (track().mainGroup, { { 0, "hello" }, { 10, "+" }, { 30, "world" } });
    addReference ({ { 0, "saw" } }, 1000);
    start();
    settle();

    ASSERT_EQ (processor.getTrackTable().tracks.size(), 1);
    EXPECT_EQ (phonemesOf (0, 0), (std::vector<std::string> { "hh ah", "l ow", "w er l d" }));
    EXPECT_EQ (phonemesOf (0, 1), (std::vector<std::string> { "s aa" }));
    // One update per group, in table order, and each names every note of its group. hello's
    // phonemes are split between hello and the + note.
    EXPECT_EQ (application.updates, (std::vector<ApplicationStandIn::Update> { { 0, 0, { 0, 1, 2 } }, { 0, 1, { 0 } } }));

    // Readers find the entries through the references.
    EXPECT_EQ (processor.getResultForGroup (track().mainReference), processor.getTrackTable().getGroup (0, 0));
    EXPECT_EQ (processor.getResultForGroup (*track().getGroupReference (1)), processor.getTrackTable().getGroup (0, 1));
    // A reference whose group is not in the project has no entry.
    NoteGroup loose;
    auto detached = NoteGroupReference::createForTarget (&loose, false);
    EXPECT_EQ (processor.getResultForGroup (*detached), nullptr);
}

TEST_F (LyricsProjectTest, NoteEditsReachTheProcessorThroughTheProject)
{
    addNotes (track().mainGroup, { { 0, "hello" }, { 10, "world" }, { 30, "saw" } });
    start();
    settle();
    application.updates.clear();

    auto* note = track().mainGroup.getNote (1);
    note->lyrics = "talk";
    note->notifyLyricsEdit();
    settle();
    // The edited note 1 and its neighbour 0 are reported. The saw note at 30 keeps its phonemes
    // and is not listed.
    EXPECT_EQ (application.updates, (std::vector<ApplicationStandIn::Update> { { 0, 0, { 0, 1 } } }));
    EXPECT_EQ (phonemesOf (0, 0), (std::vector<std::string> { "hh ah l ow", "t aa k", "s aa" }));

    application.updates.clear();
    // A reposition that leaves the lyrics alone must produce no update.
    note->notifyReposition();
    settle();
    EXPECT_TRUE (application.updates.empty());
}

TEST_F (LyricsProjectTest, OnlyLanguageOrPhonemeSetChangesReconvertTheTrack)
{
    addNotes (track().mainGroup, { { 0, "hello" } });
    addReference ({ { 0, "saw" } }, 1000);
    start();
    settle();
    application.updates.clear();

    // Only the voice changes; language and phoneme set stay the same, so no group is reconverted.
    track().mainReference.setDatabase ({ "Other voice", "english", "arpabet" }, false);
    settle();
    EXPECT_TRUE (application.updates.empty());

    // Without a converter for the new language the dirty notes are reported
    // with their phonemes kept.
    track().mainReference.setDatabase ({ "Other voice", "klingon", "arpabet" }, false);
    settle();
    EXPECT_EQ (application.updates, (std::vector<ApplicationStandIn::Update> { { 0, 0, { 0 } }, { 0, 1, { 0 } } }));
    // The library group takes the language from the track's main reference, even though no
    // conversion took place.
    EXPECT_EQ (processor.getTrackTable().getGroup (0, 1)->language, "klingon");
    EXPECT_EQ (phonemesOf (0, 1), (std::vector<std::string> { "s aa" }));
}

TEST_F (LyricsProjectTest, InsertedReferenceShiftsPendingWorkToItsNewIndex)
{
    addNotes (track().mainGroup, { { 0, "hello" } });
    addReference ({ { 0, "saw" } }, 1000);
    addReference ({ { 0, "talk" } }, 2000);
    auto& third = addReference ({ { 0, "world" } }, 3000);

    // Hold the first job so that the others are still waiting.
    holdFirstJob();
    // With the first job held, start leaves later groups queued, yet the table already has
    // entries, and group 3 points at the third reference.
    start();
    ASSERT_EQ (processor.getTrackTable().getGroup (0, 3)->reference, &third);

    // Inserting at slot 2 (onset 1500) moves the third reference from index 3 to 4 while its
    // conversion is still queued.
    addReference ({ { 0, "a" } }, 1500, 2);
    ASSERT_EQ (track().getGroupReference (4), &third);
    gate.signal();
    settle();

    EXPECT_EQ (processor.getTrackTable().getGroup (0, 4)->reference, &third);
    EXPECT_EQ (phonemesOf (0, 2), (std::vector<std::string> { "ah" }));
    EXPECT_EQ (phonemesOf (0, 3), (std::vector<std::string> { "t aa k" }));
    EXPECT_EQ (phonemesOf (0, 4), (std::vector<std::string> { "w er l d" }));
    // No update may name an index outside the five groups; one that did would mean queued work
    // landed at an old index.
    for (const auto& u : application.updates)
        EXPECT_TRUE (u.group >= 0 && u.group <= 4) << u;
}

TEST_F (LyricsProjectTest, SetProjectMakesQueuedResultsObsolete)
{
    addNotes (track().mainGroup, { { 0, "hello" } });
    start();
    // The old project's result is queued but not yet applied.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    // Sleeps rather than running the dispatch loop, so results from finished jobs cannot be
    // applied yet.
    while (processor.getNumJobs() > 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (2);

    Project other;
    other.getTrack (0)->mainReference.database = english;
    addNotes (other.getTrack (0)->mainGroup, { { 0, "world" }, { 20, "saw" } });
    application.project = &other;
    // The switch must drop hello's queued result, so the only update is for the new project's two
    // notes.
    processor.setProject (&other);
    settle();

    EXPECT_EQ (application.updates, (std::vector<ApplicationStandIn::Update> { { 0, 0, { 0, 1 } } }));
    EXPECT_EQ (phonemesOf (0, 0), (std::vector<std::string> { "w er l d", "s aa" }));
    // Detaches the processor before the local project is destroyed at the end of the test.
    processor.setProject (nullptr);
}

TEST_F (LyricsProjectTest, TracksAddedAndRemovedKeepTheTableInTrackOrder)
{
    addNotes (track().mainGroup, { { 0, "hello" } });
    start();
    settle();

    auto added = Track::createInProject (project);
    added->mainReference.database = english;
    addNotes (added->mainGroup, { { 0, "saw" } });
    // Inserting at 0 moves the original track to index 1, and the table must follow, so row 0
    // points at the new track.
    ASSERT_EQ (project.addTrack (std::move (added), 0, false), 0);
    settle();
    ASSERT_EQ (processor.getTrackTable().tracks.size(), 2);
    EXPECT_EQ (processor.getTrackTable().tracks[0]->track, project.getTrack (0));
    EXPECT_EQ (phonemesOf (0, 0), (std::vector<std::string> { "s aa" }));
    EXPECT_EQ (phonemesOf (1, 0), (std::vector<std::string> { "hh ah l ow" }));

    // After the removal, the original track is the only row, and it now sits at index 0.
    ASSERT_TRUE (project.removeTrack (0, false));
    settle();
    ASSERT_EQ (processor.getTrackTable().tracks.size(), 1);
    EXPECT_EQ (processor.getTrackTable().tracks[0]->track, project.getTrack (0));
}

TEST_F (LyricsProjectTest, DictionaryEditsAnnounceMatchingNotesOfTracksUsingTheDictionary)
{
    auto dictionary = dictionaries.createDictionary ("english", "arpabet", "mine");
    ASSERT_NE (dictionary, nullptr);
    track().mainReference.dictionary = "mine";
    addNotes (track().mainGroup, { { 0, "tomato" }, { 30, "hello" } });
    auto second = Track::createInProject (project);
    second->mainReference.database = english;
    addNotes (second->mainGroup, { { 0, "tomato" } });
    project.addTrack (std::move (second), -1, false);
    addReference ({ { 0, "tomato" } }, 1000);
    start();
    settle();
    application.lyricsEdits.clear();

    // setEntry reports lyrics edits right away, before any settle, one for each note whose track
    // uses the dictionary mine.
    dictionary->setEntry ("tomato", { "t", "aa" });
    // The library note and track 0's main-group note; not track 1's.
    ASSERT_EQ (application.lyricsEdits.size(), 2u);
    EXPECT_EQ (application.lyricsEdits[0].kinds, (std::vector<juce::int32> { 1, 1 }));
    EXPECT_EQ (application.lyricsEdits[1].kinds, (std::vector<juce::int32> { 1, 0, 2 }));
    settle();
    EXPECT_EQ (phonemesOf (0, 0), (std::vector<std::string> { "t aa", "hh ah l ow" }));
    EXPECT_EQ (phonemesOf (0, 1), (std::vector<std::string> { "t aa" })); // inherits "mine"

    // The same list again announces nothing.
    application.lyricsEdits.clear();
    dictionary->setEntry ("tomato", { "t", "aa" });
    EXPECT_TRUE (application.lyricsEdits.empty());
}

TEST_F (LyricsProjectTest, MovedReferenceTakesItsEntryAndPendingWorkAlong)
{
    addNotes (track().mainGroup, { { 0, "hello" } });
    auto& first = addReference ({ { 0, "saw" } }, 1000);
    auto& second = addReference ({ { 0, "talk" } }, 2000);

    holdFirstJob();
    start();

    // Reference 1 moves behind reference 2 while both still wait to convert.
    track().beginGroupReferenceEdit (1);
    first.timeOffset = 3000;
    // The edit moves reference 1 behind reference 2 while its job is still waiting;
    // finishGroupReferenceEdit returns the new index 2.
    ASSERT_EQ (track().finishGroupReferenceEdit (1, -1, false), 2);
    gate.signal();
    settle();

    EXPECT_EQ (processor.getTrackTable().getGroup (0, 1)->reference, &second);
    EXPECT_EQ (processor.getTrackTable().getGroup (0, 2)->reference, &first);
    // A lookup through the moved reference must find its new row, not its old index 1.
    EXPECT_EQ (processor.getResultForGroup (first), processor.getTrackTable().getGroup (0, 2));
    EXPECT_EQ (phonemesOf (0, 1), (std::vector<std::string> { "t aa k" }));
    EXPECT_EQ (phonemesOf (0, 2), (std::vector<std::string> { "s aa" }));
}
