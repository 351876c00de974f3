/*
 * Exercises the Scheduler at three levels: JobPriority ordering and packing, the static
 * isOutranked rule on hand-made lists, and live scheduling with FakeJobs whose steps wait on a
 * latch the test opens. Each FakeJob reports through a Probe the test keeps: steps started and
 * completed, thread names, and any overlap of steps. Harness owns the scheduler and the probes,
 * and at the end it opens every latch before the scheduler is destroyed. The live tests cover
 * level-2 work on affinity threads, the pool's busy limit, moves between thread kinds after
 * priority changes, cancellation, stalled pools, shutdown and a random stress run.
 */
#include "Render/Scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using LRS::JobPriority;
using LRS::Scheduler;

namespace
{
// The names the scheduler gives its two kinds of threads, compared with what recordThread stored,
// to tell where each step ran.
const juce::String poolThreadName ("Scheduler::ThreadPoolThread");
const juce::String affinityThreadName ("Scheduler::AffinityThread");

// Polls until the predicate holds, pumping the message loop so that affinity
// threads' removal requests are handled. False after ten seconds.
bool eventually (const std::function<bool()>& predicate)
{
    // Ten seconds is far above any expected wait, so a false result means the condition was never
    // reached.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (! predicate())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}

// What a test sees of one fake job, and the latch its steps wait on. Owned
// by the test, so it outlives the job.
struct Probe
{
    // Lets `n` more steps through the latch.
    void allow (int n)
    {
        std::lock_guard<std::mutex> hold (mutex);
        // Permits add up, so allow (3) given before three steps lets all three through without
        // waiting.
        permits += n;
        changed.notify_all();
    }

    void openForever()
    {
        std::lock_guard<std::mutex> hold (mutex);
        // Once open, permits are no longer consumed, and every later step passes at once.
        open = true;
        changed.notify_all();
    }

    // Blocks until a permit is there; gives up after ten seconds so that a
    // fault fails the test instead of hanging it.
    void passLatch()
    {
        std::unique_lock<std::mutex> hold (mutex);
        if (! changed.wait_for (hold, 10s, [this] { return open || permits > 0; }))
        {
            // The step then goes on as if it had been let through; the flag lets Harness fail the
            // test afterwards.
            latchTimedOut = true;
            return;
        }
        if (! open)
            --permits;
    }

    std::vector<juce::String> threadNames() const
    {
        std::lock_guard<std::mutex> hold (mutex);
        return names;
    }

    void recordThread()
    {
        // getCurrentThread is null on threads that JUCE did not start; such threads are recorded
        // as "?".
        auto* thread = juce::Thread::getCurrentThread();
        std::lock_guard<std::mutex> hold (mutex);
        names.push_back (thread != nullptr ? thread->getThreadName() : juce::String ("?"));
    }

    // started counts steps entered and completed counts steps finished; a step blocked on the
    // latch sits between the two.
    std::atomic<int> started { 0 };
    std::atomic<int> completed { 0 };
    // The steps in progress right now; more than one means two threads are inside the same job.
    std::atomic<int> inStep { 0 };
    std::atomic<bool> overlapped { false };
    std::atomic<bool> latchTimedOut { false };

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    int permits = 0;
    bool open = false;
    std::vector<juce::String> names;
};

// A job of `totalSteps` steps, each of which passes the probe's latch unless
// the job is ungated. Every step checks that no other thread steps the job
// at the same time.
class FakeJob : public Scheduler::Job
{
public:
    FakeJob (JobPriority priority, std::shared_ptr<Probe> p, int steps, bool isGated)
        : Scheduler::Job (priority)
        , probe (std::move (p))
        , totalSteps (steps)
        , gated (isGated) {}

    bool step() override
    {
        // fetch_add returns the value before the addition, so a non-zero result means another step
        // was already inside.
        if (probe->inStep.fetch_add (1) != 0)
            probe->overlapped = true;
        probe->recordThread();
        ++probe->started;
        if (gated)
            probe->passLatch();
        // onStep runs after the latch and before completed rises, so it sees the count of earlier
        // steps.
        if (onStep)
            onStep (*this);
        const int done = ++probe->completed;
        probe->inStep.fetch_sub (1);
        // With totalSteps 3, the first two steps return true and the third returns false, ending
        // the job.
        return done < totalSteps;
    }

    std::shared_ptr<Probe> probe;
    const int totalSteps;
    const bool gated;
    std::function<void (FakeJob&)> onStep;
};

// A scheduler and the probes of its jobs. At the end every latch opens
// before the scheduler goes, so its destructor never waits on a test.
struct Harness
{
    explicit Harness (int numThreads)
        : scheduler (std::make_unique<Scheduler> (numThreads)) {}

    // The latches open first so that blocked steps can end; only then can the scheduler's
    // destructor finish, and only after that are the probes checked for overlaps or timeouts.
    ~Harness()
    {
        for (auto& p : probes)
            p->openForever();
        scheduler.reset();
        for (auto& p : probes)
        {
            EXPECT_FALSE (p->overlapped);
            EXPECT_FALSE (p->latchTimedOut);
        }
    }

    struct Added
    {
        std::shared_ptr<Scheduler::Job> job;
        std::shared_ptr<Probe> probe;
    };

    // make returns the job unscheduled, so a test can set priorities, pools or onStep first; add
    // then hands the raw pointer to addJob and returns the shared pointer it gets back.
    FakeJob* make (JobPriority priority, int steps = 1, bool gated = true)
    {
        probes.push_back (std::make_shared<Probe>());
        return new FakeJob (priority, probes.back(), steps, gated);
    }

    Added add (JobPriority priority, int steps = 1, bool gated = true)
    {
        return add (make (priority, steps, gated));
    }

    Added add (FakeJob* job)
    {
        auto probe = job->probe;
        return { scheduler->addJob (job), probe };
    }

    std::vector<std::shared_ptr<Probe>> probes;
    std::unique_ptr<Scheduler> scheduler;
};

// Nothing for the scheduler to do should stay undone: a short pause, pumping
// the message loop, in which a wrongly scheduled step would show.
void settle()
{
    // About 30 ms of message loop in all; the tests use it to show that something does not happen.
    for (int i = 0; i < 30; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}
} // namespace

TEST (SchedulerTest, PrioritiesCompareLevelFirstAndPackLosslessly)
{
    struct Case
    {
        JobPriority lower, higher;
    };
    // The level decides first: { 0, 32767 } is below { 1, -32768 } although its order is higher;
    // within a level, order compares as a signed value.
    const Case orderings[] = {
        { { 0, 32767 }, { 1, -32768 } },
        { { 1, 0 }, { 2, 0 } },
        { { 1, -1 }, { 1, 0 } },
        { { 0, -32768 }, { 0, 32767 } },
        { { 2, -5 }, { 2, 3 } },
    };
    for (const auto& c : orderings)
    {
        SCOPED_TRACE (juce::String (c.lower.level) + "/" + juce::String (c.lower.order));
        EXPECT_LT (c.lower, c.higher);
        EXPECT_GT (c.higher, c.lower);
        EXPECT_NE (c.lower, c.higher);
    }

    // Every pack keeps the level in the low 16 bits and unpacks to the same priority.
    for (const std::uint16_t level : { 0, 1, 2 })
        for (const std::int16_t order : { -32768, 0, 32767 })
        {
            const JobPriority p (level, order);
            EXPECT_EQ (JobPriority::unpack (p.pack()), p);
            EXPECT_EQ (p.pack() & 0xffffu, level);
        }
    // The order sits in the high 16 bits as its two's complement: -1 gives ffff above the level's
    // 0001.
    EXPECT_EQ (JobPriority (1, -1).pack(), 0xffff0001u);
}

TEST (SchedulerTest, OutrankingCountsHigherWorkAgainstThePoolSize)
{
    struct Case
    {
        const char* name;
        JobPriority p;
        std::vector<JobPriority> registry, affinity;
        int busy, n;
        bool expected;
    };
    const JobPriority l0 (0), l1 (1), l1up (1, 3), l2 (2);
    const Case cases[] = {
        { "level 2 is never outranked", l2, { l1, l1, l1 }, { l2, l2 }, 9, 0, false },
        { "zero pool threads outrank everything", l0, {}, { l0 }, 0, 0, true },
        { "alone", l0, {}, { l0 }, 0, 1, false },
        { "one higher registry job fills one thread", l0, { l1 }, { l0 }, 0, 1, true },
        { "higher order at the same level counts as above", l1, { l1up }, { l1 }, 0, 1, true },
        { "lower registry jobs do not count", l1, { l0, l0, l0 }, { l1 }, 5, 1, false },
        { "above in both lists adds up", l0, { l1 }, { l0, l1 }, 0, 2, true },
        { "above in both lists below N", l0, { l1 }, { l0, l1 }, 0, 3, false },
        { "equal ones fill the pool, busy decides: busy", l1, { l1 }, { l1 }, 1, 1, true },
        { "equal ones fill the pool, busy decides: free", l1, { l1 }, { l1 }, 0, 1, false },
        { "own entry not counted", l1, {}, { l1, l1 }, 1, 1, true },
        { "own entry not counted, room left", l1, {}, { l1, l1 }, 1, 2, false },
        { "below N with equals, busy ignored", l1, { l1 }, { l1 }, 9, 3, false },
        { "walk stops at the first lower job", l1, { l2, l0, l1 }, { l1 }, 0, 1, false },
    };
    // Worked from the cases. For l0 with one l1 in the registry and n 1, the one higher job fills
    // the one thread, so l0 is outranked. With l1 in both lists and n 2, the two higher jobs fill
    // the pool, while n 3 leaves room. When higher and equal jobs together fill the pool, busy
    // decides: l1 against one other l1 with n 1 is outranked at busy 1 but not at busy 0.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (Scheduler::isOutranked (c.p, c.registry, c.affinity, c.busy, c.n), c.expected);
    }
}

TEST (SchedulerTest, ALevelTwoJobRunsAtOnceWhileEveryPoolThreadIsBusy)
{
    // Two pool threads, each held inside its first step by a gated level-0 job.
    Harness h (2);
    auto a = h.add (JobPriority (0));
    auto b = h.add (JobPriority (0));
    ASSERT_TRUE (eventually ([&] { return a.probe->started == 1 && b.probe->started == 1; }));

    // Ungated, so it completes on its own; it must finish on an affinity thread while both pool
    // jobs are still blocked.
    auto urgent = h.add (JobPriority (2), 1, false);
    ASSERT_TRUE (eventually ([&] { return urgent.probe->completed == 1; }));
    EXPECT_EQ (urgent.probe->threadNames(), std::vector<juce::String> { affinityThreadName });
    EXPECT_EQ (a.probe->threadNames(), std::vector<juce::String> { poolThreadName });
    EXPECT_EQ (a.probe->completed, 0);
}

TEST (SchedulerTest, WithoutPoolThreadsOnlyLevelTwoWorkRuns)
{
    // No pool threads, so the level-1 job never runs at all.
    Harness h (0);
    auto background = h.add (JobPriority (1), 1, false);

    // Base level 2 but effective level 0: the job gets an affinity thread yet does not step while
    // lowered, and the job at effective level 1 below does the same.
    auto lowered = h.make (JobPriority (2), 1, false);
    lowered->setEffectivePriority (JobPriority (0));
    auto waiting = h.add (lowered);

    auto cancelledJob = h.make (JobPriority (2), 1, false);
    cancelledJob->setEffectivePriority (JobPriority (1));
    auto cancelled = h.add (cancelledJob);

    settle();
    EXPECT_EQ (background.probe->started, 0);
    EXPECT_EQ (waiting.probe->started, 0);
    EXPECT_EQ (cancelled.probe->started, 0);
    // One affinity thread for each of the two base-level-2 jobs, neither of them stepped.
    EXPECT_EQ (h.scheduler->getNumAffinityThreads(), 2);

    // Cancelling the waiting job removes its thread without a step.
    cancelled.job->finished = true;
    ASSERT_TRUE (eventually ([&] { return h.scheduler->getNumAffinityThreads() == 1; }));
    EXPECT_EQ (cancelled.probe->started, 0);

    // Back at effective level 2, the job runs its one step, after which its thread goes as well.
    waiting.job->setEffectivePriority (JobPriority (2));
    ASSERT_TRUE (eventually ([&] { return waiting.probe->completed == 1; }));
    ASSERT_TRUE (eventually ([&] { return h.scheduler->getNumAffinityThreads() == 0; }));

    settle();
    EXPECT_EQ (background.probe->started, 0);
}

TEST (SchedulerTest, LoweringALevelTwoJobHandsItToThePoolAfterItsStep)
{
    Harness h (1);
    // Three gated steps at level 2; the first one blocks on the affinity thread.
    auto j = h.add (JobPriority (2), 3);
    ASSERT_TRUE (eventually ([&] { return j.probe->started == 1; }));

    // The base priority changes at once, but the step in progress is neither moved nor repeated.
    h.scheduler->setJobPriority (*j.job, JobPriority (0));
    EXPECT_EQ (j.job->getBasePriority(), JobPriority (0));
    settle();
    // Still in its step on the old thread: no pool thread may take it.
    EXPECT_EQ (j.probe->started, 1);

    // Steps two and three, released together with the first, run on the pool thread.
    j.probe->allow (3);
    ASSERT_TRUE (eventually ([&] { return j.job->finished.load(); }));
    EXPECT_EQ (j.probe->threadNames(), (std::vector<juce::String> { affinityThreadName, poolThreadName, poolThreadName }));
    ASSERT_TRUE (eventually ([&] { return h.scheduler->getNumAffinityThreads() == 0; }));
}

TEST (SchedulerTest, RaisingAJobInItsPoolStepMovesItOnlyAfterTheStep)
{
    Harness h (1);
    auto j = h.add (JobPriority (0), 2);
    ASSERT_TRUE (eventually ([&] { return j.probe->started == 1; }));

    // At level 2 the order is dropped, so the base becomes (2, 0). An affinity thread is created
    // right away, yet the job waits for its pool step to end before stepping there.
    h.scheduler->setJobPriority (*j.job, JobPriority (2, 7));
    EXPECT_EQ (j.job->getBasePriority(), JobPriority (2, 0));
    EXPECT_EQ (h.scheduler->getNumAffinityThreads(), 1);
    settle();
    EXPECT_EQ (j.probe->started, 1);

    j.probe->allow (2);
    ASSERT_TRUE (eventually ([&] { return j.job->finished.load(); }));
    EXPECT_EQ (j.probe->threadNames(), (std::vector<juce::String> { poolThreadName, affinityThreadName }));
    ASSERT_TRUE (eventually ([&] { return h.scheduler->getNumAffinityThreads() == 0; }));
}

TEST (SchedulerTest, AJobCancelledWhileIdleIsDroppedUnstepped)
{
    Harness h (1);
    // The level-1 blocker holds the only pool thread, so the idle job cannot start.
    auto blocker = h.add (JobPriority (1));
    ASSERT_TRUE (eventually ([&] { return blocker.probe->started == 1; }));

    auto idle = h.add (JobPriority (0), 1, false);
    // The job is cancelled and the test's owner released before it ever runs; once the blocker's
    // step ends, the scheduler drops it unstepped and the weak pointer expires.
    idle.job->finished = true;
    std::weak_ptr<Scheduler::Job> watch = idle.job;
    idle.job.reset();

    blocker.probe->allow (1);
    ASSERT_TRUE (eventually ([&] { return watch.expired(); }));
    EXPECT_EQ (idle.probe->started, 0);
}

TEST (SchedulerTest, AStalledPoolSharesItsIdleJobsByPicksBeforeHigherWork)
{
    Harness h (1);
    // Holds the busy count at the pool size for the whole test.
    auto urgent = h.add (JobPriority (2));
    ASSERT_TRUE (eventually ([&] { return urgent.probe->started == 1; }));

    auto pool = std::make_shared<Scheduler::PoolJobManager>();
    // first and second share one PoolJobManager; first is stalled before it is added, and it steps
    // once.
    auto* first = h.make (JobPriority (1, 5), 3);
    first->joinPool (pool);
    first->setStalled (true);
    auto stalled = h.add (first);
    ASSERT_TRUE (eventually ([&] { return stalled.probe->started == 1; }));

    auto* second = h.make (JobPriority (0), 3);
    second->joinPool (pool);
    auto sibling = h.add (second);
    // other is outside the pool and above sibling's level 0.
    auto other = h.add (JobPriority (1, 10), 1, false);

    // After the stalled job's step, its idle pool sibling gets the thread ahead of other, the
    // higher job, and pickCount is 1 for both pool members.
    stalled.probe->allow (1);
    ASSERT_TRUE (eventually ([&] { return sibling.probe->started == 1; }));
    EXPECT_EQ (other.probe->started, 0);
    EXPECT_EQ (stalled.probe->completed, 1);
    EXPECT_EQ (first->pickCount, 1);
    EXPECT_EQ (second->pickCount, 1);
    EXPECT_EQ (pool->stalledCount, 1);

    // Clearing the stall resets the stalled count and every member's pickCount.
    first->setStalled (false);
    EXPECT_EQ (pool->stalledCount, 0);
    EXPECT_EQ (first->pickCount, 0);
    EXPECT_EQ (second->pickCount, 0);
}

TEST (SchedulerTest, LevelTwoWorkCountsAgainstThePoolsBusyLimit)
{
    // Two pool threads for three gated level-0 jobs: two start and one waits, and settle confirms
    // it stays that way.
    Harness h (2);
    auto a = h.add (JobPriority (0));
    auto b = h.add (JobPriority (0));
    auto c = h.add (JobPriority (0));
    ASSERT_TRUE (eventually ([&] { return a.probe->started + b.probe->started + c.probe->started == 2; }));
    settle();
    EXPECT_EQ (a.probe->started + b.probe->started + c.probe->started, 2);

    auto urgent = h.add (JobPriority (2));
    ASSERT_TRUE (eventually ([&] { return urgent.probe->started == 1; }));

    // One pool job ends; the urgent one still holds a place, so the third
    // stays waiting.
    Harness::Added* running[2] = {};
    Harness::Added* waiting = nullptr;
    int r = 0;
    // Sorts a, b and c by whether they started, keeping the two running jobs and the one waiting
    // job.
    for (auto* x : { &a, &b, &c })
        (x->probe->started == 1 ? running[r++] : waiting) = x;
    ASSERT_NE (waiting, nullptr);
    // One running job ends and frees a pool thread, but the urgent job and the other running job
    // still count as two busy places out of two.
    running[0]->probe->allow (1);
    ASSERT_TRUE (eventually ([&] { return running[0]->probe->completed == 1; }));
    settle();
    EXPECT_EQ (waiting->probe->started, 0);

    // Once the urgent job ends, a place frees up and the waiting job starts.
    urgent.probe->allow (1);
    ASSERT_TRUE (eventually ([&] { return waiting->probe->started == 1; }));
}

namespace
{
// Collects log lines; the mutex is there because scheduler threads may log while the test reads.
class CapturingLogger : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override
    {
        std::lock_guard<std::mutex> hold (mutex);
        lines.add (message);
    }

