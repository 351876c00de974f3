/*
 * Checks the gap bridging for pitch curves. dsp_fill_gaps replaces entries equal to the marker
 * with straight lines by index between kept entries and holds the end values flat.
 * dsp_fill_zero_gaps returns, as an owned block, fast_log of the bridged curve over its moving
 * average.
 */
#include "speech/kvox_gaps.h"

#include "kvox_test_frames.h"

#include "dsp/dsp_interp.h"
#include "speech/kvox_fast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kvox_test;

TEST(DspFillGaps, BridgesMarkedEntriesByIndex) {
    struct gap_case {
        std::vector<float> in, out;
    };
    // -0.0 equals the 0 marker, so it is bridged: 1 at index 1 and 7 at index 4 give 3 and 5
    // between; a row of markers only stays as it is.
    const std::vector<gap_case> cases = {
        {{0, 0, 2, 0, 4, 0}, {2, 2, 2, 3, 4, 4}},
        {{0, 0, 0}, {0, 0, 0}},
        {{5}, {5}},
        {{0}, {0}},
        {{-0.0f, 1, -0.0f, -0.0f, 7}, {1, 1, 3, 5, 7}},
        {{}, {}},
    };
    for (const gap_case& c : cases) {
        std::vector<float> v = c.in;
        dsp_fill_gaps(v.data(), static_cast<int32_t>(v.size()), 0.0f);
        EXPECT_EQ(v, c.out);
    }
}

TEST(DspFillZeroGaps, LogDeviationOfTheBridgedCurve) {
    const std::vector<float> x = {0, 0, 200, 0, 220, 0};
    float_block d(dsp_fill_zero_gaps(x.data(), 6, 3));
    const std::vector<float> bridged = {200, 200, 200, 210, 220, 220};
    float_block mean(dsp_moving_average(bridged.data(), 6, 3.0f));
    // Exact equality shows the function bridges, averages with width 3 and takes fast_log of each
    // ratio in that order.
    for (int j = 0; j < 6; ++j) EXPECT_EQ(d[j], fast_log(bridged[j] / mean[j])) << j;
    EXPECT_LT(d[0], 0.0f);
    EXPECT_GT(d[5], 0.0f);
}

TEST(DspFillZeroGaps, FlatEmptyAndSingleCurves) {
    std::vector<float> flat(40, 180.0f);
    float_block d(dsp_fill_zero_gaps(flat.data(), 40, 4));
    // A flat curve gives ratio 1, and fast_log(1) is about -1.65e-6, not 0.
    for (int j = 0; j < 40; ++j) EXPECT_NEAR(d[j], -1.7e-6f, 1e-6f) << j;

    // A fully unvoiced block has no pitch to deviate from.
    std::vector<float> zeros(12, 0.0f);
    d.reset(dsp_fill_zero_gaps(zeros.data(), 12, 4));
    for (int j = 0; j < 12; ++j) EXPECT_EQ(d[j], 0.0f) << j;

    const float one = 150.0f;
    d.reset(dsp_fill_zero_gaps(&one, 1, 4));
    EXPECT_NEAR(d[0], 0.0f, 1e-5f);

    // A non-zero first sample duplicates knot position 0 without harm.
    const std::vector<float> lead = {120, 0, 0, 130};
    d.reset(dsp_fill_zero_gaps(lead.data(), 4, 4));
    for (int j = 0; j < 4; ++j) EXPECT_TRUE(std::isfinite(d[j])) << j;

    // A NaN sample is a knot; a ratio that is not a number gives 0.
    const std::vector<float> with_nan = {100, NAN, 100};
    d.reset(dsp_fill_zero_gaps(with_nan.data(), 3, 1));
    for (int j = 0; j < 3; ++j) EXPECT_EQ(d[j], 0.0f) << j;
}
