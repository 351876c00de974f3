#pragma once

#include "Render/JobManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace jobtest
{

// Pumps the message loop until the predicate holds; false after twenty
// seconds, so that a fault fails the test instead of hanging it.
inline bool eventually (const std::function<bool()>& predicate)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (! predicate())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}

// Occupies every pool thread of a scheduler with a job that waits, so that
// jobs queued meanwhile stay where they are until release.
class Freezer
{
public:
    explicit Freezer (LRS::Scheduler& s)
    {
        for (int i = 0; i < s.getNumPoolThreads(); ++i)
        {
            auto job = std::make_unique<Blocker> (*this);
            blockers.push_back (s.addJob (job.release()));
        }
        EXPECT_TRUE (eventually ([this] { return started.load() == (int) blockers.size(); }));
    }

    // Waits until every blocker has left the gate, which lives here.
    ~Freezer()
    {
        release();
        while (left.load() < (int) blockers.size())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    void release() { gate.signal(); }

private:
    struct Blocker : LRS::Scheduler::Job
    {
        explicit Blocker (Freezer& f)
            : Job (LRS::JobPriority (1, 100))
            , owner (f) {}
        bool step() override
        {
            ++owner.started;
            owner.gate.wait (20000);
            ++owner.left;
            return false;
        }
        Freezer& owner;
    };

    juce::WaitableEvent gate { true };
    std::atomic<int> started { 0 };
    std::atomic<int> left { 0 };
    std::vector<std::shared_ptr<LRS::Scheduler::Job>> blockers;
};

// An input chunk that counts how many of its kind are alive.
struct CountedChunk : LRS::RenderJob::InputDataChunk
{
    explicit CountedChunk (std::atomic<int>& aliveToUse)
        : alive (aliveToUse) { ++alive; }
    ~CountedChunk() override { --alive; }
    std::atomic<int>& alive;
};

class TestJobManager;

// A job that asks for input like the demonstration job (one chunk while less
// than ten are there) and completes a chunk per render step unless its
// manager holds rendering back.
class InstrumentedJob : public LRS::RenderJob
{
public:
    InstrumentedJob (TestJobManager& m, LRS::JobPriority p, int first, int end);

    int getReadiness() override { return needsInput ? (inputEnd - firstChunk < 10 ? 1 : 0) : 0; }
    void consumeInput (InputDataChunk& chunk) override
    {
        inputEnd = chunk.end;
        ++consumed;
    }
    bool renderStep (bool final) override;

    TestJobManager& owner;
    bool needsInput = true;
    int inputEnd = 0;
    std::atomic<int> consumed { 0 };
    std::atomic<int> renderSteps { 0 };
};

// A job manager whose jobs are instrumented and whose input answers like the
// demonstration manager's. The windows and bits can be set directly for the
// cases that step jobs by hand.
class TestJobManager : public LRS::JobManager
{
public:
    TestJobManager (LRS::Scheduler& s, double chunkLengthSeconds = 1.0, int startDelay = 0)
        : JobManager (s, chunkLengthSeconds)
    {
        jobStartDelay = startDelay;
    }

    std::unique_ptr<LRS::RenderJob> createJob (LRS::JobPriority p, int first, int end) override
    {
        return std::make_unique<InstrumentedJob> (*this, p, first, end);
    }

    void provideInput (const LRS::RenderJob::InputDataRequest& request) override
    {
        ++requests;
        auto chunk = std::make_unique<LRS::RenderJob::InputDataChunk>();
        chunk->end = request.position + 50;
        request.job->handOverInput (std::move (chunk));
    }

    struct JobInfo
    {
        LRS::RenderJob* job;
        int first;
        int end;
        int level;
        int effectiveLevel;
        LRS::RenderJob::State state;
    };

    // The live jobs ascending by first chunk, without compacting the list.
    std::vector<JobInfo> liveJobs()
    {
        const ReadWriteSpinLock::ScopedReadLock reading (lock);
        return liveJobsLocked();
    }

    std::vector<JobInfo> liveJobsLocked()
    {
        std::vector<JobInfo> out;
        for (auto& weak : jobs)
            if (auto j = weak.lock(); j != nullptr && ! j->finished)
                out.push_back ({ j.get(), j->firstChunk, j->endChunk, j->getBasePriority().level, j->getEffectivePriority().level, j->getState() });
        std::sort (out.begin(), out.end(), [] (auto& a, auto& b) { return a.first < b.first; });
        return out;
    }

    // Every unrendered chunk lies in exactly one live job's range, and no
    // chunk in two. Empty when it holds, else the first offending chunk.
    std::string coverageFault()
    {
        const ReadWriteSpinLock::ScopedReadLock reading (lock);
        std::vector<int> cover ((size_t) renderedChunks.size(), 0);
        for (auto& j : liveJobsLocked())
            for (int c = j.first; c < std::max (j.first, j.end); ++c)
            {
                if (c < 0 || c >= renderedChunks.size())
                    return "job past the end: chunk " + std::to_string (c);
                ++cover[(size_t) c];
            }
        for (int c = 0; c < renderedChunks.size(); ++c)
            if (cover[(size_t) c] > 1 || (! renderedChunks[c] && cover[(size_t) c] != 1))
                return "chunk " + std::to_string (c) + " covered " + std::to_string (cover[(size_t) c]) + " times, rendered "
                       + std::to_string (renderedChunks[c]);
        return {};
    }

    // For the cases that step jobs by hand: chunks without jobs.
    void setBits (int count, bool rendered)
    {
        const ReadWriteSpinLock::ScopedWriteLock writing (lock);
        renderedChunks.resize (0, true);
        renderedChunks.resize (count, rendered);
    }

    void setWindows (int playStart, int playEnd, int visStart, int visEnd)
    {
        const ReadWriteSpinLock::ScopedWriteLock writing (lock);
        playheadStart = playStart;
        playheadEnd = playEnd;
        visibleStart = visStart;
        visibleEnd = visEnd;
    }

    void setEnd (LRS::RenderJob& job, int end)
    {
        const ReadWriteSpinLock::ScopedWriteLock writing (lock);
        job.endChunk = end;
    }

    void renderRangeForTest (int first, int end, int level)
    {
        const ReadWriteSpinLock::ScopedWriteLock writing (lock);
        renderRange (first, end, level);
    }

    void submitForTest (int first, int end, int level)
    {
        const ReadWriteSpinLock::ScopedWriteLock writing (lock);
        submitJob (createJob (LRS::JobPriority ((std::uint16_t) level), first, end));
    }

    bool allRendered()
    {
        auto bits = getDirtyChunks();
        for (int i = 0; i < bits.size(); ++i)
            if (! bits[i])
                return false;
        return true;
    }

    // Render steps complete chunks only below this chunk.
    std::atomic<int> holdAt { 1 << 30 };
    std::atomic<int> requests { 0 };
};

inline InstrumentedJob::InstrumentedJob (TestJobManager& m, LRS::JobPriority p, int first, int end)
    : RenderJob (m, p, first, end)
    , owner (m)
{
}

inline bool InstrumentedJob::renderStep (bool)
{
    ++renderSteps;
    if (firstChunk >= owner.holdAt)
        return false;
    outputStarted = true;
    return true;
}

} // namespace jobtest
