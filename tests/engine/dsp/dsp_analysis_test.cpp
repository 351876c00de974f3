/*
 * Checks the analysis routines against hand-worked values. It covers the instantaneous-frequency
 * kernel's window, length and tone estimate, peak and argmax search, three-point parabolic
 * interpolation, and a scalar Kalman filter and smoother. Kernels are released with
 * dsp_ifreq_kernel_free and filter outputs with std::free. The Kalman test recomputes the variance
 * recursion itself and compares it exactly, so its order of float operations must match the
 * library's.
 */
#include "dsp/dsp_analysis.h"
#include "dsp/dsp_fast_math.h"
#include "dsp_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

// With centre frequency 0, the sine window and its derivative must be exactly zero at all 8 taps.
// The cosine window peaks at 1 on tap 4 and is symmetric about it.
TEST(DspIfreqKernel, WindowShapeAndLength) {
    dsp_ifreq_kernel* k = dsp_ifreq_kernel_new(0.0f, 0.5f);
    ASSERT_EQ(k->length, 8);
    const float expected[8] = {0, 0.0109f, 0.1779f, 0.667f, 1, 0.667f, 0.1779f, 0.0109f};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(k->win_cos[i], expected[i], 2e-4) << i;
        EXPECT_EQ(k->win_sin[i], 0.0f);
        EXPECT_EQ(k->dwin_sin[i], 0.0f);
    }
    dsp_ifreq_kernel_free(k);
    struct row {
        float width;
        int length;
    };
    // Wider windows give shorter kernels, down to one tap at width 3. A zero or negative width
    // gives an empty kernel that must still be freeable.
    for (const row r :
         {row{0.01f, 400}, row{0.3f, 13}, row{3.0f, 1}, row{0.0f, 0}, row{-1.0f, 0}}) {
        k = dsp_ifreq_kernel_new(0.1f, r.width);
        EXPECT_EQ(k->length, r.length) << r.width;
        dsp_ifreq_kernel_free(k);
    }
    dsp_ifreq_kernel_free(nullptr);
}

TEST(DspIfreqEstimate, RecoversToneFrequency) {
    std::vector<float> x(1000);
    for (double tone : {0.052, 0.048, 0.05}) {
        for (int i = 0; i < 1000; ++i)
            x[i] = static_cast<float>(std::cos(2.0 * std::numbers::pi * tone * i + 0.3));
        dsp_ifreq_kernel* k = dsp_ifreq_kernel_new(0.05f, 0.01f);
        EXPECT_NEAR(dsp_ifreq_estimate(k, x.data(), 1000), tone, 1e-6) << tone;
        // 399 samples is one fewer than the 400-tap kernel of width 0.01, so the input is too
        // short and the estimate is 0.
        EXPECT_EQ(dsp_ifreq_estimate(k, x.data(), 399), 0.0f);
        dsp_ifreq_kernel_free(k);
    }
    // Width 3 gives a single tap, and the estimate then comes back as the centre frequency 0.1.
    dsp_ifreq_kernel* one = dsp_ifreq_kernel_new(0.1f, 3.0f);
    const float sample[3] = {0.0f, 0.7f, 0.0f};
    EXPECT_NEAR(dsp_ifreq_estimate(one, sample, 3), 0.1f, 1e-6);
    dsp_ifreq_kernel_free(one);

    dsp_ifreq_kernel* k = dsp_ifreq_kernel_new(0.05f, 0.01f);
    const std::vector<float> silent(500, 0.0f);
    // Silent input, and below an empty kernel from width 0, must both give 0.
    EXPECT_EQ(dsp_ifreq_estimate(k, silent.data(), 500), 0.0f);
    dsp_ifreq_kernel_free(k);
    dsp_ifreq_kernel* empty = dsp_ifreq_kernel_new(0.05f, 0.0f);
    EXPECT_EQ(dsp_ifreq_estimate(empty, silent.data(), 10), 0.0f);
    dsp_ifreq_kernel_free(empty);
}

