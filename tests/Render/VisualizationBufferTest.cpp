/*
 * Checks a cache that turns rendered output blocks into per-slot waveform peaks, pitch and phoneme
 * marks, filled by jobs on a juce::ThreadPool. computeSlot is tested as a pure function. The other
 * tests call setVisibleRange, which queues one job per missing slot, and read back isInFlight,
 * getWaveformPeaks and listener calls. PoolGate occupies the pool's single thread so queued jobs
 * can be counted before they run. GatedBuffer pauses one read so a block can be rewritten while
 * its job runs.
 */
#include "Render/VisualizationBuffer.h"
#include "JobTestSupport.h"
#include "Render/MemoryOutputBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using jobtest::eventually;
using LRS::OutputBlock;
using LRS::VisualizationBuffer;

namespace
{
constexpr int rate = 44100;
constexpr int blockSize = 22050;

// Only channel 0 carries signal. The sine's period is about 31.4 samples, so every 64-sample
// window spans both of its peaks near ±0.5.
OutputBlock sineBlock (int samples, float amplitude = 0.5f)
{
    OutputBlock b;
    b.audio.setSize (2, samples);
    for (int i = 0; i < samples; ++i)
    {
        b.audio.setSample (0, i, amplitude * std::sin (0.2f * (float) i));
        b.audio.setSample (1, i, 0.0f);
    }
    return b;
}

OutputBlock silentBlock (int samples)
{
    OutputBlock b;
    b.audio.setSize (2, samples);
    b.audio.clear();
    return b;
}

// Holds a pool's only thread until released, so that queued jobs wait. The
// event is shared with the job, which may still be leaving its wait when
// the gate goes.
struct PoolGate
{
    struct Job : juce::ThreadPoolJob
    {
        explicit Job (std::shared_ptr<juce::WaitableEvent> e)
            : juce::ThreadPoolJob ("gate")
            , event (std::move (e)) {}
        JobStatus runJob() override
        {
            event->wait (20000);
            return jobHasFinished;
        }
        std::shared_ptr<juce::WaitableEvent> event;
    };

    // With one pool thread, jobs added after the gate wait behind it, and the gate itself counts
    // in getNumJobs.
    explicit PoolGate (juce::ThreadPool& pool) { pool.addJob (new Job (event), true); }
    ~PoolGate() { event->signal(); }
    void open() { event->signal(); }
    // The event is manual-reset, so after open() the destructor's second signal changes nothing.
    std::shared_ptr<juce::WaitableEvent> event = std::make_shared<juce::WaitableEvent> (true);
};

struct CountingListener : VisualizationBuffer::Listener
{
    void cacheUpdated (VisualizationBuffer&) override { ++calls; }
    int calls = 0;
};

struct CacheSetup
{
    CacheSetup()
    {
        output->setNumBlocks (8);
        for (int i = 0; i < 8; ++i)
            output->writeBlock (i, sineBlock (blockSize));
        buffer = VisualizationBuffer::create (output, &pool);
    }
    ~CacheSetup()
    {
        // The buffer is released first and then the pool's jobs are waited for. Within the 20 s
        // timeout, no job is then still running when output and pool are destroyed as members.
        buffer.reset();
        pool.removeAllJobs (true, 20000);
    }

    // Polls until none of slots 0 to 15 is in flight and the pool is idle.
    bool settled()
    {
        return eventually ([this] {
            for (int i = 0; i < 16; ++i)
                if (buffer->isInFlight (i))
                    return false;
            return pool.getNumJobs() == 0;
        });
    }

    juce::ThreadPool pool { 1 };
    std::shared_ptr<LRS::MemoryOutputBuffer> output = LRS::MemoryOutputBuffer::create (blockSize, rate, 2);
    std::shared_ptr<VisualizationBuffer> buffer;
};
} // namespace

