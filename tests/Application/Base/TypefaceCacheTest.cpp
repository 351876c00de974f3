/*
 * Tests TypefaceCache, a Typeface wrapper that forwards metrics to the typeface it wraps and keeps
 * least-recently-used caches for string widths, glyph positions and glyph outlines. It also tests
 * the LruCache template from the same header. CountingTypeface works out every answer from its
 * input and counts its calls, so a test can tell a cache hit (the count stays the same) from a
 * miss (it rises). The tests pin the width cache at 4096 texts and the outline cache at 1024
 * glyphs. They also check that failed outlines and edge tables are not cached and that concurrent
 * callers get consistent results.
 */
#include "Application/Base/TypefaceCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A typeface without a font: answers are derived from the text, and every
// call is counted so the tests see what reached it.
class CountingTypeface : public juce::Typeface
{
public:
    CountingTypeface()
        : juce::Typeface ("Counting Sans", "Bold") {}

    float getAscent() const override { return 0.75f; }
    float getDescent() const override { return 0.25f; }
    float getHeightToPointsFactor() const override { return 0.5f; }
    bool isHinted() const override { return true; }
    bool isSuitableForFont (const juce::Font& font) const override { return font.getHeight() < 100.0f; }

    float getStringWidth (const juce::String& text) override
    {
        ++widthCalls;
        // Each character counts as half a unit, so "abc" measures 1.5, and cached widths can be
        // checked without a real font.
        return 0.5f * (float) text.length();
    }

    // Each character becomes its own glyph number, with offsets 0, 0.5, 1.0 and so on, plus one
    // offset past the last glyph. So "abc" yields three glyphs and four offsets.
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        ++glyphCalls;
        float x = 0.0f;
        for (auto c : text)
        {
            glyphs.add ((int) c);
            xOffsets.add (x);
            x += 0.5f;
        }
        xOffsets.add (x);
    }

    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override
    {
        ++outlineCalls;
        // The space glyph reports no outline, which lets a test check that failures are not
        // cached.
        if (glyphNumber == ' ')
            return false;
        path.clear();
        // The rectangle is as wide as the glyph number, so outlines of different glyphs have
        // different bounds.
        path.addRectangle (0.0f, 0.0f, (float) glyphNumber, 1.0f);
        return true;
    }

    juce::EdgeTable* getEdgeTableForGlyph (int, const juce::AffineTransform&, float) override
    {
        ++edgeTableCalls;
        // Always null, so a test can only see that each call reached the fake.
        return nullptr;
    }

    // Atomic so the counts stay exact when several threads measure at once.
    std::atomic<int> widthCalls { 0 }, glyphCalls { 0 }, outlineCalls { 0 }, edgeTableCalls { 0 };
};

struct TypefaceCacheTest : ::testing::Test
{
    // The fixture keeps its own counted reference to the fake so the counters stay readable while
    // the cache holds another.
    juce::ReferenceCountedObjectPtr<CountingTypeface> fake { new CountingTypeface() };
    juce::ReferenceCountedObjectPtr<TypefaceCache> cache { new TypefaceCache (juce::Typeface::Ptr (fake.get())) };
};

// Distinct keys "text 0", "text 1", and so on, for filling the caches.
juce::String text (int i) { return "text " + juce::String (i); }

} // namespace

TEST (LruCache, EvictsTheLeastRecentlyUsedEntry)
{
    // Capacity 3: after keys 1, 2 and 3 are put, getting 1 leaves 2 as the least recent, so
    // putting 4 evicts 2.
    LruCache<int, std::string> cache (3);
    cache.put (1, "one");
    cache.put (2, "two");
    cache.put (3, "three");

    EXPECT_EQ (cache.get (1), "one"); // 1 is now the most recent; 2 the least
    cache.put (4, "four");

    EXPECT_FALSE (cache.get (2).has_value());
    EXPECT_EQ (cache.get (1), "one");
    EXPECT_EQ (cache.get (3), "three");
    EXPECT_EQ (cache.get (4), "four");
    EXPECT_EQ (cache.size(), 3u);
}

