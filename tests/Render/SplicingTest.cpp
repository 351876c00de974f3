/*
 * Tests the routines that splice a re-rendered stretch of audio onto audio already held in a
 * MemoryOutputBuffer. Low-level checks use short hand-made arrays or deterministic signals: sines,
 * and seeded band-limited noise, both read at sample positions. blockAt and bufferOf cut those
 * signals into two-channel blocks, and channel0 reads a buffer back as one stream. Rerender
 * replays a writer's calls in order: writeStart with a pre-roll and start block, then writeNext,
 * then writeEnd with a held block and the rest. Later tests use it to check where new audio and
 * its pitch points land. The last test checks how writers refuse blocks held by another writer or
 * lost to a shrink.
 */
#include "Render/Splicing.h"
#include "Render/MemoryOutputBuffer.h"
#include "Render/OutputBufferWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

using LRS::MemoryOutputBuffer;
using LRS::OutputBlock;
namespace Splicing = LRS::Splicing;

namespace
{
using Signal = std::function<double (double)>;

Signal sine (double frequency, double amplitude = 0.5)
{
    // n is a sample index at 44100 Hz, so fractional n gives the exact value between samples.
    return [=] (double n) { return amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * n / 44100.0); };
}

// Band-limited noise: a sum of sines with fixed random frequencies and
// phases, so it can be read at fractional positions.
Signal noise (unsigned seed)
{
    std::mt19937 random (seed);
    std::vector<std::pair<double, double>> partials;
    // Frequencies run from 100 to 5099 Hz and phases from 0 to about 2π. The fixed seed makes each
    // call with the same seed produce the same signal.
    for (int i = 0; i < 24; ++i)
        partials.emplace_back (100.0 + (double) (random() % 5000), (double) (random() % 1000) / 1000.0 * 6.283);
    return [partials] (double n) {
        double v = 0.0;
        for (const auto& [f, phase] : partials)
            v += std::sin (juce::MathConstants<double>::twoPi * f * n / 44100.0 + phase);
        // With 24 partials the 0.05 factor keeps the sum within ±1.2 at the very worst.
        return 0.05 * v;
    };
}

// Block `index` of a signal, both channels (the second at half level).
OutputBlock blockAt (const Signal& s, int index, int blockSize)
{
    OutputBlock b;
    b.audio.setSize (2, blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        // Sample i of block `index` is signal sample index·blockSize + i, so consecutive blocks
        // join without a gap.
        const auto v = (float) s ((double) index * blockSize + i);
        b.audio.setSample (0, i, v);
        b.audio.setSample (1, i, 0.5f * v);
    }
    return b;
}

std::shared_ptr<MemoryOutputBuffer> bufferOf (const Signal& s, int blocks, int blockSize)
{
    auto buffer = MemoryOutputBuffer::create (blockSize, 44100, 2);
    buffer->setNumBlocks (blocks);
    for (int i = 0; i < blocks; ++i)
        buffer->writeBlock (i, blockAt (s, i, blockSize));
    return buffer;
}

std::vector<float> channel0 (MemoryOutputBuffer& buffer)
{
    std::vector<float> all;
    for (int i = 0; i < buffer.getNumBlocks(); ++i)
    {
        const auto b = buffer.readBlockLocked (i);
        // Only channel 0 is read, a whole block at a time, so the result has getNumBlocks ×
        // blockSize samples.
        all.insert (all.end(), b->audio.getReadPointer (0), b->audio.getReadPointer (0) + buffer.getBlockSize());
    }
    return all;
}

double largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    double m = 0.0;
    // Largest jump between neighbours in [from, to), clipped to the vector's end; 0 when fewer
    // than two samples are in range.
    for (auto i = from + 1; i < to && i < x.size(); ++i)
        m = std::max (m, (double) std::abs (x[i] - x[i - 1]));
    return m;
}
} // namespace

