/*
 * Runs jobs on a fixed pool of threads plus one affinity thread per job of high base level. Pool
 * threads call pickJob, which takes from the registry (sorted ascending by base priority) either
 * the least-picked job of a stalled pool, or, while busy threads are fewer than pool threads, the
 * highest job not taken. A pool thread runs one step of it and then frees it. An affinity thread
 * steps its own job again and again, listing its effective priority in affinityPriorities and
 * pausing while isOutranked holds. setJobPriority moves jobs between the registry and affinity
 * threads. An affinity thread ends by posting a removal request, which handleMessage answers by
 * joining and deleting it; locks are taken as registryLock then selectionLock.
 */
#include "Render/Scheduler.h"

namespace LRS
{

namespace
{
// Idle polling interval, and how long to wait before warning when a thread is stopped on removal
// or on shutdown.
constexpr int idleWaitMs = 2;
constexpr int removalStopMs = 20;
constexpr int shutdownStopMs = 200;

// Never kills: a thread killed in the middle of a step would leave locks
// held and a job half-written. Steps are short, so past the time-out one
// warning is logged and the wait goes on.
void stopAndWait (juce::Thread& thread, int warnAfterMs)
{
    // Notify wakes a thread that is sleeping in wait, so it sees the exit flag at once.
    thread.signalThreadShouldExit();
    thread.notify();
    if (! thread.waitForThreadToExit (warnAfterMs))
    {
        juce::Logger::writeToLog ("WARNING: " + thread.getThreadName() + " did not end within "
                                  + juce::String (warnAfterMs) + " ms; still waiting for it");
        thread.waitForThreadToExit (-1);
    }
}

// One-based positions: the last entry strictly above a priority, and the last one at or above it.
struct Ranks
{
    int above = 0;
    int atOrAbove = 0;
};

// Positions counted from 1 at the top of an ascending list, down to the first
// entry below p: the last position strictly above p and the last at or above.
template <typename PriorityAt, typename Skip>
Ranks rankFromTop (int size, JobPriority p, PriorityAt&& priorityAt, Skip&& skip)
{
    // E.g. list [1, 2, 2, 3] with p 2: 3 is position 1 (above = 1), the two 2s are positions 2 and
    // 3 (atOrAbove = 3), and 1 stops the scan. Skipped entries take no position.
    Ranks ranks;
    int position = 0;
    for (int i = size; --i >= 0;)
    {
        if (skip (i))
            continue;
        const auto q = priorityAt (i);
        if (q < p)
            break;
        ++position;
        if (q > p)
            ranks.above = position;
        ranks.atOrAbove = position;
    }
    return ranks;
}

// E.g. 2 pool threads, 1 entry above and 3 entries at or above (its own included): 3 - 1 >= 2, so
// the caller is outranked only while both pool threads are busy.
bool outranked (JobPriority p, Ranks registry, Ranks affinity, int busyThreadCount, int numPoolThreads)
{
    if (p.level == JobPriority::high)
        return false;
    if (registry.above + affinity.above >= numPoolThreads)
        return true;
    // The caller's own entry is among the affinity ranks and does not count.
    if (registry.atOrAbove + affinity.atOrAbove - 1 >= numPoolThreads)
        return busyThreadCount >= numPoolThreads;
    return false;
}

// Three-way comparison in the form JUCE's sorted insertion expects.
struct PriorityComparator
{
    static int compareElements (JobPriority a, JobPriority b) noexcept
    {
        return a < b ? -1 : (b < a ? 1 : 0);
    }
};
} // namespace

// Keeps the registry in ascending base priority, so scans from the end meet the highest first.
struct Scheduler::BasePriorityComparator
{
    static int compareElements (const std::shared_ptr<Job>& a, const std::shared_ptr<Job>& b) noexcept
    {
        return PriorityComparator::compareElements (a->getBasePriority(), b->getBasePriority());
    }
};

//==============================================================================
class Scheduler::ThreadPoolThread : public juce::Thread
{
public:
    explicit ThreadPoolThread (Scheduler& s)
        : juce::Thread ("Scheduler::ThreadPoolThread")
        , scheduler (s) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            // pickJob has already marked the job running and counted this thread as busy; the
            // steps below undo that once the step is over.
            auto job = scheduler.pickJob();
            if (job == nullptr)
            {
                wait (idleWaitMs);
                continue;
            }

            // A job whose step answers false is marked finished; pickJob drops it from the
            // registry later.
            if (! job->step())
                job->finished = true;

            --scheduler.busyThreadCount;
            job->running = false;
            job.reset();
            // Freeing a job or a busy slot can let other threads proceed, so all of them are
            // woken.
            scheduler.notifyAllThreads();
        }
    }

