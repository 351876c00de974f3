// The likelihood's logarithm and exponential, read off and written into the
// bit pattern of a float. They must match these formulas, not the library
// functions.
#pragma once

#include "dsp/dsp_numeric.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace tovek::detail {

// bits(y) x ln 2 / 2^23 - 87.98997.
inline float fast_log(float y) {
    return static_cast<float>(std::bit_cast<uint32_t>(y)) * 8.262958e-08f - 87.98997f;
}

// A z that is not a number takes the lower clamp.
inline float fast_exp(float z) {
    float t = z * 1.442695f;
    if (!(t >= -126.0f)) t = -126.0f;
    const float u = (t + 126.942696f) * 8388608.0f;
    return std::bit_cast<float>(dsp_trunc_u32(u));
}

} // namespace tovek::detail
