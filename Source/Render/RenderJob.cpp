/*
 * Drives one render job through its state machine, one short step per call, on a scheduler thread.
 * From created it waits out its start delay and sets its input position to its first chunk. It
 * then alternates between asking its manager for input and rendering, marking each finished chunk
 * as rendered under the manager's write lock. Jobs of high base level may pause near the end of
 * their range, and their effective priority follows the manager's playhead and visible windows.
 * The manager pointer is read only under managerLock, and step returning false ends the job.
 */
#include "Render/RenderJob.h"

#include "Render/JobManager.h"

#include <algorithm>
#include <cstdint>

namespace LRS
{

RenderJob::InputDataChunk::~InputDataChunk() = default;

// The start delay is copied from the manager once, at construction.
RenderJob::RenderJob (JobManager& managerToUse, JobPriority basePriorityToUse, int first, int end)
    : Scheduler::Job (basePriorityToUse)
    , manager (&managerToUse)
    , firstChunk (first)
    , endChunk (end)
    , startDelay (managerToUse.jobStartDelay)
{
}

RenderJob::~RenderJob() = default;

// The base version asks for one chunk each time input is incomplete.
int RenderJob::getReadiness()
{
    return 1;
}

void RenderJob::consumeInput (InputDataChunk&)
{
}

// The base version completes a chunk on every step and marks the output as started.
bool RenderJob::renderStep (bool)
{
    outputStarted = true;
    return true;
}

void RenderJob::handOverInput (std::unique_ptr<InputDataChunk> chunk)
{
    // Any chunk still pending is destroyed unconsumed; the lock keeps this from happening while
    // the job consumes input.
    const juce::ScopedLock hold (inputLock);
    pendingInput = std::move (chunk);
}

bool RenderJob::step()
{
    const auto s = getState();
    // Any state value beyond the enum ends the job.
    if (s > renderingFinal)
        return false;

    switch (s)
    {
        case created:
        {
            // The delay applies only below high effective priority; e.g. with startDelay 50 a
            // medium job sleeps 50 ms on its first step.
            if (getEffectivePriority().level != JobPriority::high && startDelay > 0)
                juce::Thread::sleep (startDelay);
            if (finished)
                return false;

            // The manager may still move the start of a job that has not
            // started; reading it and leaving state 0 happen under its lock.
            const juce::ScopedLock holdManager (managerLock);
            if (manager == nullptr)
                return false;
            // The read lock makes sure firstChunk is not read while the manager is changing it.
            const ReadWriteSpinLock::ScopedReadLock reading (manager->lock);
            inputPosition = firstChunk;
            setState (rendering);
            return true;
        }

        case preemptedRendering:
        case preemptedWaiting:
            // A paused job sleeps 5 ms per step and goes back to the state it was paused from once
            // isPreempted turns false.
            if (finished)
                return false;
            juce::Thread::sleep (5);
            if (! isPreempted())
                setState (s == preemptedRendering ? rendering : inputRequested);
            return true;

        case inputRequested:
        case inputRequestedFinal:
        {
            std::unique_ptr<InputDataChunk> chunk;
            {
                const juce::ScopedLock hold (inputLock);
                // A notReady chunk is not consumed and the position stays. A consumed chunk moves
                // inputPosition to its end and, when final, stops all further requests.
                if (pendingInput != nullptr && ! pendingInput->notReady)
                {
                    consumeInput (*pendingInput);
                    inputPosition = pendingInput->end;
                    inputComplete = pendingInput->isFinal;
                }
                // The chunk is taken in both cases, so it is destroyed outside inputLock.
                chunk = std::move (pendingInput);
            }

            if (chunk == nullptr)
            {
                juce::Thread::sleep (1);
                // Only the non-final wait may turn into a paused wait.
                if (s == inputRequested && isPreempted())
                    setState (preemptedWaiting);
                return true;
            }

            if (chunk->notReady)
            {
                // The same request is asked again, the first one included.
                firstRequest = firstRequest || awaitingFirstInput;
                // The job returns to rendering, where requestOrRender asks again because input is
                // still incomplete.
                juce::Thread::sleep (10);
            }
            awaitingFirstInput = false;
            chunk.reset();
            setState (s == inputRequested ? rendering : renderingFinal);
            return true;
        }

        case rendering:
        case renderingFinal:
            return requestOrRender();

        default:
            return false;
    }
}

// While input is incomplete and getReadiness is positive, posts a request and waits for the
// answer; otherwise it renders one step and books the result.
bool RenderJob::requestOrRender()
{
    if (! inputComplete)
    {
        const juce::ScopedLock holdManager (managerLock);
        if (manager == nullptr)
            return false;

        if (const auto n = getReadiness(); n > 0)
        {
            const juce::ScopedLock holdInput (inputLock);
            // The request holds a shared pointer to the job, so the job stays alive while the
            // request sits in the message queue; posting under inputLock orders it with
            // consumption.
            manager->postMessage (new InputDataRequest (self.lock(), inputPosition, n, firstRequest));
            awaitingFirstInput = firstRequest;
            firstRequest = false;
            setState (getState() == renderingFinal ? inputRequestedFinal : inputRequested);
            return true;
        }
    }

    const bool final = getState() == renderingFinal;
    // renderStep runs with no lock held.
    const bool produced = renderStep (final);

    {
        const juce::ScopedLock holdManager (managerLock);
        if (manager == nullptr || finished)
            return false;

        const ReadWriteSpinLock::ScopedWriteLock writing (manager->lock);
        // A chunk is marked only when the step is final or the chunk is not the range's last. E.g.
        // with first 3 and end 5, chunk 3 is marked and first becomes 4; chunk 4 is then marked
        // only by a final step, after which first is 5 and the job ends.
        if (produced && (final || firstChunk + 1 < endChunk))
        {
            manager->markChunkRendered (firstChunk);
            ++firstChunk;
        }
        // With output started and one chunk left, the job switches to final rendering.
        if (outputStarted && firstChunk + 1 >= endChunk)
            setState (renderingFinal);
        // Both locks are held here, as updatePriority requires.
        updatePriority();
    }

    if (produced && final)
        return false;
    if (getState() == rendering && isPreempted())
        setState (preemptedRendering);
    return true;
}

// Only high base level can pause. With b = first + 2: first 8, end 10, 20 rendered chunks and a
// playhead window of 0 to 5 give b = 10, which is outside the window and not below max(first,
// end), so the job pauses. A window of 9 to 12 contains b, so it does not pause.
bool RenderJob::isPreempted()
{
    if (getBasePriority().level != JobPriority::high)
        return false;

    const juce::ScopedLock holdManager (managerLock);
    if (manager == nullptr)
        return false;

    const ReadWriteSpinLock::ScopedReadLock reading (manager->lock);
    // Computed in 64 bits, so first + 2 cannot overflow an int.
    const std::int64_t first = firstChunk;
    const std::int64_t b = first + 2;
    const auto& m = *manager;
    const bool insideWindow = b >= m.playheadStart && b < m.playheadEnd;
    return b < m.renderedChunks.size() && ! insideWindow && b >= std::max<std::int64_t> (first, endChunk.load());
}

// For high base level: base priority when [first, max(first, end)) overlaps the playhead window,
// medium when first lies in the visible window, low otherwise. E.g. first 4, end 8 and playhead 6
// to 7 keep the base level.
void RenderJob::updatePriority()
{
    const auto base = getBasePriority();
    if (base.level != JobPriority::high || manager == nullptr)
        return;

    const auto& m = *manager;
    const int first = firstChunk;
    const int end = std::max (first, endChunk.load());
    if (first < m.playheadEnd && m.playheadStart < end)
        setEffectivePriority (base);
    else if (first >= m.visibleStart && first < m.visibleEnd)
        setEffectivePriority (JobPriority (JobPriority::medium));
    else
        setEffectivePriority (JobPriority (JobPriority::low));
}

} // namespace LRS
