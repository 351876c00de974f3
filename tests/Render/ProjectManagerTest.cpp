/*
 * Drives the project manager that turns document events into render invalidations, with one group
 * manager per track and group reference. ProjectSetup builds a project of notes, library groups
 * and references, and fills the lyrics table as if every note were converted. Only then does
 * start() create the manager and hand it that table. The routing cases render everything first,
 * send one event while a Freezer holds the scheduler, compare each manager's unrendered chunks
 * with the expected runs, and then render again. The other tests cover document changes, the
 * debounced visible range, the playhead and the active job count.
 */
#include "Render/ProjectManager.h"
#include "JobTestSupport.h"
#include "Model/Automation.h"
#include "Model/Note.h"
#include "Model/NoteGroup.h"
#include "Model/NoteGroupReference.h"
#include "Model/ParameterDefinition.h"
#include "Model/Project.h"
#include "Model/TimeAxis.h"
#include "Model/Track.h"
#include "Model/TrackMixer.h"
#include "Render/GroupManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using jobtest::eventually;
using jobtest::Freezer;
using LRS::GroupManager;
using LRS::JobPriority;

namespace
{
// With every onset a multiple of q, a note's chunk index equals its count of quarters while the
// tempo stays unchanged: a note at 4 * q starts chunk 4, at 2 s.
constexpr Blick::Time q = Blick::perQuarter; // 0.5 s at 120 bpm: one chunk
using Runs = std::vector<std::pair<int, int>>;

// The chunks not rendered, as [first, end) runs.
Runs dirtyRuns (GroupManager& m)
{
    // A set bit means a rendered chunk, so the runs collect the clear ones: bits 1 0 0 1 0 give {
    // { 1, 3 }, { 4, 5 } }.
    const auto bits = m.getDirtyChunks();
    Runs runs;
    for (int i = 0; i < bits.size(); ++i)
    {
        if (bits[i])
            continue;
        // A clear bit right after the current run extends it; any gap opens a new run of one
        // chunk.
        if (! runs.empty() && runs.back().second == i)
            ++runs.back().second;
        else
            runs.emplace_back (i, i + 1);
    }
    return runs;
}

// Owns everything one test renders. The order of use is fixed: build the document through add,
// addReference and libraryGroup, then call start, which reads the project and the lyrics table as
// they stand.
struct ProjectSetup
{
    // threads is the scheduler's pool size; the tests that never wait for rendering pass 0.
    explicit ProjectSetup (int threads = 2)
        : scheduler (std::make_unique<LRS::Scheduler> (threads))
    {
        // A new project already holds track 0; track points at it and stays valid only while that
        // track is not removed.
        track = project.getTrack (0);
    }

    // The manager was built on *scheduler and on project, so it goes first, while both still
    // exist; the scheduler follows before lyrics and project.
    ~ProjectSetup()
    {
        manager.reset();
        scheduler.reset();
    }

    // Every note carries the lyric "la", so each one yields an entry in the lyrics table.
    void add (NoteGroup& group, Blick::Time onset, Blick::Time duration, int pitch = 60)
    {
        auto n = std::make_unique<Note>();
        n->onset = onset;
        n->duration = duration;
        n->pitch = pitch;
        n->lyrics = "la";
        group.addNote (std::move (n), -1, false);
    }

    NoteGroupReference& addReference (Track& t, NoteGroup& group, Blick::Time offset)
    {
        auto ref = NoteGroupReference::createForTarget (&group, false);
        ref->timeOffset = offset;
        // addGroupReference returns the index where the reference landed; the returned reference
        // lives in the track's storage.
        return *t.getGroupReference (t.addGroupReference (std::move (ref), -1, false));
    }

    // The raw pointer is taken before ownership moves into the project, so the returned reference
    // stays valid for as long as the project keeps the group.
    NoteGroup& libraryGroup (const char* name)
    {
        auto* g = new NoteGroup (name);
        project.addNoteGroup (std::unique_ptr<NoteGroup> (g), -1, false);
        return *g;
    }

