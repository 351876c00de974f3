/*
 * Tests the job manager that turns unrendered chunks into render jobs at levels 0, 1 and 2,
 * through TestJobManager's inspection hooks. The cases cover where a requested window is placed,
 * how invalidations and length changes cancel, merge and requeue jobs, and how the playhead window
 * splits, promotes and merges running jobs. A seeded random run then checks that coverageFault
 * stays empty after each operation and while jobs run. As the cases show, level 2 is the playhead
 * window, level 1 the visible range and level 0 the rest.
 */
#include "JobTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

using LRS::JobPriority;
using LRS::RenderJob;
using namespace jobtest;

namespace
{
class Fixture
{
public:
    // chunkLength is in seconds; with the default of 1.0, a time in seconds is also a chunk index,
    // which most cases rely on.
    explicit Fixture (int poolThreads, double chunkLength = 1.0)
        : scheduler (std::make_unique<LRS::Scheduler> (poolThreads))
        , manager (std::make_unique<TestJobManager> (*scheduler, chunkLength))
    {
    }

    ~Fixture()
    {
        // The threads end before the manager their jobs point to.
        scheduler.reset();
        manager.reset();
    }

    std::unique_ptr<LRS::Scheduler> scheduler;
    std::unique_ptr<TestJobManager> manager;
};

using Ranges = std::vector<std::tuple<int, int, int>>; // first, end, level

// One (first, end, level) per live job, in the order liveJobs returns them, so expected lists must
// match that order.
Ranges rangesOf (TestJobManager& m)
{
    Ranges out;
    for (auto& j : m.liveJobs())
        out.emplace_back (j.first, j.end, j.level);
    return out;
}

// The first job starting at chunk `first`, or null when none does.
const TestJobManager::JobInfo* jobAt (const std::vector<TestJobManager::JobInfo>& jobs, int first)
{
    for (auto& j : jobs)
        if (j.first == first)
            return &j;
    return nullptr;
}

// A level-0 job over [0, 100) that has started and rendered up to
// `renderedUpTo`; rendering then holds there.
RenderJob* startBackgroundJob (TestJobManager& m, int renderedUpTo)
{
    // With 1.0 s chunks a length of 100 gives chunks [0, 100), and holdAt keeps rendering from
    // passing renderedUpTo.
    m.holdAt = renderedUpTo;
    m.setLookAhead (10.0);
    m.setLength (100.0);
    RenderJob* job = nullptr;
    EXPECT_TRUE (eventually ([&] {
        auto jobs = m.liveJobs();
        // Waits until there is a single job that has left the created state and whose first chunk
        // is renderedUpTo; on timeout the EXPECT fails and null is returned.
        if (jobs.size() != 1 || jobs[0].state == RenderJob::created || jobs[0].first != renderedUpTo)
            return false;
        job = jobs[0].job;
        return true;
    }));
    return job;
}
} // namespace

