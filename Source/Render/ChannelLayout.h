#pragma once

#include <cstdint>

namespace LRS
{

/** The channel layout code of the render system's audio buffers: track
    grouping in bits 0–3 (2: one channel group per track), parts in bits 4–7
    (2: voice and aspiration apart) and sides in bits 28–31 (2: stereo). Only
    the bits 0x2, 0x20 and 0x20000000 are tested. */
struct ChannelLayout
{
    using Code = std::uint32_t;

    static constexpr Code monoOnePartPerTrack = 0x10000012;
    static constexpr Code monoTwoPartsPerTrack = 0x10000022;
    static constexpr Code monoMix = 0x10000011;
    static constexpr Code stereoMix = 0x20000011;
    static constexpr Code stereoOnePartPerTrack = 0x20000012;
    static constexpr Code stereoTwoPartsPerTrack = 0x20000022;

    static constexpr bool isPerTrack (Code c) noexcept { return (c & 0x2u) != 0; }
    static constexpr bool hasTwoParts (Code c) noexcept { return (c & 0x20u) != 0; }
    static constexpr bool isStereo (Code c) noexcept { return (c & 0x20000000u) != 0; }

    static constexpr int sides (Code c) noexcept { return isStereo (c) ? 2 : 1; }
    static constexpr int parts (Code c) noexcept { return hasTwoParts (c) ? 2 : 1; }
    static constexpr int channelsPerGroup (Code c) noexcept { return sides (c) * parts (c); }

    /** Side 0 left, 1 right; part 0 voice, 1 aspiration. Within a group:
        left voice, left aspiration, right voice, right aspiration. */
    static constexpr int channelIndex (Code c, int track, int side, int part) noexcept
    {
        return (isPerTrack (c) ? track * sides (c) * parts (c) : 0) + (isStereo (c) ? side * parts (c) : 0) + (hasTwoParts (c) ? part : 0);
    }
};

} // namespace LRS
