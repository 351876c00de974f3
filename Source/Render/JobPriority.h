#pragma once

#include <compare>
#include <cstdint>

namespace LRS
{

/** The priority of a render job: a level (0 background, 1 inside the visible
    range, 2 near the playhead) and an order that breaks ties within a level.
    A larger value is a higher priority; the level always decides first.

    The packed 32-bit form keeps the level in the low half and the order in the
    high half. It only stores priorities in atomics and is never compared:
    its signed high half would order by `order` first.
*/
struct JobPriority
{
    enum Level : std::uint16_t
    {
        low = 0,
        medium = 1,
        high = 2
    };

    constexpr JobPriority() noexcept = default;

    constexpr JobPriority (std::uint16_t levelToUse, std::int16_t orderToUse = 0) noexcept
        : level (levelToUse)
        , order (orderToUse) {}

    /** The 32-bit form: level | (order << 16). */
    constexpr std::uint32_t pack() const noexcept
    {
        return (std::uint32_t) level | ((std::uint32_t) (std::uint16_t) order << 16);
    }

    /** The priority of a packed word. */
    static constexpr JobPriority unpack (std::uint32_t packed) noexcept
    {
        return { (std::uint16_t) (packed & 0xffffu), (std::int16_t) (std::uint16_t) (packed >> 16) };
    }

    constexpr bool operator== (const JobPriority&) const noexcept = default;

    constexpr std::strong_ordering operator<=> (const JobPriority& other) const noexcept
    {
        if (auto byLevel = level <=> other.level; byLevel != 0)
            return byLevel;
        return order <=> other.order;
    }

    std::uint16_t level = 0;
    std::int16_t order = 0;
};

} // namespace LRS