    // The lyrics results as the processor keeps them, every note converted.
    void rebuildLyrics()
    {
        // rebuild recreates the entries from the current project, so after a document change this
        // must run before the matching event reaches the manager, or the manager would be compared
        // with entries of the old layout.
        lyrics.rebuild (&project);
        for (auto* t : lyrics.tracks)
            for (auto* g : t->groups)
                for (int i = 0; i < g->notes.size(); ++i)
                {
                    // Clearing dirty and filling phonemeText on every note makes each entry look
                    // already converted.
                    g->notes[i]->dirty = false;
                    g->notes[i]->phonemeText = "l a";
                }
    }

    // The manager takes the project as it is now; distributeGroupValues then gives each group
    // manager its entry from lyrics, which the additions test compares one by one.
    LRS::ProjectManager& start()
    {
        rebuildLyrics();
        manager = std::make_unique<LRS::ProjectManager> (*scheduler, project, LiveRenderConfig {});
        manager->distributeGroupValues (lyrics);
        return *manager;
    }

    // True once, within eventually's limit, every chunk of every group manager reports rendered
    // and no job is active.
    bool renderAll()
    {
        return eventually ([this] {
            for (int t = 0; t < manager->getNumTrackManagers(); ++t)
                for (int g = 0; auto* m = manager->getGroupManager (t, g); ++g)
                    for (int i = 0; i < m->getDirtyChunks().size(); ++i)
                        if (! m->isChunkRendered (i))
                            return false;
            // Rendered bits alone are not enough: a job can still be running after its last chunk
            // is marked.
            return manager->countActiveJobs() == 0;
        });
    }

    Project project;
    Track* track = nullptr;
    LyricsProcessor::TrackTable lyrics;
    std::unique_ptr<LRS::Scheduler> scheduler;
    std::unique_ptr<LRS::ProjectManager> manager;
};

// Steps are given outermost first but stored innermost first, each one inserted at the front: {
// track 0, main group, note 1 } gives the kinds note, main group, track.
ObjectPath pathOf (std::initializer_list<ObjectPath::Step> outermostFirst)
{
    ObjectPath p;
    for (auto& s : outermostFirst)
    {
        p.kinds.insert (p.kinds.begin(), s.kind);
        p.indices.insert (p.indices.begin(), s.index);
    }
    return p;
}

constexpr ObjectPath::Step trackStep (int i) { return { Project::ChildKind::track, i }; }
constexpr ObjectPath::Step mainGroupStep() { return { Track::ChildKind::mainGroup, 0 }; }
constexpr ObjectPath::Step mainReferenceStep() { return { Track::ChildKind::mainReference, 0 }; }
} // namespace

