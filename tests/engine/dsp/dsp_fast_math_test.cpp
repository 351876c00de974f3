/*
 * Pins the fast sine, cosine, log2 and pow2 approximations to exact bit patterns at chosen
 * arguments, then bounds their error against the double-precision standard functions. The exact
 * table also records edge results. sin gives the same small nonzero value at +0 and -0. log2 is
 * fixed at 0, the smallest normal, infinity and -1. pow2 gives one value at -126, -127.5, -1e30
 * and -inf alike.
 */
#include "dsp/dsp_fast_math.h"
#include "dsp_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct exact_case {
    float (*fn)(float);
    const char* name;
    float arg;
    float expected;
};

} // namespace

TEST(DspFastMath, KnownValuesBitForBit) {
    const float inf = std::numeric_limits<float>::infinity();
    const exact_case cases[] = {
        {dsp_fast_sin, "sin", 0.0f, -2.937801e-07f},
        {dsp_fast_sin, "sin", -0.0f, -2.937801e-07f},
        {dsp_fast_sin, "sin", 1.0f, 0.8414794f},
        {dsp_fast_sin, "sin", 1.5707964f, 0.9999864f},
        {dsp_fast_cos, "cos", 0.0f, 0.9999864f},
        {dsp_fast_cos, "cos", 1.0f, 0.54029524f},
        {dsp_fast_cos, "cos", 3.1415927f, -0.9999864f},
        {dsp_fast_log2, "log2", 1.0f, -2.3841858e-06f},
        {dsp_fast_log2, "log2", 10.0f, 3.3218646f},
        {dsp_fast_log2, "log2", 0.0f, -127.0f},
        {dsp_fast_log2, "log2", 0x1p-126f, -126.0f},
        {dsp_fast_log2, "log2", inf, 128.0f},
        {dsp_fast_log2, "log2", -1.0f, 255.99998f},
        {dsp_fast_pow2, "pow2", 0.0f, 1.0f},
        {dsp_fast_pow2, "pow2", 1.0f, 2.0f},
        {dsp_fast_pow2, "pow2", -1.0f, 0.50001144f},
        {dsp_fast_pow2, "pow2", 10.0f, 1023.9922f},
        {dsp_fast_pow2, "pow2", -126.0f, 1.1755093e-38f},
        {dsp_fast_pow2, "pow2", -127.5f, 1.1755093e-38f},
        {dsp_fast_pow2, "pow2", -1e30f, 1.1755093e-38f},
        {dsp_fast_pow2, "pow2", -inf, 1.1755093e-38f},
    };
    // float_bits compares representations, so a result one unit off in the last place fails.
    for (const exact_case& c : cases)
        EXPECT_EQ(float_bits(c.fn(c.arg)), float_bits(c.expected))
            << c.name << "(" << c.arg << ") = " << c.fn(c.arg);
}

// Oddness is checked only from 0.0137 upward; at zero both signs give the same nonzero value from
// the table.
TEST(DspFastMath, SineIsExactlyOdd) {
    for (int i = 1; i <= 20000; ++i) {
        const float x = static_cast<float>(i) * 0.0137f;
        ASSERT_EQ(float_bits(dsp_fast_sin(-x)), float_bits(-dsp_fast_sin(x))) << x;
    }
}

// ±3.2 reaches just past ±π, and sine and cosine share one worst-case bound.
TEST(DspFastMath, SineAndCosineStayCloseOnPrincipalRange) {
    double worst = 0.0;
    for (int i = -3200; i <= 3200; ++i) {
        const float x = static_cast<float>(i) * 0.001f;
        worst = std::fmax(worst, std::fabs(dsp_fast_sin(x) - std::sin(static_cast<double>(x))));
        worst = std::fmax(worst, std::fabs(dsp_fast_cos(x) - std::cos(static_cast<double>(x))));
    }
    EXPECT_LT(worst, 4e-5);
}

// log2 is bounded absolutely from 0.37 to about 740. pow2 is bounded relatively from -125 to
// 126.9.
TEST(DspFastMath, LogAndPowerStayClose) {
    for (int i = 1; i < 2000; ++i) {
        const float x = static_cast<float>(i) * 0.37f;
        ASSERT_NEAR(dsp_fast_log2(x), std::log2(static_cast<double>(x)), 1.7e-4) << x;
    }
    for (int i = -1250; i < 1270; ++i) {
        const float p = static_cast<float>(i) * 0.1f;
        const double exact = std::exp2(static_cast<double>(p));
        ASSERT_LT(std::fabs(dsp_fast_pow2(p) - exact) / exact, 8e-5) << p;
    }
}

// dsp_fast_cos must equal the core applied to dsp_fast_cos_reduce. The core's returned parts must
// also rebuild its value bit-for-bit, with q equal to y squared.
TEST(DspFastMath, CoreReturnsItsParts) {
    const dsp_fast_sin_parts p = dsp_fast_sin_core(dsp_fast_cos_reduce(0.3f));
    EXPECT_EQ(float_bits(p.value), float_bits(dsp_fast_cos(0.3f)));
    EXPECT_EQ(float_bits(p.value), float_bits(0.78444487f * p.y + p.q * p.t));
    EXPECT_EQ(float_bits(p.q), float_bits(p.y * p.y));
}
