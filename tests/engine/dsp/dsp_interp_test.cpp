/*
 * Tests the interpolators dsp_interp_linear, dsp_interp_uniform and dsp_interp_lanczos, the moving
 * average, the Lanczos weight and dsp_resample, each returning a heap array that take copies and
 * releases. The tests pin end holding, how the search index carries over between queries, the
 * margin where a uniform grid stops interpolating, out-of-range, NaN and degenerate arguments, and
 * output lengths and filter values for resampling.
 */
#include "dsp/dsp_interp.h"
#include "dsp_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

std::vector<float> take(float* p, int n) {
    // Copies n floats, or none when n is not positive, before freeing p, so callers get an owned
    // vector.
    std::vector<float> v(p, p + (n > 0 ? n : 0));
    std::free(p);
    return v;
}

std::vector<float> linear(const std::vector<float>& x, const std::vector<float>& y,
                          const std::vector<float>& q) {
    return take(dsp_interp_linear(x.data(), y.data(), static_cast<int>(x.size()), q.data(),
                                  static_cast<int>(q.size())),
                static_cast<int>(q.size()));
}

std::vector<float> uniform(float x0, float x1, const std::vector<float>& y,
                           const std::vector<float>& q) {
    return take(dsp_interp_uniform(x0, x1, y.data(), static_cast<int>(y.size()), q.data(),
                                   static_cast<int>(q.size())),
                static_cast<int>(q.size()));
}

std::vector<float> moving(const std::vector<float>& x, float width) {
    const int n = static_cast<int>(x.size());
    return take(dsp_moving_average(x.data(), n, width), n);
}

const float k_nan = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(DspInterpLinear, HoldsEndsAndFollowsSegments) {
    // Queries past either end take the end value, -1 giving 0 and 3 giving 40; 1.5 lies on the
    // 10..40 segment, giving 25.
    EXPECT_EQ(linear({0, 1, 2}, {0, 10, 40}, {-1, 0.5f, 1.5f, 2, 3}),
              (std::vector<float>{0, 5, 25, 40, 40}));
    EXPECT_EQ(linear({3}, {7}, {-5, 3, 9}), (std::vector<float>{7, 7, 7}));
    // repeated abscissa: the query on it uses the segment ending there
    EXPECT_EQ(linear({0, 1, 1, 2}, {0, 10, 20, 30}, {1, 1.5f}), (std::vector<float>{10, 25}));
    // out of order: the index stays where earlier queries left it
    EXPECT_EQ(linear({0, 1, 2}, {0, 10, 40}, {1.5f, 0.5f, 5, 0.5f}),
              (std::vector<float>{25, -5, 40, 40}));
    EXPECT_TRUE(linear({0, 1}, {1, 2}, {}).empty());
}

TEST(DspInterpUniform, HeldRunsAndMargin) {
    // Four values between 0 and 4 lie at spacing 1 on 0, 1, 2, 3, so 0.5 gives 5, and 2.98, where
    // 2.98 + 1.01 = 3.99 stays below 4, still interpolates to 29.8.
    const std::vector<float> got =
        uniform(0, 4, {0, 10, 20, 30}, {-1, 0, 0.5f, 2.5f, 2.98f, 2.995f, 3, 4});
    const std::vector<float> expected = {0, 0, 5, 25, 29.8f, 30, 30, 30};
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 2e-6) << i;
    EXPECT_EQ(got[2], 5.0f);
    EXPECT_EQ(got[5], 30.0f); // held: 2.995 + 1.01 >= 4
    // A one-value grid answers every query with that value.
    EXPECT_EQ(uniform(0, 1, {4}, {-1, 0, 0.5f, 3}), (std::vector<float>{4, 4, 4, 4}));
}

TEST(DspInterpUniform, GuardsKeepReadsInsideTheGrid) {
    // No grid: zeros. Unordered or NaN queries, or x1 <= x0, stay inside y.
    EXPECT_EQ(uniform(0, 1, {}, {0.5f, 1}), (std::vector<float>{0, 0}));
    guarded_buffer y(4);
    for (int i = 0; i < 4; ++i) y.data()[i] = static_cast<float>(i);
    const float q[] = {3.5f, -0.5f, k_nan, 1.5f, 100.0f, 0.25f};
    // Only the guards are checked; the results, with forward and with reversed bounds, are freed
    // unread.
    float* out = dsp_interp_uniform(0.0f, 4.0f, y.data(), 4, q, 6);
    std::free(out);
    out = dsp_interp_uniform(4.0f, 0.0f, y.data(), 4, q, 6);
    std::free(out);
    EXPECT_TRUE(y.guards_intact());
}

