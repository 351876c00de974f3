/*
 * Tests harmonic block synthesis, which sums cosines of the harmonics of f0, with given amplitudes
 * and phases, over n samples centred on n / 2. The sum is done either directly or by a chirp-z
 * method, and a chooser picks between the two by a cost rule. takes_chirp_z works out which method
 * the chooser used by comparing its output bit for bit with each method's output. The other tests
 * check the centring, zero f0, zero harmonics, how closely the methods agree as length grows, the
 * cap on harmonics at n - 1, and very short blocks.
 */
#include "speech/kvox_waveform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;
using options_ptr = std::unique_ptr<kvox_stream_options, decltype(&kvox_stream_options_free)>;

options_ptr default_options() {
    // Options at 44100 Hz, freed by kvox_stream_options_free through the deleter.
    return options_ptr(kvox_stream_options_new(44100.0f), &kvox_stream_options_free);
}

// Which method the cost rule picked, seen from the outside: the two
// methods differ in their last bits for a rich enough block.
bool takes_chirp_z(const kvox_stream_options* o, int count, int n) {
    // Falling amplitudes 1 / (j + 1) and spread phases make a block rich enough that the two
    // methods round differently.
    std::vector<float> a(count), p(count);
    for (int j = 0; j < count; ++j) {
        a[j] = 1.0f / static_cast<float>(j + 1);
        p[j] = 0.37f * static_cast<float>(j);
    }
    // Setting f0 to 0.3 / count keeps the top harmonic at 0.3 cycles per sample, below half the
    // rate, whatever count is.
    const float f0 = 0.3f / static_cast<float>(count);
    float_block any(kvox_harmonic_waveform(o, a.data(), p.data(), count, f0, n));
    float_block czt(kvox_harmonic_waveform_czt(a.data(), p.data(), count, f0, n));
    float_block direct(kvox_harmonic_waveform_direct(a.data(), p.data(), count, f0, n));
    bool same_czt = true;
    bool same_direct = true;
    for (int k = 0; k < n; ++k) {
        same_czt = same_czt && any[k] == czt[k];
        same_direct = same_direct && any[k] == direct[k];
    }
    // Exactly one of the two methods must match, or the choice cannot be read off the output.
    EXPECT_NE(same_czt, same_direct) << count << " " << n;
    return same_czt;
}

} // namespace

TEST(KvoxWaveform, CostRuleThresholds) {
    const options_ptr o = default_options();
    struct threshold_case {
        int n;
        int first_czt;
    };
    // For each block length n, first_czt is the smallest harmonic count at which the rule picks
    // chirp-z. One fewer must still be summed directly.
    const threshold_case cases[] = {{64, 30},  {128, 37},  {256, 46},  {441, 52},  {512, 55},
                                    {882, 61}, {1024, 64}, {2048, 80}, {4096, 98}, {8192, 115}};
    for (const threshold_case& c : cases) {
        EXPECT_FALSE(takes_chirp_z(o.get(), c.first_czt - 1, c.n)) << c.n;
        EXPECT_TRUE(takes_chirp_z(o.get(), c.first_czt, c.n)) << c.n;
    }
}

TEST(KvoxWaveform, WithoutOptionsOrWithFastSynthesisOffSumsDirectly) {
    const options_ptr o = default_options();
    o->fast_synthesis = 0;
    for (int count : {10, 100, 400}) {
        // Null options, and options with fast_synthesis cleared, both sum directly even at 400
        // harmonics.
        EXPECT_FALSE(takes_chirp_z(nullptr, count, 441)) << count;
        EXPECT_FALSE(takes_chirp_z(o.get(), count, 441)) << count;
    }
}

TEST(KvoxWaveform, SingleHarmonicIsCentredOnHalfTheBlock) {
    const float a = 1.0f;
    const float p = 0.0f;
    for (int n : {5, 6, 441}) {
        float_block d(kvox_harmonic_waveform_direct(&a, &p, 1, 0.01f, n));
        float_block c(kvox_harmonic_waveform_czt(&a, &p, 1, 0.01f, n));
        for (int k = 0; k < n; ++k) {
            // n / 2 is integer division, so the peak falls on sample 2 for n 5 and on sample 3 for
            // n 6.
            const double expected = std::cos(2.0 * M_PI * 0.01 * (k - n / 2));
            EXPECT_NEAR(d[k], expected, 1e-5) << n << " " << k;
            EXPECT_NEAR(c[k], expected, 5e-4) << n << " " << k;
        }
        EXPECT_NEAR(d[n / 2], 1.0f, 1e-5f) << n;
    }
}