TEST(DspPeakSearch, FindPeakAndArgmax) {
    const float x[5] = {0, 5, 3, 5, 0};
    // Sense +1 climbs to a local maximum. From index 2 (x = 3) it moves to 3 because x[3] = 5.
    // From index 1 it stays, since x[1] = 5 already beats both neighbours.
    EXPECT_EQ(dsp_find_peak(x, 1, 3, 1), 1);
    EXPECT_EQ(dsp_find_peak(x, 2, 3, 1), 3);
    EXPECT_EQ(dsp_find_peak(x, 3, 2, 1), 3);
    EXPECT_EQ(dsp_find_peak(x, 1, 3, -1), 2); // the dip at 2 lies below x[1]
    const float flat[5] = {0, 4, 4, 0, 0};
    // The equal neighbour on a plateau does not move the search off index 1.
    EXPECT_EQ(dsp_find_peak(flat, 1, 3, 1), 1);
    const float y[4] = {3, 7, 7, 1};
    // Ties keep the first index, so the two 7s give 1. Sense -1 picks the smallest value, 1 at
    // index 3, and sense 0 returns index 0.
    EXPECT_EQ(dsp_argmax(y, 0, 3, 1), 1);
    EXPECT_EQ(dsp_argmax(y, 0, 3, -1), 3);
    EXPECT_EQ(dsp_argmax(y, 2, 1, 1), 2);
    EXPECT_EQ(dsp_argmax(y, 0, 3, 0), 0);
}

TEST(DspParabolicPeak, KnownCases) {
    struct row {
        float a, b, c;
        float pos, value;
    };
    // In the first row the offset (a - c) / (2(a - 2b + c)) = -1 / -6 gives 1.1666666, and the
    // value is 2 + 1/24. The flat row and the rising {0, 3, 4} row return index 1 and the middle
    // sample.
    const row rows[] = {{0, 2, 1, 1.1666666f, 2.0416667f},
                        {0, 1, 0, 1.0f, 1.0f},
                        {2, 2, 2, 1.0f, 2.0f},
                        {0, 3, 4, 1.0f, 3.0f},
                        {-4, 0, -0.1f, 1.4756098f, 0.2f},
                        {2, 0, 1, 1.1666666f, -0.041666668f}};
    for (const row& r : rows) {
        const float x[3] = {r.a, r.b, r.c};
        // pos starts at -1 so the check proves the function writes it.
        float pos = -1.0f;
        const float v = dsp_parabolic_peak(x, 1, &pos);
        EXPECT_EQ(float_bits(pos), float_bits(r.pos)) << r.a << " " << r.b << " " << r.c;
        EXPECT_EQ(float_bits(v), float_bits(r.value)) << r.a << " " << r.b << " " << r.c;
    }
}

TEST(DspKalman, FilterAndSmoother) {
    const float y[3] = {2.0f, 2.0f, 2.0f}, q[3] = {0.5f, 0.1f, 0.2f}, r[3] = {1.0f, 1.0f, 1.0f};
    float p[3];
    float ll = 1.0f;
    float* xf = dsp_kalman_filter(y, q, r, 3, 2.0f, p, &ll);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(xf[i], 2.0f);
    double expected = 0.0;
    float pp = 0.0f;
    // Input equal to the initial state 2 makes every innovation zero, so the log-likelihood is
    // just the sum of -ln(2πs)/2, with ln taken as ln 2 times dsp_fast_log2. Step 0 uses q[0]
    // alone as prior: m = 0.5, s = 1.5, gain 1/3, p[0] = 1/3.
    for (int i = 0; i < 3; ++i) {
        const float m = i == 0 ? q[0] : pp + q[i];
        const float s = r[i] + m;
        const float k = m / s;
        pp = m - k * m;
        EXPECT_EQ(p[i], pp) << i;
        expected += -0.5 * (0.6931472f * dsp_fast_log2(static_cast<float>(2.0 * M_PI * s)));
    }
    EXPECT_NEAR(ll, expected, 1e-5);
    float* xs = dsp_kalman_smooth(xf, p, q, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(xs[i], 2.0f);
    std::free(xf);
    std::free(xs);

    const float f2[2] = {1.0f, 3.0f}, p2[2] = {0.4f, 0.3f}, q2[2] = {9.0f, 0.6f};
    float* s2 = dsp_kalman_smooth(f2, p2, q2, 2);
    EXPECT_EQ(s2[1], 3.0f);
    // The last smoothed point equals the filtered one. The earlier point moves toward it by gain
    // 0.4 / (0.6 + 0.4) = 0.4, giving 1.8.
    EXPECT_EQ(s2[0], f2[0] + p2[0] / (q2[1] + p2[0]) * (f2[1] - f2[0]));
    std::free(s2);

    ll = 5.0f;
    // With no samples the log-likelihood is reset from 5 to 0.
    float* none = dsp_kalman_filter(y, q, r, 0, 0.0f, p, &ll);
    EXPECT_EQ(ll, 0.0f);
    std::free(none);
    float* ns = dsp_kalman_smooth(f2, p2, q2, 0);
    EXPECT_NE(ns, nullptr);
    std::free(ns);
}