TEST(DspMovingAverage, KnownWindows) {
    const std::vector<float> x = {1, 2, 3, 4, 5, 10, 0, 0, 3, 1};
    // The values match means with held ends: width 2 at index 4 is (4 + 5 + 10 + 0) / 4 = 4.75 and
    // at index 0 is (1 + 1 + 2 + 3) / 4 = 1.75. Width 1 pairs a sample with its right neighbour,
    // e.g. (5 + 10) / 2 = 7.5.
    EXPECT_EQ(moving(x, 2),
              (std::vector<float>{1.75f, 2.5f, 3.5f, 5.5f, 4.75f, 3.75f, 3.25f, 1, 1.25f, 1.5f}));
    EXPECT_EQ(moving(x, 1), (std::vector<float>{1.5f, 2.5f, 3.5f, 4.5f, 7.5f, 5, 0, 1.5f, 2, 1}));
    struct row {
        float width;
        std::vector<float> approx;
    };
    const row rows[] = {
        {3.0f, {2, 2.6667f, 4.1667f, 4, 3.6667f, 3.6667f, 3.1667f, 2.5f, 1, 1.1667f}},
        {1.5f, {1.88f, 2.8f, 3.72f, 5.6533f, 5.2133f, 3.6667f, 1.44f, 1.2f, 1.52f, 1.0267f}},
    };
    // Fractional and odd widths are matched only to about four decimals.
    for (const row& r : rows) {
        const std::vector<float> got = moving(x, r.width);
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], r.approx[i], 1e-4) << r.width << " " << i;
    }
    // A width far beyond the data still averages the two samples to finite values, and a single
    // sample averages to itself at any width.
    const std::vector<float> wide = moving({1, 3}, 10);
    EXPECT_NEAR(wide[0], 2.0f, 1e-5);
    EXPECT_NEAR(wide[1], 2.1f, 1e-5);
    for (float w : {1.0f, 3.0f, 10.0f}) EXPECT_NEAR(moving({5}, w)[0], 5.0f, 1e-5) << w;
}

// An empty input still returns a non-null array, and a zero, negative or NaN width returns the
// input unchanged.
TEST(DspMovingAverage, DegenerateInputs) {
    float* empty = dsp_moving_average(nullptr, 0, 2.0f);
    EXPECT_NE(empty, nullptr);
    std::free(empty);
    const std::vector<float> x = {1, 4, 2};
    for (float w : {0.0f, -2.0f, k_nan}) EXPECT_EQ(moving(x, w), x) << w;
}

TEST(DspLanczos, WeightValues) {
    struct row {
        float d;
        float w;
    };
    // The values match sinc(d) * sinc(d / 4): 0.5 gives 0.6366 * 0.9745, about 0.6204. The weight
    // is even, 1 at 0, and 0 at every nonzero integer up to 4 and at 4.5.
    for (const row r : {row{0.5f, 0.620407f}, row{-0.5f, 0.620407f}, row{1.5f, -0.166415f},
                        row{3.5f, -0.0126614f}, row{0.0f, 1.0f}, row{4.5f, 0.0f}})
        EXPECT_NEAR(dsp_lanczos_weight(r.d), r.w, 2e-6) << r.d;
    for (float d : {1.0f, 2.0f, 3.0f, 4.0f, -1.0f, -2.0f, -3.0f, -4.0f})
        EXPECT_EQ(dsp_lanczos_weight(d), 0.0f) << d;
}