TEST(KvoxWaveform, ZeroFrequencyAndNoHarmonics) {
    const float a[] = {0.5f, 2.0f};
    const float p[] = {0.3f, -1.2f};
    // With f0 zero, each harmonic is the constant a cos p, so every sample equals 0.5 cos 0.3 + 2
    // cos(-1.2).
    const double constant = 0.5 * std::cos(0.3) + 2.0 * std::cos(-1.2);
    float_block d(kvox_harmonic_waveform_direct(a, p, 2, 0.0f, 8));
    float_block c(kvox_harmonic_waveform_czt(a, p, 2, 0.0f, 8));
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(d[k], constant, 1e-5) << k;
        EXPECT_NEAR(c[k], constant, 2e-4) << k;
    }
    // A count of 0 with non-null arrays gives an all-zero block from both methods.
    float_block zd(kvox_harmonic_waveform_direct(a, p, 0, 0.1f, 8));
    float_block zc(kvox_harmonic_waveform_czt(a, p, 0, 0.1f, 8));
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(zd[k], 0.0f);
        EXPECT_EQ(zc[k], 0.0f);
    }
}

TEST(KvoxWaveform, MethodsAgreeOverAGrid) {
    for (int n : {64, 441, 882}) {
        for (int count : {1, 7, 40, 63}) {
            for (float f0 : {0.001f, 0.0113f, 0.0071f}) {
                std::vector<float> a(count), p(count);
                for (int j = 0; j < count; ++j) {
                    a[j] = 1.0f / std::sqrt(static_cast<float>(j + 1));
                    p[j] = 1.7f * static_cast<float>(j) - 3.0f;
                }
                float_block d(kvox_harmonic_waveform_direct(a.data(), p.data(), count, f0, n));
                float_block c(kvox_harmonic_waveform_czt(a.data(), p.data(), count, f0, n));
                double scale = 0.0;
                for (float v : a) scale += v;
                // The single-precision chirps lose accuracy with the square
                // of the length: about 5e-4 at 441 points, 1e-3 at 882.
                const double tol = std::max(2e-4, 1.2e-3 * n / 441.0) * scale;
                for (int k = 0; k < n; ++k)
                    ASSERT_NEAR(d[k], c[k], tol) << n << " " << count << " " << f0 << " " << k;
            }
        }
    }
}

TEST(KvoxWaveform, CountAtOrAboveBlockLengthGivesTheSameBlockFromBothMethods) {
    const options_ptr fast = default_options();
    const int n = 16;
    const int count = 40;
    std::vector<float> a(count, 1.0f), p(count, 0.0f);
    float_block picked(kvox_harmonic_waveform(fast.get(), a.data(), p.data(), count, 0.02f, n));
    float_block direct(kvox_harmonic_waveform(nullptr, a.data(), p.data(), count, 0.02f, n));
    // Direct synthesis of 40 harmonics at n 16 must equal, exactly, the sum of the first 15, so
    // harmonics at or past n are dropped.
    float_block capped(kvox_harmonic_waveform_direct(a.data(), p.data(), n - 1, 0.02f, n));
    for (int k = 0; k < n; ++k) {
        // The chooser may take chirp-z here, so only closeness to the direct result is required.
        EXPECT_NEAR(picked[k], direct[k], 2e-3f) << k;
        EXPECT_EQ(direct[k], capped[k]) << k;
    }
}

TEST(KvoxWaveform, ShortBlocksAreZeros) {
    const float a = 1.0f;
    const float p = 0.0f;
    for (int n : {0, 1}) {
        float_block b(kvox_harmonic_waveform(nullptr, &a, &p, 1, 0.1f, n));
        // Blocks of length 0 or 1 still come back as non-null results.
        ASSERT_NE(b.get(), nullptr);
        if (n == 1) {
            EXPECT_EQ(b[0], 0.0f);
        }
        float_block c(kvox_harmonic_waveform_czt(&a, &p, 1, 0.1f, n));
        ASSERT_NE(c.get(), nullptr);
    }
}
