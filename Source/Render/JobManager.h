#pragma once

#include "Model/ReadWriteSpinLock.h"
#include "Render/RenderJob.h"
#include "Render/Scheduler.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace LRS
{

/** Owns the rendering of one output cut into chunks of equal length, with
    one bit per chunk that tells whether it is rendered.

    It keeps the render jobs few and long: invalidated ranges become jobs at
    the level of where they lie (2 in the playhead window, 1 in the visible
    range, 0 elsewhere), and jobs are split, promoted and merged as the
    playhead and the view move.

    The public operations run on the message thread. Jobs take the write lock
    from scheduler threads to mark chunks and the read lock to check
    preemption. Lock order: a job's managerLock, this lock, the scheduler's
    registry lock.
*/
class JobManager : public juce::MessageListener
{
public:
    /** The chunk bits: set = rendered. */
    class ChunkBits
    {
    public:
        int size() const noexcept { return numBits; }
        bool operator[] (int index) const noexcept { return (words[(size_t) index >> 6] >> (index & 63)) & 1u; }
        void set (int index, bool value) noexcept;

        /** New bits take `value`. */
        void resize (int newSize, bool value);

        std::vector<std::uint64_t> words;
        int numBits = 0;
    };

    /** What a view or a test sees of one job. */
    struct JobView
    {
        int firstChunk = 0;
        int endChunk = 0;
        JobPriority basePriority;
        JobPriority effectivePriority;
        RenderJob::State state = RenderJob::created;
    };

    /** The windows in chunks. */
    struct Windows
    {
        int visibleStart = 0, visibleEnd = 0;
        int playheadStart = 0, playheadEnd = 0;
        int playheadChunk = 0;
        bool followPlayhead = false;
    };

    /** The largest chunk count an output may have (more than 90 days of
        half-second chunks). */
    static constexpr int maxChunkCount = 1 << 24;

    JobManager (Scheduler& scheduler, double chunkLengthSeconds);

    /** Cancels every job and detaches it, so that jobs still queued end at
        their next step. */
    ~JobManager() override;

    /** Passes input requests to provideInput. */
    void handleMessage (const juce::Message& message) override;

    /** A new, unregistered job; the default is a plain RenderJob. */
    virtual std::unique_ptr<RenderJob> createJob (JobPriority priority, int firstChunk, int endChunk);

    /** Answers a job's request, usually with RenderJob::handOverInput. */
    virtual void provideInput (const RenderJob::InputDataRequest& request);

    /** Marks the chunks of a time range for rendering again. */
    void invalidate (double startSeconds, double endSeconds);

    /** The chunk count becomes ceiling (seconds / chunk length). */
    void setLength (double seconds);

    /** A negative time keeps the last playhead chunk; `follow` false stops
        the playhead window. */
    void setPlayheadPosition (double seconds, bool follow);

    void setVisibleRange (double startSeconds, double endSeconds);

    /** A copy of the chunk bits. */
    ChunkBits getDirtyChunks();

    /** True past the end. */
    bool isChunkRendered (int chunk);

    /** The jobs alive and not finished. */
    int countActiveJobs();

    void setLookAhead (double seconds);

    /** Under the read lock: the live jobs ascending by base priority. */
    std::vector<JobView> getJobViews();

    /** Under the read lock. */
    Windows getWindows();

    double getChunkLength() const noexcept { return chunkLength; }
    Scheduler& getScheduler() const noexcept { return scheduler; }
    int getLookAheadChunks() const noexcept { return lookAheadChunks; }

protected:
    friend class RenderJob;

    /** Called with the write lock held. */
    void renderRange (int first, int end, int level);
    void invalidateChunks (int first, int end);
    void submitJob (std::unique_ptr<RenderJob> job);
    void registerJob (std::unique_ptr<RenderJob> job);

    /** The live, unfinished jobs ascending by base priority; those in their
        final stretch only with `includeFinal`. Compacts `jobs`. Write lock. */
    std::vector<std::shared_ptr<RenderJob>> getJobs (bool includeFinal);

    bool mergeIntoNext (RenderJob& job);
    bool mergeIntoPrevious (RenderJob& job);
    void mergePlayheadJobs();
    void splitAtPlayheadEnd();
    std::unique_ptr<RenderJob> splitJob (RenderJob& job, int splitChunk, int newEnd);

    /** The chunk of a time, clamped into [0, chunk count]. */
    int chunkFromSeconds (double seconds, bool roundUp) const noexcept;

    /** Called with the write lock held by a job that completed a chunk. */
    void markChunkRendered (int chunk) noexcept;

    /** Cancels a job: its step sees `finished` and it ends. */
    static void cancel (RenderJob& job) noexcept { job.finished = true; }

    static bool isInFinalStretch (const RenderJob& job) noexcept;
    static int rangeEnd (const RenderJob& job) noexcept { return std::max (job.firstChunk.load(), job.endChunk.load()); }

    const double chunkLength;
    Scheduler& scheduler;
    std::shared_ptr<Scheduler::PoolJobManager> pool;
    std::vector<std::weak_ptr<RenderJob>> jobs;
    ReadWriteSpinLock lock;
    ChunkBits renderedChunks;
    int visibleStart = 0;
    int visibleEnd = 0;
    int playheadStart = 0;
    int playheadEnd = 0;
    bool followPlayhead = false;
    int playheadChunk = 0;
    int lookAheadChunks;
    int jobStartDelay = 200;

private:
    JUCE_DECLARE_NON_COPYABLE (JobManager)
};

} // namespace LRS
