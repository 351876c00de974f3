#pragma once

#include "Render/Scheduler.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace LRS
{
class JobManager;

/** Renders one contiguous range of chunks of a job manager's output, one
    short step at a time on a scheduler thread.

    A job never reads the document: it posts an InputDataRequest to its
    manager, which answers on the message thread by handing over an
    InputDataChunk that the job consumes at a later step.

    Lock order: managerLock, then the manager's lock, then the scheduler's
    locks. inputLock is held while a request is posted and while input is
    consumed, so a hand-over never replaces a chunk in use.
*/
class RenderJob : public Scheduler::Job
{
public:
    class InputDataRequest;

    /** The input handed to a job; subclasses carry the real data. */
    class InputDataChunk
    {
    public:
        InputDataChunk() = default;
        virtual ~InputDataChunk();

        /** The chunk index up to which input now reaches. */
        int end = 0;

        /** The manager has no input yet: the job waits and asks again. */
        bool notReady = false;

        /** No input follows this one. */
        bool isFinal = false;

    private:
        JUCE_DECLARE_NON_COPYABLE (InputDataChunk)
    };

    /** The states of `step`. */
    enum State : std::int16_t
    {
        created = 0,
        preemptedRendering = 1,
        preemptedWaiting = 2,
        inputRequested = 3,
        inputRequestedFinal = 4,
        rendering = 5,
        renderingFinal = 6
    };

    RenderJob (JobManager& manager, JobPriority basePriority, int firstChunk, int endChunk);

    /** Deletes the pending input. */
    ~RenderJob() override;

    bool step() override;

    /** How many chunks of input to ask for now; 0 asks for none. */
    virtual int getReadiness();

    /** Takes the input of a chunk that is ready. Called under inputLock. */
    virtual void consumeInput (InputDataChunk& chunk);

    /** Renders a little; true when a chunk of output was completed. */
    virtual bool renderStep (bool final);

    /** Called by the manager on the message thread: the new chunk replaces
        one still pending. */
    void handOverInput (std::unique_ptr<InputDataChunk> chunk);

    /** A job of base level 2 pauses two chunks before its end while the
        chunk after that lies outside the playhead window. */
    bool isPreempted();

    /** Sets the effective priority of a job of base level 2 from the
        manager's windows. Takes no lock: its callers hold the manager's lock
        (and the job's managerLock, when the job calls it). */
    void updatePriority();

    State getState() const noexcept { return (State) state.load(); }

    /** The owning manager; null once it is gone. */
    JobManager* manager;

    bool outputStarted = false;
    juce::CriticalSection managerLock;
    juce::CriticalSection inputLock;

    /** The first chunk not rendered yet, and the end of the range. Changed
        under the manager's write lock. */
    std::atomic<int> firstChunk;
    std::atomic<int> endChunk;

    /** Set by the manager when it registers the job. */
    std::weak_ptr<RenderJob> self;

    const int startDelay;
    std::unique_ptr<InputDataChunk> pendingInput;
    int inputPosition = 0;
    bool firstRequest = true;
    bool inputComplete = false;
    std::atomic<std::int16_t> state { created };

private:
    bool requestOrRender();
    void setState (State s) noexcept { state.store (s); }

    /** The request in flight is the job's first; a chunk that is not ready
        makes the next request the first again. */
    bool awaitingFirstInput = false;

    JUCE_DECLARE_NON_COPYABLE (RenderJob)
};

/** A request for input, posted to the job's manager. Holds the job alive
    while it waits in the message queue. */
class RenderJob::InputDataRequest : public juce::Message
{
public:
    InputDataRequest (std::shared_ptr<RenderJob> jobToUse, int positionToUse, int countToUse, bool first)
        : job (std::move (jobToUse))
        , position (positionToUse)
        , count (countToUse)
        , isFirst (first) {}

    const std::shared_ptr<RenderJob> job;
    const int position;
    const int count;
    const bool isFirst;
};

} // namespace LRS
