/*
 * Pins the fast approximations bit for bit or to tight bounds: sine, cosine, base-2 power, exp,
 * log, the decibel conversions and the phase outlier repair. Exact cases compare raw float
 * patterns, so a change in the last bit of any approximation fails here. The wide-range test and
 * most decibel checks bound relative error instead.
 */
#include "speech/kvox_fast.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Compares patterns, not values, so -0.0 differs from 0.0 and a change in the last bit shows.
uint32_t bits(float v) {
    return std::bit_cast<uint32_t>(v);
}

struct exact_case {
    const char* name;
    float (*fn)(float);
    float arg;
    float expected;
};

} // namespace

TEST(KvoxFast, KnownValuesBitForBit) {
    const float inf = std::numeric_limits<float>::infinity();
    // Every input here at or below -126, down to -inf, gives fast_pow2 one floor value rather than
    // zero or a subnormal.
    const exact_case cases[] = {
        {"sin_full", dsp_fast_sin, 3.0f, 0.1410956f},
        {"cos_full", dsp_fast_cos, 3.0f, -0.9899851f},
        {"cos_full", dsp_fast_cos, -3.0f, -0.9899850f},
        {"pow2", fast_pow2, 0.5f, 1.4142227f},
        {"pow2", fast_pow2, -0.5f, 0.70711136f},
        {"pow2", fast_pow2, 0.0f, 1.0f},
        {"pow2", fast_pow2, 1.0f, 2.0f},
        {"pow2", fast_pow2, -126.0f, 1.1755178e-38f},
        {"pow2", fast_pow2, -126.5f, 1.1755178e-38f},
        {"pow2", fast_pow2, -1e30f, 1.1755178e-38f},
        {"pow2", fast_pow2, -inf, 1.1755178e-38f},
        {"exp", fast_exp, 0.0f, 1.0f},
    };
    for (const exact_case& c : cases)
        EXPECT_EQ(bits(c.fn(c.arg)), bits(c.expected))
            << c.name << "(" << c.arg << ") = " << c.fn(c.arg);
}

TEST(KvoxFast, PowerOfTwoDiffersFromTheCoreVariantAtTheClamp) {
    // The two formulas part in the last bits; code that mixed them up would
    // change voice data.
    EXPECT_NE(bits(fast_pow2(-130.0f)), bits(dsp_fast_pow2(-130.0f)));
    // The core variant's floor at -130 is a different value from fast_pow2's floor in the table
    // above.
    EXPECT_EQ(bits(dsp_fast_pow2(-130.0f)), bits(1.1755093e-38f));
}

TEST(KvoxFast, SineIsOddAndCosineIsNotQuite) {
    EXPECT_EQ(bits(dsp_fast_sin(-3.0f)), bits(-dsp_fast_sin(3.0f)));
    EXPECT_NE(bits(dsp_fast_cos(-3.0f)), bits(dsp_fast_cos(3.0f)));
    // fast_sin must return the value field of the core routine unchanged.
    EXPECT_EQ(bits(fast_sin(1.0f)), bits(dsp_fast_sin_core(1.0f).value));
}

TEST(KvoxFast, NanPowerGivesADefinedPattern) {
    // A NaN argument yields +0.0, not a NaN.
    EXPECT_EQ(bits(fast_pow2(std::numeric_limits<float>::quiet_NaN())), 0u);
}

TEST(KvoxFast, LevelRoundTripThroughLogarithm) {
    const float p = fast_exp(-12.0f);
    EXPECT_NEAR(p / 6.1441e-6f, 1.0f, 1e-5f);
    // log2 times 10·ln 2 is ten times the natural log, so exp(-12) comes back near -120; exp at 1
    // and log at 1 carry small offsets that are pinned here.
    EXPECT_NEAR(dsp_fast_log2(p) * 6.931472f, -120.0006f, 1e-4f);
    EXPECT_NEAR(fast_exp(1.0f), 2.718292f, 2e-6f);
    EXPECT_NEAR(fast_log(1.0f), -1.65e-6f, 1e-7f);
}