TEST (SplicingTest, ShiftMovesSamplesAndKeepsTheVacatedOnes)
{
    struct Case
    {
        int s;
        std::vector<float> expected;
    };
    // Positive s moves samples later and leaves the first s as they were, e.g. 2 gives 1,2,1,2,3.
    // Negative s moves earlier and keeps the last ones. A shift of 0, or one as large as the
    // buffer, changes nothing.
    const Case cases[] = {
        { 2, { 1, 2, 1, 2, 3 } },
        { -2, { 3, 4, 5, 4, 5 } },
        { 0, { 1, 2, 3, 4, 5 } },
        { 5, { 1, 2, 3, 4, 5 } },
        { -7, { 1, 2, 3, 4, 5 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.s);
        juce::AudioBuffer<float> b (2, 5);
        for (int i = 0; i < 5; ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, (float) i + 1);
        Splicing::shiftSamples (b, c.s);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::vector<float> (b.getReadPointer (ch), b.getReadPointer (ch) + 5), c.expected);
    }
}

TEST (SplicingTest, WindowScoreRelativeDifferenceLessTheSmallShiftBonus)
{
    struct Case
    {
        std::vector<float> x, y;
        int i;
        bool valid;
        double expected;
    };
    // Identical windows score only the negative bonus: −0.1 at i = 0, shrinking to −0.1·e^−0.1 at
    // i = 100. Two silent windows give no valid score.
    const Case cases[] = {
        { { 0.5f, -0.5f }, { 0.5f, -0.5f }, 0, true, -0.1 },
        { { 0.5f, -0.5f }, { 0.5f, -0.5f }, 100, true, -0.1 * std::exp (-0.1) },
        { { 1.0f, 1.0f }, { 0.0f, 0.0f }, 0, true, 0.9 },
        { { 2.0f, 0.0f }, { 0.0f, 1.0f }, 0, true, (3.0 / 2.0) / 2.0 - 0.1 },
        { { 0.0f, 0.0f }, { 0.0f, 0.0f }, 0, false, 0.0 },
    };
    for (const auto& c : cases)
    {
        // valid starts opposite to the expected value, so the test fails unless windowScore writes
        // the flag.
        bool valid = ! c.valid;
        const auto score = Splicing::windowScore (c.x.data(), c.y.data(), 2, c.i, valid);
        EXPECT_EQ (valid, c.valid);
        if (c.valid)
        {
            EXPECT_NEAR (score, c.expected, 1e-12);
        }
    }
}

