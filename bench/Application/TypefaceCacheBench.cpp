// A repeated text or glyph costs one hash lookup and no call into the
// wrapped typeface, however many entries the caches hold.
#include "Application/Base/TypefaceCache.h"

#include <benchmark/benchmark.h>

namespace
{

// Stands in for a real font: a little work per character.
class SlowTypeface : public juce::Typeface
{
public:
    SlowTypeface()
        : juce::Typeface ("Slow", "Regular") {}

    float getAscent() const override { return 0.8f; }
    float getDescent() const override { return 0.2f; }
    float getHeightToPointsFactor() const override { return 1.0f; }

    // About 50 arithmetic steps per character make an uncached width measurably slower than a
    // cache hit.
    float getStringWidth (const juce::String& text) override
    {
        float w = 0.0f;
        for (auto c : text)
            for (int i = 0; i < 50; ++i)
                w += 0.001f * (float) ((c + i) % 7);
        return w;
    }

    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        float x = 0.0f;
        for (auto c : text)
        {
            glyphs.add ((int) c);
            xOffsets.add (x);
            // Each advance is the width of that single character, and the final add leaves one
            // more offset than glyphs, the last being the total width.
            x += getStringWidth (juce::String::charToString (c));
        }
        xOffsets.add (x);
    }

    // Twenty line segments per glyph make an outline costly enough to build that skipping it
    // shows.
    bool getOutlineForGlyph (int glyph, juce::Path& path) override
    {
        path.clear();
        for (int i = 0; i < 20; ++i)
            path.lineTo ((float) (glyph + i), (float) (i * i));
        return true;
    }
};

juce::StringArray makeTexts (int count)
{
    juce::StringArray texts;
    for (int i = 0; i < count; ++i)
        texts.add ("Label text number " + juce::String (i));
    return texts;
}

void widthUncached (benchmark::State& state)
{
    SlowTypeface typeface;
    const auto texts = makeTexts ((int) state.range (0));
    int i = 0;
    // i cycles through the texts in order, straight into the typeface with no cache, as the
    // baseline.
    for (auto _ : state)
        benchmark::DoNotOptimize (typeface.getStringWidth (texts[i++ % texts.size()]));
}

void widthCachedHit (benchmark::State& state)
{
    juce::ReferenceCountedObjectPtr<TypefaceCache> cache (new TypefaceCache (juce::Typeface::Ptr (new SlowTypeface())));
    const auto texts = makeTexts ((int) state.range (0));
    // Every text is measured once before timing, so each timed call is a hit.
    for (const auto& t : texts)
        cache->getStringWidth (t);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (cache->getStringWidth (texts[i++ % texts.size()]));
}

void outlineCachedHit (benchmark::State& state)
{
    juce::ReferenceCountedObjectPtr<TypefaceCache> cache (new TypefaceCache (juce::Typeface::Ptr (new SlowTypeface())));
    juce::Path path;
    // Glyphs 0 to 1023 are filled in before timing, and the timed loop revisits them in order.
    for (int g = 0; g < 1024; ++g)
        cache->getOutlineForGlyph (g, path);
    int g = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (cache->getOutlineForGlyph (g++ % 1024, path));
}

} // namespace

// 16 and 4096 texts compare a small cache with a large one; by the claim above, the hit cost
// should not grow between them.
BENCHMARK (widthUncached)->Arg (16)->Arg (4096);
BENCHMARK (widthCachedHit)->Arg (16)->Arg (4096);
BENCHMARK (outlineCachedHit);
