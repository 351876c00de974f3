/*
 * Checks the frame helpers that share dtw_settings. These are per-dimension mean and variance over
 * a list of frames, a blank frame, the fast exponential and logarithm, a frame's Gaussian
 * likelihood, the nearest frame, frame distance, and the test for values above the floor. The
 * expected values show a frame laid out as three leading values, then the coefficients, then a
 * tail, with values below -1000 read as -1000. Structured settings limit flooring and likelihood
 * to the coefficients. frame_distance and nearest_frame throw not_applicable_error for frames of
 * different widths.
 */
#include "fast_math.h"
#include "tovek/frame_statistics.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using tovek::acoustic::frame;

// Settings with a given frame layout, all else left at its default.
tovek::dtw_settings layout(int32_t frame_size, int32_t coefs, int32_t extras, bool structured) {
    tovek::dtw_settings s;
    s.frame_size = frame_size;
    s.coefficient_count = coefs;
    s.extra_count = extras;
    s.structured = structured;
    return s;
}

// The variance of one value x as the single-precision sums give it.
float single(float x) {
    // The variance is max(0.001, (0.001 + sum x^2)/N - mean^2) in float. With N = 1 the x^2 terms
    // cancel only up to rounding, so the expected value repeats that arithmetic instead of
    // assuming 0.001.
    return std::max(0.001f, (0.001f + x * x) - x * x);
}