TEST (LruCache, PutOfAPresentKeyReplacesAndRefreshesWithoutGrowing)
{
    LruCache<std::string, int> cache (2);
    cache.put ("a", 1);
    cache.put ("b", 2);
    cache.put ("a", 10); // "a" becomes the most recent, "b" the least
    EXPECT_EQ (cache.size(), 2u);

    // With capacity 2, and "a" refreshed by the replacing put, adding "c" evicts "b".
    cache.put ("c", 3);
    EXPECT_EQ (cache.get ("a"), 10);
    EXPECT_FALSE (cache.contains ("b"));
    EXPECT_EQ (cache.get ("c"), 3);
}

TEST_F (TypefaceCacheTest, TakesTheNameAndStyleAndForwardsTheMetrics)
{
    EXPECT_EQ (cache->getName(), "Counting Sans");
    EXPECT_EQ (cache->getStyle(), "Bold");
    EXPECT_FLOAT_EQ (cache->getAscent(), 0.75f);
    EXPECT_FLOAT_EQ (cache->getDescent(), 0.25f);
    EXPECT_FLOAT_EQ (cache->getHeightToPointsFactor(), 0.5f);
    EXPECT_TRUE (cache->isHinted());
    EXPECT_TRUE (cache->isSuitableForFont (juce::Font (12.0f)));
    EXPECT_FALSE (cache->isSuitableForFont (juce::Font (200.0f)));

    // Edge tables are passed through on every call, so two calls reach the fake twice.
    EXPECT_EQ (cache->getEdgeTableForGlyph ('a', {}, 10.0f), nullptr);
    EXPECT_EQ (cache->getEdgeTableForGlyph ('a', {}, 10.0f), nullptr);
    EXPECT_EQ (fake->edgeTableCalls, 2);
}

TEST_F (TypefaceCacheTest, The4097thTextEvictsTheLeastRecentAndAReuseRefreshes)
{
    // The cache misses and the direct comparison call adds one more, so the counter is reset. Then
    // texts 1 to 4095 fill all 4096 entries.
    EXPECT_FLOAT_EQ (cache->getStringWidth (text (0)), fake->getStringWidth (text (0)));
    fake->widthCalls = 0;
    for (int i = 1; i < 4096; ++i)
        cache->getStringWidth (text (i));
    ASSERT_EQ (fake->widthCalls, 4095);

    // Text 0 measured again: a hit, and now the most recent.
    cache->getStringWidth (text (0));
    EXPECT_EQ (fake->widthCalls, 4095);

    // The 4097th distinct text pushes out text 1, the least recent.
    cache->getStringWidth (text (4096));
    EXPECT_EQ (fake->widthCalls, 4096);

    // After text 4096 pushed out text 1, texts 0 and 2 are still hits, and only text 1 has to be
    // measured again.
    cache->getStringWidth (text (0));
    EXPECT_EQ (fake->widthCalls, 4096);
    cache->getStringWidth (text (2));
    EXPECT_EQ (fake->widthCalls, 4096);
    cache->getStringWidth (text (1));
    EXPECT_EQ (fake->widthCalls, 4097);
}

TEST_F (TypefaceCacheTest, TextsAreKeyedByTheirFullUtf8Bytes)
{
    const auto a = juce::String::fromUTF8 ("caf\xc3\xa9");
    const auto b = juce::String::fromUTF8 ("cafe\xcc\x81"); // same look, other code points
    cache->getStringWidth (a);
    cache->getStringWidth (b);
    cache->getStringWidth (a);
    // The two strings differ in bytes, so each is measured once, and the third call hits a's
    // entry: 2 calls in all.
    EXPECT_EQ (fake->widthCalls, 2);
}

