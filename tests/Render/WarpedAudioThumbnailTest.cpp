/*
 * Tests a waveform thumbnail that keeps per-channel min/max byte levels, one entry per fixed
 * number of samples, and draws them along a per-pixel time map. Entries come from addBlock or from
 * a file source loaded in the background. They persist through saveTo and loadFrom as a stream
 * beginning with "jatm". makeJatm writes such streams by hand so damaged headers can be checked
 * for refusal, and round trips are compared byte for byte.
 */
#include "Render/WarpedAudioThumbnail.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

namespace
{
using Thumb = juce::WarpedAudioThumbnail;

// Polls for up to 30 s, pumping the message loop 2 ms at a time so that work posted from
// background threads gets delivered.
bool eventually (const std::function<bool()>& predicate)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (! predicate())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

// Fields are in stream order and named after the failure cases below: samples per entry, total and
// finished samples, entry count, channel count and rate. The defaults describe two fully loaded
// 32-sample entries on one channel at 1 kHz.
struct Header
{
    int spe = 32;
    juce::int64 total = 64;
    juce::int64 finished = 64;
    int n = 2;
    int c = 1;
    int rate = 1000;
};

juce::MemoryBlock makeJatm (const Header& h, int entryBytes = -1)
{
    juce::MemoryOutputStream out;
    out.write ("jatm", 4);
    out.writeInt (h.spe);
    out.writeInt64 (h.total);
    out.writeInt64 (h.finished);
    out.writeInt (h.n);
    out.writeInt (h.c);
    out.writeInt (h.rate);
    // Two more 64-bit fields, written as 0, bring the header to 52 bytes.
    out.writeInt64 (0);
    out.writeInt64 (0);
    // By default this is two bytes per entry per channel, 4 for the defaults, alternating −10 and
    // 20. entryBytes overrides the count to make the data fall short.
    const int bytes = entryBytes >= 0 ? entryBytes : std::max (0, h.n * h.c * 2);
    for (int i = 0; i < bytes; ++i)
        out.writeByte ((char) (i % 2 == 0 ? -10 : 20));
    return out.getMemoryBlock();
}

bool load (Thumb& t, const juce::MemoryBlock& data)
{
    juce::MemoryInputStream in (data, false);
    return t.loadFrom (in);
}

juce::MemoryBlock save (const Thumb& t)
{
    juce::MemoryOutputStream out;
    t.saveTo (out);
    return out.getMemoryBlock();
}

int paintedPixels (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return n;
}

class WarpedAudioThumbnailTest : public ::testing::Test
{
protected:
    juce::AudioFormatManager formats;
    // An in-memory cache holding up to 8 thumbnails.
    juce::AudioThumbnailCache cache { 8 };
};
} // namespace

TEST_F (WarpedAudioThumbnailTest, LevelsRoundToNearestAndEveryStretchHasHeight)
{
    struct Case
    {
        float low, high;
        int min, max;
    } cases[] = {
        { 0.0f, 0.0f, 0, 1 },       // silence is a thin line
        { 1.0f, 1.0f, 126, 127 },   // at the top the minimum moves down
        { -2.0f, 2.0f, -128, 127 }, // clamped
        { -0.5f, 0.5f, -64, 64 },   // 63.5 rounds to even
        { 0.1f, 0.3f, 13, 38 },
    };
    // The expected levels fit scaling by 127 with ties to even: 0.1 × 127 = 12.7 → 13, and 0.3 ×
    // 127 = 38.1 → 38. Equal levels are pulled one step apart so a stretch is never empty.
    for (const auto& c : cases)
    {
        const auto e = Thumb::makeEntry (c.low, c.high);
        EXPECT_EQ (e.minimum, c.min) << c.low;
        EXPECT_EQ (e.maximum, c.max) << c.high;
    }
}