    juce::StringArray get() const
    {
        std::lock_guard<std::mutex> hold (mutex);
        return lines;
    }

private:
    mutable std::mutex mutex;
    juce::StringArray lines;
};
} // namespace

TEST (SchedulerTest, DestructionWaitsForEveryStepToEndAndKillsNone)
{
    CapturingLogger logger;
    auto* previousLogger = juce::Logger::getCurrentLogger();
    // The logger is swapped for this test and restored after the scheduler is gone, before logger
    // leaves scope.
    juce::Logger::setCurrentLogger (&logger);

    std::vector<std::shared_ptr<Probe>> probes;
    auto scheduler = std::make_unique<Scheduler> (2);
    // The pool jobs first: a running level-2 job would hold one of the two
    // places of the busy limit.
    const auto addJob = [&] (std::uint16_t level) {
        probes.push_back (std::make_shared<Probe>());
        // A million steps each, so no job ends on its own; each one stays inside its first step
        // until the latches open.
        scheduler->addJob (new FakeJob (JobPriority (level), probes.back(), 1000000, true));
    };
    const auto allStarted = [&] {
        for (auto& p : probes)
            if (p->started != 1)
                return false;
        return true;
    };
    addJob (0);
    addJob (0);
    ASSERT_TRUE (eventually (allStarted));
    addJob (2);
    ASSERT_TRUE (eventually (allStarted));

    // The steps end only well after the shutdown's 200 ms per thread.
    std::thread opener ([&probes] {
        std::this_thread::sleep_for (300ms);
        for (auto& p : probes)
            p->openForever();
    });
    // reset blocks until every step ends, about 300 ms from now when opener opens the latches,
    // since no thread is killed.
    scheduler.reset();
    opener.join();
    juce::Logger::setCurrentLogger (previousLogger);

    std::vector<int> stepsAfter;
    for (auto& p : probes)
    {
        // Every started step also completed, and no job steps again in the next 20 ms, so no
        // thread outlived the destructor.
        EXPECT_EQ (p->started.load(), p->completed.load());
        EXPECT_FALSE (p->overlapped);
        stepsAfter.push_back (p->started);
    }
    std::this_thread::sleep_for (20ms);
    for (size_t i = 0; i < probes.size(); ++i)
        EXPECT_EQ (probes[i]->started, stepsAfter[i]);

    const auto lines = logger.get();
    ASSERT_FALSE (lines.isEmpty());
    for (const auto& line : lines)
    {
        // Each thread the shutdown had to wait for is expected to be reported as a warning naming
        // a scheduler thread.
        EXPECT_TRUE (line.startsWith ("WARNING: Scheduler::")) << line;
        EXPECT_TRUE (line.contains ("Thread")) << line;
    }
}

