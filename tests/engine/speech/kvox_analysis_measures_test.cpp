#include "speech/kvox_analysis_measures.h"

#include "dsp/dsp_interp.h"
#include "dsp/dsp_spectral.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

constexpr double k_2pi = 6.283185307179586;

std::vector<float> tone(int n, double f, double fs, double amp = 1.0, double phase = 0.0) {
    std::vector<float> x(n);
    for (int j = 0; j < n; ++j)
        x[j] = static_cast<float>(amp * std::cos(k_2pi * f * j / fs + phase));
    return x;
}

} // namespace

TEST(KvoxAnalysisMeasures, GroupDelayOfOneSample) {
    struct impulse_case {
        int m0;
        float delay;
        float weighted;
    };
    const impulse_case cases[] = {{11, 3.0f, 0.1875f}, {0, -8.0f, -0.5f}, {15, 7.0f, 0.4375f}};
    for (const impulse_case& c : cases) {
        std::vector<float> frame(16, 0.0f);
        frame[c.m0] = 0.6f;
        std::vector<float> gd(9);
        dsp_group_delay(frame.data(), 16, gd.data(), nullptr, nullptr);
        for (float v : gd) EXPECT_NEAR(v, c.delay, 1e-5) << c.m0;
        for (int h : {0, 1, 3, 8, 100}) {
            float_block w(dsp_weighted_group_delay(frame.data(), 16, h));
            for (int k = 0; k < 9; ++k) EXPECT_NEAR(w[k], c.weighted, 1e-6) << c.m0 << " " << h;
        }
    }
}

TEST(KvoxAnalysisMeasures, GroupDelayTransformAndSymmetry) {
    const int n = 16, c = 8;
    const float a = 0.7f;
    std::vector<float> gd(9), re(9), im(9);
    // At the centre: a flat real spectrum.
    std::vector<float> centre(n, 0.0f);
    centre[c] = a;
    dsp_group_delay(centre.data(), n, gd.data(), re.data(), im.data());
    for (int k = 0; k <= c; ++k) {
        EXPECT_EQ(gd[k], 0.0f) << k;
        EXPECT_EQ(re[k], a) << k;
        EXPECT_EQ(im[k], 0.0f) << k;
    }
    // One place after the centre: a delay of one sample.
    std::vector<float> after(n, 0.0f);
    after[c + 1] = a;
    dsp_group_delay(after.data(), n, gd.data(), re.data(), im.data());
    for (int k = 0; k <= c; ++k) {
        EXPECT_NEAR(gd[k], 1.0f, 1e-5) << k;
        EXPECT_NEAR(re[k], a * std::cos(k_2pi * k / n), 1e-6) << k;
        EXPECT_NEAR(im[k], -a * std::sin(k_2pi * k / n), 1e-6) << k;
    }
    // Symmetric about the centre, frame[0] = 0: real spectrum.
    std::vector<float> sym(n, 0.0f);
    const float shape[] = {1.0f, 0.5f, -0.25f, 0.125f, 0.3f, -0.1f, 0.05f, 0.2f};
    sym[c] = shape[0];
    for (int i = 1; i < c; ++i) sym[c + i] = sym[c - i] = shape[i];
    dsp_group_delay(sym.data(), n, gd.data(), re.data(), im.data());
    for (int k = 0; k <= c; ++k) {
        EXPECT_NEAR(im[k], 0.0f, 1e-6) << k;
        if (std::fabs(re[k]) > 1e-3f) {
            EXPECT_NEAR(gd[k], 0.0f, 1e-4) << k;
        }
    }
    // Null outputs are left alone, one at a time.
    std::vector<float> keep(9, -3.0f);
    dsp_group_delay(after.data(), n, gd.data(), nullptr, keep.data());
    EXPECT_NEAR(keep[1], -a * std::sin(k_2pi / n), 1e-6);
    std::vector<float> keep2(9, -3.0f);
    dsp_group_delay(after.data(), n, gd.data(), keep2.data(), nullptr);
    EXPECT_NEAR(keep2[1], a * std::cos(k_2pi / n), 1e-6);
}

