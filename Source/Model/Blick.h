#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>

/** Document time: 705,600,000 blicks per quarter note. */
namespace Blick
{
/** A blick position or length. */
using Time = juce::int64;

constexpr Time perQuarter = 705600000;
constexpr Time perWholeNote = 2822400000;
} // namespace Blick

/** The multiple of `step` nearest to `b`, halves away from the start of the
    step: (b + step / 2) - ((b + step / 2) % step) in 64-bit arithmetic with
    truncating division, so negative positions round towards zero. `step`
    must be above 0. */
constexpr Blick::Time blickRoundTo (Blick::Time b, Blick::Time step) noexcept
{
    const Blick::Time shifted = b + step / 2;
    return shifted - shifted % step;
}

/** How many steps `b` is worth, rounded as blickRoundTo rounds:
    (b + step / 2) / step, truncating. `step` must be above 0. */
constexpr Blick::Time blickRoundDiv (Blick::Time b, Blick::Time step) noexcept
{
    return (b + step / 2) / step;
}

/** A span of blicks whose end never lies before its start. */
struct BlickRange
{
    constexpr BlickRange() noexcept = default;

    /** A range from a start and an end; an end before the start is taken as the start. */
    constexpr BlickRange (Blick::Time rangeStart, Blick::Time rangeEnd) noexcept
        : start (rangeStart)
        , end (std::max (rangeStart, rangeEnd))
    {
    }

    /** A range between two values in either order. */
    static constexpr BlickRange between (Blick::Time a, Blick::Time b) noexcept
    {
        return { std::min (a, b), std::max (a, b) };
    }

    constexpr BlickRange getUnionWith (BlickRange other) const noexcept
    {
        return { std::min (start, other.start), std::max (end, other.end) };
    }

    constexpr Blick::Time getLength() const noexcept { return end - start; }

    constexpr bool operator== (const BlickRange& other) const noexcept { return start == other.start && end == other.end; }
    constexpr bool operator!= (const BlickRange& other) const noexcept { return ! operator== (other); }

    Blick::Time start = 0;
    Blick::Time end = 0;
};