// Eight pool threads step a hundred jobs of five pools, which stall and
// unstall themselves, while the message thread changes priorities at random
// and cancels some. Run under ThreadSanitizer.
TEST (SchedulerTest, StressPrioritiesAndCancellationsWhileEightThreadsStep)
{
    constexpr int numJobs = 100;
    constexpr int stepsPerJob = 30;
    // Eight pool threads; the fixed seed gives the same sequence of priorities and cancellations
    // on every run.
    Harness h (8);

    std::vector<std::shared_ptr<Scheduler::PoolJobManager>> pools;
    for (int i = 0; i < 5; ++i)
        pools.push_back (std::make_shared<Scheduler::PoolJobManager>());

    std::mt19937 random (12345);
    std::vector<Harness::Added> jobs;
    for (int i = 0; i < numJobs; ++i)
    {
        // Levels 0 to 2 and orders 0 to 4; job i joins pool i mod 5.
        auto* job = h.make (JobPriority ((std::uint16_t) (random() % 3), (std::int16_t) (random() % 5)), stepsPerJob, false);
        job->joinPool (pools[(size_t) i % pools.size()]);
        job->onStep = [] (FakeJob& self) {
            // The render step stalls when its output is refused and clears the
            // stall on the next delivery.
            const int n = self.probe->completed;
            // completed counts the earlier steps: after 3, 10, 17 or 24 of them the job stalls,
            // and the next step clears the stall.
            self.setStalled (n % 7 == 3 && n + 1 < self.totalSteps);
            std::this_thread::yield();
        };
        jobs.push_back (h.add (job));
    }

    std::vector<bool> cancelled (numJobs, false);
    for (int round = 0; round < 400; ++round)
    {
        // One round in ten cancels a random job, and the others set a new priority with an order
        // from -2 to 2; the message loop is pumped every eighth round.
        const auto i = (size_t) (random() % numJobs);
        if (random() % 10 == 0)
        {
            jobs[i].job->finished = true;
            cancelled[i] = true;
        }
        else
        {
            h.scheduler->setJobPriority (*jobs[i].job, JobPriority ((std::uint16_t) (random() % 3), (std::int16_t) (random() % 5 - 2)));
        }
        if (round % 8 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    // Jobs left waiting below level 2 on an affinity thread return to level 2.
    for (auto& j : jobs)
        j.job->resetEffectivePriority();

    // Cancelled jobs count as finished too; every other job must have done all its steps, and no
    // job may have had two steps at once.
    ASSERT_TRUE (eventually ([&] {
        for (auto& j : jobs)
            if (! j.job->finished)
                return false;
        return true;
    }));
    for (int i = 0; i < numJobs; ++i)
    {
        if (! cancelled[(size_t) i])
        {
            EXPECT_EQ (jobs[(size_t) i].probe->completed, stepsPerJob) << i;
        }
        EXPECT_FALSE (jobs[(size_t) i].probe->overlapped) << i;
    }
    // All affinity threads go once no job needs one.
    ASSERT_TRUE (eventually ([&] { return h.scheduler->getNumAffinityThreads() == 0; }));
}
