/*
 * Tests the services behind harmonic analysis. These are sampling of harmonic components from
 * windowed segments and its work size, per-harmonic band power with a Blackman window and
 * smoothing across frames, a one-pass moving mean and variance over frame rows, and windowed
 * resynthesis between frame centres. Option defaults and span conversion are also covered.
 * Frequencies are in cycles per sample and positions are segment centres. Float blocks returned by
 * the services are released through free_deleter, and table supplies the row arrays they read and
 * write.
 */
#include "kvox_harmonic_services_internal.h"
#include "speech/kvox_harmonic_engine.h"
#include "speech/kvox_harmonic_estimate.h"

#include "dsp/kvox_conf.h"

#include "kvox_test_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using kvox_test::k_2pi;
using kvox_test::table;

// Releases the float blocks returned by the services with std::free.
struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

// Phase is measured from the centre sample, so a sampler that refers phases to the centre reads
// back exactly the given phase.
std::vector<float> cosine(int n, double freq, double amp, double phase, int centre) {
    std::vector<float> x(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t)
        x[t] = static_cast<float>(amp * std::cos(k_2pi * freq * (t - centre) + phase));
    return x;
}

// A fixed seed makes every test input the same from run to run.
std::vector<float> gauss_noise(int n, float sigma, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<float> d(0.0f, sigma);
    std::vector<float> x(static_cast<size_t>(n));
    for (auto& v : x) v = d(gen);
    return x;
}

} // namespace

TEST(HarmonicSampling, SegmentLengthsGainsAndWorkSize) {
    const struct {
        float f0;
        int inter;
        // L is 3 / f0 rounded, doubled in the inter-harmonic mode: 3 / 0.0132 = 227.3 → 227 and 6
        // / 0.0132 = 454.5 → 455. The work size is 2 * ceil(3 / f0), so 228 gives 456.
        double gain; // 6 / (L - 1) for the symmetric Hann window
        int32_t work;
    } rows[] = {
        {0.0125f, 0, 6.0 / 239.0, 480}, // L 240, half 120
        {0.0125f, 1, 6.0 / 479.0, 480}, // L 480, half 240
        {0.0132f, 0, 6.0 / 226.0, 456}, // L 227, half 113
        {0.0132f, 1, 6.0 / 454.0, 456}, // L 455, half 227
        {0.5f, 0, 1.2, 12},             // L 6, S 2.5
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "f0 " << r.f0 << " inter " << r.inter);
        const int n = 2000, centre = 1000;
        // A component at estimate 2: 3 f0, or 2.5 f0 in the inter-harmonic mode.
        const double freq = (r.inter != 0 ? 2.5 : 3.0) * r.f0;
        // For f0 0.5 the input is a constant, because only the gain is checked for that row.
        const std::vector<float> x = cosine(n, r.f0 == 0.5f ? 0.0 : freq, 0.7, 0.9, centre);
        const int32_t pos = centre;
        EXPECT_EQ(kvox_sample_harmonics_work_size(&r.f0, 1, r.inter), r.work);
        // Three estimates make index 2, the one holding the component, present.
        const int32_t count = r.f0 == 0.5f ? 1 : 3;
        table re3(1, 3), im3(1, 3);
        float_block gain(kvox_sample_harmonics(x.data(), n, &pos, &r.f0, &count, 1, r.inter,
                                               re3.out(), im3.out()));
        EXPECT_NEAR(gain[0], r.gain, 1e-6 * r.gain);
        if (r.f0 == 0.5f) continue;
        // The phase is referred to the centre sample, so it needs the exact half.
        EXPECT_NEAR(std::hypot(re3.rows[0][2], im3.rows[0][2]), 0.7, 1e-3);
        EXPECT_NEAR(std::atan2(im3.rows[0][2], re3.rows[0][2]), 0.9, 1e-3);
    }
}

