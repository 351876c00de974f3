/*
 * Steps RenderJob by hand, on a scheduler without pool threads, against a TestJobManager that
 * keeps one bit per chunk and a set of windows. The hand-stepped cases follow the states a job
 * passes through. The default job test answers each input request with a chunk, and the not-ready
 * test checks that a refused chunk moves nothing forward. The start delay is then timed by level,
 * and a cancelled job is released together with the chunk handed to it while it waited.
 */
#include "JobTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using LRS::JobPriority;
using LRS::RenderJob;
using namespace jobtest;

namespace
{
// A manager that records every input request instead of answering it.
class RequestLog : public TestJobManager
{
public:
    using TestJobManager::TestJobManager;

    // One request as the job sent it: where the input should start, how many chunks it asks for,
    // and whether it is the first request of a new input run.
    struct Entry
    {
        int position;
        int count;
        bool isFirst;
    };

    void handleMessage (const juce::Message& message) override
    {
        // Other messages are dropped and no request is ever answered, so a job stays in
        // inputRequested until the test hands input over.
        if (auto* r = dynamic_cast<const RenderJob::InputDataRequest*> (&message))
            log.push_back ({ r->position, r->count, r->isFirst });
    }

    std::vector<Entry> log;
};

void pump()
{
    // Requests reach handleMessage through the message loop, so the log is read only after a pump.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

// Steps a job by hand until it ends; false when it did not within `limit`
// steps.
bool runToEnd (RenderJob& job, int limit = 100)
{
    // step returns false once the job is done; limit bounds the loop.
    for (int i = 0; i < limit; ++i)
        if (! job.step())
            return true;
    return false;
}
} // namespace

TEST (RenderJobTest, StepsByHand)
{
    struct Case
    {
        const char* name;
        std::function<void (TestJobManager&)> run;
    };

    const std::vector<Case> cases {
        { "a job of one chunk switches to state 6 after its first output and completes, marking its chunk once",
          [] (TestJobManager& m) {
              // Chunks 3 up to 4, a single chunk, with input switched off so the job renders at
              // once.
              InstrumentedJob job (m, JobPriority (0), 3, 4);
              job.needsInput = false;
              ASSERT_TRUE (job.step()); // start
              EXPECT_EQ (job.getState(), RenderJob::rendering);
              ASSERT_TRUE (job.step()); // first output: not yet the chunk
              EXPECT_EQ (job.getState(), RenderJob::renderingFinal);
              EXPECT_FALSE (m.isChunkRendered (3));
              EXPECT_FALSE (job.step()); // final output completes it
              EXPECT_TRUE (m.isChunkRendered (3));
              EXPECT_FALSE (m.isChunkRendered (4));
              // Completing moves firstChunk past the marked chunk, from 3 to 4, after two render
              // steps.
              EXPECT_EQ (job.firstChunk, 4);
              EXPECT_EQ (job.renderSteps, 2);
          } },
        { "a playhead job two chunks before its end with the next chunks outside the window waits in state 1 until its end is extended",
          [] (TestJobManager& m) {
              // The job covers chunks 5 up to 8 at level 2. With end 8 it renders chunk 5 and
              // pauses with firstChunk at 6, two chunks short of its end.
              m.setWindows (0, 7, 0, 0);
              InstrumentedJob job (m, JobPriority (2), 5, 8);
              job.needsInput = false;
              ASSERT_TRUE (job.step());
              ASSERT_TRUE (job.step());
              EXPECT_TRUE (m.isChunkRendered (5));
              EXPECT_EQ (job.getState(), RenderJob::preemptedRendering);
              // Further steps while paused must not render, so renderSteps stays where it was.
              const int steps = job.renderSteps;
              for (int i = 0; i < 3; ++i)
                  ASSERT_TRUE (job.step());
              EXPECT_EQ (job.getState(), RenderJob::preemptedRendering);
              EXPECT_EQ (job.renderSteps, steps);
              // Moving the end to 10 lets it render chunks 6 and 7 and pause again at firstChunk
              // 8, two chunks before 10.
              m.setEnd (job, 10);
              ASSERT_TRUE (job.step());
              EXPECT_EQ (job.getState(), RenderJob::rendering);
              // It renders on and pauses again two chunks before the new end.
              for (int i = 0; i < 10 && job.getState() != RenderJob::preemptedRendering; ++i)
                  ASSERT_TRUE (job.step());
              EXPECT_EQ (job.getState(), RenderJob::preemptedRendering);
              EXPECT_EQ (job.firstChunk, 8);
              for (int c = 5; c < 10; ++c)
                  EXPECT_EQ (m.isChunkRendered (c), c < 8) << c;
          } },
        { "the same job goes on when the playhead window reaches the chunk after it",
          [] (TestJobManager& m) {
              m.setWindows (0, 7, 0, 0);
              InstrumentedJob job (m, JobPriority (2), 5, 8);
              job.needsInput = false;
              ASSERT_TRUE (job.step());
              ASSERT_TRUE (job.step());
              ASSERT_EQ (job.getState(), RenderJob::preemptedRendering);
              // Changing the windows alone, without a new end, is enough to resume; the job then
              // runs to its end and marks chunk 7.
              m.setWindows (1, 9, 0, 0);
              ASSERT_TRUE (job.step());
              EXPECT_EQ (job.getState(), RenderJob::rendering);
              EXPECT_TRUE (runToEnd (job));
              EXPECT_TRUE (m.isChunkRendered (7));
          } },
        { "a job whose base level is not 2 is never preempted",
          [] (TestJobManager& m) {
              m.setWindows (0, 7, 0, 0);
              // Same chunks and windows at level 1: the job keeps rendering after its first
              // output.
              InstrumentedJob job (m, JobPriority (1), 5, 8);
              job.needsInput = false;
              ASSERT_TRUE (job.step());
              ASSERT_TRUE (job.step());
              EXPECT_EQ (job.getState(), RenderJob::rendering);
              EXPECT_FALSE (job.isPreempted());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LRS::Scheduler scheduler (0);
        TestJobManager manager (scheduler);
        // Each case starts with its own scheduler and manager and 20 unrendered chunks.
        manager.setBits (20, false);
        c.run (manager);
    }
}

TEST (RenderJobTest, TheDefaultJobAsksForOneChunkPerStepUntilFinalThenCompletesOneChunkPerStep)
{
    LRS::Scheduler scheduler (0);
    RequestLog manager (scheduler);
    manager.setBits (10, false);
    // A plain RenderJob over chunks 2 up to 5, so it needs input and issues requests.
    RenderJob job (manager, JobPriority (0), 2, 5);

    ASSERT_TRUE (job.step());
    // In each pass, one step sends a request and one finds no input and waits; then a chunk ending
    // at end arrives, and the next step takes it and moves inputPosition to that end.
    for (int end = 3; end <= 5; ++end)
    {
        ASSERT_TRUE (job.step()); // asks
        EXPECT_EQ (job.getState(), RenderJob::inputRequested);
        ASSERT_TRUE (job.step()); // nothing there yet: waits
        EXPECT_EQ (job.getState(), RenderJob::inputRequested);
        auto chunk = std::make_unique<RenderJob::InputDataChunk>();
        chunk->end = end;
        // Only the chunk ending at 5, the job's own end, is final.
        chunk->isFinal = end == 5;
        job.handOverInput (std::move (chunk));
        ASSERT_TRUE (job.step()); // takes it
        EXPECT_EQ (job.inputPosition, end);
        EXPECT_EQ (job.getState(), RenderJob::rendering);
    }
    pump();
    // Three requests, at 2, 3 and 4, each for one chunk; only the first has isFirst set.
    ASSERT_EQ (manager.log.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (manager.log[i].position, 2 + (int) i);
        EXPECT_EQ (manager.log[i].count, 1);
        EXPECT_EQ (manager.log[i].isFirst, i == 0);
    }

    // Each step now renders one chunk; the step that marks chunk 4, the last one, returns false.
    for (int chunk = 2; chunk < 5; ++chunk)
    {
        EXPECT_FALSE (manager.isChunkRendered (chunk));
        const bool more = job.step();
        EXPECT_TRUE (manager.isChunkRendered (chunk));
        EXPECT_EQ (more, chunk < 4);
    }
    pump();
    // Once the input is marked final, no further requests are sent.
    EXPECT_EQ (manager.log.size(), 3u);
}

TEST (RenderJobTest, AChunkThatIsNotReadyMakesTheJobAskAgainAndChangesNothingElse)
{
    LRS::Scheduler scheduler (0);
    RequestLog manager (scheduler);
    manager.setBits (10, false);
    // Chunks 4 up to 8; the first two steps start the job and send its request.
    InstrumentedJob job (manager, JobPriority (0), 4, 8);

    ASSERT_TRUE (job.step());
    ASSERT_TRUE (job.step());
    ASSERT_EQ (job.getState(), RenderJob::inputRequested);

    auto chunk = std::make_unique<RenderJob::InputDataChunk>();
    // Once notReady is set, end and isFinal are both ignored: the input stays at 4 and incomplete,
    // and nothing is consumed or rendered.
    chunk->end = 20;
    chunk->notReady = true;
    chunk->isFinal = true;
    job.handOverInput (std::move (chunk));
    ASSERT_TRUE (job.step());
    EXPECT_EQ (job.getState(), RenderJob::rendering);
    EXPECT_EQ (job.inputPosition, 4);
    EXPECT_FALSE (job.inputComplete);
    EXPECT_EQ (job.consumed, 0);
    EXPECT_EQ (job.renderSteps, 0);

    ASSERT_TRUE (job.step());
    EXPECT_EQ (job.getState(), RenderJob::inputRequested);
    pump();
    ASSERT_EQ (manager.log.size(), 2u);
    // The repeated request starts at the same position and counts as a first request again.
    EXPECT_EQ (manager.log[1].position, manager.log[0].position);
    EXPECT_TRUE (manager.log[1].isFirst);
}

TEST (RenderJobTest, AJobAtEffectiveLevel2StartsWithoutTheStartDelay)
{
    LRS::Scheduler scheduler (0);
    // With 200 passed to the manager, the first step of a level-0 job is expected to last at least
    // 195 ms, and a level-2 job's first step less.
    TestJobManager manager (scheduler, 1.0, 200);
    manager.setBits (10, false);

    const auto firstStepMs = [&] (int level) {
        // Each call builds a fresh job over chunks 1 up to 3 and times only its first step.
        InstrumentedJob job (manager, JobPriority ((std::uint16_t) level), 1, 3);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_TRUE (job.step());
        EXPECT_EQ (job.getState(), RenderJob::rendering);
        return juce::Time::getMillisecondCounterHiRes() - start;
    };

    EXPECT_GE (firstStepMs (0), 195.0);
    EXPECT_LT (firstStepMs (2), 195.0);
}

TEST (RenderJobTest, CancellingAJobWaitingForInputEndsItAndDeletesItsPendingChunk)
{
    std::atomic<int> alive { 0 };
    // One pool thread, so the job the manager creates runs without the test stepping it.
    auto scheduler = std::make_unique<LRS::Scheduler> (1);
    auto manager = std::make_unique<TestJobManager> (*scheduler);
    manager->setBits (0, true);
    manager->setLength (5.0);

    // Wait without pumping, so the request stays unanswered.
    std::shared_ptr<RenderJob> job;
    // Up to 20000 tries of 1 ms each; self.lock() takes a shared owner of the job the manager
    // started.
    for (int i = 0; i < 20000 && job == nullptr; ++i)
    {
        for (auto& j : manager->liveJobs())
            if (j.state == RenderJob::inputRequested)
                job = j.job->self.lock();
        if (job == nullptr)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ASSERT_NE (job, nullptr);

    // The job is cancelled first, so the chunk handed over next has nowhere to go; alive counts it
    // as one live chunk.
    job->finished = true;
    job->handOverInput (std::make_unique<CountedChunk> (alive));
    EXPECT_EQ (alive, 1);
    const std::weak_ptr<RenderJob> weak = job;
    // Once the test's owner is gone, the weak pointer shows when the job is freed, and alive shows
    // that the chunk was freed with it.
    job.reset();

    EXPECT_TRUE (eventually ([&] { return weak.expired(); }));
    EXPECT_EQ (alive, 0);
    EXPECT_EQ (manager->requests, 0) << "a cancelled job's request is dropped";

    // The scheduler goes before the manager its jobs refer to.
    scheduler.reset();
    manager.reset();
}