TEST(DspLanczos, GridReadsAndFirstValueLeftOut) {
    // A constant grid shows the weights are not normalised: at 16.5 their sum is 1.00248, while on
    // a grid point the output is the value itself. A query far outside gives 0.
    const std::vector<float> c(32, 2.0f);
    const float q[] = {16.5f, 16.0f, 0.0f, 16.25f, -50.0f};
    std::vector<float> got = take(dsp_interp_lanczos(0, 32, c.data(), 32, q, 5), 5);
    EXPECT_NEAR(got[0], 1.00248f * 2.0f, 2e-5);
    EXPECT_EQ(got[1], 2.0f);
    EXPECT_NEAR(got[2], 0.0f, 1e-6); // grid value 0 never takes part
    EXPECT_NEAR(got[3], 1.00124f * 2.0f, 2e-5);
    EXPECT_EQ(got[4], 0.0f);
    // 1e30 lies far outside the grid and gives 0; the NaN result is not checked.
    const float nanq[] = {k_nan, 1e30f};
    got = take(dsp_interp_lanczos(0, 32, c.data(), 32, nanq, 2), 2);
    EXPECT_EQ(got[1], 0.0f);
}

TEST(DspResample, OutputLengthsAndCopy) {
    struct row {
        int count;
        float ratio;
        int out;
    };
    const std::vector<float> x = random_interleaved(100, 1u);
    // The lengths match count * ratio rounded up: 5 * 0.5 = 2.5 gives 3, 7 * 0.5 = 3.5 gives 4,
    // and count 0 gives 0.
    for (const row r : {row{5, 0.5f, 3}, row{7, 0.5f, 4}, row{5, 0.3f, 2}, row{100, 2.0f, 200},
                        row{0, 0.5f, 0}, row{0, 3.0f, 0}}) {
        int n = -1;
        std::free(dsp_resample(x.data(), r.count, r.ratio, &n));
        EXPECT_EQ(n, r.out) << r.count << " x " << r.ratio;
    }
    int n = -1;
    // Ratio 1 returns a bit-exact copy.
    const std::vector<float> copy = take(dsp_resample(x.data(), 100, 1.0f, &n), 100);
    EXPECT_EQ(n, 100);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(float_bits(copy[i]), float_bits(x[i]));
}

TEST(DspResample, LowpassAndInterpolation) {
    int n = 0;
    const std::vector<float> c(80, 3.0f);
    // At half rate a constant input comes out with a gain a little below 1, and a centred impulse
    // gives about 0.4676 at output 20.
    std::vector<float> y = take(dsp_resample(c.data(), 80, 0.5f, &n), 40);
    ASSERT_EQ(n, 40);
    EXPECT_NEAR(y[20], 0.9975f * 3.0f, 3e-3);
    std::vector<float> imp(80, 0.0f);
    imp[40] = 1.0f;
    y = take(dsp_resample(imp.data(), 80, 0.5f, &n), 40);
    EXPECT_NEAR(y[20], 0.4676f, 1e-4);

    // Ratio 0.96875 puts 0.5 into mask bin 16, which then takes bin 15's 1:
    // the lowpass is the bare centre tap, the Hamming window's middle value.
    std::vector<float> spike(64, 0.0f);
    spike[32] = 1.0f;
    y = take(dsp_resample(spike.data(), 64, 0.96875f, &n), 62);
    ASSERT_EQ(n, 62);
    EXPECT_NEAR(y[31], 0.54 - 0.46 * std::cos(2.0 * M_PI * 16.0 / 31.0), 2e-5);

    const std::vector<float> x = random_interleaved(30, 2u);
    // Doubling the rate reproduces each input sample at even outputs from i = 1.
    y = take(dsp_resample(x.data(), 30, 2.0f, &n), 60);
    ASSERT_EQ(n, 60);
    EXPECT_NEAR(y[0], 0.0f, 1e-6); // input sample 0 never takes part
    for (int i = 1; i < 30; ++i) EXPECT_NEAR(y[2 * i], x[i], 1e-6) << i;
}

TEST(DspResample, RejectedArguments) {
    const float x[3] = {1, 2, 3};
    struct row {
        int count;
        float ratio;
    };
    // Zero, negative or NaN ratios and a negative count set the length to 0 but still return a
    // non-null array to free.
    for (const row r : {row{3, 0.0f}, row{3, -1.0f}, row{3, k_nan}, row{-2, 0.5f}}) {
        int n = 123;
        float* y = dsp_resample(x, r.count, r.ratio, &n);
        EXPECT_EQ(n, 0);
        EXPECT_NE(y, nullptr);
        std::free(y);
    }
}