// In harmonic mode a cosine at 3 f0 shows only at estimate 2. Inter-harmonic estimates lie between
// harmonics, with estimate 2 at 2.5 f0, so all five stay near zero.
TEST(HarmonicSampling, OneCosineAppearsAtItsOwnEstimateOnly) {
    const float f0 = 0.0125f;
    const int n = 3000, centre = 1500;
    const std::vector<float> x = cosine(n, 3.0 * f0, 0.7, 0.9, centre);
    const int32_t pos = centre, count = 5;
    for (int inter : {0, 1}) {
        table re(1, 5), im(1, 5);
        float_block gain(
            kvox_sample_harmonics(x.data(), n, &pos, &f0, &count, 1, inter, re.out(), im.out()));
        for (int h = 0; h < 5; ++h) {
            const double mag = std::hypot(re.rows[0][h], im.rows[0][h]);
            if (inter == 0 && h == 2) {
                EXPECT_NEAR(mag, 0.7, 1e-3);
                EXPECT_NEAR(std::atan2(im.rows[0][h], re.rows[0][h]), 0.9, 1e-3);
            } else {
                EXPECT_LT(mag, 1e-3) << "inter " << inter << " h " << h;
            }
        }
    }
}

TEST(HarmonicSampling, SkippedFramesAndCountsBeyondTheSegment) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> x = gauss_noise(400, 0.1f, 3);
    const std::vector<int32_t> pos = {50, 100, 150, 200, 250, 300};
    const std::vector<float> f0 = {0.01f, 0.0f, nan, -0.02f, 0.5f, 0.004f};
    const std::vector<int32_t> nhar = {0, 3, 3, 3, 10, 0};
    table re(6, 10, 7.0f), im(6, 10, 7.0f);
    // Frames 0 and 5 have no count but size the arrays: ceil(3 / 0.004) = 750.
    EXPECT_EQ(kvox_sample_harmonics_work_size(f0.data(), 6, 0), 1500);
    float_block gain(kvox_sample_harmonics(x.data(), 400, pos.data(), f0.data(), nhar.data(), 6, 0,
                                           re.out(), im.out()));
    // Frames with zero, NaN or negative f0, or with a count of 0, get gain 0, and their rows keep
    // the caller's 7s.
    for (int t : {0, 1, 2, 3, 5}) {
        EXPECT_EQ(gain[t], 0.0f) << t;
        for (int h = 0; h < 10; ++h) EXPECT_EQ(re.rows[t][h], 7.0f) << t;
    }
    // f0 0.5: L 6, bins 1 .. 5 exist, estimates 5 .. 9 are written as 0.
    EXPECT_NEAR(gain[4], 1.2f, 1e-6f);
    for (int h = 0; h < 10; ++h) {
        if (h < 5) {
            EXPECT_NE(re.rows[4][h], 7.0f);
        } else {
            EXPECT_EQ(re.rows[4][h], 0.0f);
            EXPECT_EQ(im.rows[4][h], 0.0f);
        }
    }
}

namespace {

// The band value from a double-precision DFT of the windowed segment, over
// the bins a .. b given by hand.
double reference_band(const std::vector<float>& x, int pos, int L, int N, int a, int b) {
    float_block w(kvox_periodic_blackman(L));
    std::vector<double> seg(static_cast<size_t>(N), 0.0);
    double E = 0.0;
    for (int k = 0; k < L; ++k) {
        const int m = pos - L / 2 + k;
        const double v = (m >= 0 && m < static_cast<int>(x.size())) ? x[m] : 0.0;
        seg[k] = v * w[k];
        E += static_cast<double>(w[k]) * w[k];
    }
    double sum = 0.0;
    for (int k = a; k <= b; ++k) {
        double re = 0.0, im = 0.0;
        for (int m = 0; m < N; ++m) {
            re += seg[m] * std::cos(k_2pi * k * m / N);
            im -= seg[m] * std::sin(k_2pi * k * m / N);
        }
        sum += re * re + im * im;
    }
    return sum / ((b - a + 1) * E);
}

} // namespace

