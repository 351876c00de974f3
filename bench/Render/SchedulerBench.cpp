/*
 * Measures how fast the scheduler runs jobs whose steps only count, so the figure is the cost of
 * picking jobs and waking threads. Each iteration queues 64 jobs of 100 steps that share one
 * atomic counter, then spins until the counter reaches 6,400. The scheduler is built from each
 * argument 1 to 8.
 */
#include "Render/Scheduler.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace
{
// A job whose steps do nothing but count, so the figure is the cost of job
// selection and wake-ups.
class TrivialJob : public LRS::Scheduler::Job
{
public:
    TrivialJob (std::atomic<int>& counter, int steps)
        : remaining (steps)
        , done (counter) {}

    bool step() override
    {
        done.fetch_add (1, std::memory_order_relaxed);
        // The count is decremented before the compare, so with 100 steps calls 1 to 99 return true
        // and the 100th returns false.
        return --remaining > 0;
    }

private:
    int remaining;
    std::atomic<int>& done;
};

void BM_SchedulerTrivialSteps (benchmark::State& state)
{
    // Static, so the JUCE environment is set up once for the process and shared by every run of
    // this benchmark.
    static juce::ScopedJuceInitialiser_GUI juce;
    constexpr int jobs = 64;
    constexpr int stepsPerJob = 100;

    LRS::Scheduler scheduler ((int) state.range (0));
    for (auto _ : state)
    {
        std::atomic<int> done { 0 };
        for (int i = 0; i < jobs; ++i)
            scheduler.addJob (new TrivialJob (done, stepsPerJob));
        while (done.load() < jobs * stepsPerJob)
            std::this_thread::yield();
    }
    state.SetItemsProcessed (state.iterations() * jobs * stepsPerJob);
}
} // namespace

// UseRealTime because the steps run on the scheduler's threads, so the main thread's CPU time
// would miss them.
BENCHMARK (BM_SchedulerTrivialSteps)->DenseRange (1, 8)->UseRealTime()->Unit (benchmark::kMillisecond);