private:
    Scheduler& scheduler;
};

//==============================================================================
class Scheduler::AffinityThread : public juce::Thread
{
public:
    AffinityThread (Scheduler& s, std::shared_ptr<Job> jobToRun)
        : juce::Thread ("Scheduler::AffinityThread")
        , scheduler (s)
        , job (std::move (jobToRun))
    {
        // Counted at construction, under registryLock, so pickJob sees the job as taken before the
        // thread starts.
        ++job->affinityThreadCount;
    }

    // released is set by setJobPriority when the job goes back to the registry.
    bool shouldLeave() const { return threadShouldExit() || released; }

    void run() override
    {
        auto& j = *job;

        bool mayCompete = true;
        // Waits while a pool thread is still stepping the job or another affinity thread for it is
        // still alive, so one thread at a time steps the job.
        while (j.running || j.affinityThreadCount > 1)
        {
            wait (idleWaitMs);
            if (shouldLeave())
            {
                mayCompete = false;
                break;
            }
        }

        // A thread told to leave while waiting never steps the job.
        if (mayCompete)
            compete (j);

        --j.affinityThreadCount;
        // The last act: once posted, the message thread may stop and delete
        // this thread at any moment.
        if (! silentExit)
            scheduler.postMessage (new AffinityThreadRemoveRequest (this));
    }

    Scheduler& scheduler;
    const std::shared_ptr<Job> job;
    std::atomic<bool> silentExit { false };
    std::atomic<bool> released { false };

private:
    // Each round, under both locks, replaces its old entry in affinityPriorities with the current
    // effective priority and decides whether to run. The running flag and busyThreadCount change
    // only when that decision changes. The step itself runs outside the locks.
    void compete (Job& j)
    {
        bool tookPart = false;
        JobPriority previous;

        for (;;)
        {
            if (shouldLeave() || j.finished)
                break;

            bool isOutranked = false;
            {
                const juce::ScopedLock registryHold (scheduler.registryLock);
                const juce::ScopedLock selectionHold (scheduler.selectionLock);

                const auto p = j.getEffectivePriority();
                if (tookPart)
                    scheduler.affinityPriorities.removeFirstMatchingValue (previous);
                PriorityComparator comparator;
                scheduler.affinityPriorities.addSorted (comparator, p);
                previous = p;
                tookPart = true;

                isOutranked = scheduler.isOutranked (p);
                const bool mayRun = ! isOutranked;
                if (mayRun != j.running)
                {
                    scheduler.busyThreadCount += mayRun ? 1 : -1;
                    j.running = mayRun;
                }
            }

            // An outranked job has already given up its busy slot above; it polls again after the
            // idle wait.
            if (isOutranked)
            {
                wait (idleWaitMs);
                continue;
            }

            if (! j.step())
            {
                j.finished = true;
                break;
            }
        }

        // On leaving, the entry is withdrawn and the busy slot returned, so a released job can be
        // picked from the registry.
        const juce::ScopedLock selectionHold (scheduler.selectionLock);
        if (tookPart)
            scheduler.affinityPriorities.removeFirstMatchingValue (previous);
        if (j.running)
        {
            j.running = false;
            --scheduler.busyThreadCount;
        }
    }
};

//==============================================================================
Scheduler::Job::Job (JobPriority basePriorityToUse)
    : basePriority (basePriorityToUse.pack())
    , effectivePriority (basePriorityToUse.pack())
{
}

// Leaving the pool removes this job from the pool's member list.
Scheduler::Job::~Job()
{
    leavePool();
}

void Scheduler::Job::joinPool (std::shared_ptr<PoolJobManager> poolToJoin)
{
    // A job belongs to one pool at most; joining a null pool just leaves the current one.
    leavePool();
    pool = std::move (poolToJoin);
    if (pool == nullptr)
        return;

    {
        const juce::SpinLock::ScopedLockType hold (pool->lock);
        pool->members.add (this);
    }
    if (stalled)
        ++pool->stalledCount;
}

void Scheduler::Job::leavePool()
{
    // Leaving clears the stalled flag first, so the pool's stalled count drops with it.
    setStalled (false);
    if (pool == nullptr)
        return;

    {
        const juce::SpinLock::ScopedLockType hold (pool->lock);
        pool->members.removeFirstMatchingValue (this);
    }
    pool.reset();
}

void Scheduler::Job::setStalled (bool shouldBeStalled)
{
    // Only real changes count. When the last stalled member clears, every member's pickCount
    // returns to 0 and the fair rotation starts over.
    if (pool != nullptr && shouldBeStalled != stalled)
    {
        if (shouldBeStalled)
        {
            ++pool->stalledCount;
        }
        else if (--pool->stalledCount == 0)
        {
            const juce::SpinLock::ScopedLockType hold (pool->lock);
            for (auto* member : pool->members)
                member->pickCount = 0;
        }
    }
    stalled = shouldBeStalled;
}

