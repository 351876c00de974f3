/*
 * Tests a render job that pulls blocks from an engine, splices them into an output buffer and
 * marks chunks rendered in the job manager. The tests drive it by calling step() directly.
 * ScriptedJob replaces the engine: each renderEngine call queues one block whose samples encode a
 * running block number, and readNextBlock hands them out in order. CountingBuffer records how
 * often each block is written, so the tests can require every chunk of a range to be stored
 * exactly once.
 */
#include "Render/WSRenderJob.h"
#include "JobTestSupport.h"
#include "Render/MemoryOutputBuffer.h"

#include <gtest/gtest.h>

#include <deque>

using LRS::JobPriority;
using LRS::OutputBlock;
using LRS::RenderJob;
using namespace jobtest;

namespace
{
constexpr int testBlockSize = 64;
constexpr int rate = 1000;

// A memory buffer that counts how often each block is stored.
class CountingBuffer : public LRS::OutputBuffer
{
public:
    static std::shared_ptr<CountingBuffer> create (int numBlocks)
    {
        std::shared_ptr<CountingBuffer> b (new CountingBuffer());
        b->weakSelf = b;
        b->setNumBlocks (numBlocks);
        return b;
    }

    void writeBlock (int index, const OutputBlock& block) override
    {
        ++stores[(size_t) index];
        blocks[(size_t) index] = block;
    }
    void writeAudio (int index, const juce::AudioBuffer<float>& audio) override { blocks[(size_t) index].audio = audio; }
    void readBlock (int index, OutputBlock& block) override
    {
        block = blocks[(size_t) index];
        // Blocks that were never written read back as silence rather than as empty audio.
        if (block.audio.getNumSamples() == 0)
            makeSilentBlock (block);
    }

    std::vector<int> stores;
    std::vector<OutputBlock> blocks;

protected:
    void resizeStorage (int, int newCount) override
    {
        stores.resize ((size_t) newCount, 0);
        blocks.resize ((size_t) newCount);
    }

private:
    CountingBuffer()
        : OutputBuffer (testBlockSize, rate, 1) {}
};

// An engine double: every engine step makes one block whose samples carry
// its number.
class ScriptedJob : public LRS::WSRenderJob
{
public:
    ScriptedJob (TestJobManager& m, std::shared_ptr<LRS::OutputBuffer> buffer, int first, int end)
        : WSRenderJob (m, JobPriority (0), std::move (buffer), first, end) {}

    int getReadiness() override { return 0; }
    void createEngine (int size, int sampleRate) override
    {
        createdWith = { size, sampleRate };
        // Numbering starts one block before firstChunk, so the first engine block carries 0.001 ×
        // (firstChunk + 1).
        nextBlockNumber = firstChunk - 1;
    }
    void renderEngine() override
    {
        ++engineSteps;
        auto block = makeEmptyBlock();
        for (int i = 0; i < block->audio.getNumSamples(); ++i)
            block->audio.setSample (0, i, 0.001f * (float) (nextBlockNumber + 2));
        ++nextBlockNumber;
        ready.push_back (std::move (block));
    }
    int getNumAvailableBlocks() override { return (int) ready.size(); }
    std::unique_ptr<OutputBlock> readNextBlock() override
    {
        if (ready.empty())
            return nullptr;
        auto b = std::move (ready.front());
        ready.pop_front();
        return b;
    }

    std::pair<int, int> createdWith { 0, 0 };
    int engineSteps = 0;
    int nextBlockNumber = 0;
    std::deque<std::unique_ptr<OutputBlock>> ready;
};

// Returns true once step reports no more work within limit steps, and false if the job is still
// running.
bool runToEnd (RenderJob& job, int limit = 200)
{
    for (int i = 0; i < limit; ++i)
        if (! job.step())
            return true;
    return false;
}
} // namespace

