// The speech model's own fast exponential and logarithm. Its power of two
// forms the rational term's denominator as 4.8425255 - z, which differs in
// the last bits from dsp_fast_pow2; feature vectors and voice data depend on
// these exact values, so the two are not interchangeable.
#pragma once

#include "dsp/dsp_fast_math.h"
#include "dsp/dsp_numeric.h"

#include <bit>
#include <cstdint>

inline float fast_pow2(float p) {
    using namespace dsp_fast_detail;
    const float o = p < 0.0f ? 1.0f : 0.0f;
    // Written so that a NaN p stays NaN and reaches the conversion, which
    // gives a defined pattern for it.
    const float c = p < k_pow_clamp ? k_pow_clamp : p;
    const float w = static_cast<float>(dsp_trunc_i32(c));
    const float z = (c - w) + o;
    const float v =
        (((c + k_pow_offset) + (k_pow_num / (k_pow_shift - z))) - (k_pow_linear * z)) * k_pow_scale;
    return std::bit_cast<float>(dsp_trunc_u32(v));
}

inline float fast_exp(float p) {
    return fast_pow2(p * 1.442695f);
}

inline float fast_log(float x) {
    return dsp_fast_log2(x) * 0.6931472f;
}

// Sine on [-pi, pi] without argument reduction.
inline float fast_sin(float x) {
    return dsp_fast_sin_core(x).value;
}

// Levels: the product and the division in double, then single precision.
inline float fast_db_to_power(float db) {
    return fast_pow2(static_cast<float>(static_cast<double>(db) * 2.3025851 / 10.0) * 1.442695f);
}
inline float fast_db_to_amplitude(float db) {
    return fast_pow2(static_cast<float>(static_cast<double>(db) * 2.3025851 / 20.0) * 1.442695f);
}

// Replaces each cur[i] that lies more than threshold radians (circularly)
// from both prev[i] and next[i] by the direction of the mean of the two
// neighbours' unit vectors.
void dsp_repair_phase_outliers(float* cur, const float* prev, const float* next, int count,
                               float threshold);