TEST_F (WarpedAudioThumbnailTest, DrawingFollowsTheTimeMap)
{
    // 1 kHz rate: entry k covers [0.032 k, 0.032 (k + 1)) s. Entries 0..3 are
    // a silent stretch, 4..7 are not written yet.
    Thumb t (formats, cache);
    // 255 samples make 8 entries of 32, the last one a sample short.
    t.reset (1, 1000.0, 8 * 32 - 1);
    juce::AudioBuffer<float> silence (1, 4 * 32);
    silence.clear();
    t.addBlock (0, silence, 0, 4 * 32);
    ASSERT_EQ (t.getEntries (0)[0].minimum, 0);
    ASSERT_EQ (t.getEntries (0)[0].maximum, 1);
    // Unwritten entry 5 keeps maximum 0, which tells it apart from the silent entries' thin line
    // at 1.
    ASSERT_EQ (t.getEntries (0)[5].maximum, 0);

    struct Case
    {
        const char* what;
        float from, to;
        bool painted;
    } cases[] = {
        { "silent stretch: a thin line", 0.0f, 0.064f, true },
        { "not written yet: nothing", 0.16f, 0.22f, false },
        { "before the file: nothing", -1.0f, -0.5f, false },
        { "after the end: nothing", 5.0f, 6.0f, false },
    };
    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 10, 40, true);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            // There is one time per column edge, 11 for 10 columns, spread evenly over the case's
            // span. The span 0.16 to 0.22 s covers entries 5 and 6.
            std::vector<float> times (11);
            for (int j = 0; j <= 10; ++j)
                times[(size_t) j] = c.from + (c.to - c.from) * (float) j / 10.0f;
            t.drawChannelWarped (g, image.getBounds(), times.data(), 0, 1.0f);
        }
        const int pixels = paintedPixels (image);
        if (c.painted)
        {
            // With 40 rows the centre is row 20, and only rows 19 to 21 of column 5 may be
            // painted.
            EXPECT_GT (pixels, 0) << c.what;
            // Only the rows next to the centre line.
            for (int y = 0; y < 40; ++y)
                if (std::abs (y - 20) > 1)
                    EXPECT_EQ (image.getPixelAt (5, y).getAlpha(), 0) << c.what << " row " << y;
        }
        else
        {
            EXPECT_EQ (pixels, 0) << c.what;
        }
    }
}

TEST_F (WarpedAudioThumbnailTest, SaveLoadRoundTripAndQueries)
{
    Thumb t (formats, cache);
    float minV = 5.0f, maxV = 5.0f;
    // With nothing loaded, both outputs are set to 0 rather than left at 5.
    t.getApproximateMinMax (0.0, 1.0, 0, minV, maxV);
    EXPECT_EQ (minV, 0.0f);
    EXPECT_EQ (maxV, 0.0f);
    EXPECT_EQ (t.getTotalLength(), 0.0);

    // 100 samples make 4 entries of 32, the last covering only samples 96 to 99.
    t.reset (2, 1000.0, 100);
    juce::AudioBuffer<float> b (2, 100);
    for (int i = 0; i < 100; ++i)
    {
        b.setSample (0, i, 0.5f * std::sin ((float) i));
        b.setSample (1, i, -0.25f);
    }
    t.addBlock (0, b, 0, 64);
    // 64 of 100 done: 36 missing, more than one entry's worth.
    EXPECT_FALSE (t.isFullyLoaded());
    t.addBlock (64, b, 64, 10);
    // 74 done (the partial entry counts up to its end, 96): fewer than 32 missing.
    EXPECT_TRUE (t.isFullyLoaded());
    // Channel 0's 0.5 sine sets the peak; channel 1 stays at 0.25.
    EXPECT_NEAR (t.getApproximatePeak(), 0.5f, 0.01f);

    const auto saved = save (t);
    EXPECT_EQ (std::memcmp (saved.getData(), "jatm", 4), 0);
    Thumb u (formats, cache);
    ASSERT_TRUE (load (u, saved));
    EXPECT_EQ (u.getNumChannels(), 2);
    EXPECT_EQ (u.getNumSamplesFinished(), t.getNumSamplesFinished());
    EXPECT_DOUBLE_EQ (u.getTotalLength(), 0.1);
    for (int c = 0; c < 2; ++c)
    {
        const auto a = t.getEntries (c), e = u.getEntries (c);
        ASSERT_EQ (a.size(), e.size());
        for (size_t k = 0; k < a.size(); ++k)
        {
            EXPECT_EQ (a[k].minimum, e[k].minimum);
            EXPECT_EQ (a[k].maximum, e[k].maximum);
        }
    }
    // Saving the loaded copy reproduces the original bytes.
    EXPECT_EQ (save (u), saved);
    // Channel 1 is constant −0.25. −31.75 rounds to −32 for both levels, the maximum moves up to
    // −31, and levels read back divided by 128.
    u.getApproximateMinMax (0.0, 0.05, 1, minV, maxV);
    EXPECT_FLOAT_EQ (minV, -32.0f / 128.0f);
    EXPECT_FLOAT_EQ (maxV, -31.0f / 128.0f);
}