TEST (VisualizationBufferTest, SlotData)
{
    struct Case
    {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Case> cases {
        { "a 0.5-s slot at 44,100 Hz gives 344 entries, the first at (32 + i × 22,050) / 44,100 s",
          [] {
              // 22,050 / 64 = 344.5, so the partial last window gives no entry. Entry k is stamped
              // at its window centre, 64 k + 32 samples after slot 3's start at 3 × 22,050.
              const auto d = VisualizationBuffer::computeSlot (sineBlock (blockSize), 3, blockSize, rate);
              ASSERT_EQ (d.peaks.size(), 344u);
              EXPECT_DOUBLE_EQ (d.peaks[0].time, (32.0 + 3 * 22050.0) / 44100.0);
              EXPECT_DOUBLE_EQ (d.peaks[1].time, (96.0 + 3 * 22050.0) / 44100.0);
              // Entry 10 covers samples 640 to 703 and must reach both extremes of the 0.5 sine.
              EXPECT_LT (d.peaks[10].minimum, -0.4f);
              EXPECT_GT (d.peaks[10].maximum, 0.4f);
          } },
        { "a silent block gives peaks of 0 and no pitch points",
          [] {
              auto block = silentBlock (blockSize);
              block.pitchPoints.add ({ 0.2, 440.0f });
              const auto d = VisualizationBuffer::computeSlot (block, 0, blockSize, rate);
              ASSERT_EQ (d.peaks.size(), 344u);
              for (auto& p : d.peaks)
                  ASSERT_TRUE (p.minimum == 0.0f && p.maximum == 0.0f);
              EXPECT_TRUE (d.pitch.isEmpty());
          } },
        { "pitch points of value 0 are dropped, and points closer than 64 samples to the last kept one are thinned",
          [] {
              auto block = sineBlock (blockSize);
              // w is 64 samples. The point at w/2 is thinned, the one a full w after is kept, and
              // the point at 0.2 s is dropped for its value of 0.
              const double w = 64.0 / rate;
              for (auto p : { LRS::RenderedPitchPoint { 0.1, 440.0f }, { 0.1 + w * 0.5, 441.0f }, { 0.1 + w, 442.0f }, { 0.2, 0.0f }, { 0.3, 443.0f } })
                  block.pitchPoints.add (p);
              block.phonemeMarks.add ({ 0.1, "sil a" });
              const auto d = VisualizationBuffer::computeSlot (block, 0, blockSize, rate);
              ASSERT_EQ (d.pitch.size(), 3);
              EXPECT_EQ (d.pitch[0].value, 440.0f);
              EXPECT_EQ (d.pitch[1].value, 442.0f);
              EXPECT_EQ (d.pitch[2].value, 443.0f);
              EXPECT_EQ (d.marks.size(), 1);
          } },
        { "pitch outside the audible span is dropped",
          [] {
              auto block = silentBlock (blockSize);
              // Sound fills samples 11,025 onward, which is 0.25 to 0.5 s, so only the point at
              // 0.4 s is kept.
              for (int i = 11025; i < 22050; ++i)
                  block.audio.setSample (0, i, 0.5f);
              block.pitchPoints.add ({ 0.1, 440.0f });
              block.pitchPoints.add ({ 0.4, 441.0f });
              const auto d = VisualizationBuffer::computeSlot (block, 0, blockSize, rate);
              ASSERT_EQ (d.pitch.size(), 1);
              EXPECT_EQ (d.pitch[0].value, 441.0f);
          } },
        { "a block shorter than 64 samples gives no peaks",
          [] { EXPECT_TRUE (VisualizationBuffer::computeSlot (sineBlock (50), 0, blockSize, rate).peaks.empty()); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.run();
    }
}

TEST (VisualizationBufferTest, VisibleRangesAndUnloadedSlots)
{
    CacheSetup s;
    // The gate keeps the jobs for slots 1 and 2 queued while their unloaded state is read.
    PoolGate gate (s.pool);
    s.buffer->setVisibleRange (0.7, 1.2); // slots 1 and 2
    const auto peaks = s.buffer->getWaveformPeaks();
    // Each unloaded slot gives two zero entries, one at its own first-window time and one at the
    // next slot's. So slot 2's time appears twice and peaks[3] sits at slot 3's.
    ASSERT_EQ (peaks.size(), 4u);
    EXPECT_DOUBLE_EQ (peaks[0].time, (32.0 + 22050.0) / 44100.0);
    EXPECT_DOUBLE_EQ (peaks[1].time, (32.0 + 2 * 22050.0) / 44100.0);
    EXPECT_DOUBLE_EQ (peaks[3].time, (32.0 + 3 * 22050.0) / 44100.0);
    for (auto& p : peaks)
        EXPECT_TRUE (p.minimum == 0.0f && p.maximum == 0.0f);
    EXPECT_FALSE (s.buffer->isInFlight (0));
    EXPECT_TRUE (s.buffer->isInFlight (1));
    EXPECT_TRUE (s.buffer->isInFlight (2));
    EXPECT_FALSE (s.buffer->isInFlight (3));

    gate.open();
    ASSERT_TRUE (s.settled());
    EXPECT_EQ (s.buffer->getWaveformPeaks().size(), 2u * 344u);
}

TEST (VisualizationBufferTest, JobsAndMessages)
{
    {
        SCOPED_TRACE ("scrolling back and forth does not queue a second job for a slot in flight");
        CacheSetup s;
        PoolGate gate (s.pool);
        s.buffer->setVisibleRange (0.0, 1.0);
        s.buffer->setVisibleRange (2.5, 3.5);
        s.buffer->setVisibleRange (0.0, 1.0);
        // The count is one gate job, slots 0 and 1, then slots 5 and 6. The return to 0.0–1.0 adds
        // nothing because both slots are still queued.
        EXPECT_EQ (s.pool.getNumJobs(), 1 + 2 + 2);
    }
    {
        SCOPED_TRACE ("many jobs finishing in a burst produce one listener call");
        CacheSetup s;
        CountingListener listener;
        s.buffer->setListener (&listener);
        {
            PoolGate gate (s.pool);
            // Slots 0 to 5 queue behind the gate, which opens when this scope ends.
            s.buffer->setVisibleRange (0.0, 3.0);
        }
        // Waits without pumping, so every job finishes before any message.
        for (int i = 0; i < 20000 && s.pool.getNumJobs() > 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ASSERT_EQ (s.pool.getNumJobs(), 0);
        // Messages are pumped only now, so all six completions must reach the listener as one
        // call.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (listener.calls, 1);
        EXPECT_EQ (s.buffer->getWaveformPeaks().size(), 6u * 344u);
    }
    {
        SCOPED_TRACE ("blocksRemoved drops the cached slots of its range");
        CacheSetup s;
        s.buffer->setVisibleRange (0.0, 2.0);
        ASSERT_TRUE (s.settled());
        s.output->setNumBlocks (2);
        ASSERT_TRUE (s.settled());
        const auto peaks = s.buffer->getWaveformPeaks();
        // Slots 0 and 1 keep 344 entries each. Slots 2 and 3 are still visible but were dropped,
        // so they give two zero entries each.
        ASSERT_EQ (peaks.size(), 2u * 344u + 2u * 2u);
        EXPECT_EQ (peaks.back().maximum, 0.0f);
    }
    {
        SCOPED_TRACE ("deleting the listener, then the buffer, while jobs are queued is safe");
        CacheSetup s;
        PoolGate gate (s.pool);
        auto listener = std::make_unique<CountingListener>();
        s.buffer->setListener (listener.get());
        s.buffer->setVisibleRange (0.0, 4.0);
        // Four slot jobs are still queued when the listener and then the buffer go. They run
        // afterwards, and the pool must drain without a crash.
        listener.reset();
        s.buffer.reset();
        gate.open();
        EXPECT_TRUE (eventually ([&] { return s.pool.getNumJobs() == 0; }));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
}

namespace
{
// An output buffer whose first read of block 0 waits until released, so a
// block can be rewritten while its receiver holds the old copy.
class GatedBuffer : public LRS::OutputBuffer
{
public:
    static std::shared_ptr<GatedBuffer> create()
    {
        std::shared_ptr<GatedBuffer> b (new GatedBuffer());
        b->weakSelf = b;
        b->setNumBlocks (2);
        return b;
    }
    void writeBlock (int i, const OutputBlock& b) override
    {
        const juce::ScopedLock hold (lock);
        blocks[(size_t) i] = b;
    }
    void writeAudio (int i, const juce::AudioBuffer<float>& a) override
    {
        const juce::ScopedLock hold (lock);
        blocks[(size_t) i].audio = a;
    }
    void readBlock (int i, OutputBlock& b) override
    {
        {
            // The wait happens outside the lock, so writeBlock can replace the block while this
            // reader holds the old copy.
            const juce::ScopedLock hold (lock);
            b = blocks[(size_t) i];
        }
        // Only the first read of block 0 pauses; the re-read after the rewrite returns at once.
        if (i == 0 && ! gateUsed.exchange (true))
        {
            reading.signal();
            gate.wait (20000);
        }
    }
    juce::WaitableEvent reading, gate { true };
    std::atomic<bool> gateUsed { false };

protected:
    void resizeStorage (int, int n) override
    {
        const juce::ScopedLock hold (lock);
        blocks.resize ((size_t) n);
    }

private:
    GatedBuffer()
        : OutputBuffer (::blockSize, rate, 2) {}
    juce::CriticalSection lock;
    std::vector<OutputBlock> blocks;
};
} // namespace

TEST (VisualizationBufferTest, ABlockRewrittenWhileItsReceiverRunsEndsWithTheNewPicture)
{
    juce::ThreadPool pool (1);
    auto output = GatedBuffer::create();
    output->writeBlock (0, silentBlock (blockSize));
    auto buffer = VisualizationBuffer::create (output, &pool);
    // Only slot 0 is visible, so one job reads block 0 and pauses in readBlock.
    buffer->setVisibleRange (0.0, 0.5);
    ASSERT_TRUE (output->reading.wait (20000)); // the receiver holds the silent copy

    output->writeBlock (0, sineBlock (blockSize));
    output->notifyBlocksUpdated (0, 1);
    output->gate.signal();

    // The paused job finishes with silent data. The update sent while it was in flight must not
    // leave that as the picture: the final peaks reflect the sine.
    ASSERT_TRUE (eventually ([&] { return ! buffer->isInFlight (0) && pool.getNumJobs() == 0; }));
    const auto peaks = buffer->getWaveformPeaks();
    ASSERT_EQ (peaks.size(), 344u);
    EXPECT_GT (peaks[10].maximum, 0.4f);
    buffer.reset();
    pool.removeAllJobs (true, 20000);
}
