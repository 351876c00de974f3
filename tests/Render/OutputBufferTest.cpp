/*
 * Checks the block store behind rendering from the outside: a MemoryOutputBuffer of
 * blockSize-sample stereo blocks is written through writeBlock, writeAudio or a writer and read
 * back through readBlockLocked, and the tests expect a read to return what was written or a
 * silent, empty block. Listeners are expected to hear count changes and updates, most recently
 * registered first, and to keep the buffer alive. HeldReadBuffer pins a reader inside one block to
 * show that shrinking waits for it. The stress test runs writers, a reader and resizes at once,
 * and uses a marker pitch point to catch torn blocks.
 */
#include "Render/MemoryOutputBuffer.h"
#include "Render/OutputBufferWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using LRS::MemoryOutputBuffer;
using LRS::OutputBlock;
using LRS::OutputBuffer;

namespace
{
constexpr int blockSize = 64;

// Builds a full-size block whose audio holds `value` on every channel, with `pitchPoints` pitch
// points (times 0, 0.01, ..., values 200, 201, ...) and always exactly one phoneme mark, so a
// block read back can be told from a never-written one by its counts.
OutputBlock blockOf (float value, int pitchPoints, int channels = 2)
{
    OutputBlock b;
    b.audio.setSize (channels, blockSize);
    // juce::AudioBuffer::clear also flags the buffer as cleared, and the "audio marked clear" and
    // "clear audio over a block changes nothing" cases below depend on that flag rather than on a
    // fill with zeros.
    if (value == 0.0f)
        b.audio.clear();
    else
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (b.audio.getWritePointer (c), value, blockSize);
    for (int i = 0; i < pitchPoints; ++i)
        b.pitchPoints.add ({ 0.01 * i, 200.0f + (float) i });
    b.phonemeMarks.add ({ 0.0, "sil a" });
    return b;
}

// Every sample of every channel equal to `value`, at full size.
bool isFilledWith (const OutputBlock& b, float value, int channels = 2)
{
    // A block of any other shape fails here, before getSample could index past its channels or
    // samples.
    if (b.audio.getNumChannels() != channels || b.audio.getNumSamples() != blockSize)
        return false;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < blockSize; ++i)
            if (b.audio.getSample (c, i) != value)
                return false;
    return true;
}
} // namespace

