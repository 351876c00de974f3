/*
 * Simulates rendering with sleeps so the scheduler can be watched at work. The manager makes
 * DemoRenderJob objects and answers each input request with input reaching 50 chunks past the
 * requested position. A job's readiness is 1 while fewer than 10 chunks of input lie past its
 * first chunk. Its renderStep reports a finished chunk on every tenth call, or the end of the
 * final stretch on the fifth final call.
 */
#include "Render/Demo/JobManagerDemo.h"

#include <chrono>
#include <thread>

namespace LRS
{

JobManagerDemo::JobManagerDemo (Scheduler& schedulerToUse, int renderTimeMs)
    : JobManager (schedulerToUse, 1.0)
    , renderTime (renderTimeMs)
{
}

std::unique_ptr<RenderJob> JobManagerDemo::createJob (JobPriority priority, int firstChunk, int endChunk)
{
    return std::make_unique<DemoRenderJob> (*this, priority, firstChunk, endChunk, renderTime);
}

void JobManagerDemo::provideInput (const RenderJob::InputDataRequest& request)
{
    auto chunk = std::make_unique<RenderJob::InputDataChunk>();
    chunk->end = request.position + 50;
    request.job->handOverInput (std::move (chunk));
}

juce::String JobManagerDemo::getLevelLetter (JobPriority priority)
{
    switch (priority.level)
    {
        case JobPriority::high:
            return "H";
        case JobPriority::medium:
            return "M";
        default:
            return "L";
    }
}

juce::String JobManagerDemo::getJobLabel (const JobView& job)
{
    return "Job " + getLevelLetter (job.basePriority) + "(" + getLevelLetter (job.effectivePriority) + ")";
}

//==============================================================================
JobManagerDemo::DemoRenderJob::DemoRenderJob (JobManager& managerToUse, JobPriority priority, int first, int end, int renderTimeMs)
    : RenderJob (managerToUse, priority, first, end)
    , renderTime (renderTimeMs)
{
}

int JobManagerDemo::DemoRenderJob::getReadiness()
{
    // For example, firstChunk 30 with inputEnd 35 gives 1, and once input reaches 40 it gives 0.
    return inputEnd - firstChunk < 10 ? 1 : 0;
}

void JobManagerDemo::DemoRenderJob::consumeInput (InputDataChunk& chunk)
{
    inputEnd = chunk.end;
}

bool JobManagerDemo::DemoRenderJob::renderStep (bool final)
{
    if (final)
    {
        juce::Thread::sleep (100);
        return ++finalStepCount >= 5;
    }

    // At 40 ms per chunk each call sleeps 4 ms, and at 80 ms it sleeps 8 ms, so both demo managers
    // take the finer sleep path.
    const int wait = renderTime / 10;
    if (wait < 10)
        std::this_thread::sleep_for (std::chrono::milliseconds (wait)); // the framework's sleep is coarse below 10 ms
    else
        juce::Thread::sleep (wait);

    if (++stepCount < 10)
        return false;
    // stepCount restarts so the next chunk again takes ten calls. outputStarted is set as soon as
    // the first chunk is done.
    stepCount = 0;
    outputStarted = true;
    return true;
}

} // namespace LRS