TEST(HarmonicBandPower, BandsOfTwoHarmonicSpacings) {
    const struct {
        float f0;
        int L, N, m, a, b;
    } rows[] = {
        {0.01f, 400, 512, 1, 0, 10},  {0.01f, 400, 512, 2, 5, 15},
        {0.01f, 400, 512, 3, 10, 20}, {100.0f / 44100.0f, 1764, 2048, 1, 0, 9},
        {0.5f, 8, 8, 1, 0, 4},        {0.5f, 8, 8, 2, 4, 4},
    };
    const std::vector<float> x = gauss_noise(4000, 0.3f, 17);
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "f0 " << r.f0 << " m " << r.m);
        const int32_t pos = 2000, nhar = r.m;
        table out(1, r.m);
        kvox_harmonic_band_power(x.data(), 4000, &pos, &r.f0, &nhar, 1, 0, out.out());
        const double want = reference_band(x, pos, r.L, r.N, r.a, r.b);
        EXPECT_NEAR(out.rows[0][r.m - 1], want, 1e-4 * want);
    }
    // The third band of f0 0.5 starts beyond N/2: empty and ignored.
    const float f0 = 0.5f;
    const int32_t pos = 2000, nhar = 3;
    table out(1, 3, 9.0f);
    kvox_harmonic_band_power(x.data(), 4000, &pos, &f0, &nhar, 1, 0, out.out());
    EXPECT_EQ(out.rows[0][2], 0.0f);
}

TEST(HarmonicBandPower, EightPointWindow) {
    float_block w(kvox_periodic_blackman(8));
    // These are the Blackman coefficients 0.42 - 0.5 cos(2πk/8) + 0.08 cos(4πk/8): k = 2 gives
    // 0.34 and k = 4 gives 1. At k = 0 the float sum leaves -1.49e-8 instead of 0, and the test
    // pins that exact value.
    const double want[8] = {
        -1.4901161193847656e-08, 0.0664466, 0.34, 0.7735534, 1.0, 0.7735534, 0.34, 0.0664466};
    float E = 0.0f;
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(w[k], want[k], 1e-7) << k;
        E = E + w[k] * w[k];
    }
    EXPECT_EQ(w[0], -1.4901161193847656e-08f);
    EXPECT_NEAR(E, 2.4368, 1e-4);
}

TEST(HarmonicBandPower, SmoothingHalfWidthInFrames) {
    const struct {
        int hop, span, W;
    } rows[] = {{220, 1147, 6}, {221, 1147, 6}, {220, 1100, 5}, {220, 0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "hop " << r.hop << " span " << r.span);
        const int nfrm = 21, k = 10;
        std::vector<int32_t> pos(nfrm);
        for (int i = 0; i < nfrm; ++i) pos[i] = 300 + i * r.hop;
        // A short burst at frame k only; every other frame reads silence.
        std::vector<float> x(static_cast<size_t>(pos.back() + 400), 0.0f);
        for (int t = -10; t <= 10; ++t) x[pos[k] + t] = 0.5f * std::cos(0.3 * t);
        const std::vector<float> f0(nfrm, 0.01f);
        const std::vector<int32_t> nhar(nfrm, 2);
        table own(nfrm, 2), out(nfrm, 2);
        kvox_harmonic_band_power(x.data(), static_cast<int32_t>(x.size()), pos.data(), f0.data(),
                                 nhar.data(), nfrm, 0, own.out());
        kvox_harmonic_band_power(x.data(), static_cast<int32_t>(x.size()), pos.data(), f0.data(),
                                 nhar.data(), nfrm, r.span, out.out());
        ASSERT_GT(own.rows[k][0], 0.0f);
        for (int j = 0; j < nfrm; ++j) {
            if (j != k) {
                ASSERT_EQ(own.rows[j][0], 0.0f) << j;
            }
            // Smoothing averages only the measured, positive frames within W, so the lone burst
            // reaches every frame within W unchanged and leaves the rest at 0.
            EXPECT_EQ(out.rows[j][0], std::abs(j - k) <= r.W ? own.rows[k][0] : 0.0f) << j;
        }
    }
}