TEST (WSRenderJobTest, OpeningSpliceBlocksInBetweenAndClosingSpliceStoreEveryBlockOnce)
{
    struct Case
    {
        int first;
        int end;
    };
    for (const auto& c : { Case { 0, 4 }, Case { 2, 6 } })
    {
        SCOPED_TRACE (c.first);
        LRS::Scheduler scheduler (0);
        TestJobManager manager (scheduler);
        manager.setBits (12, false);
        auto buffer = CountingBuffer::create (12);
        ScriptedJob job (manager, buffer, c.first, c.end);

        ASSERT_TRUE (runToEnd (job));
        EXPECT_EQ (job.createdWith, std::make_pair (testBlockSize, rate));
        for (int i = 0; i < 12; ++i)
        {
            const bool inRange = i >= c.first && i < c.end;
            // Chunks outside the range are never marked, and each chunk inside is stored once
            // despite the splices at both ends.
            EXPECT_EQ (manager.isChunkRendered (i), inRange) << i;
            if (inRange)
            {
                EXPECT_EQ (buffer->stores[(size_t) i], 1) << i;
            }
        }
        // The middle of the range holds the engine's own samples (the opening
        // splice may shift the stream by less than a block).
        const auto& middle = buffer->blocks[(size_t) c.first + 1].audio;
        ASSERT_EQ (middle.getNumSamples(), testBlockSize);
        // Value ÷ 0.001 is block number + 2. So first + 3 or first + 4 means engine block first +
        // 1 or first + 2 sits at the last sample of block first + 1.
        const auto v = middle.getSample (0, testBlockSize - 1) / 0.001f;
        EXPECT_TRUE (std::abs (v - (float) (c.first + 3)) < 1.0e-3f || std::abs (v - (float) (c.first + 4)) < 1.0e-3f) << v;
    }
}

TEST (WSRenderJobTest, WhenTheWriterEndsEarlyTheRestIsMarkedOnePerStepWithoutEngineWork)
{
    LRS::Scheduler scheduler (0);
    TestJobManager manager (scheduler);
    manager.setBits (6, false);
    ScriptedJob job (manager, LRS::MemoryOutputBuffer::create (testBlockSize, rate, 1), 0, 6);
    // The buffer shrinks to 3 blocks after the job was set up for 0 to 6, so the writer ends
    // early.
    job.outputBuffer->setNumBlocks (3);

    int guard = 0;
    while (job.writeState != 6 && guard++ < 100)
        ASSERT_TRUE (job.step());
    const int engineSteps = job.engineSteps;
    const int first = job.firstChunk;
    ASSERT_LT (first, 6);

    // Each step marks exactly the next chunk, and step returns false only after chunk 5, the last
    // one in the range.
    for (int chunk = first; chunk < 6; ++chunk)
    {
        EXPECT_FALSE (manager.isChunkRendered (chunk));
        const bool more = job.step();
        EXPECT_TRUE (manager.isChunkRendered (chunk)) << chunk;
        EXPECT_EQ (more, chunk < 5);
    }
    // Marking the rest makes no renderEngine call.
    EXPECT_EQ (job.engineSteps, engineSteps);
}

TEST (WSRenderJobTest, ARefusingWriterMarksTheJobStalledAndTheNextSpliceClearsIt)
{
    LRS::Scheduler scheduler (0);
    TestJobManager manager (scheduler);
    manager.setBits (8, false);
    auto buffer = LRS::MemoryOutputBuffer::create (testBlockSize, rate, 1);
    buffer->setNumBlocks (8);

    // Another writer holds block 2, where the job starts.
    auto other = buffer->createWriter (1);
    OutputBlock block;
    buffer->makeSilentBlock (block);
    ASSERT_TRUE (other->writeFirst (block));

    ScriptedJob job (manager, buffer, 2, 5);
    // The pool gives the stall a count to show in stalledCount.
    job.joinPool (std::make_shared<LRS::Scheduler::PoolJobManager>());
    int guard = 0;
    while (job.writeState != 2 && guard++ < 100)
        ASSERT_TRUE (job.step());
    // This step meets the refusing writer. The job stalls, is counted once in the pool, stays in
    // write state 2 and leaves chunk 2 unrendered.
    ASSERT_TRUE (job.step());
    EXPECT_TRUE (job.stalled);
    EXPECT_EQ (job.pool->stalledCount, 1);
    EXPECT_EQ (job.writeState, 2);
    EXPECT_FALSE (manager.isChunkRendered (2));

    // With the other writer gone, the next step succeeds, and both the flag and the pool's count
    // return to clear.
    other.reset();
    ASSERT_TRUE (job.step());
    EXPECT_FALSE (job.stalled);
    EXPECT_EQ (job.pool->stalledCount, 0);
    EXPECT_TRUE (runToEnd (job));
    for (int c = 2; c < 5; ++c)
        EXPECT_TRUE (manager.isChunkRendered (c)) << c;
}
