#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>

/** Document time: 705,600,000 blicks per quarter note. */
namespace Blick
{
constexpr juce::int64 perQuarter = 705600000;
constexpr juce::int64 perWholeNote = 2822400000;
} // namespace Blick

/** A span of blicks whose end never lies before its start. */
struct BlickRange
{
    constexpr BlickRange() noexcept = default;

    /** A range from a start and an end; an end before the start is taken as the start. */
    constexpr BlickRange (juce::int64 rangeStart, juce::int64 rangeEnd) noexcept
        : start (rangeStart)
        , end (std::max (rangeStart, rangeEnd))
    {
    }

    /** A range between two values in either order. */
    static constexpr BlickRange between (juce::int64 a, juce::int64 b) noexcept
    {
        return { std::min (a, b), std::max (a, b) };
    }

    constexpr BlickRange getUnionWith (BlickRange other) const noexcept
    {
        return { std::min (start, other.start), std::max (end, other.end) };
    }

    constexpr juce::int64 getLength() const noexcept { return end - start; }

    constexpr bool operator== (const BlickRange& other) const noexcept { return start == other.start && end == other.end; }
    constexpr bool operator!= (const BlickRange& other) const noexcept { return ! operator== (other); }

    juce::int64 start = 0;
    juce::int64 end = 0;
};