// Frames with f0 0, NaN or a negative value measure nothing and get 0 without smoothing. With
// smoothing, they take the mean of the measured frames near them.
TEST(HarmonicBandPower, UnmeasuredFramesTakeTheirNeighboursMean) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int nfrm = 9;
    std::vector<int32_t> pos(nfrm);
    for (int i = 0; i < nfrm; ++i) pos[i] = 300 + i * 200;
    const std::vector<float> x = gauss_noise(pos.back() + 400, 0.2f, 5);
    std::vector<float> f0(nfrm, 0.01f);
    f0[3] = 0.0f;
    f0[5] = nan;
    f0[6] = -0.01f;
    const std::vector<int32_t> nhar = {2, 2, 2, 2, 2, 2, 2, 2, 1};
    table own(nfrm, 2, 5.0f), out(nfrm, 2, 5.0f);
    kvox_harmonic_band_power(x.data(), static_cast<int32_t>(x.size()), pos.data(), f0.data(),
                             nhar.data(), nfrm, 0, own.out());
    for (int j : {3, 5, 6}) EXPECT_EQ(own.rows[j][0], 0.0f) << j;
    // Span 400 with a hop of 200: one frame either side.
    kvox_harmonic_band_power(x.data(), static_cast<int32_t>(x.size()), pos.data(), f0.data(),
                             nhar.data(), nfrm, 400, out.out());
    for (int j = 0; j < nfrm; ++j) {
        float sum = 0.0f;
        int count = 0;
        // Rebuilds the expected value as the float mean of the positive values within ±2 frames,
        // which is 400 / 200, in the same order, so exact equality holds.
        for (int k = std::max(j - 2, 0); k <= std::min(j + 2, nfrm - 1); ++k) {
            if (own.rows[k][0] > 0.0f) {
                sum = sum + own.rows[k][0];
                ++count;
            }
        }
        EXPECT_EQ(out.rows[j][0], count == 0 ? 0.0f : sum / static_cast<float>(count)) << j;
    }
    // Elements at or beyond a frame's count keep the caller's values.
    EXPECT_EQ(out.rows[8][1], 5.0f);
    EXPECT_EQ(own.rows[8][1], 5.0f);
    // Positions that do not increase give no smoothing rather than a division by 0.
    const std::vector<int32_t> flat(nfrm, 1000);
    table same(nfrm, 2);
    kvox_harmonic_band_power(x.data(), static_cast<int32_t>(x.size()), flat.data(), f0.data(),
                             nhar.data(), nfrm, 400, same.out());
    // Every position is the same, so each frame keeps its own measurement: frame 0 is positive and
    // frame 3, with f0 0, stays 0.
    EXPECT_GT(same.rows[0][0], 0.0f);
    EXPECT_EQ(same.rows[3][0], 0.0f);
}

// Band powers are normalised by bin count and window energy, so white noise of variance σ²
// averages to about σ² over all 1200 bands.
TEST(HarmonicBandPower, WhiteNoiseGivesItsVariance) {
    const float sigma = 0.05f;
    const int nfrm = 60;
    std::vector<int32_t> pos(nfrm);
    for (int i = 0; i < nfrm; ++i) pos[i] = 400 + i * 160;
    const std::vector<float> x = gauss_noise(pos.back() + 400, sigma, 23);
    const std::vector<float> f0(nfrm, 0.0125f);
    const std::vector<int32_t> nhar(nfrm, 20);
    table out(nfrm, 20);
    kvox_harmonic_band_power(x.data(), static_cast<int32_t>(x.size()), pos.data(), f0.data(),
                             nhar.data(), nfrm, 0, out.out());
    double mean = 0.0;
    for (const auto& row : out.rows)
        for (float v : row) mean += v;
    mean /= nfrm * 20.0;
    EXPECT_NEAR(mean, sigma * sigma, 0.1 * sigma * sigma);
}