// Each case builds a fresh project, renders all of it, then sends its event under a Freezer and
// checks which chunks were invalidated.
TEST (ProjectManagerTest, Routing)
{
    struct Case
    {
        const char* name;
        std::function<void (ProjectSetup&)> build;
        std::function<void (ProjectSetup&, LRS::ProjectManager&)> act;
        // g numbers a track's group managers the way getGroupReference numbers its references; 0
        // is the main group and 1 onward are the further references.
        std::vector<std::tuple<int, int, Runs>> expected; // track, group, dirty runs
    };
    // Main group: separate phrases at 0 s, 2 s, 4 s, ... 10 s (0.5 s each).
    const auto phrases = [] (ProjectSetup& s) {
        // Onsets 0, 4q, ... 20q fall in chunks 0, 4, ... 20, with three rendered-silent chunks
        // between phrases.
        for (int i = 0; i < 6; ++i)
            s.add (s.track->mainGroup, 4 * i * q, q);
    };
    const std::vector<Case> cases {
        { "a tempo mark added at 10 s re-renders every group from about 9 s to its end, and every output length follows the tempo",
          [] (ProjectSetup& s) {
              // 48 quarters of notes fill chunks 0 to 47; the other group's eight quarters at 30 *
              // q fill chunks 30 to 37 before the tempo change.
              for (int i = 0; i < 48; ++i)
                  s.add (s.track->mainGroup, i * q, q); // to 24 s
              auto& g = s.libraryGroup ("other");
              for (int i = 0; i < 8; ++i)
                  s.add (g, i * q, q);
              s.addReference (*s.track, g, 30 * q); // 15 s to 19 s
          },
          [] (ProjectSetup& s, LRS::ProjectManager& m) {
              // The mark sits at 20 * q, which is 10 s; at 60 bpm every later quarter lasts twice
              // as long.
              s.project.getTimeAxis().addTempoMark (false, { 20 * q, 60.0 });
              TimeAxis::EventTempoUpdate event (20 * q, 0, -1, 1);
              m.handleEvent (pathOf ({ { Project::ChildKind::timeAxis, 0 } }), &event);
              // Past 10 s a quarter note lasts 1 s: the main group ends at 38 s,
              // the other at 10 + 18 = 28 s.
              EXPECT_EQ (m.getGroupManager (0, 0)->getOutputBuffer()->getNumBlocks(), 78);
              // Both expected runs start at chunk 18, 9 s, one second before the mark, and run to
              // 78 and 58, the new buffer lengths, so all later output is redone.
              EXPECT_EQ (m.getGroupManager (0, 1)->getOutputBuffer()->getNumBlocks(), 58);
          },
          { { 0, 0, { { 18, 78 } } }, { 0, 1, { { 18, 58 } } } } },
        { "moving a note does nothing until the edit is finalised; the finalise event re-renders its phrase with 1 s margins",
          phrases,
          [] (ProjectSetup&, LRS::ProjectManager& m) {
              Note::EventReposition moving;
              m.handleEvent (pathOf ({ trackStep (0), mainGroupStep(), { NoteGroup::ChildKind::note, 1 } }), &moving);
              // Note 1 covers 2 s to 2.5 s; adding 1 s on each side gives 1 s to 3.5 s, which is
              // chunks 2 up to 7, the expected run { 2, 7 }.
              NoteGroup::EventNoteAttributeFinalize done (1);
              m.handleEvent (pathOf ({ trackStep (0), mainGroupStep() }), &done);
          },
          { { 0, 0, { { 2, 7 } } } } },
        { "a voice change of the main reference re-renders the main group and every other group that inherits it",
          [] (ProjectSetup& s) {
              // The main note spans 0 to 1 s; the other group's 0.5 s note is placed at 2 s and at
              // 4 s.
              s.add (s.track->mainGroup, 0, 2 * q);
              auto& g = s.libraryGroup ("other");
              s.add (g, 0, q);
              s.addReference (*s.track, g, 4 * q);
              // Only the second reference names its own database, and that is all that separates
              // this case from the next.
              s.addReference (*s.track, g, 8 * q).database.name = "Own Voice";
          },
          [] (ProjectSetup&, LRS::ProjectManager& m) {
              NoteGroupReference::EventVoiceChange changed (true);
              // The expected runs follow from 1 s margins: the main group's 0 to 2 s gives { 0, 4
              // }, the note at 2 s gives { 2, 7 }, and the one at 4 s gives { 6, 11 }, whether or
              // not its reference has its own database.
              m.handleEvent (pathOf ({ trackStep (0), mainReferenceStep() }), &changed);
          },
          { { 0, 0, { { 0, 4 } } }, { 0, 1, { { 2, 7 } } }, { 0, 2, { { 6, 11 } } } } },
        { "a database change of the main reference leaves a reference with its own database alone",
          [] (ProjectSetup& s) {
              s.add (s.track->mainGroup, 0, 2 * q);
              auto& g = s.libraryGroup ("other");
              s.add (g, 0, q);
              s.addReference (*s.track, g, 4 * q);
              s.addReference (*s.track, g, 8 * q).database.name = "Own Voice";
          },
          [] (ProjectSetup&, LRS::ProjectManager& m) {
              NoteGroupReference::EventDatabaseChange changed ({}, { "Voice", "", "" });
              // The main group and the inheriting reference get the same runs as for a voice
              // change, while group 2, with its own database, stays rendered.
              m.handleEvent (pathOf ({ trackStep (0), mainReferenceStep() }), &changed);
          },
          { { 0, 0, { { 0, 4 } } }, { 0, 1, { { 2, 7 } } }, { 0, 2, {} } } },
        { "an automation edit on the main group invalidates the edited range in all three group managers",
          [] (ProjectSetup& s) {
              // Main notes fill 0 to 12 s; the other group's 8 s of notes sit at 1 s and at 3 s.
              for (int i = 0; i < 24; ++i)
                  s.add (s.track->mainGroup, i * q, q);
              auto& g = s.libraryGroup ("other");
              for (int i = 0; i < 16; ++i)
                  s.add (g, i * q, q);
              s.addReference (*s.track, g, 2 * q);
              s.addReference (*s.track, g, 6 * q);
              // Three loudness points at 1 s, 3 s and 5 s, on the main group only.
              auto* a = s.track->mainGroup.getParameter (ParameterType::loudness);
              for (auto t : { 2 * q, 6 * q, 10 * q })
                  a->add (t, -3.0f, false);
          },
          [] (ProjectSetup&, LRS::ProjectManager& m) {
              // The expected run { 4, 8 } is exactly 4q to 8q, with no margin. It is the same in
              // all three managers, although the references are offset by 2q and 6q.
              Automation::EventDataModified edited (true, { 6 * q, 6 * q }, { 4 * q, 8 * q });
              m.handleEvent (pathOf ({ trackStep (0), mainGroupStep(), { NoteGroup::ChildKind::automation, ParameterType::loudness } }), &edited);
          },
          { { 0, 0, { { 4, 8 } } }, { 0, 1, { { 4, 8 } } }, { 0, 2, { { 4, 8 } } } } },
        { "an edit of a library group referenced by two tracks invalidates in both tracks",
          [] (ProjectSetup& s) {
              auto& g = s.libraryGroup ("shared");
              s.add (g, 0, q);
              s.add (g, 4 * q, q);
              s.addReference (*s.track, g, 0);
              // The new track becomes track 1 and gets its own reference to the shared group.
              s.project.addTrack (std::make_unique<Track>(), -1, false);
              s.addReference (*s.project.getTrack (1), g, 8 * q);
          },
          [] (ProjectSetup&, LRS::ProjectManager& m) {
              // Note 1 of the shared group sits at 2 s inside the group. Track 0 places it at 2 s,
              // giving { 2, 7 } with 1 s margins; track 1 places it at 4 s + 2 s = 6 s, giving {
              // 10, 15 }. Both main groups stay rendered.
              Note::EventLyricsEdit edited;
              m.handleEvent (pathOf ({ { Project::ChildKind::libraryGroup, 0 }, { NoteGroup::ChildKind::note, 1 } }), &edited);
          },
          { { 0, 1, { { 2, 7 } } }, { 1, 1, { { 10, 15 } } }, { 0, 0, {} }, { 1, 0, {} } } },
        { "render-configuration and mixer events change no render state",
          phrases,
          [] (ProjectSetup& s, LRS::ProjectManager& m) {
              TrackMixer::EventGainPanChange mixer (true);
              m.handleEvent (pathOf ({ trackStep (0), { Track::ChildKind::mixer, 0 } }), &mixer);
              juce::Message other;
              m.handleEvent (pathOf ({ { Project::ChildKind::renderConfiguration, 0 } }), &other);
              // Even after both events the buffer keeps the length it had after the first
              // rendering.
              EXPECT_EQ (m.getGroupManager (0, 0)->getOutputBuffer()->getNumBlocks(), 23);
              (void) s;
          },
          { { 0, 0, {} } } },
    };
    // Every case gets its own setup with two pool threads, so renderAll can finish.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProjectSetup s (2);
        c.build (s);
        auto& m = s.start();
        // Starting fully rendered means every clear chunk after the event was invalidated by the
        // event.
        ASSERT_TRUE (s.renderAll());
        {
            // The act and all checks happen while the Freezer lives; the expected runs assume that
            // no job re-rendered a chunk in between.
            Freezer frozen (*s.scheduler);
            c.act (s, m);
            for (auto& [t, g, runs] : c.expected)
            {
                auto* gm = m.getGroupManager (t, g);
                ASSERT_NE (gm, nullptr) << t << " " << g;
                EXPECT_EQ (dirtyRuns (*gm), runs) << "track " << t << " group " << g;
            }
        }
        // After the Freezer ends, the invalidated chunks must render again and every job must end.
        EXPECT_TRUE (s.renderAll());
    }
}