TEST(KvoxAnalysisMeasures, GroupDelayUndefinedBins) {
    const int n = 16;
    // All zero: NaN everywhere, the transform zero.
    std::vector<float> zero(n, 0.0f), gd(9), re(9, 1.0f), im(9, 1.0f);
    dsp_group_delay(zero.data(), n, gd.data(), re.data(), im.data());
    for (int k = 0; k <= 8; ++k) {
        EXPECT_TRUE(std::isnan(gd[k])) << k;
        EXPECT_EQ(re[k], 0.0f);
        EXPECT_EQ(im[k], 0.0f);
    }
    float_block wz(dsp_weighted_group_delay(zero.data(), n, 2));
    for (int k = 0; k <= 8; ++k) EXPECT_TRUE(std::isnan(wz[k])) << k;

    // Equal samples at c and c + 1: X[k] = 1 + e^(-2 pi i k / n), exactly
    // zero at k = n/2 only, half a sample late everywhere else.
    std::vector<float> pair(n, 0.0f);
    pair[8] = 1.0f;
    pair[9] = 1.0f;
    dsp_group_delay(pair.data(), n, gd.data(), nullptr, nullptr);
    EXPECT_TRUE(std::isnan(gd[8]));
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(gd[k], 0.5f, 1e-4) << k;
    for (int h : {0, 2, 5}) {
        float_block w(dsp_weighted_group_delay(pair.data(), n, h));
        for (int r = 0; r <= 8; ++r) EXPECT_EQ(std::isnan(w[r]), 8 - r <= h) << h << " " << r;
    }
    // A negative half-width leaves every window empty.
    float_block neg(dsp_weighted_group_delay(pair.data(), n, -1));
    for (int r = 0; r <= 8; ++r) EXPECT_TRUE(std::isnan(neg[r])) << r;

    // A half-width of n/2 or more: one power-weighted mean everywhere.
    std::vector<float> mixed = {0.1f,  -0.3f, 0.2f, 0.9f,  -0.5f, 0.4f,  0.0f,  0.7f,
                                -0.2f, 0.3f,  0.6f, -0.8f, 0.1f,  0.05f, -0.4f, 0.25f};
    for (int h : {8, 50, std::numeric_limits<int>::max()}) {
        float_block w(dsp_weighted_group_delay(mixed.data(), n, h));
        for (int r = 1; r <= 8; ++r) EXPECT_EQ(w[r], w[0]) << h << " " << r;
    }
    float_block w0(dsp_weighted_group_delay(mixed.data(), n, 0));
    dsp_group_delay(mixed.data(), n, gd.data(), nullptr, nullptr);
    for (int r = 0; r <= 8; ++r) EXPECT_NEAR(w0[r], gd[r] / 16.0f, 1e-5 * (1 + std::fabs(gd[r])));
}

TEST(KvoxAnalysisMeasures, GroupDelayRejectsOtherLengths) {
    for (int n : {12, 1, 0, -4}) {
        std::vector<float> frame(16, 1.0f), gd(9, -2.0f), re(9, -2.0f), im(9, -2.0f);
        dsp_group_delay(frame.data(), n, gd.data(), re.data(), im.data());
        EXPECT_EQ(gd, std::vector<float>(9, -2.0f)) << n;
        EXPECT_EQ(re, std::vector<float>(9, -2.0f)) << n;
        float_block w(dsp_weighted_group_delay(frame.data(), n, 1));
        const int count = std::max(n / 2 + 1, 0);
        for (int k = 0; k < count; ++k) EXPECT_TRUE(std::isnan(w[k])) << n << " " << k;
    }
}