TEST(HarmonicMovingStats, OnePassMeanAndVariance) {
    const float col[5] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    // Five rows of one column each, holding the values 1 .. 5.
    const float* rows[5] = {&col[0], &col[1], &col[2], &col[3], &col[4]};
    // 0.99999905 is the float that seven digits print as 0.9999990.
    const struct {
        int hw;
        float mean[5];
        float var[5];
    } cases[] = {
        {1, {1.5f, 2.0f, 3.0f, 4.0f, 4.5f}, {0.5f, 0.99999976f, 1.0000005f, 0.99999905f, 0.5f}},
        {4, {3, 3, 3, 3, 3}, {2.5f, 2.5f, 2.5f, 2.5f, 2.5f}},
        {9, {3, 3, 3, 3, 3}, {2.5f, 2.5f, 2.5f, 2.5f, 2.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hw);
        const std::vector<int32_t> hw(5, c.hw);
        table mean(5, 1), var(5, 1);
        kvox_moving_mean_var(rows, 1, 5, hw.data(), mean.out(), var.out());
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(mean.rows[i][0], c.mean[i]) << i;
            EXPECT_EQ(var.rows[i][0], c.var[i]) << i;
        }
    }
    // Per-row half-widths: 0 (NaN variance), -1 (NaN both), 1, 2, 4.
    const std::vector<int32_t> hw = {0, -1, 1, 2, 4};
    table mean(5, 1), var(5, 1);
    kvox_moving_mean_var(rows, 1, 5, hw.data(), mean.out(), var.out());
    EXPECT_EQ(mean.rows[0][0], 1.0f);
    EXPECT_TRUE(std::isnan(var.rows[0][0]));
    EXPECT_TRUE(std::isnan(mean.rows[1][0]));
    EXPECT_TRUE(std::isnan(var.rows[1][0]));
    EXPECT_EQ(mean.rows[2][0], 3.0f);
    EXPECT_EQ(mean.rows[3][0], 3.5f); // rows 1 .. 4
    EXPECT_EQ(mean.rows[4][0], 3.0f);
    EXPECT_EQ(var.rows[4][0], 2.5f);
}

// Only frame 2 has estimates. The output is nonzero only from pos[1] to pos[3], under a Hann
// window of 2h - 1 points that starts at pos[1]. Estimate j is a cosine at (j + 1) f0 with
// amplitude hypot(re, im) and phase atan2(im, re), timed from pos[2].
TEST(HarmonicResynthesis, OneFrameBetweenSilentNeighbours) {
    for (int h : {2, 10}) {
        SCOPED_TRACE(h);
        const int nfrm = 5, n = 6 * h;
        std::vector<int32_t> pos(nfrm);
        for (int i = 0; i < nfrm; ++i) pos[i] = h * (i + 1);
        const std::vector<float> f0(nfrm, 0.03f);
        const std::vector<int32_t> nhar = {0, 0, 2, 0, 0};
        table re(nfrm, 2), im(nfrm, 2);
        re.rows[2] = {3.0f, 0.5f};
        im.rows[2] = {4.0f, -0.25f};
        float_block y(kvox_resynth_harmonics(re.in(), im.in(), nhar.data(), nfrm, pos.data(),
                                             f0.data(), 0, n));
        const double wh = 0.5 * (1.0 - std::cos(k_2pi * h / (2 * h - 1)));
        for (int t = 0; t < n; ++t) {
            if (t < pos[1] || t >= pos[3]) {
                EXPECT_EQ(y[t], 0.0f) << t;
                continue;
            }
            // Amplitude 5 and phase atan2(4, 3) for the first estimate.
            const int k = t - pos[1];
            const double w = 0.5 * (1.0 - std::cos(k_2pi * k / (2 * h - 1)));
            const double d = t - pos[2];
            const double want =
                w * (5.0 * std::cos(k_2pi * 0.03 * d + std::atan2(4.0, 3.0)) +
                     std::hypot(0.5, 0.25) * std::cos(k_2pi * 0.06 * d + std::atan2(-0.25, 0.5)));
            EXPECT_NEAR(y[t], want, 1e-5) << t;
        }
        // At the centre each cosine reduces to its real part, so y = wh * (3 + 0.5).
        EXPECT_NEAR(y[pos[2]], wh * (3.0 + 0.5), 1e-5);
        // wh = 0.5 (1 - cos(2πh / (2h - 1))): h 2 gives 0.5 (1 + 0.5) = 0.75, and h 10 gives
        // 0.9932.
        EXPECT_NEAR(wh, h == 2 ? 0.75 : 0.9932, 1e-4);
    }
}

