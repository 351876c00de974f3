/*
 * Caches a wrapped typeface's string widths, glyph positions and glyph outlines, and passes the
 * remaining overrides straight to it. Each cached method first looks in its own locked cache and,
 * on a miss, asks the wrapped typeface and stores what came back.
 */
#include "Application/Base/TypefaceCache.h"

// The typeface must not be null. The base takes its name and style, and every method below
// dereferences it.
TypefaceCache::TypefaceCache (juce::Typeface::Ptr typefaceToWrap)
    : juce::Typeface (typefaceToWrap != nullptr ? typefaceToWrap->getName() : juce::String(),
                      typefaceToWrap != nullptr ? typefaceToWrap->getStyle() : juce::String())
    , wrapped (std::move (typefaceToWrap))
{
    jassert (wrapped != nullptr);
}

float TypefaceCache::getStringWidth (const juce::String& text)
{
    auto key = text.toStdString();
    if (const auto width = widths.get (key))
        return *width;

    // Measured outside any lock. Two threads that miss on the same text both measure it, and the
    // later put wins.
    const auto width = wrapped->getStringWidth (text);
    widths.put (key, width);
    return width;
}

void TypefaceCache::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    auto key = text.toStdString();
    if (const auto hit = glyphPositions.get (key))
    {
        // Appended, as the wrapped typeface does on a miss.
        glyphs.addArray (hit->glyphs);
        xOffsets.addArray (hit->xOffsets);
        return;
    }

    // The caller's arrays may already hold glyphs: only what the wrapped
    // typeface appends belongs to this text.
    const auto firstGlyph = glyphs.size();
    const auto firstOffset = xOffsets.size();
    wrapped->getGlyphPositions (text, glyphs, xOffsets);

    GlyphPositions stored;
    // Copies from the recorded start to the end. E.g. with 3 glyphs already present and 5
    // appended, entries 3 to 7 are stored.
    stored.glyphs.addArray (glyphs, firstGlyph);
    stored.xOffsets.addArray (xOffsets, firstOffset);
    glyphPositions.put (key, std::move (stored));
}

bool TypefaceCache::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    if (const auto hit = outlines.get (glyphNumber))
    {
        path = *hit;
        return true;
    }

    if (! wrapped->getOutlineForGlyph (glyphNumber, path))
        return false;

    // Only outlines that are found get cached. A glyph with no outline is asked for again on each
    // call.
    outlines.put (glyphNumber, path);
    return true;
}

bool TypefaceCache::isSuitableForFont (const juce::Font& font) const { return wrapped->isSuitableForFont (font); }
float TypefaceCache::getAscent() const { return wrapped->getAscent(); }
float TypefaceCache::getDescent() const { return wrapped->getDescent(); }
float TypefaceCache::getHeightToPointsFactor() const { return wrapped->getHeightToPointsFactor(); }
bool TypefaceCache::isHinted() const { return wrapped->isHinted(); }

// Edge tables are not cached; each call goes straight through.
juce::EdgeTable* TypefaceCache::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
{
    return wrapped->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
}