TEST (ProjectManagerTest, AdditionsRemovalsAndMovesKeepTheDocumentOrderAndTheCurrentLyricsEntries)
{
    // No pool threads: this test only compares the managers with the document and builds inputs by
    // hand.
    ProjectSetup s (0);
    auto& a = s.libraryGroup ("a");
    auto& b = s.libraryGroup ("b");
    s.add (a, 0, q);
    s.add (b, 0, q);
    s.addReference (*s.track, a, 0);
    auto& m = s.start();

    // Each change as the application delivers it: the document first, the
    // lyrics processor's rebuilt entries, then the event.
    const auto check = [&] (const char* step) {
        SCOPED_TRACE (step);
        ASSERT_EQ (m.getNumTrackManagers(), s.project.getNumTracks());
        for (int t = 0; t < s.project.getNumTracks(); ++t)
        {
            auto* track = s.project.getTrack (t);
            // Each track has one group manager more than it has references; each manager is tied
            // to the same reference object the track holds at that index, and to the current entry
            // of s.lyrics.
            ASSERT_EQ (m.getTrackManager (t)->getNumGroupManagers(), track->getNumReferences() + 1);
            for (int g = 0; g <= track->getNumReferences(); ++g)
            {
                auto* gm = m.getGroupManager (t, g);
                EXPECT_EQ (&gm->getGroupReference(), track->getGroupReference (g)) << t << " " << g;
                EXPECT_EQ (gm->getLyricsEntry(), s.lyrics.getGroup (t, g)) << t << " " << g;
                // Builds input through the entry: a stale one would be read here.
                auto job = std::make_shared<LRS::RenderJob> (*gm, JobPriority (0), 0, 4);
                gm->provideInput (LRS::RenderJob::InputDataRequest (job, 0, 1, true));
                EXPECT_NE (job->pendingInput, nullptr);
            }
        }
    };
    check ("start");

    auto& second = s.addReference (*s.track, b, 8 * q);
    // Where the new reference lands is not assumed: the event carries 1 if it sits at index 1, and
    // 2 otherwise.
    const int added = s.track->getGroupReference (1) == &second ? 1 : 2;
    s.rebuildLyrics();
    Track::EventAddRemoveGroupReference addition (added, false, &second);
    m.handleEvent (pathOf ({ trackStep (0) }), &addition);
    check ("reference added");

    // The new track goes in front with a reference to b, so the original track moves to index 1;
    // its event comes with an empty path, as a project-level change.
    s.project.addTrack (std::make_unique<Track>(), 0, false);
    s.addReference (*s.project.getTrack (0), b, 0);
    s.rebuildLyrics();
    Project::EventAddRemoveTrack trackAdded (0, -1, false, s.project.getTrack (0));
    m.handleEvent ({}, &trackAdded);
    check ("track added in front");

    // Reference 1 of the original track, now track 1, is removed; the event carries no object.
    s.project.getTrack (1)->removeGroupReference (1, false);
    s.rebuildLyrics();
    Track::EventAddRemoveGroupReference removal (1, true, nullptr);
    m.handleEvent (pathOf ({ trackStep (1) }), &removal);
    check ("reference removed");

    // Removing track 0 leaves the original track with its main group and its reference to a.
    s.project.removeTrack (0, false);
    s.rebuildLyrics();
    Project::EventAddRemoveTrack trackRemoved (0, 0, true, nullptr);
    m.handleEvent ({}, &trackRemoved);
    check ("track removed");

    // Indices outside the current layout, negative ones included, give nullptr: at this point
    // there is one track, with two group managers.
    EXPECT_EQ (m.getGroupManager (0, 5), nullptr);
    EXPECT_EQ (m.getGroupManager (7, 0), nullptr);
    EXPECT_EQ (m.getGroupManager (-1, 0), nullptr);
}