TEST(KvoxAnalysisMeasures, DeviationPeak) {
    EXPECT_EQ(dsp_argmax_deviation(nullptr, 0), 0);
    EXPECT_EQ(dsp_argmax_deviation(std::vector<float>(20, 0.0f).data(), 20), 0);
    for (int m : {3, 10, 16}) {
        std::vector<float> x(20, 0.0f);
        x[m] = 1.0f;
        EXPECT_EQ(dsp_argmax_deviation(x.data(), 20), m) << m;
    }
    std::vector<float> two(40, 0.0f);
    two[12] = 1.0f;
    two[30] = 1.0f;
    EXPECT_EQ(dsp_argmax_deviation(two.data(), 40), 12);
    // The local mean spans ten samples: a step of 1 at 20 deviates most
    // just before and after it; a NaN sample never wins, however large the
    // deviation around it.
    std::vector<float> with_nan(40, 0.0f);
    with_nan[5] = 0.5f;
    with_nan[30] = std::numeric_limits<float>::quiet_NaN();
    const int idx = dsp_argmax_deviation(with_nan.data(), 40);
    EXPECT_FALSE(std::isnan(with_nan[idx]));
    EXPECT_EQ(idx, 5);
    // Ten-sample window: a spike of 1 among zeros deviates by 0.9 at itself.
    std::vector<float> spike(30, 0.0f);
    spike[15] = 1.0f;
    float_block s(dsp_moving_average(spike.data(), 30, 5.0f));
    EXPECT_NEAR(s[15], 0.1f, 1e-6);
}

TEST(KvoxAnalysisMeasures, RefineF0) {
    const float fs = 44100.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Unvoiced and unusable frames keep their value.
    const std::vector<float> x = tone(8820, 200.0, fs);
    std::vector<float> f0 = {0.0f, nan, -100.0f, 1e-30f};
    kvox_refine_f0(x.data(), 8820, fs, f0.data(), 4, 0.005f);
    EXPECT_EQ(f0[0], 0.0f);
    EXPECT_TRUE(std::isnan(f0[1]));
    EXPECT_EQ(f0[2], -100.0f);
    EXPECT_EQ(f0[3], 1e-30f);

    // A pure tone: inputs within a tenth of f refine to f.
    struct tone_case {
        double f;
        float start;
    };
    const tone_case tones[] = {{200.0, 190.0f}, {200.0, 215.0f}, {313.0, 300.0f}, {120.0, 125.0f}};
    for (const tone_case& t : tones) {
        const std::vector<float> y = tone(8820, t.f, fs, 0.5, 0.3);
        std::vector<float> track(40, t.start);
        kvox_refine_f0(y.data(), 8820, fs, track.data(), 40, 0.005f);
        for (int i = 10; i < 30; ++i) EXPECT_NEAR(track[i], t.f, 1e-3 * t.f) << t.f << " " << i;
    }

    // Every estimate 10 % or more away: kept bit for bit.
    const std::vector<float> far = tone(8820, 260.0, fs);
    std::vector<float> off(40, 200.0f);
    kvox_refine_f0(far.data(), 8820, fs, off.data(), 40, 0.005f);
    for (int i = 5; i < 35; ++i) EXPECT_EQ(off[i], 200.0f) << i;

    // Frame 0 is centred on sample 0 and reads zeros before it: it refines
    // exactly as frame 2 of the same tone after 882 zeros (hop 441).
    const std::vector<float> y = tone(8820, 200.0, fs);
    std::vector<float> padded(882, 0.0f);
    padded.insert(padded.end(), y.begin(), y.end());
    std::vector<float> first = {195.0f};
    kvox_refine_f0(y.data(), 8820, fs, first.data(), 1, 0.01f);
    std::vector<float> third = {0.0f, 0.0f, 195.0f};
    kvox_refine_f0(padded.data(), static_cast<int32_t>(padded.size()), fs, third.data(), 3, 0.01f);
    EXPECT_NE(first[0], 195.0f);
    EXPECT_EQ(first[0], third[2]);
}