TEST_F (TypefaceCacheTest, GlyphPositionsAreCachedSeparatelyFromWidths)
{
    // A width entry for "abc" does not answer a glyph-position request. The later glyph lookups
    // add no width calls either, so widthCalls stays 1.
    cache->getStringWidth ("abc");

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    cache->getGlyphPositions ("abc", glyphs, offsets);
    EXPECT_EQ (fake->glyphCalls, 1);

    juce::Array<int> expectedGlyphs;
    juce::Array<float> expectedOffsets;
    // The direct call builds the expected arrays and raises glyphCalls to 2, so the following
    // cache lookup has to be a hit.
    fake->getGlyphPositions ("abc", expectedGlyphs, expectedOffsets);
    EXPECT_EQ (glyphs, expectedGlyphs);
    EXPECT_EQ (offsets, expectedOffsets);

    juce::Array<int> again;
    juce::Array<float> againOffsets;
    cache->getGlyphPositions ("abc", again, againOffsets);
    EXPECT_EQ (fake->glyphCalls, 2); // one of them was the direct call above
    EXPECT_EQ (again, expectedGlyphs);
    EXPECT_EQ (againOffsets, expectedOffsets);
    EXPECT_EQ (fake->widthCalls, 1);
}

TEST_F (TypefaceCacheTest, OnlySuccessfulOutlinesAreCached)
{
    juce::Path path;
    ASSERT_TRUE (cache->getOutlineForGlyph ('x', path));
    juce::Path again;
    ASSERT_TRUE (cache->getOutlineForGlyph ('x', again));
    // The second lookup gets the cached path, with the same bounds and no second outline call.
    EXPECT_EQ (fake->outlineCalls, 1);
    EXPECT_EQ (again.getBounds(), path.getBounds());
    EXPECT_FALSE (again.isEmpty());

    // A glyph without an outline is asked from the wrapped typeface every time.
    for (int i = 1; i <= 3; ++i)
    {
        juce::Path none;
        EXPECT_FALSE (cache->getOutlineForGlyph (' ', none));
        EXPECT_EQ (fake->outlineCalls, 1 + i);
    }
}

TEST_F (TypefaceCacheTest, OutlineCacheHolds1024Glyphs)
{
    juce::Path p;
    // Glyphs 101 to 1125 are 1025 distinct numbers, one more than the outline cache holds, so the
    // first, 101, is evicted while 1125 is the most recent.
    for (int g = 1; g <= 1025; ++g)
        cache->getOutlineForGlyph (g + 100, p);
    ASSERT_EQ (fake->outlineCalls, 1025);

    cache->getOutlineForGlyph (1025 + 100, p); // still there
    EXPECT_EQ (fake->outlineCalls, 1025);
    cache->getOutlineForGlyph (1 + 100, p); // the first one went
    EXPECT_EQ (fake->outlineCalls, 1026);
}

TEST_F (TypefaceCacheTest, MeasuringFromSeveralThreadsKeepsTheCachesConsistent)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([this] {
            for (int round = 0; round < 3; ++round)
                for (int i = 0; i < 5000; ++i)
                {
                    // Expected width is 0.5 per character; for example, "text 12" has 7 characters
                    // and measures 3.5.
                    EXPECT_FLOAT_EQ (cache->getStringWidth (text (i)), 0.5f * (float) text (i).length());
                    juce::Array<int> glyphs;
                    juce::Array<float> offsets;
                    cache->getGlyphPositions (text (i % 100), glyphs, offsets);
                    ASSERT_EQ (glyphs.size(), text (i % 100).length());
                    juce::Path p;
                    cache->getOutlineForGlyph (i % 2000, p);
                }
        });
    for (auto& t : threads)
        t.join();

    // Once the threads are done, the 100 short texts are all cached.
    const int before = fake->glyphCalls;
    // Each of the 100 texts must be a hit here; a single miss would raise glyphCalls above before.
    for (int i = 0; i < 100; ++i)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        cache->getGlyphPositions (text (i), glyphs, offsets);
    }
    EXPECT_EQ (fake->glyphCalls.load(), before);
}