TEST(HarmonicResynthesis, InterharmonicAndSilentFrames) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int nfrm = 3, n = 300;
    const std::vector<int32_t> pos = {50, 150, 250};
    const std::vector<int32_t> nhar(nfrm, 1);
    table re(nfrm, 1, 1.0f), im(nfrm, 1, 0.0f);
    // Inter-harmonic: the lowest sinusoid at f0 / 2.
    std::vector<float> f0 = {0.0f, 0.02f, 0.0f};
    float_block y(
        kvox_resynth_harmonics(re.in(), im.in(), nhar.data(), nfrm, pos.data(), f0.data(), 1, n));
    // The silent neighbours sit 100 samples away, so the window has 199 as its denominator and
    // runs from 50 to 249.
    for (int t = 50; t < 250; ++t) {
        const double w = 0.5 * (1.0 - std::cos(k_2pi * (t - 50) / 199.0));
        EXPECT_NEAR(y[t], w * std::cos(k_2pi * 0.01 * (t - 150)), 1e-5) << t;
    }
    // f0 0 and NaN, a count of 0, a single frame and a two-sample segment add nothing.
    const struct {
        std::vector<float> f0;
        std::vector<int32_t> nhar;
        std::vector<int32_t> pos;
    } silent[] = {
        {{0.0f, -0.0f, nan}, {1, 1, 1}, {50, 150, 250}},
        {{0.02f, 0.02f, 0.02f}, {0, 0, -1}, {50, 150, 250}},
        {{0.02f, 0.02f, 0.02f}, {0, 1, 0}, {149, 150, 151}},
        {{0.02f}, {1}, {150}},
    };
    for (const auto& s : silent) {
        const int m = static_cast<int>(s.f0.size());
        float_block z(kvox_resynth_harmonics(re.in(), im.in(), s.nhar.data(), m, s.pos.data(),
                                             s.f0.data(), 0, n));
        for (int t = 0; t < n; ++t) ASSERT_EQ(z[t], 0.0f) << t;
    }
}

TEST(HarmonicOptions, DefaultsSpanAndCallerSettings) {
    const kvox_harmonic_analysis_options d = kvox_harmonic_analysis_options_default();
    EXPECT_EQ(d.npass, 5);
    EXPECT_EQ(d.interharmonic, 0);
    EXPECT_EQ(d.halfwidth, 5);
    EXPECT_EQ(d.span, 0.026f);

    const struct {
        float span;
        int32_t fs, want;
    } spans[] = {{0.026f, 44100, 1147},
                 {0.026f, 48000, 1248},
                 {0.026f, 22050, 573},
                 {0.026f, 16000, 416},
                 {0.001953125f, 32000, 63}};
    for (const auto& s : spans) EXPECT_EQ(kvox_harmonic_span_samples(s.span, s.fs), s.want);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int32_t p1, p2;
        float p3;
        kvox_harmonic_analysis_options want;
    } rows[] = {
        {-1, -1, -1.0f, {5, 1, 5, 0.026f}},
        {3, 8, 0.04f, {3, 1, 8, 0.04f}},
        {0, 0, 0.0f, {5, 1, 5, 0.026f}},
        {0, 0, nan, {5, 1, 5, 0.026f}},
    };
    for (const auto& r : rows) {
        kvox_conf_options* o = kvox_conf_options_new();
        o->analysis_param1 = r.p1;
        o->analysis_param2 = r.p2;
        o->analysis_param3 = r.p3;
        const kvox_harmonic_analysis_options got = kvox_harmonic_analysis_options_from(o, 1);
        kvox_conf_options_free(o);
        EXPECT_EQ(got.npass, r.want.npass);
        EXPECT_EQ(got.interharmonic, 1);
        EXPECT_EQ(got.halfwidth, r.want.halfwidth);
        EXPECT_EQ(got.span, r.want.span);
    }
    // Null options also give the defaults.
    EXPECT_EQ(kvox_harmonic_analysis_options_from(nullptr, 0).npass, 5);
}
