/*
 * Turns invalidated time ranges, length changes and moves of the playhead and the view into render
 * jobs over half-open chunk ranges, one bit per chunk recording whether it is rendered. Jobs
 * belong to the scheduler, and this manager keeps only weak references to them. Each public
 * operation takes the write lock, updates the windows or bits, and then calls renderRange for the
 * playhead window (level 2), the visible range (level 1) and the rest (level 0). renderRange
 * reuses, splits or promotes existing jobs where it can and creates new ones only for the runs
 * still uncovered. submitJob and the merge helpers join adjacent jobs of equal base priority, so
 * the job list stays short.
 */
#include "Render/JobManager.h"

#include <algorithm>
#include <cmath>

namespace LRS
{

namespace
{
// Comparator for juce::Array::addSorted that orders jobs ascending by base priority, level first
// and then order.
struct BasePriorityOrder
{
    static int compareElements (const std::shared_ptr<RenderJob>& a, const std::shared_ptr<RenderJob>& b) noexcept
    {
        const auto pa = a->getBasePriority();
        const auto pb = b->getBasePriority();
        return pa < pb ? -1 : (pb < pa ? 1 : 0);
    }
};

// Half-open ranges [a0, a1) and [b0, b1) share a chunk; touching ranges such as [0, 4) and [4, 8)
// do not.
bool overlaps (int a0, int a1, int b0, int b1) noexcept
{
    return a0 < b1 && b0 < a1;
}
} // namespace

// Index 70 lands in word 1, bit 6. No bounds check: callers must keep index below the word count
// times 64.
void JobManager::ChunkBits::set (int index, bool value) noexcept
{
    auto& word = words[(size_t) index >> 6];
    const auto bit = std::uint64_t { 1 } << (index & 63);
    word = value ? (word | bit) : (word & ~bit);
}

// Negative sizes become 0. Growing sets only the bits from the old size to the new one, so
// existing bits keep their values.
void JobManager::ChunkBits::resize (int newSize, bool value)
{
    newSize = std::max (0, newSize);
    const int oldSize = numBits;
    words.resize (((size_t) newSize + 63) / 64, 0);
    numBits = newSize;
    for (int i = oldSize; i < newSize; ++i)
        set (i, value);
    // Bits past the end stay clear, so copies compare by their words.
    for (int i = newSize; i < (int) words.size() * 64; ++i)
        words[(size_t) i >> 6] &= ~(std::uint64_t { 1 } << (i & 63));
}

// A non-positive or non-finite chunk length falls back to 0.5 s. The default look-ahead covers 5
// s, so 0.5 s chunks give 10 chunks.
JobManager::JobManager (Scheduler& schedulerToUse, double chunkLengthSeconds)
    : chunkLength (chunkLengthSeconds > 0.0 && std::isfinite (chunkLengthSeconds) ? chunkLengthSeconds : 0.5)
    , scheduler (schedulerToUse)
    , pool (std::make_shared<Scheduler::PoolJobManager>())
    , lookAheadChunks ((int) std::ceil (5.0 / chunkLength))
{
    jassert (chunkLengthSeconds > 0.0);
}

// The live jobs are collected under the read lock, which is released before any job's managerLock
// is taken. Taking managerLock while holding this lock would invert the documented lock order.
JobManager::~JobManager()
{
    std::vector<std::shared_ptr<RenderJob>> live;
    {
        const ReadWriteSpinLock::ScopedReadLock reading (lock);
        for (auto& weak : jobs)
            if (auto job = weak.lock())
                live.push_back (std::move (job));
    }

    for (auto& job : live)
    {
        const juce::ScopedLock hold (job->managerLock);
        job->finished = true;
        job->manager = nullptr;
    }

    live.clear();
    jobs.clear();
    pool.reset();
}

// Requests whose job is null or already cancelled are dropped without an answer.
void JobManager::handleMessage (const juce::Message& message)
{
    if (auto* request = dynamic_cast<const RenderJob::InputDataRequest*> (&message))
        if (request->job != nullptr && ! request->job->finished)
            provideInput (*request);
}

std::unique_ptr<RenderJob> JobManager::createJob (JobPriority priority, int firstChunk, int endChunk)
{
    return std::make_unique<RenderJob> (*this, priority, firstChunk, endChunk);
}

void JobManager::provideInput (const RenderJob::InputDataRequest&)
{
}

// With 0.5 s chunks, 1.2 s gives chunk 2 rounding down and 3 rounding up. NaN gives 0, and
// infinities clamp to 0 or to the chunk count.
int JobManager::chunkFromSeconds (double seconds, bool roundUp) const noexcept
{
    if (std::isnan (seconds))
        return 0;
    const auto c = roundUp ? std::ceil (seconds / chunkLength) : std::floor (seconds / chunkLength);
    return (int) std::clamp (c, 0.0, (double) renderedChunks.size());
}

// The range check covers a job finishing a chunk after setLength has shrunk the output below it.
void JobManager::markChunkRendered (int chunk) noexcept
{
    if (chunk >= 0 && chunk < renderedChunks.size())
        renderedChunks.set (chunk, true);
}

bool JobManager::isInFinalStretch (const RenderJob& job) noexcept
{
    const auto s = job.getState();
    return s == RenderJob::inputRequestedFinal || s == RenderJob::renderingFinal;
}

//==============================================================================
void JobManager::invalidate (double startSeconds, double endSeconds)
{
    const ReadWriteSpinLock::ScopedWriteLock writing (lock);
    // Rounds outward, so a partly touched chunk is included: with 0.5 s chunks, 1.2–1.3 s
    // invalidates chunks [2, 3).
    const int first = chunkFromSeconds (startSeconds, false);
    const int end = std::max (first, chunkFromSeconds (endSeconds, true));
    invalidateChunks (first, end);
}

void JobManager::setLength (double seconds)
{
    const ReadWriteSpinLock::ScopedWriteLock writing (lock);

    // With 0.5 s chunks, 10.1 s needs 21 chunks. NaN and negative lengths give 0, and huge ones
    // stop at maxChunkCount.
    double wanted = std::isnan (seconds) ? 0.0 : std::ceil (seconds / chunkLength);
    wanted = std::clamp (wanted, 0.0, (double) maxChunkCount);
    const int newCount = (int) wanted;
    const int oldCount = renderedChunks.size();

    if (newCount == oldCount)
        return;

    if (newCount > oldCount)
    {
        // The bits must exist before invalidateChunks, which clamps to the current size. It then
        // clears the new bits and schedules them.
        renderedChunks.resize (newCount, true);
        invalidateChunks (oldCount, newCount);
        return;
    }

    // Shrinking trims jobs that straddle the new end and cancels jobs starting at or past it,
    // before the bits are cut.
    for (auto& job : getJobs (true))
    {
        if (job->firstChunk < newCount)
        {
            if (job->endChunk > newCount)
                job->endChunk = newCount;
        }
        else
        {
            cancel (*job);
        }
    }
    renderedChunks.resize (newCount, true);
}

void JobManager::setPlayheadPosition (double seconds, bool follow)
{
    const ReadWriteSpinLock::ScopedWriteLock writing (lock);
    const int count = renderedChunks.size();

    // Only a non-negative time moves the playhead; a negative one keeps the last playhead chunk.
    if (seconds >= 0.0)
        playheadChunk = (int) std::min (std::floor (seconds / chunkLength), (double) maxChunkCount);

    playheadStart = std::clamp (playheadChunk, 0, count);
    // With 0.5 s chunks, a look-ahead of 10 and 100 chunks, 3.2 s gives the window [6, 16). With
    // only 12 chunks it gives [6, 12), and a playhead past the end gives an empty window.
    playheadEnd = std::max (playheadStart, (int) std::clamp ((std::int64_t) playheadChunk + lookAheadChunks, std::int64_t { 0 }, (std::int64_t) count));

    if (follow != followPlayhead)
    {
        // Leaving follow mode drops every high job to low, then re-renders the visible range so
        // that its part returns at medium.
        if (! follow)
        {
            for (auto& job : getJobs (true))
            {
                if (job->getBasePriority().level == JobPriority::high)
                {
                    scheduler.setJobPriority (*job, JobPriority (JobPriority::low));
                    job->resetEffectivePriority();
                }
            }
            if (visibleStart < visibleEnd)
                renderRange (visibleStart, visibleEnd, JobPriority::medium);
        }
        followPlayhead = follow;
    }

    if (followPlayhead)
    {
        renderRange (playheadStart, playheadEnd, JobPriority::high);
        mergePlayheadJobs();
    }

    // Runs on every call, even when the window did not change, so high jobs recompute their
    // effective priority against the new playhead.
    for (auto& job : getJobs (true))
        if (job->getBasePriority().level == JobPriority::high)
            job->updatePriority();
}

void JobManager::setVisibleRange (double startSeconds, double endSeconds)
{
    const ReadWriteSpinLock::ScopedWriteLock writing (lock);
    const int start = chunkFromSeconds (startSeconds, false);
    const int end = std::max (start, chunkFromSeconds (endSeconds, true));

    std::vector<std::shared_ptr<RenderJob>> lowered;
    // Every medium job drops to low first. The later renderRange promotes again only those inside
    // the new visible range.
    for (auto& job : getJobs (true))
    {
        if (job->getBasePriority().level == JobPriority::medium)
        {
            scheduler.setJobPriority (*job, JobPriority (JobPriority::low));
            job->resetEffectivePriority();
            lowered.push_back (job);
        }
    }

    // A lowered job that is still mergeable is folded into an adjacent low job and cancelled. A
    // started job may instead absorb following created jobs, and mergeIntoNext then returns false.
    for (auto& job : lowered)
        if (! job->finished && (mergeIntoPrevious (*job) || mergeIntoNext (*job)))
            cancel (*job);

    visibleStart = start;
    visibleEnd = end;
    // A high job reaching past the playhead window is cut at its end first. The tail becomes a low
    // job that renderRange can raise to medium if it is visible.
    splitAtPlayheadEnd();
    renderRange (visibleStart, visibleEnd, JobPriority::medium);
    mergePlayheadJobs();
}

JobManager::ChunkBits JobManager::getDirtyChunks()
{
    const ReadWriteSpinLock::ScopedReadLock reading (lock);
    return renderedChunks;
}

bool JobManager::isChunkRendered (int chunk)
{
    const ReadWriteSpinLock::ScopedReadLock reading (lock);
    if (chunk < 0)
        return false;
    // Chunks past the end count as rendered, so a caller never waits on them.
    return chunk >= renderedChunks.size() || renderedChunks[chunk];
}

int JobManager::countActiveJobs()
{
    // The bouncer asks from its own thread while the message thread compacts
    // the list, hence the read lock.
    const ReadWriteSpinLock::ScopedReadLock reading (lock);
    int n = 0;
    for (auto& weak : jobs)
        if (auto job = weak.lock(); job != nullptr && ! job->finished)
            ++n;
    return n;
}

void JobManager::setLookAhead (double seconds)
{
    // With 0.5 s chunks, 2.2 s gives 5 chunks. The value takes effect at the next
    // setPlayheadPosition.
    const auto c = std::isnan (seconds) ? 0.0 : std::ceil (seconds / chunkLength);
    lookAheadChunks = (int) std::clamp (c, 0.0, (double) maxChunkCount);
}

std::vector<JobManager::JobView> JobManager::getJobViews()
{
    const ReadWriteSpinLock::ScopedReadLock reading (lock);
    std::vector<JobView> views;
    for (auto& weak : jobs)
    {
        auto job = weak.lock();
        if (job == nullptr || job->finished)
            continue;
        JobView v;
        v.firstChunk = job->firstChunk;
        v.endChunk = job->endChunk;
        v.basePriority = job->getBasePriority();
        v.effectivePriority = job->getEffectivePriority();
        v.state = job->getState();
        // Inserts after all views of equal or lower base priority, so the list ascends and keeps
        // list order among equals.
        auto at = views.begin();
        while (at != views.end() && ! (v.basePriority < at->basePriority))
            ++at;
        views.insert (at, v);
    }
    return views;
}

JobManager::Windows JobManager::getWindows()
{
    const ReadWriteSpinLock::ScopedReadLock reading (lock);
    return { visibleStart, visibleEnd, playheadStart, playheadEnd, playheadChunk, followPlayhead };
}

//==============================================================================
std::vector<std::shared_ptr<RenderJob>> JobManager::getJobs (bool includeFinal)
{
    juce::Array<std::shared_ptr<RenderJob>> sorted;
    BasePriorityOrder order;
    std::vector<std::weak_ptr<RenderJob>> kept;

    // Expired and cancelled entries are dropped from `jobs` here. This is why getJobs needs the
    // write lock.
    for (auto& weak : jobs)
    {
        auto job = weak.lock();
        if (job == nullptr || job->finished)
            continue;
        kept.push_back (weak);
        if (includeFinal || ! isInFinalStretch (*job))
            sorted.addSorted (order, std::move (job));
    }
    jobs = std::move (kept);
    return { sorted.begin(), sorted.end() };
}

void JobManager::registerJob (std::unique_ptr<RenderJob> job)
{
    job->joinPool (pool);
    auto* raw = job.get();
    // The scheduler takes ownership of the raw job. The aliasing shared_ptr shares that ownership
    // but points at the RenderJob, so `jobs` holds weak references that expire when the scheduler
    // drops the job.
    auto shared = scheduler.addJob (job.release());
    // The job cannot leave state 0 before `self` is set: that step takes this
    // manager's lock, which the caller holds for writing.
    auto renderJob = std::shared_ptr<RenderJob> (shared, raw);
    raw->self = renderJob;
    jobs.push_back (renderJob);
}

void JobManager::submitJob (std::unique_ptr<RenderJob> job)
{
    if (mergeIntoNext (*job) || mergeIntoPrevious (*job))
        return; // merged away before registration: deleted here

    registerJob (std::move (job));
}

bool JobManager::mergeIntoNext (RenderJob& job)
{
    // A job not yet started can hand its range to a created successor of equal base priority and
    // vanish. A started job instead swallows successors one at a time, e.g. [4, 8) absorbs [8, 12)
    // and then looks for one at 12.
    const bool started = job.getState() != RenderJob::created;
    bool searching = true;
    while (searching)
    {
        searching = false;
        for (auto& s : getJobs (false))
        {
            if (s.get() == &job || s->firstChunk != job.endChunk || s->getBasePriority() != job.getBasePriority()
                || s->getState() != RenderJob::created)
                continue;

            if (! started)
            {
                s->firstChunk = job.firstChunk.load();
                return true;
            }

            if (isInFinalStretch (job))
                return false; // its last chunk ends it; the next job stays
            job.endChunk = s->endChunk.load();
            cancel (*s);
            // The list is fetched again, because cancel has changed what getJobs returns.
            searching = true;
            break;
        }
    }
    return false;
}

bool JobManager::mergeIntoPrevious (RenderJob& job)
{
    // Only an unstarted job can be folded backward. A predecessor s of equal base priority ending
    // at its start grows over it, e.g. s [0, 4) and job [4, 6) give s [0, 6).
    if (job.getState() != RenderJob::created)
        return false;

    for (auto& s : getJobs (false))
    {
        if (s.get() == &job || s->endChunk != job.firstChunk || s->getBasePriority() != job.getBasePriority())
            continue;
        s->endChunk = job.endChunk.load();
        return true;
    }
    return false;
}

void JobManager::mergePlayheadJobs()
{
    // A high job absorbs created medium jobs that start where it ends, e.g. high [6, 16) and
    // medium [16, 30) give high [6, 30). The range then renders on without a new job, and keeps
    // high priority.
    for (auto& p : getJobs (false))
    {
        if (p->getBasePriority().level != JobPriority::high)
            continue;

        bool extended = true;
        while (extended)
        {
            extended = false;
            for (auto& s : getJobs (false))
            {
                if (s->getBasePriority().level != JobPriority::medium || s->getState() != RenderJob::created
                    || s->firstChunk != p->endChunk)
                    continue;
                p->endChunk = s->endChunk.load();
                cancel (*s);
                extended = true;
                break;
            }
        }
    }
}

void JobManager::splitAtPlayheadEnd()
{
    const int e = playheadEnd;
    std::vector<std::unique_ptr<RenderJob>> split;
    for (auto& p : getJobs (true))
    {
        if (p->getBasePriority().level != JobPriority::high)
            continue;
        const int first = p->firstChunk;
        // Splits only a high job that reaches past the window end and keeps at least two chunks
        // before it. With e = 16, a job [6, 30) becomes [6, 16) plus a new low job [16, 30).
        if (first <= e && e < rangeEnd (*p) && first < e - 1)
        {
            split.push_back (createJob (JobPriority (JobPriority::low), e, std::max (e, p->endChunk.load())));
            p->endChunk = e;
        }
    }
    for (auto& job : split)
        submitJob (std::move (job));
}

// The part [splitChunk, old end) keeps the job's base priority and exists only if non-empty. The
// job itself is set to end at newEnd, which may leave it empty.
std::unique_ptr<RenderJob> JobManager::splitJob (RenderJob& job, int splitChunk, int newEnd)
{
    std::unique_ptr<RenderJob> part;
    if (splitChunk < job.endChunk)
        part = createJob (job.getBasePriority(), splitChunk, job.endChunk);
    job.endChunk = newEnd;
    return part;
}

//==============================================================================
void JobManager::renderRange (int first, int end, int level)
{
    const int count = renderedChunks.size();
    const int n = std::max (0, end - first);
    int windowStart = 0;
    int windowEnd = count;
    // A window shorter than the output slides inside it and keeps its length: with 20 chunks, [15,
    // 25) becomes [10, 20).
    if (n < count)
    {
        windowStart = std::clamp (first, 0, count - n);
        windowEnd = windowStart + n;
    }

    // `pending` holds the runs of unrendered chunks inside the window.
    juce::SparseSet<int> pending;
    for (int i = windowStart; i < windowEnd;)
    {
        if (renderedChunks[i])
        {
            ++i;
            continue;
        }
        int j = i;
        while (j < windowEnd && ! renderedChunks[j])
            ++j;
        pending.addRange ({ i, j });
        i = j;
    }

    const JobPriority target ((std::uint16_t) level);
    std::vector<std::unique_ptr<RenderJob>> splitOff;
    std::vector<std::shared_ptr<RenderJob>> promoted;

    for (auto& job : getJobs (true))
    {
        const juce::Range<int> range (job->firstChunk, rangeEnd (*job));
        // A job already at or above the target level covers its range, so that range needs nothing
        // more. Jobs at the same level are not duplicated.
        if (job->getBasePriority() >= target)
        {
            pending.removeRange (range);
            continue;
        }

        juce::SparseSet<int> inside;
        for (int k = 0; k < pending.getNumRanges(); ++k)
            if (const auto r = pending.getRange (k).getIntersectionWith (range); ! r.isEmpty())
                inside.addRange (r);
        // A lower job is reworked only if exactly one pending run crosses it. Jobs touching no run
        // or several runs are left as they are.
        if (inside.getNumRanges() != 1)
            continue;
        const auto r = inside.getRange (0);

        // A job in its final stretch cannot be cut or promoted, so it is cancelled and its run
        // gets a new job below.
        if (isInFinalStretch (*job))
        {
            cancel (*job);
            continue;
        }

        // The job is cut around the run r: a tail part after r, with the job ending at r's start.
        // Example: pending [6, 16) and a low job [6, 20) give part [16, 20), the job becomes [6,
        // 6), and then it is promoted.
        if (auto part = splitJob (*job, r.getEnd(), r.getStart()))
            splitOff.push_back (std::move (part));

        bool runStartsHere = false;
        for (int k = 0; k < pending.getNumRanges(); ++k)
            runStartsHere = runStartsHere || pending.getRange (k).getStart() == job->firstChunk;

        // A job now empty and not at a run start is cancelled, e.g. [10, 20) against run [6, 16).
        // A job still holding chunks before r stays at its level.
        if (runStartsHere)
            promoted.push_back (job);
        else if (job->firstChunk >= job->endChunk)
            cancel (*job);
    }

    for (auto& job : splitOff)
        submitJob (std::move (job));

    for (auto& job : promoted)
    {
        for (int k = 0; k < pending.getNumRanges(); ++k)
        {
            const auto run = pending.getRange (k);
            if (run.getStart() != job->firstChunk)
                continue;
            // The job keeps its engine and what it rendered, and carries on
            // at the higher level.
            job->endChunk = run.getEnd();
            scheduler.setJobPriority (*job, target);
            job->resetEffectivePriority();
            job->updatePriority();
            pending.removeRange (run);
            break;
        }
    }

    // Runs left uncovered get new jobs, which submitJob may merge into neighbours of equal
    // priority.
    for (int k = 0; k < pending.getNumRanges(); ++k)
    {
        const auto run = pending.getRange (k);
        submitJob (createJob (target, run.getStart(), run.getEnd()));
    }
}

void JobManager::invalidateChunks (int first, int end)
{
    const int count = renderedChunks.size();
    first = std::clamp (first, 0, count);
    end = std::clamp (end, first, count);

    for (int i = first; i < end; ++i)
        renderedChunks.set (i, false);

    juce::SparseSet<int> ranges;
    if (first < end)
        ranges.addRange ({ first, end });

    // Every job that starts before `end` is cancelled, even one that ends before `first`, and its
    // whole range joins the ranges to render again.
    for (auto& job : getJobs (true))
    {
        if (job->firstChunk >= end)
            continue;
        cancel (*job);
        if (const juce::Range<int> r (job->firstChunk, rangeEnd (*job)); ! r.isEmpty())
            ranges.addRange (r);
    }

    // Rescheduling goes from the highest level down. Each renderRange skips chunks already covered
    // at or above its level, so the final low pass only fills gaps.
    if (followPlayhead)
    {
        renderRange (playheadStart, playheadEnd, JobPriority::high);
        mergePlayheadJobs();
    }

    bool touchesVisible = false;
    for (int k = 0; k < ranges.getNumRanges(); ++k)
        touchesVisible = touchesVisible || overlaps (ranges.getRange (k).getStart(), ranges.getRange (k).getEnd(), visibleStart, visibleEnd);
    if (touchesVisible)
        renderRange (visibleStart, visibleEnd, JobPriority::medium);

    for (int k = 0; k < ranges.getNumRanges(); ++k)
        renderRange (ranges.getRange (k).getStart(), ranges.getRange (k).getEnd(), JobPriority::low);
}

} // namespace LRS
