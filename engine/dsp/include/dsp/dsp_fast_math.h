// Single-precision approximations of sine, cosine, base-2 logarithm and
// power of two used in the inner loops of the engine. Every step is one
// rounded float operation in the order written; the results are part of
// the engine's reference output, so keep the order and the constants.
#pragma once

#include "dsp/dsp_numeric.h"

#include <bit>
#include <cstdint>

namespace dsp_fast_detail {

inline constexpr float k_inv2pi = 0.15915494f;
inline constexpr float k_halfpi = 1.5707964f;
inline constexpr float k_2pi = 6.2831855f;
inline constexpr float k_slope = 1.2732395f;
inline constexpr float k_curve = 0.40528473f;
inline constexpr float k_weight = 0.78444487f;
inline constexpr float k_p = 0.20363937f;
inline constexpr float k_r = 0.015124941f;
inline constexpr float k_s = -0.00322259f;

static_assert(std::bit_cast<uint32_t>(k_inv2pi) == 0x3e22f983u);
static_assert(std::bit_cast<uint32_t>(k_halfpi) == 0x3fc90fdbu);
static_assert(std::bit_cast<uint32_t>(k_2pi) == 0x40c90fdbu);
static_assert(std::bit_cast<uint32_t>(k_slope) == 0x3fa2f983u);
static_assert(std::bit_cast<uint32_t>(k_curve) == 0x3ecf817bu);
static_assert(std::bit_cast<uint32_t>(k_weight) == 0x3f48d161u);
static_assert(std::bit_cast<uint32_t>(k_p) == 0x3e5086d7u);
static_assert(std::bit_cast<uint32_t>(k_r) == 0x3c77ce9au);
static_assert(std::bit_cast<uint32_t>(k_s) == 0xbb533217u);

inline constexpr float k_log_scale = 1.1920929e-07f;
inline constexpr float k_log_offset = 124.22552f;
inline constexpr float k_log_linear = 1.4980303f;
inline constexpr float k_log_num = 1.72588f;
inline constexpr float k_log_shift = 0.35208872f;
inline constexpr uint32_t k_log_mantissa = 0x007fffffu;
inline constexpr uint32_t k_log_half = 0x3f000000u;

static_assert(std::bit_cast<uint32_t>(k_log_scale) == 0x34000000u);
static_assert(std::bit_cast<uint32_t>(k_log_offset) == 0x42f87377u);
static_assert(std::bit_cast<uint32_t>(k_log_linear) == 0x3fbfbf75u);
static_assert(std::bit_cast<uint32_t>(k_log_num) == 0x3fdce9a3u);
static_assert(std::bit_cast<uint32_t>(k_log_shift) == 0x3eb444f9u);
static_assert(std::bit_cast<float>(k_log_half) == 0.5f);

inline constexpr float k_pow_clamp = -126.0f;
inline constexpr float k_pow_offset = 121.274055f;
inline constexpr float k_pow_num = 27.728024f;
inline constexpr float k_pow_shift = 4.8425255f;
inline constexpr float k_pow_linear = 1.4901291f;
inline constexpr float k_pow_scale = 8388608.0f;

static_assert(std::bit_cast<uint32_t>(k_pow_clamp) == 0xc2fc0000u);
static_assert(std::bit_cast<uint32_t>(k_pow_offset) == 0x42f28c51u);
static_assert(std::bit_cast<uint32_t>(k_pow_num) == 0x41ddd2feu);
static_assert(std::bit_cast<uint32_t>(k_pow_shift) == 0x409af5f8u);
static_assert(std::bit_cast<uint32_t>(k_pow_linear) == 0x3fbebc8du);
static_assert(std::bit_cast<uint32_t>(k_pow_scale) == 0x4b000000u);
static_assert(std::bit_cast<uint32_t>(2147483648.0f) == 0x4f000000u);

} // namespace dsp_fast_detail

// The polynomial core on a reduced argument r in [-pi, pi]: y is the
// parabola value, q = y * y and t the refinement factor, so that
// value = 0.78444487 * y + q * t. Callers that fold the final sum into their
// own arithmetic (the level-2 "hanning" window) use the parts.
struct dsp_fast_sin_parts {
    float value;
    float y;
    float q;
    float t;
};

inline dsp_fast_sin_parts dsp_fast_sin_core(float r) {
    using namespace dsp_fast_detail;
    const uint32_t bits = std::bit_cast<uint32_t>(r);
    const uint32_t sign = bits & 0x80000000u;
    const float a = std::bit_cast<float>(bits & 0x7fffffffu);
    const float y = (k_slope - (a * k_curve)) * r;
    const float p = std::bit_cast<float>(std::bit_cast<uint32_t>(k_p) | sign);
    const float rr = std::bit_cast<float>(std::bit_cast<uint32_t>(k_r) | sign);
    const float s = std::bit_cast<float>(std::bit_cast<uint32_t>(k_s) ^ sign);
    const float q = y * y;
    const float t = (((s * q) + rr) * q) + p;
    return {(k_weight * y) + (q * t), y, q, t};
}

// Argument reductions onto [-pi, pi].
inline float dsp_fast_sin_reduce(float x) {
    using namespace dsp_fast_detail;
    const float k = static_cast<float>(dsp_trunc_i32(k_inv2pi * x));
    const float h = x < 0.0f ? -0.5f : 0.5f;
    return ((k + h) * k_2pi) - x;
}

inline float dsp_fast_cos_reduce(float x) {
    using namespace dsp_fast_detail;
    const float u = k_halfpi + x;
    const float k = static_cast<float>(dsp_trunc_i32(k_inv2pi * u));
    const float h = u < 0.0f ? -0.5f : 0.5f;
    return (((k + h) * k_2pi) - k_halfpi) - x;
}

inline float dsp_fast_sin(float x) {
    return dsp_fast_sin_core(dsp_fast_sin_reduce(x)).value;
}
inline float dsp_fast_cos(float x) {
    return dsp_fast_sin_core(dsp_fast_cos_reduce(x)).value;
}

inline float dsp_fast_log2(float x) {
    using namespace dsp_fast_detail;
    const uint32_t b = std::bit_cast<uint32_t>(x);
    const float m = std::bit_cast<float>((b & k_log_mantissa) + k_log_half);
    const float e = static_cast<float>(b) * k_log_scale;
    return ((e - k_log_offset) - (k_log_linear * m)) - (k_log_num / (m + k_log_shift));
}

inline float dsp_fast_pow2(float p) {
    using namespace dsp_fast_detail;
    const float o = p < 0.0f ? 1.0f : 0.0f;
    const float c = p < k_pow_clamp ? k_pow_clamp : p;
    const float w = static_cast<float>(dsp_trunc_i32(c));
    const float z = (c - w) + o;
    const float d = ((k_pow_shift - c) + w) - o;
    const float v = (((k_pow_offset + c) + (k_pow_num / d)) - (k_pow_linear * z)) * k_pow_scale;
    return std::bit_cast<float>(dsp_trunc_u32(v));
}