TEST(KvoxAnalysisMeasures, AmplitudeSpectra) {
    const int nfft = 2048, bins = nfft / 2 + 1;
    // Nothing to do.
    std::vector<float> row(bins, -1.0f);
    float* rows[] = {row.data()};
    const int32_t centre = 3000, length = 882;
    const std::vector<float> ones(6000, 1.0f);
    dsp_stft_amplitude(ones.data(), 6000, &centre, &length, 0, nfft, "hanning", rows, nullptr);
    EXPECT_EQ(row, std::vector<float>(bins, -1.0f));

    // "hanning": S about 511.5, the factor about 4.004 / length, on every
    // bin including 0 and the Nyquist bin (compare with the unscaled
    // transform of an alternating-sign constant).
    std::vector<float> alt_signal(6000);
    for (int j = 0; j < 6000; ++j) alt_signal[j] = (j % 2 == 0) ? 1.0f : -1.0f;
    const std::vector<float>& alt = alt_signal;
    for (const std::vector<float>* sig : {&ones, &alt}) {
        std::vector<float> plain(bins), scaled(bins);
        float* p[] = {plain.data()};
        float* s[] = {scaled.data()};
        dsp_stft(sig->data(), 6000, &centre, &length, 1, nfft, "hanning", 0, 2, nullptr, nullptr, p,
                 nullptr);
        dsp_stft_amplitude(sig->data(), 6000, &centre, &length, 1, nfft, "hanning", s, nullptr);
        const int k = sig == &ones ? 0 : nfft / 2;
        ASSERT_GT(plain[k], 100.0f);
        EXPECT_NEAR(scaled[k] / plain[k], 4.004 / length, 1e-3 * 4.004 / length);
    }

    // A sinusoid centred on a bin peaks within 1 % of its amplitude.
    const double fs = 44100.0;
    const double f = 20.0 * fs / nfft; // bin 20
    const std::vector<float> x = tone(8000, f, fs, 0.8, 0.2);
    for (int32_t len : {441, 882, 1764}) {
        std::vector<float> mag(bins), ph(bins, 9.0f);
        float* m[] = {mag.data()};
        float* q[] = {ph.data()};
        const int32_t c = 4000;
        dsp_stft_amplitude(x.data(), 8000, &c, &len, 1, nfft, "blackman", m, q);
        EXPECT_NEAR(mag[20], 0.8, 0.008) << len;
        EXPECT_LE(std::fabs(ph[20]), 3.1416f);
        // Phases are not scaled: they match the plain transform.
        std::vector<float> plain_ph(bins);
        float* pp[] = {plain_ph.data()};
        dsp_stft(x.data(), 8000, &c, &len, 1, nfft, "blackman", 0, 2, nullptr, nullptr, nullptr,
                 pp);
        EXPECT_EQ(ph, plain_ph);
    }
}

TEST(KvoxAnalysisMeasures, FrameMeans) {
    const std::vector<float> ones(100, 1.0f);
    std::vector<float> ramp(100);
    for (int i = 0; i < 100; ++i) ramp[i] = static_cast<float>(i);
    struct mean_case {
        const std::vector<float>* x;
        int32_t centre, length;
        float mean;
    };
    const mean_case cases[] = {{&ones, 50, 10, 1.0f},   {&ones, 0, 10, 0.5f},
                               {&ones, 99, 10, 0.6f},   {&ramp, 40, 1, 40.0f},
                               {&ramp, 40, 2, 39.5f},   {&ramp, 40, 3, 40.0f},
                               {&ones, 50, 0, 0.0f},    {&ones, 50, -3, 0.0f},
                               {&ones, -500, 10, 0.0f}, {&ones, 2000000000, 2000000000, 0.0f}};
    for (const mean_case& c : cases) {
        float out = -1.0f;
        dsp_frame_means(c.x->data(), 100, &c.centre, &c.length, 1, &out);
        EXPECT_FLOAT_EQ(out, c.mean) << c.centre << " " << c.length;
    }
    // Several frames at once.
    const int32_t centres[] = {10, 50}, lengths[] = {4, 6};
    float out[2];
    dsp_frame_means(ramp.data(), 100, centres, lengths, 2, out);
    EXPECT_FLOAT_EQ(out[0], 9.5f);
    EXPECT_FLOAT_EQ(out[1], 49.5f); // 47 .. 52
}