TEST (ProjectManagerTest, TheVisibleRangeIsAppliedOnlyAfterThreeStillTicks)
{
    ProjectSetup s (0);
    // 40 notes give 20 s, which is chunks 0 to 39.
    for (int i = 0; i < 40; ++i)
        s.add (s.track->mainGroup, i * q, q);
    auto& m = s.start();
    auto& gm = *m.getGroupManager (0, 0);
    const auto levelOneJobs = [&gm] {
        int n = 0;
        for (auto& j : gm.getJobViews())
            n += j.basePriority.level == 1;
        return n;
    };

    for (int i = 0; i < 10; ++i)
    {
        // Each call restarts the countdown, so the two ticks after it never reach the point where
        // the range is applied, and no level-1 job exists yet.
        m.setVisibleRange ({ i * q, (i + 8) * q }, false);
        m.timerCallback();
        m.timerCallback();
        EXPECT_EQ (levelOneJobs(), 0) << i;
        EXPECT_EQ (gm.getWindows().visibleEnd, 0) << i;
    }
    // The third tick with no new range applies the last one, 9q to 17q, which is chunks 9 to 17,
    // with one level-1 job for it; the countdown then rests at -1.
    m.timerCallback();
    EXPECT_EQ (gm.getWindows().visibleStart, 9);
    EXPECT_EQ (gm.getWindows().visibleEnd, 17);
    EXPECT_EQ (levelOneJobs(), 1);
    EXPECT_EQ (m.getVisibleRangeCountdown(), -1);
}