TEST(KvoxFast, ExponentialRelativeErrorOnWideRange) {
    double worst = 0.0;
    // 16001 points from -80 to 80 in steps of 0.01, each compared with double-precision exp.
    for (int i = -8000; i <= 8000; ++i) {
        const float x = static_cast<float>(i) * 0.01f;
        const double exact = std::exp(static_cast<double>(x));
        worst = std::max(worst, std::fabs(static_cast<double>(fast_exp(x)) - exact) / exact);
    }
    EXPECT_LT(worst, 1e-4);
}

TEST(KvoxFast, DecibelConversions) {
    struct level_case {
        float db;
        double power;
        double amplitude;
    };
    // Power is 10^(dB/10) and amplitude 10^(dB/20): -6 dB is about a quarter in power and a half
    // in amplitude.
    const level_case cases[] = {
        {0.0f, 1.0, 1.0},
        {20.0f, 100.0, 10.0},
        {-6.0f, 0.251189, 0.501187},
        {-120.0f, 1e-12, 1e-6},
    };
    for (const level_case& c : cases) {
        EXPECT_NEAR(fast_db_to_power(c.db) / c.power, 1.0, 1e-4) << c.db;
        EXPECT_NEAR(fast_db_to_amplitude(c.db) / c.amplitude, 1.0, 1e-4) << c.db;
    }
    // The product and quotient are in double before the single-precision
    // factor: bit-compare with the formula written out.
    const float db = -37.3f;
    // 2.3025851 is ln 10 and 1.442695 is 1/ln 2, so this is 10^(dB/20) through fast_pow2; only the
    // same rounding order matches bit for bit.
    const float expected = fast_pow2(static_cast<float>(-37.3f * 2.3025851 / 20.0) * 1.442695f);
    EXPECT_EQ(bits(fast_db_to_amplitude(db)), bits(expected));
}

TEST(KvoxFast, PhaseOutlierRepair) {
    struct repair_case {
        float cur;
        float prev;
        float next;
        float expected; // NaN: must stay as it was
    };
    const float keep = std::numeric_limits<float>::quiet_NaN();
    // Only a phase that disagrees with both neighbours, modulo whole turns, is replaced by their
    // mean: 2.0 between 0.1 and 0.3 becomes 0.2.
    const repair_case cases[] = {
        {2.0f, 0.1f, 0.3f, 0.2f},
        {0.5f, 0.1f, 0.3f, keep},
        {3.1f, -3.1f, 3.0f, keep},
        {-3.1f, 3.1f, 0.0f, keep},
        {-3.1f, 3.1f, 1.5f, keep},
        // Agreement with one neighbour is enough to keep a phase.
        {2.0f, 1.9f, -1.0f, keep},
        // Whole turns away still agree.
        {0.2f + 4.0f * 3.14159265f, 0.1f, 0.3f, keep},
    };
    for (const repair_case& c : cases) {
        float cur = c.cur;
        dsp_repair_phase_outliers(&cur, &c.prev, &c.next, 1, 0.4712f);
        if (std::isnan(c.expected))
            EXPECT_EQ(bits(cur), bits(c.cur)) << c.cur;
        else
            EXPECT_NEAR(cur, c.expected, 1e-3f) << c.cur;
    }
    float opposite = 1.5f;
    const float prev = 0.0f;
    const float next = 3.14159265f;
    // 0 and π are half a turn apart; only a finite result is required.
    dsp_repair_phase_outliers(&opposite, &prev, &next, 1, 0.4712f);
    EXPECT_TRUE(std::isfinite(opposite));

    float untouched = 2.0f;
    dsp_repair_phase_outliers(&untouched, &prev, &next, 0, 0.4712f);
    EXPECT_EQ(untouched, 2.0f);
}