TEST_F (WarpedAudioThumbnailTest, DamagedCacheDataIsRefusedAndChangesNothing)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
    };
    const auto with = [] (auto change, int entryBytes = -1) {
        Header h;
        change (h);
        return makeJatm (h, entryBytes);
    };
    auto notJatm = makeJatm ({});
    static_cast<char*> (notJatm.getData())[0] = 'x';
    // Refused values include samples per entry 0 and 2^20 + 1, channel counts −1 and 65, and 3
    // entry bytes where 4 are needed. They also include a finished count above the total and a
    // header cut to 30 of its 52 bytes.
    const Case cases[] = {
        { "not starting with jatm", notJatm },
        { "samples per entry 0", with ([] (Header& h) { h.spe = 0; }) },
        { "samples per entry too large", with ([] (Header& h) { h.spe = (1 << 20) + 1; }) },
        { "negative channel count", with ([] (Header& h) { h.c = -1; }) },
        { "too many channels", with ([] (Header& h) { h.c = 65; }) },
        { "negative entry count", with ([] (Header& h) { h.n = -2; }) },
        { "entries beyond the data", with ([] (Header&) {}, 3) },
        { "huge entry count", with ([] (Header& h) { h.n = 0x7fffffff; }, 4) },
        { "negative total", with ([] (Header& h) { h.total = -1; h.finished = 0; }) },
        { "negative finished", with ([] (Header& h) { h.finished = -1; }) },
        { "finished beyond total", with ([] (Header& h) { h.finished = 65; }) },
        { "negative sample rate", with ([] (Header& h) { h.rate = -44100; }) },
        { "header cut short", juce::MemoryBlock (makeJatm ({}).getData(), 30) },
    };

    Thumb t (formats, cache);
    // A valid load fixes a known state, and every refused load must leave the saved bytes
    // unchanged.
    ASSERT_TRUE (load (t, makeJatm ({})));
    const auto before = save (t);
    for (const auto& c : cases)
    {
        EXPECT_FALSE (load (t, c.data)) << c.what;
        EXPECT_EQ (save (t), before) << c.what;
    }
}

TEST_F (WarpedAudioThumbnailTest, AFileLoadsOnTheCacheThreadAndASecondThumbnailLoadsFromTheCache)
{
    formats.registerBasicFormats();
    const auto file = makeUniqueTemporaryFile ("thumb", ".wav");
    ASSERT_TRUE (file.existsAsFile());
    struct Remove
    {
        juce::File f;
        // Runs on every exit from the test, including a failed ASSERT's early return, so the
        // temporary file is removed.
        ~Remove() { f.deleteFile(); }
    } remove { file };
    const int rate = 44100, length = 3 * rate;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> b (2, length);
        for (int i = 0; i < length; ++i)
        {
            b.setSample (0, i, 0.5f * std::sin (0.01f * (float) i));
            b.setSample (1, i, 0.25f);
        }
        writer->writeFromAudioSampleBuffer (b, 0, length);
    }

    Thumb first (formats, cache);
    EXPECT_TRUE (first.setSource (new juce::FileInputSource (file)));
    ASSERT_TRUE (eventually ([&] { return first.isFullyLoaded(); }));
    EXPECT_EQ (first.getNumChannels(), 2);
    EXPECT_NEAR (first.getTotalLength(), 3.0, 1.0e-9);
    EXPECT_NEAR (first.getApproximatePeak(), 0.5f, 0.02f);
    Thumb probe (formats, cache);
    // Polls until the cache can supply a thumbnail for first's hash, so the second thumbnail below
    // has something to find.
    ASSERT_TRUE (eventually ([&] { return cache.loadThumb (probe, first.getHashCode()); }));
    const auto saved = save (first);

    // The same hash through a source whose file is gone: only the cache can
    // answer.
    const auto hash = first.getHashCode();
    struct CachedOnly : juce::InputSource
    {
        explicit CachedOnly (juce::int64 h)
            : h (h) {}
        // Both streams are null, so no audio can be read through this source.
        juce::InputStream* createInputStream() override { return nullptr; }
        juce::InputStream* createInputStreamFor (const juce::String&) override { return nullptr; }
        juce::int64 hashCode() const override { return h; }
        juce::int64 h;
    };
    Thumb second (formats, cache);
    EXPECT_TRUE (second.setSource (new CachedOnly (hash)));
    // The thumbnail is loaded at once, without waiting, and saves byte-identical to the first, so
    // its data came from the cache.
    EXPECT_TRUE (second.isFullyLoaded());
    EXPECT_EQ (save (second), saved);
}
