#include "speech/kvox_envelope.h"

#include "kvox_test_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace kvox_test;

namespace {

std::vector<float> lobes(const std::vector<float>& a, float f0, int32_t N) {
    float_block s(kvox_harmonic_lobe_spectrum(a.data(), static_cast<int32_t>(a.size()), f0, N));
    const int32_t half = N / 2 > 0 ? N / 2 : 0;
    return std::vector<float>(s.get(), s.get() + half + 1);
}

std::vector<float> envelope(const std::vector<float>& a, float f0, int32_t N) {
    float_block e(kvox_harmonic_envelope_db(a.data(), static_cast<int32_t>(a.size()), f0, N));
    if (!e) return {};
    return std::vector<float>(e.get(), e.get() + N / 2 + 1);
}

// A falling vowel-like set of n harmonics.
std::vector<float> falling(int n) {
    std::vector<float> a(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) a[k] = 1.0f / (1.0f + 0.3f * static_cast<float>(k));
    return a;
}

} // namespace

TEST(KvoxHarmonicLobes, HarmonicOnABinShowsAmplitudeTimesF0TimesHalfTheWindow) {
    // f0 = 1/64 at N = 1024: L = 192, w = 24, harmonic k + 1 on bin 16 (k + 1).
    // Harmonics spaced 3 apart so that no other lobe reaches the peaks.
    const std::vector<float> a = {0.5f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 1.0f};
    const std::vector<float> s = lobes(a, 1.0f / 64.0f, 1024);
    ASSERT_EQ(s.size(), 513u);
    for (int k : {0, 3, 6}) EXPECT_NEAR(s[16 * (k + 1)], 1.5f * a[k], 1.5f * a[k] * 1e-5f) << k;
}

TEST(KvoxHarmonicLobes, HannResponseAtZeroOneAndTwoWindowBins) {
    // N = 1536 puts one 192-point bin on exactly 8 FFT bins; harmonic 1 on
    // bin 24. W(0) = L/2, W(one bin) = L/4, W(two bins) = 0, each times f0.
    const float f0 = 1.0f / 64.0f;
    const std::vector<float> s = lobes({1.0f}, f0, 1536);
    EXPECT_NEAR(s[24], f0 * 96.0f, 1e-5f);
    EXPECT_NEAR(s[16], f0 * 48.0f, 1e-5f);
    EXPECT_NEAR(s[32], f0 * 48.0f, 1e-5f);
    EXPECT_NEAR(s[40], 0.0f, 1e-5f);
    EXPECT_NEAR(s[8], 0.0f, 1e-5f);
    // w = ceil(1.5 * 24) = 36: bins beyond 24 + 36 are never drawn.
    for (size_t j = 61; j < s.size(); ++j) ASSERT_EQ(s[j], 0.0f) << j;
}

TEST(KvoxHarmonicLobes, BinsOutsideEveryBandStayExactlyZero) {
    // Harmonics 1 and 10 only: bins 16 +- 24 and 160 +- 24 may be drawn.
    std::vector<float> a(10, 0.0f);
    a[0] = 1.0f;
    a[9] = 1.0f;
    const std::vector<float> s = lobes(a, 1.0f / 64.0f, 1024);
    for (size_t j = 0; j < s.size(); ++j) {
        const bool near = (j <= 40) || (j >= 136 && j <= 184);
        if (!near) ASSERT_EQ(s[j], 0.0f) << j;
    }
}

TEST(KvoxHarmonicLobes, OverlappingLobesCombineByMaximumNotSum) {
    const float f0 = 1.0f / 64.0f;
    const std::vector<float> one = lobes({1.0f, 0.0f}, f0, 1024);
    const std::vector<float> other = lobes({0.0f, 1.0f}, f0, 1024);
    const std::vector<float> both = lobes({1.0f, 1.0f}, f0, 1024);
    for (size_t j = 16; j <= 32; ++j) EXPECT_EQ(both[j], std::max(one[j], other[j])) << j;
    // Half way between, both lobes are positive, so a sum would be larger.
    EXPECT_GT(one[24], 0.0f);
    EXPECT_LT(both[24], one[24] + other[24]);
}

TEST(KvoxHarmonicLobes, BandsAreCutAtZeroAndHalfWithoutFolding) {
    // f0 = 1/64, N = 1024, w = 24, half = 512.
    const float f0 = 1.0f / 64.0f;
    auto only = [&](int harmonic) {
        std::vector<float> a(static_cast<size_t>(harmonic), 0.0f);
        a[harmonic - 1] = 1.0f;
        return lobes(a, f0, 1024);
    };
    // Harmonic 1 on bin 16: its band would start at -8. Cut at 0 and with
    // nothing folded back, the lobe stays symmetric about bin 16 (a folded
    // image would raise the negative side lobes left of the peak).
    const std::vector<float> first = only(1);
    for (int j = 1; j <= 16; ++j) ASSERT_EQ(first[16 - j], first[16 + j]) << j;
    EXPECT_GT(first[35], 0.0f); // a positive side lobe, 3.6 window bins out
    EXPECT_EQ(first[41], 0.0f);
    // Harmonic 33 on bin 528: its band 504 .. 552 is cut at 512, where it
    // shows what harmonic 1 shows 16 bins from its centre.
    const std::vector<float> crossing = only(33);
    ASSERT_EQ(crossing.size(), 513u);
    EXPECT_EQ(crossing[512], first[32]);
    EXPECT_EQ(crossing[503], 0.0f);
    // Harmonic 34's band starts beyond half: nothing is drawn.
    for (float v : only(34)) ASSERT_EQ(v, 0.0f);
}