TEST (ProjectManagerTest, StoppingPlaybackLowersThePlayheadJobsAndKeepsTheLastPlayheadChunk)
{
    ProjectSetup s (0);
    for (int i = 0; i < 40; ++i)
        s.add (s.track->mainGroup, i * q, q);
    auto& m = s.start();
    auto& gm = *m.getGroupManager (0, 0);
    const auto levelTwoJobs = [&gm] {
        int n = 0;
        for (auto& j : gm.getJobViews())
            n += j.basePriority.level == 2;
        return n;
    };

    // 6.0 s at 0.5 s per chunk is chunk 12.
    m.setPlayheadPosition (6.0, true);
    EXPECT_GE (levelTwoJobs(), 1);
    EXPECT_EQ (gm.getWindows().playheadChunk, 12);

    // A negative position with false stops playback: level-2 jobs are lowered and following ends,
    // and a second stop still leaves playheadChunk at 12.
    m.setPlayheadPosition (-1.0, false);
    EXPECT_EQ (levelTwoJobs(), 0);
    EXPECT_FALSE (gm.getWindows().followPlayhead);
    m.setPlayheadPosition (-1.0, false);
    EXPECT_EQ (gm.getWindows().playheadChunk, 12);
}

TEST (ProjectManagerTest, CountActiveJobsFallsToZeroOnceEverythingIsRendered)
{
    ProjectSetup s (2);
    for (int i = 0; i < 8; ++i)
        s.add (s.track->mainGroup, i * q, q);
    auto& m = s.start();
    // Right after start, with two pool threads, jobs are still pending for the 4 s of notes.
    EXPECT_GT (m.countActiveJobs(), 0);
    EXPECT_TRUE (s.renderAll());
    // renderAll already waits for zero active jobs; this checks that the count stays there.
    EXPECT_EQ (m.countActiveJobs(), 0);
}