TEST (SplicingTest, StartOffsetFindsHowLateOrEarlyTheNewAudioRuns)
{
    struct Case
    {
        const char* name;
        Signal old, fresh;
        int blockSize;
        int expected;
    };
    const auto n = noise (7);
    // A block of old audio is compared with two blocks of new. Late new audio gives a negative
    // offset and early audio a positive one, e.g. 5 samples late → −5. Two silent inputs give 0.
    const Case cases[] = {
        { "identical", n, n, 22050, 0 },
        { "5 samples late", n, [n] (double t) { return n (t - 5); }, 22050, -5 },
        { "sine 5 samples late", sine (440), [] (double t) { return sine (440) (t - 5); }, 22050, -5 },
        { "12 samples early", n, [n] (double t) { return n (t + 12); }, 22050, 12 },
        { "5 late, 441-sample blocks", n, [n] (double t) { return n (t - 5); }, 441, -5 },
        { "5 late, 80-sample blocks", n, [n] (double t) { return n (t - 5); }, 80, -5 },
        { "both silent", [] (double) { return 0.0; }, [] (double) { return 0.0; }, 441, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto old = blockAt (c.old, 4, c.blockSize);
        std::vector<float> stream;
        for (int b : { 4, 5 })
        {
            const auto block = blockAt (c.fresh, b, c.blockSize);
            stream.insert (stream.end(), block.audio.getReadPointer (0), block.audio.getReadPointer (0) + c.blockSize);
        }
        // The search window is at most 256 samples and never more than a block, which matters for
        // the 80-sample case.
        const int overlap = std::min (c.blockSize, 256);
        EXPECT_EQ (Splicing::findStartOffset (old.audio.getReadPointer (0), stream.data(), c.blockSize, overlap), c.expected);
    }
}

TEST (SplicingTest, KernelIsOneAtZeroZeroAtTheIntegersAndItsWeightsSumToOne)
{
    EXPECT_EQ (Splicing::kernel (0.0), 1.0);
    for (const double x : { 1.0, 2.0, 3.0 })
    {
        EXPECT_NEAR (Splicing::kernel (x), 0.0, 1e-6) << x;
        // The kernel is continuous at each integer: values just left and right agree within 1e-3.
        EXPECT_NEAR (Splicing::kernel (x - 1e-5), Splicing::kernel (x + 1e-5), 1e-3) << x;
    }
    // Zero beyond 3, and symmetric about 0.
    EXPECT_EQ (Splicing::kernel (3.5), 0.0);
    EXPECT_EQ (Splicing::kernel (-0.5), Splicing::kernel (0.5));

    for (const double f : { 0.1, 0.25, 0.5, 0.77, 0.99 })
    {
        double sum = 0.0;
        // Eight taps, from −3 to 4, around a fractional position f.
        for (int l = -3; l <= 4; ++l)
            sum += Splicing::kernel (std::abs (l - f));
        // The powers are formed in single precision, which leaves up to about
        // 3e-6 of the exact partition of unity.
        EXPECT_NEAR (sum, 1.0, 5e-6) << f;
    }

    std::vector<float> t (600);
    const auto n = noise (3);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = (float) n ((double) i);
    std::vector<float> r (500);
    // The result must equal the first 500 input samples exactly.
    Splicing::warp (t.data(), (int) t.size(), 400, 0, 100, r.data());
    EXPECT_EQ (r, std::vector<float> (t.begin(), t.begin() + 500));
}

TEST (SplicingTest, TheEndSearchPrefersLateSplicePointsAndMatchingShifts)
{
    // D of identical audio: all zero, so the bias picks the last candidate.
    std::vector<double> flat (1001, 0.0);
    // The table has 1001 entries and is built as a running sum of differences. With none at all,
    // the latest candidate, 899 = 1000 − 100 − 1, wins.
    EXPECT_EQ (Splicing::findSplicePoint (flat.data(), 1000, 100), 899);
    // A stretch that differs pushes the choice to where they agree.
    std::vector<double> d (1001, 0.0);
    for (int i = 0; i < 1000; ++i)
        d[(size_t) i + 1] = d[(size_t) i] + (i < 700 ? 0.0 : 1.0);
    EXPECT_EQ (Splicing::findSplicePoint (d.data(), 1000, 100), 600);
    // No candidate: the middle.
    EXPECT_EQ (Splicing::findSplicePoint (flat.data(), 10, 5), 5);

    const auto n = noise (11);
    std::vector<float> old (2000), fresh (2000);
    for (int i = 0; i < 2000; ++i)
    {
        old[(size_t) i] = (float) n (i);
        fresh[(size_t) i] = (float) n (i + 7);
    }
    // fresh reads the noise 7 samples ahead of old, so the fine shift is 7; against itself it is
    // 0.
    EXPECT_EQ (Splicing::findFineShift (old.data(), fresh.data(), 2000, 1000, 256), 7);
    EXPECT_EQ (Splicing::findFineShift (old.data(), old.data(), 2000, 1000, 256), 0);
}

TEST (SplicingTest, IdenticalAudioSplicesAtTheLatestPointAndKeepsTheOld)
{
    const auto n = noise (5);
    juce::AudioBuffer<float> old (2, 1000), fresh (2, 1000);
    for (int i = 0; i < 1000; ++i)
        for (int c = 0; c < 2; ++c)
        {
            old.setSample (c, i, (float) n (i));
            fresh.setSample (c, i, (float) n (i));
        }
    juce::AudioBuffer<float> before (old);
    // h = 500, w = 256: g = N − w − 1 = 743, o = 0, m = g + w.
    EXPECT_EQ (Splicing::bestOverlap (old, fresh, 256), 743 + 256);
    for (int i = 0; i < 1000; ++i)
        ASSERT_NEAR (old.getSample (0, i), before.getSample (0, i), 1e-6f) << i;

    juce::AudioBuffer<float> tiny (2, 1), tinyNew (2, 1);
    tiny.clear();
    tinyNew.clear();
    // A one-sample buffer leaves no room for a window, so the overlap is 0.
    EXPECT_EQ (Splicing::bestOverlap (tiny, tinyNew, 256), 0);
}

namespace
{
// The old render fills eight blocks; a new render of the same signal, or of
// a changed one, is written from block 3 on: pre-roll 2, start 3, middle 4,
// held 5, remaining 6 and 7.
struct Rerender
{
    Rerender (const Signal& oldSignal, const Signal& newSignal, int bs)
        : blockSize (bs)
        , buffer (bufferOf (oldSignal, 8, bs))
        , fresh (newSignal)
    {
    }

    void run()
    {
        // The writer starts at block 3, so pre-roll and start blocks are 2 and 3.
        auto writer = buffer->createWriter (3);
        // finished starts true, so the check below proves writeStart cleared it.
        bool finished = true;
        ASSERT_TRUE (writer->writeStart (at (2), at (3), finished));
        ASSERT_FALSE (finished);
        ASSERT_TRUE (writer->writeNext (at (4)));
        ASSERT_TRUE (writer->writeEnd (at (5), { at (6), at (7) }, finished));
        EXPECT_FALSE (finished);
    }

    OutputBlock at (int index) const
    {
        auto b = blockAt (fresh, index, blockSize);
        // One pitch point whose time and value are the block index, so a test can tell which
        // block's points ended up where.
        b.pitchPoints.add ({ (double) index, (float) index });
        return b;
    }

    int blockSize;
    std::shared_ptr<MemoryOutputBuffer> buffer;
    Signal fresh;
};
} // namespace

TEST (SplicingTest, ADelayedRerenderIsAdvancedIntoPlaceAndItsPitchTravelsWithIt)
{
    for (const int bs : { 80, 441, 22050 })
    {
        SCOPED_TRACE (bs);
        const auto n = noise (9);
        // The same audio at 0.9 of the level, 5 samples late.
        Rerender r (
            n, [n] (double t) { return 0.9 * n (t - 5); }, bs);
        r.run();

        const auto out = channel0 (*r.buffer);
        // Blocks 3 and 4 hold the new stream advanced by 5 samples.
        for (int i = 3 * bs; i < 5 * bs; ++i)
            ASSERT_NEAR (out[(size_t) i], (float) (0.9 * n (i)), 1e-6f) << i;
        // Before the start the old audio is untouched.
        for (int i = 0; i < bs; ++i)
            ASSERT_EQ (out[(size_t) i], (float) n (i)) << i;

        // Pitch points stay with the audio that carries them: block 3 holds
        // the start block's, 4 the middle's, 5 the held block's.
        for (int b = 3; b <= 5; ++b)
        {
            const auto block = r.buffer->readBlockLocked (b);
            ASSERT_EQ (block->pitchPoints.size(), 1) << b;
            EXPECT_EQ (block->pitchPoints[0].time, (double) b) << b;
        }
        // Block 2 carries the pre-roll block's point.
        EXPECT_EQ (r.buffer->readBlockLocked (2)->pitchPoints[0].time, 2.0);
    }
}

TEST (SplicingTest, AFractionallyDelayedSineJoinsWithoutASampleStep)
{
    for (const int bs : { 441, 22050 })
    {
        SCOPED_TRACE (bs);
        Rerender r (
            sine (440), [] (double t) { return sine (440) (t - 0.37); }, bs);
        r.run();
        const auto out = channel0 (*r.buffer);
        std::vector<float> reference (out.size());
        for (size_t i = 0; i < reference.size(); ++i)
            reference[i] = (float) sine (440) ((double) i);
        // Passing means no neighbour step in the spliced output is more than 1% above the largest
        // step of a clean sine.
        const auto inside = largestStep (reference, 0, reference.size());
        EXPECT_LE (largestStep (out, 0, out.size()), inside * 1.01);
    }
}

TEST (SplicingTest, ARerenderOfTheSameAudioChangesNothing)
{
    const auto n = noise (13);
    Rerender r (n, n, 441);
    r.run();
    const auto out = channel0 (*r.buffer);
    // With identical audio every sample matches the original within 1e-6.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR (out[i], (float) n ((double) i), 1e-6f) << i;
}

TEST (SplicingTest, AStartAtBlockZeroDropsThePreRollBlock)
{
    const auto n = noise (17);
    auto buffer = bufferOf ([] (double) { return 0.0; }, 3, 441);
    auto writer = buffer->createWriter (0);
    bool finished = true;
    // No block exists before 0, so the pre-roll block (noise block 5) is not stored. Block 0 gets
    // the start block exactly, and the writer moves on to block 1.
    const auto second = blockAt (n, 0, 441);
    EXPECT_TRUE (writer->writeStart (blockAt (n, 5, 441), second, finished));
    EXPECT_FALSE (finished);
    EXPECT_EQ (writer->getCurrentBlock(), 1);
    const auto stored = buffer->readBlockLocked (0);
    for (int i = 0; i < 441; ++i)
        ASSERT_EQ (stored->audio.getSample (0, i), second.audio.getSample (0, i));
    // Block 1 keeps its silence; only one block was written.
    EXPECT_EQ (buffer->readBlockLocked (1)->audio.getMagnitude (0, 441), 0.0f);
}

TEST (SplicingTest, WritersYieldToEachOtherAndStopWhereTheBufferEnds)
{
    const auto n = noise (19);
    const auto m = noise (23);

    struct Case
    {
        const char* name;
        std::function<void (MemoryOutputBuffer&)> check;
    };
    const Case cases[] = {
        { "writeNext after a shrink below the current block", [&] (MemoryOutputBuffer& b) {
             auto w = b.createWriter (0);
             bool finished = true;
             ASSERT_TRUE (w->writeStart (blockAt (m, 9, 441), blockAt (m, 0, 441), finished));
             ASSERT_TRUE (w->writeNext (blockAt (m, 1, 441)));
             b.setNumBlocks (2);
             EXPECT_FALSE (w->writeNext (blockAt (m, 2, 441)));
             b.setNumBlocks (8);
             EXPECT_EQ (b.readBlockLocked (2)->audio.getMagnitude (0, 441), 0.0f);
         } },
        { "a start block another writer is about to write", [&] (MemoryOutputBuffer& b) {
             auto other = b.createWriter (0);
             bool finished = true;
             ASSERT_TRUE (other->writeStart (blockAt (m, 9, 441), blockAt (m, 0, 441), finished));
             ASSERT_TRUE (other->writeNext (blockAt (m, 1, 441)));
             // `other`'s next block is 2.
             const auto before = channel0 (b);
             // late's start block is 2, the block other writes next, so it is refused. The buffer
             // stays as it was until other is released.
             auto late = b.createWriter (2);
             EXPECT_FALSE (late->writeStart (blockAt (m, 1, 441), blockAt (m, 2, 441), finished));
             EXPECT_FALSE (finished);
             EXPECT_EQ (channel0 (b), before);
             other.reset();
             EXPECT_TRUE (late->writeStart (blockAt (m, 1, 441), blockAt (m, 2, 441), finished));
         } },
        { "writeEnd while another writer stands inside its range", [&] (MemoryOutputBuffer& b) {
             auto early = b.createWriter (2);
             bool finished = true;
             ASSERT_TRUE (early->writeStart (blockAt (m, 1, 441), blockAt (m, 2, 441), finished));
             const int endOfEarly = early->getCurrentBlock();
             auto inside = b.createWriter (4);
             ASSERT_TRUE (inside->writeStart (blockAt (m, 3, 441), blockAt (m, 4, 441), finished));
             ASSERT_GT (inside->getCurrentBlock(), endOfEarly);
             const auto before = channel0 (b);
             // writeEnd covers four blocks from endOfEarly, and inside stands beyond endOfEarly
             // within that range. It is refused without any change while inside exists, and
             // succeeds once inside is released.
             EXPECT_FALSE (early->writeEnd (blockAt (m, endOfEarly, 441), { blockAt (m, endOfEarly + 1, 441), blockAt (m, endOfEarly + 2, 441), blockAt (m, endOfEarly + 3, 441) }, finished));
             EXPECT_EQ (channel0 (b), before);
             inside.reset();
             EXPECT_TRUE (early->writeEnd (blockAt (m, endOfEarly, 441), { blockAt (m, endOfEarly + 1, 441), blockAt (m, endOfEarly + 2, 441), blockAt (m, endOfEarly + 3, 441) }, finished));
             EXPECT_FALSE (finished);
         } },
        { "writeStart past the end finishes the writer", [&] (MemoryOutputBuffer& b) {
             // Block 9 lies past the eight blocks, so writeStart succeeds and reports the writer
             // finished.
             auto w = b.createWriter (9);
             bool finished = false;
             EXPECT_TRUE (w->writeStart (blockAt (m, 8, 441), blockAt (m, 9, 441), finished));
             EXPECT_TRUE (finished);
         } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a fresh eight-block buffer of noise, so the cases cannot affect one
        // another.
        auto buffer = bufferOf (n, 8, 441);
        c.check (*buffer);
    }
}