//==============================================================================
Scheduler::Scheduler (int numThreads)
    : numPoolThreads (juce::jmax (numThreads, 0))
{
    // Affinity threads post to this listener from their own threads; the
    // framework creates its weak-reference cell lazily and unguarded, so it is
    // made here, once, on the constructing thread.
    [[maybe_unused]] const juce::WeakReference<juce::MessageListener> warmUp (this);

    // Finishing pool threads call notifyAllThreads, which walks poolThreads under this lock;
    // holding it keeps that walk off the list while it grows. A negative thread count gives no
    // pool threads.
    const juce::ScopedLock hold (registryLock);
    for (int i = 0; i < numPoolThreads; ++i)
        poolThreads.add (new ThreadPoolThread (*this))->startThread();
}

Scheduler::~Scheduler()
{
    juce::Array<juce::Thread*> affinity, pool;
    {
        const juce::ScopedLock hold (registryLock);
        for (auto* t : affinityThreads)
        {
            // silentExit stops the thread from posting a removal request for a thread this
            // destructor deletes itself.
            t->silentExit = true;
            t->signalThreadShouldExit();
            t->notify();
            affinity.add (t);
        }
        for (auto* t : poolThreads)
        {
            t->signalThreadShouldExit();
            t->notify();
            pool.add (t);
        }
    }

    // Joined outside registryLock, because the thread loops take that lock.
    for (auto* t : affinity)
        stopAndWait (*t, shutdownStopMs);
    for (auto* t : pool)
        stopAndWait (*t, shutdownStopMs);

    juce::OwnedArray<AffinityThread> affinityToDelete;
    juce::OwnedArray<ThreadPoolThread> poolToDelete;
    juce::Array<std::shared_ptr<Job>> jobsToRelease;
    {
        const juce::ScopedLock hold (registryLock);
        // The lists are swapped out under the lock and destroyed when this scope ends, after the
        // lock is released: threads first, then the registry's job references.
        affinityToDelete.swapWith (affinityThreads);
        poolToDelete.swapWith (poolThreads);
        jobsToRelease.swapWith (registry);
    }
}

std::shared_ptr<Scheduler::Job> Scheduler::addJob (Job* job)
{
    // The scheduler takes ownership; a null job returns an empty pointer.
    std::shared_ptr<Job> shared (job);
    if (shared == nullptr)
        return shared;

    const juce::ScopedLock hold (registryLock);
    // A high job gets its own thread and never enters the registry; other jobs are sorted in, and
    // the pool threads are woken.
    if (shared->getBasePriority().level == JobPriority::high)
    {
        createAffinityThread (shared);
    }
    else
    {
        insertIntoRegistry (shared);
        for (auto* t : poolThreads)
            t->notify();
    }
    return shared;
}

void Scheduler::setJobPriority (Job& job, JobPriority newPriority)
{
    // Finished jobs keep their priority.
    if (job.finished)
        return;

    const juce::ScopedLock hold (registryLock);

    if (job.getBasePriority().level == JobPriority::high)
    {
        if (newPriority.level == JobPriority::high)
            return;

        // High to lower: the job's live affinity thread is released and the job joins the
        // registry. The base is changed first, so the insertion sorts by the new value.
        for (auto* t : affinityThreads)
        {
            if (t->job.get() != &job || t->threadShouldExit() || t->released)
                continue;

            job.basePriority = newPriority.pack();
            insertIntoRegistry (t->job);
            t->released = true;
            t->signalThreadShouldExit();
            t->notify();
            return;
        }
        return;
    }

    if (newPriority.level == JobPriority::high)
    {
        // Lower to high: the job leaves the registry for a new affinity thread at high level 0; a
        // job not found in the registry gets no thread.
        job.basePriority = JobPriority (JobPriority::high, 0).pack();
        if (auto shared = removeFromRegistry (job))
            createAffinityThread (std::move (shared));
        return;
    }

    // Removed and reinserted, because a base changed in place would break the registry order that
    // pickJob and rankFromTop rely on.
    auto shared = removeFromRegistry (job);
    job.basePriority = newPriority.pack();
    if (shared != nullptr)
        insertIntoRegistry (std::move (shared));
}