TEST(KvoxHarmonicLobes, DegenerateArgumentsGiveZeros) {
    const std::vector<float> a = {1.0f, 1.0f};
    struct Case {
        int32_t n;
        float f0;
        int32_t N;
    };
    for (const Case& c : {Case{0, 0.01f, 64}, Case{-3, 0.01f, 64}, Case{2, 0.0f, 64},
                          Case{2, 0.6f, 64}, Case{2, std::nanf(""), 64}, Case{2, 0.01f, 1}}) {
        float_block s(kvox_harmonic_lobe_spectrum(a.data(), c.n, c.f0, c.N));
        const int32_t half = c.N / 2;
        for (int32_t j = 0; j <= half; ++j) EXPECT_EQ(s[j], 0.0f) << c.n << " " << c.f0;
    }
}

TEST(KvoxHarmonicEnvelope, ScalingShiftsEveryBinByTheGainInDecibels) {
    const std::vector<float> a = falling(40);
    const float f0 = 0.01f;
    const std::vector<float> base = envelope(a, f0, 1024);
    ASSERT_EQ(base.size(), 513u);
    for (float g : {0.01f, 3.0f, 250.0f}) {
        std::vector<float> scaled(a);
        for (float& v : scaled) v *= g;
        const std::vector<float> e = envelope(scaled, f0, 1024);
        const float shift = static_cast<float>(20.0 * std::log(g) / 2.3025851);
        for (size_t j = 0; j < e.size(); ++j)
            ASSERT_NEAR(e[j] - base[j], shift, 2e-3f) << g << " bin " << j;
    }
}

TEST(KvoxHarmonicEnvelope, HarmonicsFarBelowThePeakAreCompressedAndExpandedBack) {
    // Harmonics 1 .. 44 at e^r below a peak at harmonic 45 (above them, so
    // that the smoothing's running sum is not dominated by the peak). Their
    // envelope is r plus the small level offset b of the drawing and
    // smoothing. Above the floor (r > -10) the output is r + b; below it the
    // offset is drawn at half scale and expanded twice: r + 2b.
    const float f0 = 0.01f;
    auto offset = [&](float r) {
        std::vector<float> a(45, std::exp(r));
        a[44] = 1.0f;
        const std::vector<float> e = envelope(a, f0, 1024);
        double sum = 0.0;
        int count = 0;
        for (int j = 50; j <= 350; ++j, ++count)
            sum += static_cast<double>(e[j]) * 2.3025851 / 20.0 - r;
        return sum / count;
    };
    const double above = offset(-2.0f);
    EXPECT_LT(above, -0.02);
    EXPECT_NEAR(offset(-9.0f), above, 1e-3);
    EXPECT_NEAR(offset(-22.0f), 2.0 * above, 2e-3);
    EXPECT_NEAR(offset(-30.0f), 2.0 * above, 2e-3);
}

TEST(KvoxHarmonicEnvelope, NoLevelGivesMinusInfinityEverywhere) {
    const std::vector<float> zeros(20, 0.0f);
    for (int32_t n : {20, 0, -1}) {
        float_block e(kvox_harmonic_envelope_db(n == 0 ? nullptr : zeros.data(), n, 0.02f, 256));
        ASSERT_TRUE(e);
        // n <= 0 fills every entry; otherwise bins 0 .. half are defined.
        const int32_t last = n > 0 ? 128 : 255;
        for (int32_t j = 0; j <= last; ++j)
            ASSERT_EQ(e[j], -std::numeric_limits<float>::infinity()) << n << " bin " << j;
    }
}

TEST(KvoxHarmonicEnvelope, ArgumentsOutsideTheDomainGiveNull) {
    const std::vector<float> a = falling(10);
    std::vector<float> nan_in(a);
    nan_in[3] = std::nanf("");
    std::vector<float> inf_in(a);
    inf_in[0] = std::numeric_limits<float>::infinity();
    struct Case {
        const float* amplitudes;
        int32_t n;
        float f0;
        int32_t N;
    };
    for (const Case& c : {Case{a.data(), 10, 0.6f, 1024}, Case{a.data(), 10, 0.0f, 1024},
                          Case{a.data(), 10, -0.01f, 1024}, Case{a.data(), 10, 0.01f, 1000},
                          Case{a.data(), 10, 0.01f, 1}, Case{a.data(), 10, 0.01f, 0},
                          Case{nan_in.data(), 10, 0.01f, 1024},
                          Case{inf_in.data(), 10, 0.01f, 1024}, Case{nullptr, 10, 0.01f, 1024}})
        EXPECT_EQ(kvox_harmonic_envelope_db(c.amplitudes, c.n, c.f0, c.N), nullptr)
            << c.n << " " << c.f0 << " " << c.N;
}

TEST(KvoxHarmonicEnvelope, OneOrTwoHarmonicsGiveAFiniteEnvelopeOfNEntries) {
    for (int32_t n : {1, 2, 3}) {
        const std::vector<float> a = falling(n);
        float_block e(kvox_harmonic_envelope_db(a.data(), n, 0.05f, 512));
        ASSERT_TRUE(e);
        for (int32_t j = 0; j <= 256; ++j) ASSERT_TRUE(std::isfinite(e[j])) << n << " " << j;
        // The whole block of N floats is readable (ASan).
        volatile float last = e[511];
        (void)last;
    }
}