TEST(FrameStatistics, MeansAndVariances) {
    const frame a({1, -2000, 3, -1500, 2}, 2, 0);
    const frame b({3, 0, 5, 1, 4}, 2, 0);
    const frame empty;
    struct row {
        const char* name;
        tovek::dtw_settings settings;
        std::vector<const frame*> frames;
        std::vector<float> mean, variance;
    };
    // Unstructured flooring raises both -2000 and -1500, while structured flooring touches only
    // the coefficients at indices 3 and 4. In the three-entry list, dimension 0 has mean 3/3 = 1,
    // and its variance is (0.001 + 9)/3 - 1. Dimension 1 holds only zeros and falls to the 0.001
    // minimum. A frame longer than frame_size contributes only its first frame_size values.
    const std::vector<row> rows = {
        {"one frame, every value floored",
         layout(5, 2, 0, false),
         {&a},
         {1, -1000, 3, -1000, 2},
         {single(1), single(-1000), single(3), single(-1000), single(2)}},
        {"structured: only the coefficients floored",
         layout(5, 2, 0, true),
         {&a},
         {1, -2000, 3, -1000, 2},
         {single(1), single(-2000), single(3), single(-1000), single(2)}},
        {"an empty list", layout(3, 0, 0, false), {}, {0, 0, 0}, {0.001f, 0.001f, 0.001f}},
        // The empty frame counts: N = 3.
        {"two frames and an empty one",
         layout(2, 0, 0, false),
         {&b, &empty, nullptr},
         {1.0f, 0.0f},
         {(0.001f + 9.0f) / 3.0f - 1.0f, 0.001f}},
        {"a frame longer than frame_size", layout(1, 0, 0, false), {&b}, {3}, {single(3)}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const tovek::frame_gaussian g = tovek::frame_statistics(r.settings, r.frames);
        // Exact equality, since the expected floats come from the same operations.
        EXPECT_EQ(g.mean, r.mean);
        EXPECT_EQ(g.variance, r.variance);
    }
}

TEST(FrameStatistics, BlankFrame) {
    const auto f = tovek::make_blank_frame(layout(72, 64, 5, true));
    // 3 + 64 + 5 = 72 values.
    ASSERT_EQ(f->values.size(), 72u);
    EXPECT_EQ(f->coef_count, 64);
    EXPECT_EQ(f->tail_count, 5);
    for (size_t i = 0; i < 72; ++i) {
        // Zeros in the three leading slots, -12 in each coefficient, and 1 in the tail.
        const float want = i < 3 ? 0.0f : i < 67 ? -12.0f : 1.0f;
        EXPECT_EQ(f->values[i], want) << i;
    }
    // Negative counts leave just the three leading values, even with frame_size 0.
    EXPECT_EQ(tovek::make_blank_frame(layout(0, -4, -1, true))->values.size(), 3u);
}

TEST(FrameStatistics, FastExponentialAndLogarithm) {
    const auto bits = static_cast<uint32_t>(126.942696f * 8388608.0f);
    // Bit-for-bit check of fast_exp(0) against the integer formed from that constant; the value is
    // about 0.9713, not 1.
    EXPECT_EQ(std::bit_cast<uint32_t>(tovek::detail::fast_exp(0.0f)), bits);
    EXPECT_NEAR(tovek::detail::fast_exp(0.0f), 0.9713f, 1e-4f);
    for (float z : {-87.5f, -100.0f, -1e30f, NAN}) {
        SCOPED_TRACE(z);
        // Very negative inputs and NaN all give the same tiny positive value instead of 0 or NaN.
        EXPECT_NEAR(tovek::detail::fast_exp(z), 1.1e-38f, 0.01e-38f);
    }
    // The piecewise-linear logarithm is within 0.06 of ln.
    for (float y : {1.0f, 2.0f, 7.389f, 1e-3f, 1e6f})
        EXPECT_NEAR(tovek::detail::fast_log(y), std::log(y), 0.06f) << y;
    // Exact check of fast_log(1) against the same linear expression computed here.
    EXPECT_EQ(tovek::detail::fast_log(1.0f), 1065353216.0f * 8.262958e-08f - 87.98997f);
}

float term(float x, float mu, float v) {
    // One dimension's term, -fast_log(2 pi v) - (x - mu)^2 / (2v), in the float order
    // frame_likelihood is expected to use.
    const float dx = x - mu;
    return -tovek::detail::fast_log(6.28318530717958647692f * v) - dx * dx / v * 0.5f;
}

TEST(FrameStatistics, Likelihood) {
    const tovek::frame_gaussian g = {{1, 2, 3, 4, 5}, {1, 0.5f, 2, 1, 4}};
    const frame f({1.5f, -2000, 2, 4, 9}, 2, 0);
    struct row {
        const char* name;
        tovek::dtw_settings settings;
        const frame* f;
        float want;
    };
    const frame shorter({1.5f, 1.0f});
    // The likelihood is fast_exp of the mean term over the dimensions used. That means all five,
    // with -2000 floored to -1000; only indices 3 and 4 when structured; and only the two values
    // present for a shorter frame. With no coefficients it is 0.
    const std::vector<row> rows = {
        {"every value", layout(5, 2, 0, false), &f,
         tovek::detail::fast_exp((term(1.5f, 1, 1) + term(-1000, 2, 0.5f) + term(2, 3, 2) +
                                  term(4, 4, 1) + term(9, 5, 4)) /
                                 5.0f)},
        {"the coefficients", layout(5, 2, 0, true), &f,
         tovek::detail::fast_exp((term(4, 4, 1) + term(9, 5, 4)) / 2.0f)},
        {"no coefficients", layout(5, 0, 0, true), &f, 0.0f},
        {"a frame shorter than the Gaussian", layout(5, 2, 0, false), &shorter,
         tovek::detail::fast_exp((term(1.5f, 1, 1) + term(1.0f, 2, 0.5f)) / 2.0f)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(tovek::frame_likelihood(r.settings, g, *r.f), r.want);
    }
    // A value below the floor scores as the floor.
    const frame low({-5000.0f}), at_floor({-1000.0f});
    const tovek::frame_gaussian one = {{0}, {1}};
    // -5000 and -1000 give the same likelihood, because both are read as the floor.
    EXPECT_EQ(tovek::frame_likelihood(layout(1, 0, 0, false), one, low),
              tovek::frame_likelihood(layout(1, 0, 0, false), one, at_floor));
}

TEST(FrameStatistics, DistancesAndFloors) {
    const tovek::dtw_settings s = layout(1, 0, 0, false);
    const frame target({1.0f}), a({3.0f}), b({-1.0f}), c({1.5f}), d({1.5f});
    // a and b are both at distance 4 from the target.
    EXPECT_EQ(tovek::nearest_frame(s, {&a, &b}, target), &a); // a tie keeps the earlier
    // c and d tie at 0.25, and c, listed first, wins.
    EXPECT_EQ(tovek::nearest_frame(s, {&a, &c, &d}, target), &c);
    EXPECT_EQ(tovek::nearest_frame(s, {}, target), nullptr);
    // The squared difference (3 - 1)^2.
    EXPECT_EQ(tovek::frame_distance(s, target, a), 4.0);
    const frame wide({1.0f, 2.0f});
    EXPECT_THROW(tovek::frame_distance(s, target, wide), tovek::timeseries::not_applicable_error);
    EXPECT_THROW(tovek::nearest_frame(s, {&wide}, target), tovek::timeseries::not_applicable_error);

    struct row {
        const char* name;
        frame f;
        bool above;
    };
    // "Above" means strictly above -1000. When a frame has coefficients, only they are looked at,
    // so its leading 5s do not count. Without coefficients any value will do, and a frame with no
    // values has none.
    const std::vector<row> rows = {
        {"coefficients at the floor", frame({5, 5, 5, -1000, -1000}, 2, 0), false},
        {"one coefficient above", frame({5, 5, 5, -1000, -999}, 2, 0), true},
        {"no coefficients, a value above", frame({-1000, -2000, 0}), true},
        {"no coefficients, none above", frame({-1000, -2000}), false},
        {"no values", frame(), false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(tovek::has_value_above_floor(s, r.f), r.above);
    }
}

} // namespace
