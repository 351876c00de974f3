#pragma once

#include "Render/JobPriority.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

namespace LRS
{

/** Runs all background rendering: a fixed pool of worker threads steps
    cooperative jobs by priority, and every job of level 2 (near the playhead)
    gets a thread of its own, an affinity thread.

    addJob, setJobPriority and handleMessage are called on the message thread;
    the threads step the jobs. Lock order: registryLock, then selectionLock.
*/
class Scheduler : public juce::MessageListener
{
public:
    class Job;
    class PoolJobManager;
    class ThreadPoolThread;
    class AffinityThread;
    class AffinityThreadRemoveRequest;

    /** Starts `numThreads` pool threads; zero or fewer starts none, and then
        only level-2 jobs are ever stepped. */
    explicit Scheduler (int numThreads);

    /** Stops every thread, waiting for each to end its step, then releases
        the jobs. No job is stepped after it returns. */
    ~Scheduler() override;

    /** Takes ownership of a new job and returns the reference the scheduler
        keeps. A job of base level 2 gets an affinity thread; any other enters
        the registry and wakes the pool. */
    std::shared_ptr<Job> addJob (Job* job);

    /** Changes a job's base priority, moving it between the registry and an
        affinity thread when it crosses level 2. Nothing for a finished job. */
    void setJobPriority (Job& job, JobPriority newPriority);

    /** Deletes an affinity thread that asked to be removed. */
    void handleMessage (const juce::Message& message) override;

    /** The number of pool threads. */
    int getNumPoolThreads() const noexcept { return numPoolThreads; }

    /** The number of affinity threads not yet deleted. */
    int getNumAffinityThreads() const;

    /** The outranking rule of an affinity thread competing at priority `p`:
        `registry` and `affinity` are the priorities of the unfinished registry
        jobs and of the competing affinity threads (the caller's own entry
        included), both sorted ascending. */
    static bool isOutranked (JobPriority p,
                             const std::vector<JobPriority>& registry,
                             const std::vector<JobPriority>& affinity,
                             int busyThreadCount,
                             int numPoolThreads);

private:
    struct BasePriorityComparator;

    /** The next job for an idle pool thread, marked running, or null. */
    std::shared_ptr<Job> pickJob();

    /** Called with both locks held. */
    bool isOutranked (JobPriority p) const;

    /** Called with registryLock held. */
    void createAffinityThread (std::shared_ptr<Job> job);

    /** Wakes every waiting thread so it looks again at once. */
    void notifyAllThreads();

    void insertIntoRegistry (std::shared_ptr<Job> job);
    std::shared_ptr<Job> removeFromRegistry (const Job& job);

    const int numPoolThreads;

    juce::CriticalSection registryLock;
    juce::CriticalSection selectionLock;
    juce::OwnedArray<ThreadPoolThread> poolThreads;
    juce::OwnedArray<AffinityThread> affinityThreads;
    juce::Array<std::shared_ptr<Job>> registry;
    std::atomic<int> busyThreadCount { 0 };
    juce::Array<JobPriority> affinityPriorities;

    JUCE_DECLARE_NON_COPYABLE (Scheduler)
};

/** A schedulable unit of work. `step` does one short slice and answers
    whether more remains. Held by std::shared_ptr. */
class Scheduler::Job
{
public:
    explicit Job (JobPriority basePriorityToUse = {});

    /** Leaves the job's pool. */
    virtual ~Job();

    /** One slice of work: true to be called again, false when done. Never
        called by two threads at once. */
    virtual bool step() = 0;

    /** Makes the job a member of `pool`. Called before the job is added to
        the scheduler. */
    void joinPool (std::shared_ptr<PoolJobManager> poolToJoin);

    /** Clears the stalled flag and leaves the pool. */
    void leavePool();

    /** Marks whether the job's last attempt to deliver output failed. When the
        pool's stalled count drops to 0, every member's pick count restarts. */
    void setStalled (bool shouldBeStalled);

    void setEffectivePriority (JobPriority newPriority) noexcept { effectivePriority.store (newPriority.pack()); }
    void resetEffectivePriority() noexcept { effectivePriority.store (basePriority.load()); }

    JobPriority getBasePriority() const noexcept { return JobPriority::unpack (basePriority.load()); }
    JobPriority getEffectivePriority() const noexcept { return JobPriority::unpack (effectivePriority.load()); }

    /** True while a thread steps the job. */
    std::atomic<bool> running { false };

    /** Set when `step` answered false or an owner cancelled the job; a
        finished job is never stepped again. */
    std::atomic<bool> finished { false };

    /** Packed priorities (JobPriority::pack). */
    std::atomic<std::uint32_t> basePriority;
    std::atomic<std::uint32_t> effectivePriority;

    std::atomic<int> affinityThreadCount { 0 };
    std::shared_ptr<PoolJobManager> pool;

    /** How often a pool thread took the job by the fair choice since its pool
        last became unstalled. */
    std::atomic<int> pickCount { 0 };

    std::atomic<bool> stalled { false };

private:
    JUCE_DECLARE_NON_COPYABLE (Job)
};

/** The jobs of one job manager, which share out the pool threads fairly while
    any of them is stalled. */
class Scheduler::PoolJobManager
{
public:
    PoolJobManager() = default;

    std::atomic<int> stalledCount { 0 };
    juce::SpinLock lock;
    juce::Array<Job*> members;

private:
    JUCE_DECLARE_NON_COPYABLE (PoolJobManager)
};

/** Asks the message thread to stop and delete an affinity thread. */
class Scheduler::AffinityThreadRemoveRequest : public juce::Message
{
public:
    explicit AffinityThreadRemoveRequest (AffinityThread* threadToRemove)
        : thread (threadToRemove) {}

    AffinityThread* const thread;
};

} // namespace LRS