void Scheduler::handleMessage (const juce::Message& message)
{
    auto* request = dynamic_cast<const AffinityThreadRemoveRequest*> (&message);
    if (request == nullptr)
        return;

    {
        const juce::ScopedLock hold (registryLock);
        // The destructor may already have taken the thread; then the request is ignored.
        if (! affinityThreads.contains (request->thread))
            return;
    }

    // Joined outside the lock, because the exiting thread may still take registryLock.
    stopAndWait (*request->thread, removalStopMs);

    const juce::ScopedLock hold (registryLock);
    affinityThreads.removeObject (request->thread, true);
}

int Scheduler::getNumAffinityThreads() const
{
    const juce::ScopedLock hold (registryLock);
    return affinityThreads.size();
}

bool Scheduler::isOutranked (JobPriority p,
                             const std::vector<JobPriority>& registryPriorities,
                             const std::vector<JobPriority>& affinity,
                             int busy,
                             int poolThreadCount)
{
    // The same ranking over given lists, with no entries skipped.
    const auto never = [] (int) { return false; };
    const auto reg = rankFromTop ((int) registryPriorities.size(), p, [&] (int i) { return registryPriorities[(size_t) i]; }, never);
    const auto aff = rankFromTop ((int) affinity.size(), p, [&] (int i) { return affinity[(size_t) i]; }, never);
    return outranked (p, reg, aff, busy, poolThreadCount);
}

bool Scheduler::isOutranked (JobPriority p) const
{
    // Finished registry jobs are skipped. Callers hold both locks, as compete does.
    const auto reg = rankFromTop (
        registry.size(), p, [this] (int i) { return registry.getReference (i)->getBasePriority(); }, [this] (int i) { return registry.getReference (i)->finished.load(); });
    const auto aff = rankFromTop (
        affinityPriorities.size(), p, [this] (int i) { return affinityPriorities.getReference (i); }, [] (int) { return false; });
    return outranked (p, reg, aff, busyThreadCount, numPoolThreads);
}

std::shared_ptr<Scheduler::Job> Scheduler::pickJob()
{
    const juce::ScopedLock registryHold (registryLock);
    const juce::ScopedLock selectionHold (selectionLock);

    // A job is taken while a thread steps it or while an affinity thread exists for it.
    const auto isTaken = [] (const Job& j) { return j.running || j.affinityThreadCount > 0; };

    // Fair choice among the jobs of stalled pools, whatever the busy count.
    std::shared_ptr<Job> fairest;
    // The first pass also drops finished jobs that are not taken. E.g. stalled-pool members with
    // pickCount 3 and 1: the one at 1 is chosen; on a tie the one nearer the end wins.
    for (int i = registry.size(); --i >= 0;)
    {
        const auto& j = registry.getReference (i);
        if (isTaken (*j))
            continue;
        if (j->finished)
        {
            registry.remove (i);
            continue;
        }
        if (j->pool != nullptr && j->pool->stalledCount > 0
            && (fairest == nullptr || j->pickCount < fairest->pickCount))
            fairest = j;
    }

    if (fairest != nullptr)
    {
        fairest->running = true;
        ++fairest->pickCount;
        ++busyThreadCount;
        return fairest;
    }

    // Affinity threads that are running count as busy too, so the priority choice waits for a free
    // slot.
    if (busyThreadCount >= numPoolThreads)
        return nullptr;

    // Priority choice: the highest first; among equals, the one nearest the end.
    for (int i = registry.size(); --i >= 0;)
    {
        const auto& j = registry.getReference (i);
        if (isTaken (*j))
            continue;
        if (j->finished)
        {
            registry.remove (i);
            continue;
        }
        auto picked = j;
        picked->running = true;
        ++busyThreadCount;
        return picked;
    }

    return nullptr;
}

void Scheduler::createAffinityThread (std::shared_ptr<Job> job)
{
    // Called under registryLock, by addJob and setJobPriority.
    affinityThreads.add (new AffinityThread (*this, std::move (job)))->startThread();
}

void Scheduler::notifyAllThreads()
{
    const juce::ScopedLock hold (registryLock);
    for (auto* t : poolThreads)
        t->notify();
    for (auto* t : affinityThreads)
        t->notify();
}

// Callers hold registryLock.
void Scheduler::insertIntoRegistry (std::shared_ptr<Job> job)
{
    BasePriorityComparator comparator;
    registry.addSorted (comparator, std::move (job));
}

// Matches by address; null when the job is not in the registry, e.g. after pickJob dropped it as
// finished.
std::shared_ptr<Scheduler::Job> Scheduler::removeFromRegistry (const Job& job)
{
    for (int i = 0; i < registry.size(); ++i)
    {
        if (registry.getReference (i).get() == &job)
        {
            auto shared = registry.getReference (i);
            registry.remove (i);
            return shared;
        }
    }
    return nullptr;
}

} // namespace LRS