TEST (OutputBufferTest, StoredBlocksReadBackWhateverWasWritten)
{
    // Each case writes into a fresh four-block buffer, reads block `read`, and expects audio
    // filled with `audio` plus the given counts of pitch points and marks.
    struct Case
    {
        const char* name;
        std::function<void (OutputBuffer&)> write;
        int read;
        float audio;
        int pitchPoints;
        int marks;
    };
    // Audio-only writes are expected to replace samples but keep the block's pitch points and
    // marks, unless the audio was cleared, and audio written into an unwritten block brings no
    // points. Indexes 4 and -1 lie outside the four blocks, so they read as silent and empty even
    // after block 3 is written.
    const Case cases[] = {
        { "never written", [] (OutputBuffer&) {}, 1, 0.0f, 0, 0 },
        { "written", [] (OutputBuffer& b) { b.writeBlock (1, blockOf (0.5f, 3)); }, 1, 0.5f, 3, 1 },
        { "audio marked clear", [] (OutputBuffer& b) { b.writeBlock (1, blockOf (0.0f, 2)); }, 1, 0.0f, 2, 1 },
        { "clear audio over a block changes nothing", [] (OutputBuffer& b) {
             b.writeBlock (1, blockOf (0.5f, 3));
             b.writeAudio (1, blockOf (0.0f, 0).audio); },
          1,
          0.5f,
          3,
          1 },
        { "real audio keeps pitch and marks", [] (OutputBuffer& b) {
             b.writeBlock (1, blockOf (0.5f, 3));
             b.writeAudio (1, blockOf (0.25f, 0).audio); },
          1,
          0.25f,
          3,
          1 },
        { "audio into a block never written", [] (OutputBuffer& b) { b.writeAudio (2, blockOf (0.25f, 0).audio); }, 2, 0.25f, 0, 0 },
        { "past the last block", [] (OutputBuffer& b) { b.writeBlock (3, blockOf (0.5f, 1)); }, 4, 0.0f, 0, 0 },
        { "far past the end and before the start", [] (OutputBuffer&) {}, -1, 0.0f, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new buffer per case keeps one case's writes out of the next.
        auto buffer = MemoryOutputBuffer::create (blockSize, 44100, 2);
        buffer->setNumBlocks (4);
        c.write (*buffer);
        const auto block = buffer->readBlockLocked (c.read);
        EXPECT_TRUE (isFilledWith (*block, c.audio));
        EXPECT_EQ (block->pitchPoints.size(), c.pitchPoints);
        EXPECT_EQ (block->phonemeMarks.size(), c.marks);
    }
}

namespace
{
// Logs each callback as "<name> updated|removed first end" into a list shared by all listeners, so
// the order across listeners can be compared as one list.
struct RecordingListener : OutputBuffer::Listener
{
    RecordingListener (std::string n, std::vector<std::string>& l)
        : name (std::move (n))
        , log (l) {}

    void blocksUpdated (int first, int end) override { log.push_back (name + " updated " + std::to_string (first) + " " + std::to_string (end)); }
    void blocksRemoved (int first, int end) override { log.push_back (name + " removed " + std::to_string (first) + " " + std::to_string (end)); }

    std::string name;
    std::vector<std::string>& log;
};
} // namespace

TEST (OutputBufferTest, CountChangesAndUpdatesReachListenersLastRegisteredFirst)
{
    std::vector<std::string> log;
    std::weak_ptr<MemoryOutputBuffer> watch;
    {
        // The listeners are declared outside the buffer's scope, so they outlive the test's own
        // shared pointer to the buffer.
        auto first = std::make_unique<RecordingListener> ("a", log);
        auto second = std::make_unique<RecordingListener> ("b", log);
        {
            auto buffer = MemoryOutputBuffer::create (blockSize, 44100, 2);
            watch = buffer;
            buffer->setNumBlocks (4);
            buffer->addListener (first.get());
            buffer->addListener (second.get());
            // Adding the first listener a second time must not make it hear twice: the log has one
            // entry per listener per event.
            buffer->addListener (first.get());
            // Growing from 4 to 6 and shrinking back are both expected as blocksRemoved (4, 6).
            // The repeated setNumBlocks (6) logs nothing, and b, added last, hears each event
            // first.
            buffer->setNumBlocks (6);
            buffer->setNumBlocks (6);
            buffer->setNumBlocks (4);
            buffer->notifyBlocksUpdated (1, 3);
        }
        EXPECT_EQ (log, (std::vector<std::string> { "b removed 4 6", "a removed 4 6", "b removed 4 6", "a removed 4 6", "b updated 1 3", "a updated 1 3" }));

        // Registered listeners keep the buffer; the last one to go frees it.
        EXPECT_FALSE (watch.expired());
        // With the test's pointer gone at the end of the inner scope, only the listeners hold the
        // buffer, so it must survive this reset and go with the next one.
        second.reset();
        EXPECT_FALSE (watch.expired());
        first.reset();
    }
    EXPECT_TRUE (watch.expired());
}

TEST (OutputBufferTest, AListenerMovedToAnotherBufferLeavesTheFirst)
{
    std::vector<std::string> log;
    auto one = MemoryOutputBuffer::create (blockSize, 44100, 2);
    auto two = MemoryOutputBuffer::create (blockSize, 44100, 2);
    {
        RecordingListener listener ("a", log);
        // Adding the listener to the second buffer is expected to take it off the first; otherwise
        // the calls on `one` below would reach a destroyed object.
        one->addListener (&listener);
        two->addListener (&listener);
        two->notifyBlocksUpdated (0, 1);
    }
    // The listener is gone; the first buffer must not call it.
    one->notifyBlocksUpdated (0, 1);
    // A count change notifies too, so it must not reach the destroyed listener either; the log
    // keeps only the update sent through `two`.
    one->setNumBlocks (2);
    EXPECT_EQ (log, (std::vector<std::string> { "a updated 0 1" }));
}

namespace
{
// A store whose reads of one block wait for the test, so a reader can be
// held inside a block.
class HeldReadBuffer : public OutputBuffer
{
public:
    // The constructor is private, so every instance is owned by a shared_ptr, and weakSelf is set
    // before the pointer is handed out.
    static std::shared_ptr<HeldReadBuffer> create()
    {
        std::shared_ptr<HeldReadBuffer> b (new HeldReadBuffer());
        b->weakSelf = b;
        return b;
    }

    void writeBlock (int, const OutputBlock&) override {}
    void writeAudio (int, const juce::AudioBuffer<float>&) override {}
    // Announces that a reader is inside, then blocks until release. The ten-second bound makes a
    // fault fail the test instead of hanging it, and the predicate also covers a release that came
    // before the wait.
    void readBlock (int, OutputBlock& block) override
    {
        std::unique_lock<std::mutex> hold (mutex);
        inside = true;
        changed.notify_all();
        changed.wait_for (hold, 10s, [this] { return released; });
        makeSilentBlock (block);
    }

    void waitUntilInside()
    {
        std::unique_lock<std::mutex> hold (mutex);
        changed.wait_for (hold, 10s, [this] { return inside; });
    }

    void release()
    {
        std::lock_guard<std::mutex> hold (mutex);
        released = true;
        changed.notify_all();
    }

    // Every resizeStorage call in order, as (old count, new count).
    std::vector<std::pair<int, int>> resizes;

protected:
    void resizeStorage (int oldCount, int newCount) override { resizes.emplace_back (oldCount, newCount); }

private:
    HeldReadBuffer()
        : OutputBuffer (::blockSize, 44100, 2) {}

    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool released = false;
};
} // namespace

// A reader holds block 5, and shrinking to 4 removes blocks 4 and 5, so setNumBlocks must not
// return until that reader has left.
TEST (OutputBufferTest, ShrinkingWaitsForAReaderOfABlockThatGoes)
{
    auto buffer = HeldReadBuffer::create();
    buffer->setNumBlocks (6);

    std::thread reader ([&] { buffer->readBlockLocked (5); });
    buffer->waitUntilInside();

    std::atomic<bool> shrunk { false };
    std::thread resizer ([&] {
        buffer->setNumBlocks (4);
        shrunk = true;
    });
    // Polls for about 20 ms, long enough for a shrink that did not wait to have finished.
    for (int i = 0; i < 20 && ! shrunk; ++i)
        std::this_thread::sleep_for (1ms);
    EXPECT_FALSE (shrunk);
    // Only the 0-to-6 resize has reached storage; the shrink has not touched it while the reader
    // is inside.
    EXPECT_EQ (buffer->resizes.size(), 1u);

    buffer->release();
    reader.join();
    resizer.join();
    EXPECT_TRUE (shrunk);
    EXPECT_EQ (buffer->getNumBlocks(), 4);
    // Once the reader leaves, the shrink completes, and storage has seen exactly the two resizes.
    EXPECT_EQ (buffer->resizes, (std::vector<std::pair<int, int>> { { 0, 6 }, { 6, 4 } }));
}

namespace
{
class Waiter : public juce::Thread
{
public:
    Waiter (BroadcastedWait& w, bool untilExit)
        : juce::Thread ("waiter")
        , wait (w)
        , loop (untilExit) {}

    // Waits once, or keeps waiting until asked to exit, counting every return of wait.
    void run() override
    {
        do
        {
            wait.wait();
            ++waits;
        } while (loop && ! threadShouldExit());
    }

    BroadcastedWait& wait;
    const bool loop;
    std::atomic<int> waits { 0 };
};
} // namespace

TEST (OutputBufferTest, BroadcastedWaitReturnsOnItsOwnOnNotifyAndOnExit)
{
    BroadcastedWait wait;
    // Without any notification, on a plain thread and on a framework thread.
    wait.wait();
    {
        // A framework thread that waits once must end within ten seconds with one return counted.
        Waiter once (wait, false);
        once.startThread();
        EXPECT_TRUE (once.waitForThreadToExit (10000));
        EXPECT_EQ (once.waits, 1);
    }

    // Threads that keep waiting until asked to exit leave at once when asked.
    std::vector<std::unique_ptr<Waiter>> waiters;
    for (int i = 0; i < 3; ++i)
    {
        waiters.push_back (std::make_unique<Waiter> (wait, true));
        waiters.back()->startThread();
    }
    // Twenty notifications while three threads loop on wait; each thread must have returned at
    // least once.
    for (int i = 0; i < 20; ++i)
        wait.notifyAll();
    for (auto& w : waiters)
    {
        // Asking a looping thread to exit must free it from a wait with no further notification,
        // so each join returns within ten seconds.
        w->signalThreadShouldExit();
        EXPECT_TRUE (w->waitForThreadToExit (10000));
        EXPECT_GE (w->waits, 1);
    }
}

namespace
{
// A block whose every sample is `marker`, with one pitch point saying so.
OutputBlock markedBlock (float marker)
{
    // The single pitch point records the marker, so a reader can check that the audio and the
    // point came from the same write.
    auto b = blockOf (marker, 0);
    b.pitchPoints.add ({ 0.0, marker });
    return b;
}

// Whole: silent with nothing in it, or every sample equal to its marker.
bool isWhole (const OutputBlock& b)
{
    // Never-written blocks read as silent with no points, as the first read-back case shows. A
    // written block must have one point whose value matches every sample, so audio from one write
    // with the point of another fails.
    if (b.pitchPoints.isEmpty())
        return isFilledWith (b, 0.0f);
    return b.pitchPoints.size() == 1 && isFilledWith (b, b.pitchPoints[0].value);
}
} // namespace

// Two writers over overlapping ranges, a reader and resizes on the message
// thread at once. Run under ThreadSanitizer.
TEST (OutputBufferTest, StressNoReaderSeesAHalfWrittenBlock)
{
    auto buffer = MemoryOutputBuffer::create (blockSize, 44100, 2);
    buffer->setNumBlocks (8);
    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 };
    std::atomic<int> reads { 0 };

    // Each pass starts a writer with two blocks of `marker`, adds up to nine blocks of marker +
    // 0.5, and ends with marker + 0.25. A failed start, or one that reports finished, skips the
    // pass. For the second writer's pass 7 the markers are 5007, 5007.5 and 5007.25, values the
    // first writer (1000 to 1299.5) never writes.
    auto writerLoop = [&] (float base) {
        for (int pass = 0; pass < 300 && ! stop; ++pass)
        {
            auto writer = buffer->createWriter (0);
            bool finished = true;
            float marker = base + (float) pass;
            if (! writer->writeStart (markedBlock (marker), markedBlock (marker), finished) || finished)
                continue;
            int written = 1;
            while (written < 10 && writer->writeNext (markedBlock (marker + 0.5f)))
                ++written;
            writer->writeEnd (markedBlock (marker + 0.25f), {}, finished);
        }
    };
    std::thread first (writerLoop, 1000.0f);
    std::thread second (writerLoop, 5000.0f);
    std::thread reader ([&] {
        // At least one read, however late the thread starts on a busy machine.
        std::mt19937 random (1);
        do
        {
            // Indexes 0 to 13 while the count moves between 4 and 12, so some reads land past the
            // end and must give a silent, empty block.
            const auto block = buffer->readBlockLocked ((int) (random() % 14));
            if (! isWhole (*block))
                ++torn;
            ++reads;
        } while (! stop);
    });

    std::mt19937 random (2);
    for (int i = 0; i < 300; ++i)
    {
        // 4 + (0..8) gives 4 to 12 blocks, resized 300 times on this thread while the others run.
        buffer->setNumBlocks (4 + (int) (random() % 9));
        std::this_thread::yield();
    }
    first.join();
    second.join();
    // Stop is set only after both writers are done, so the reader overlaps every write; the
    // writers' own stop check stays false until then.
    stop = true;
    reader.join();

    EXPECT_EQ (torn, 0);
    EXPECT_GT (reads, 0);
}
