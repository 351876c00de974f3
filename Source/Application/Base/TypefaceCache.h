/*
 * Declares a typeface that sits in front of another and remembers its string widths, glyph
 * positions and glyph outlines. These live in three caches of fixed capacity, each guarded by its
 * own mutex.
 */
#pragma once

#include "Application/Base/LruCache.h"

#include <juce_graphics/juce_graphics.h>

#include <mutex>
#include <string>

/** Wraps the application font so that each text is measured, and each glyph
    outlined, once. Display jobs measure text off the message thread, so each
    cache has its own lock; the wrapped typeface is never called under it. */
class TypefaceCache : public juce::Typeface
{
public:
    /* Entry limits of the three caches. Width and glyph-position entries count one per distinct
       text; outline entries count one per glyph number. */
    static constexpr std::size_t widthCapacity = 4096;
    static constexpr std::size_t glyphCapacity = 4096;
    static constexpr std::size_t outlineCapacity = 1024;

    explicit TypefaceCache (juce::Typeface::Ptr typefaceToWrap);

    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;

    bool isSuitableForFont (const juce::Font& font) const override;
    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override;
    bool isHinted() const override;

private:
    /* The glyph numbers and x offsets that one text appended to the caller's arrays, kept so that
       a hit can append them again. */
    struct GlyphPositions
    {
        juce::Array<int> glyphs;
        juce::Array<float> xOffsets;
    };

    /* Pairs one cache with one mutex, so that get and put are each atomic. A lookup followed by a
       put is not atomic, so two threads may both compute the same miss. */
    template <typename Key, typename Value>
    struct LockedCache
    {
        explicit LockedCache (std::size_t capacity)
            : cache (capacity) {}

        /* Returns a copy of the value, empty on a miss, so the caller holds nothing the lock
           protects once this returns. */
        std::optional<Value> get (const Key& key)
        {
            const std::lock_guard<std::mutex> guard (lock);
            return cache.get (key);
        }

        void put (const Key& key, Value value)
        {
            const std::lock_guard<std::mutex> guard (lock);
            cache.put (key, std::move (value));
        }

        std::mutex lock;
        LruCache<Key, Value> cache;
    };

    /* The typeface that gets every miss and every uncached query. It is held by reference count
       for the cache's lifetime. */
    juce::Typeface::Ptr wrapped;
    LockedCache<std::string, float> widths { widthCapacity };
    LockedCache<std::string, GlyphPositions> glyphPositions { glyphCapacity };
    LockedCache<int, juce::Path> outlines { outlineCapacity };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TypefaceCache)
};