TEST (JobManagerTest, RenderRangeWindows)
{
    struct Case
    {
        const char* name;
        int first, end;
        Ranges expected;
    };
    const std::vector<Case> cases {
        { "a window longer than the output covers the whole output", -5, 40, { { 0, 20, 1 } } },
        { "a window partly past the end is shifted back to end at the last chunk", 15, 30, { { 5, 20, 1 } } },
        { "a window inside the output stays where it is", 3, 8, { { 3, 8, 1 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fixture f (0);
        // Twenty chunks, all unrendered.
        f.manager->setBits (20, false);
        // A level-1 window over the given chunks; 15 to 30 runs 10 past the end of 20, so it moves
        // back by 10 to [5, 20) and keeps its length of 15.
        f.manager->renderRangeForTest (c.first, c.end, 1);
        EXPECT_EQ (rangesOf (*f.manager), c.expected);
    }
}

TEST (JobManagerTest, InvalidationsAndLengths)
{
    struct Case
    {
        const char* name;
        std::function<void (Fixture&)> run;
    };
    const std::vector<Case> cases {
        { "invalidating [10, 20) while a job renders [0, 5) cancels that job too; its unrendered chunks are queued again at level 0",
          [] (Fixture& f) {
              auto& m = *f.manager;
              // Thirty chunks, all rendered, so only invalidated chunks get jobs.
              m.setBits (30, true);
              m.holdAt = 2;
              // With 1.0 s chunks this is chunks [0, 5), and rendering holds at chunk 2.
              m.invalidate (0.0, 5.0);
              ASSERT_TRUE (eventually ([&] { auto j = m.liveJobs(); return j.size() == 1 && j[0].first == 2; }));
              auto* old = m.liveJobs()[0].job;
              m.invalidate (10.0, 20.0);
              const auto jobs = m.liveJobs();
              EXPECT_EQ (rangesOf (m), (Ranges { { 2, 5, 0 }, { 10, 20, 0 } }));
              // No live job is the cancelled one, not even the job now over its remaining chunks.
              for (auto& j : jobs)
                  EXPECT_NE (j.job, old);
              EXPECT_TRUE (m.isChunkRendered (1));
          } },
        { "two adjacent invalidations of equal level produce one job, not two",
          [] (Fixture& f) {
              auto& m = *f.manager;
              m.setBits (30, true);
              m.invalidate (0.0, 5.0);
              m.invalidate (5.0, 10.0);
              EXPECT_EQ (rangesOf (m), (Ranges { { 0, 10, 0 } }));
          } },
        { "a new level-0 job that ends where an idle one starts is merged into it",
          [] (Fixture& f) {
              auto& m = *f.manager;
              m.setBits (30, true);
              m.invalidate (10.0, 20.0);
              // submitForTest takes first, end and level; [0, 10) ends where the queued [10, 20)
              // starts.
              m.submitForTest (0, 10, 0);
              EXPECT_EQ (rangesOf (m), (Ranges { { 0, 20, 0 } }));
          } },
        { "growing the output queues the new chunks; shrinking it answers rendered past the end",
          [] (Fixture& f) {
              auto& m = *f.manager;
              // No chunks at first; setLength then adds them.
              m.setBits (0, true);
              // 9.5 s rounds up to 10 chunks.
              m.setLength (9.5);
              EXPECT_EQ (rangesOf (m), (Ranges { { 0, 10, 0 } }));
              m.setLength (4.0);
              EXPECT_EQ (rangesOf (m), (Ranges { { 0, 4, 0 } }));
              // Chunks at or past the new end answer rendered, however far past.
              for (int c : { 4, 5, 9, 1000 })
                  EXPECT_TRUE (m.isChunkRendered (c)) << c;
              EXPECT_FALSE (m.isChunkRendered (3));
              // The bits shrink with the length, to 4.
              EXPECT_EQ (m.getDirtyChunks().size(), 4);
          } },
        { "times that are not numbers or far out of range are clamped",
          [] (Fixture& f) {
              auto& m = *f.manager;
              m.setBits (0, true);
              // A NaN length gives no chunks at all.
              m.setLength (std::numeric_limits<double>::quiet_NaN());
              EXPECT_EQ (m.getDirtyChunks().size(), 0);
              m.setLength (1.0e300);
              // 1.0e300 is capped at maxChunkCount.
              EXPECT_EQ (m.getDirtyChunks().size(), LRS::JobManager::maxChunkCount);
              m.setLength (10.0);
              // With 10 chunks, these out-of-range times must be clamped without leaving any chunk
              // uncovered.
              m.invalidate (-1.0e300, std::numeric_limits<double>::infinity());
              m.setVisibleRange (std::numeric_limits<double>::quiet_NaN(), 1.0e300);
              m.setPlayheadPosition (1.0e300, false);
              EXPECT_EQ (m.coverageFault(), "");
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One pool thread, so jobs really run while each case checks.
        Fixture f (1);
        c.run (f);
        EXPECT_EQ (f.manager->coverageFault(), "");
    }
}

TEST (JobManagerTest, ThePlayheadWindowSplitsPromotesAndMergesRunningJobs)
{
    struct Case
    {
        const char* name;
        int renderedUpTo;
        std::function<void (Fixture&, RenderJob& background)> run;
    };
    const std::vector<Case> cases {
        { "a level-0 job over [0, 100) is cut to [0, 40), a level-0 job takes [50, 100) and a level-2 job on its own thread [40, 50)", 0,
          [] (Fixture& f, RenderJob& background) {
              auto& m = *f.manager;
              // A playhead at chunk 40 with a look-ahead of 10 covers [40, 50) at level 2.
              m.setPlayheadPosition (40.0, true);
              const auto jobs = m.liveJobs();
              EXPECT_EQ (rangesOf (m), (Ranges { { 0, 40, 0 }, { 40, 50, 2 }, { 50, 100, 0 } }));
              ASSERT_NE (jobAt (jobs, 0), nullptr);
              EXPECT_EQ (jobAt (jobs, 0)->job, &background);
              // The level-2 job gets a thread of its own.
              EXPECT_EQ (f.scheduler->getNumAffinityThreads(), 1);
          } },
        { "with its first unrendered chunk at 40 the job itself is promoted to level 2 over [40, 50), and [50, 100) becomes a new level-0 job", 40,
          [] (Fixture& f, RenderJob& background) {
              auto& m = *f.manager;
              // The step count before promotion, used to show that the same job keeps rendering
              // afterwards.
              const int stepsBefore = dynamic_cast<InstrumentedJob&> (background).renderSteps;
              m.setPlayheadPosition (40.0, true);
              const auto jobs = m.liveJobs();
              EXPECT_EQ (rangesOf (m), (Ranges { { 40, 50, 2 }, { 50, 100, 0 } }));
              ASSERT_NE (jobAt (jobs, 40), nullptr);
              EXPECT_EQ (jobAt (jobs, 40)->job, &background);
              EXPECT_NE (jobAt (jobs, 40)->state, RenderJob::created);
              // It carries on where it was on its new thread.
              EXPECT_TRUE (eventually ([&] { return dynamic_cast<InstrumentedJob&> (background).renderSteps > stepsBefore + 2; }));
          } },
        { "stopping playback lowers the playhead jobs to level 0 and re-prioritises the visible range", 0,
          [] (Fixture& f, RenderJob&) {
              auto& m = *f.manager;
              m.setPlayheadPosition (40.0, true);
              // Visible range [45, 55), which straddles the end of the playhead window.
              m.setVisibleRange (45.0, 55.0);
              m.setPlayheadPosition (-1.0, false);
              for (auto& j : m.liveJobs())
              {
                  EXPECT_NE (j.level, 2);
                  const bool insideVisible = j.first >= 45 && j.end <= 55;
                  const bool outsideVisible = j.end <= 45 || j.first >= 55;
                  EXPECT_TRUE (insideVisible || outsideVisible) << j.first << " " << j.end;
                  EXPECT_EQ (j.level, insideVisible ? 1 : 0) << j.first;
              }
          } },
        { "the playhead window moving on keeps the playhead job and covers the new chunks at level 2", 0,
          [] (Fixture& f, RenderJob&) {
              auto& m = *f.manager;
              m.setPlayheadPosition (40.0, true);
              auto* playheadJob = jobAt (m.liveJobs(), 40)->job;
              // The window moves on to [45, 55); the job starting at 40 must be the same object as
              // before.
              m.setPlayheadPosition (45.0, true);
              const auto jobs = m.liveJobs();
              ASSERT_NE (jobAt (jobs, 40), nullptr);
              EXPECT_EQ (jobAt (jobs, 40)->job, playheadJob);
              for (int c = 45; c < 55; ++c)
                  for (auto& j : jobs)
                  {
                      if (c >= j.first && c < j.end)
                      {
                          EXPECT_EQ (j.level, 2) << c;
                      }
                  }
          } },
        { "setLength to fewer chunks cuts running jobs at the new end and cancels jobs that start beyond it", 0,
          [] (Fixture& f, RenderJob&) {
              auto& m = *f.manager;
              m.setPlayheadPosition (40.0, true);
              // At 45 chunks the level-2 job is cut to [40, 45), and the level-0 job that started
              // at 50 is gone.
              m.setLength (45.0);
              EXPECT_EQ (rangesOf (m), (Ranges { { 0, 40, 0 }, { 40, 45, 2 } }));
              // These chunks must read as rendered even past the old length of 100.
              for (int c = 45; c < 120; ++c)
                  EXPECT_TRUE (m.isChunkRendered (c)) << c;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fixture f (1);
        f.manager->setBits (0, true);
        auto* background = startBackgroundJob (*f.manager, c.renderedUpTo);
        ASSERT_NE (background, nullptr);
        if (c.renderedUpTo == 0)
            f.manager->holdAt = 0;
        c.run (f, *background);
        EXPECT_EQ (f.manager->coverageFault(), "");
    }
}

TEST (JobManagerTest, LookAheadIsTenChunksOfHalfASecond)
{
    // Half-second chunks, with no call to setLookAhead.
    Fixture f (0, 0.5);
    EXPECT_EQ (f.manager->getLookAheadChunks(), 10);
}

TEST (JobManagerTest, EveryUnrenderedChunkHasExactlyOneJobThroughARandomSequence)
{
    Fixture f (2, 0.5);
    auto& m = *f.manager;
    m.setBits (0, true);
    // A fixed seed, so a failing run repeats exactly.
    std::mt19937 random (20261215u);
    const auto uniform = [&] (double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (random); };

    m.setLength (60.0);
    for (int i = 0; i < 300; ++i)
    {
        // Each step picks one of invalidate, setLength, setPlayheadPosition or setVisibleRange;
        // times run below 0 and past the length to exercise clamping.
        switch (random() % 4)
        {
            case 0:
            {
                const auto s = uniform (-5.0, 70.0);
                m.invalidate (s, s + uniform (0.0, 20.0));
                break;
            }
            case 1:
                m.setLength (uniform (0.0, 80.0));
                break;
            case 2:
                // About one move in five stops the playhead with -1.0, and an independent draw
                // reports playing about two times in three.
                m.setPlayheadPosition (random() % 5 == 0 ? -1.0 : uniform (0.0, 70.0), random() % 3 != 0);
                break;
            default:
            {
                const auto s = uniform (0.0, 70.0);
                m.setVisibleRange (s, s + uniform (0.0, 15.0));
                break;
            }
        }
        // Checked twice per step: straight after the call, and again after the message loop has
        // run for 1 ms while pool jobs progress.
        ASSERT_EQ (m.coverageFault(), "") << "after operation " << i;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        ASSERT_EQ (m.coverageFault(), "") << "while jobs run after operation " << i;
    }

    // Stops the playhead, then waits until every chunk is rendered and no job is left active.
    m.setPlayheadPosition (-1.0, false);
    EXPECT_TRUE (eventually ([&] { return m.allRendered() && m.countActiveJobs() == 0; }));
    EXPECT_EQ (m.coverageFault(), "");
}
