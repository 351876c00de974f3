/*
 * Times a MemoryOutputBuffer holding eight two-channel blocks of random noise, both when a writer
 * splices one re-render into it and when single blocks are read back. noiseBlock fills a block of
 * blockSize samples per channel with values from -0.5 to 0.5, seeded per block so each run gets
 * the same data, and filledBuffer writes blocks 0 to 7.
 */
#include "Render/MemoryOutputBuffer.h"
#include "Render/OutputBufferWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr int blockSize = 22050;

LRS::OutputBlock noiseBlock (unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> value (-0.5f, 0.5f);
    LRS::OutputBlock b;
    b.audio.setSize (2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            b.audio.setSample (c, i, value (random));
    return b;
}

std::shared_ptr<LRS::MemoryOutputBuffer> filledBuffer()
{
    auto buffer = LRS::MemoryOutputBuffer::create (blockSize, 44100, 2);
    buffer->setNumBlocks (8);
    for (int i = 0; i < 8; ++i)
        buffer->writeBlock (i, noiseBlock ((unsigned) i));
    return buffer;
}

// One re-render joined at both ends: writeStart with its two blocks, then
// writeEnd with the held block and two remaining ones.
void BM_SpliceStartAndEnd (benchmark::State& state)
{
    auto buffer = filledBuffer();
    const auto first = noiseBlock (11), second = noiseBlock (12), held = noiseBlock (13);
    const std::vector<LRS::OutputBlock> remaining { noiseBlock (14), noiseBlock (15) };
    for (auto _ : state)
    {
        // The writer is made inside the timed loop, so its creation counts toward each splice.
        auto writer = buffer->createWriter (3);
        bool finished = false;
        writer->writeStart (first, second, finished);
        writer->writeEnd (held, remaining, finished);
    }
    // Five blocks per splice: the two given to writeStart, plus the held block and the two
    // remaining ones.
    state.SetItemsProcessed (state.iterations() * 5);
    state.SetLabel ("blocks");
}

void BM_ReadBlockLocked (benchmark::State& state)
{
    auto buffer = filledBuffer();
    int index = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (buffer->readBlockLocked (index));
        // Cycles through all eight blocks in turn.
        index = (index + 1) % 8;
    }
    state.SetItemsProcessed (state.iterations());
    state.SetLabel ("blocks");
}
} // namespace

BENCHMARK (BM_SpliceStartAndEnd)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ReadBlockLocked)->Unit (benchmark::kMicrosecond);
