/*
 * Tests the noise generators: filter coefficient rows chosen by cutoff, a band filter built on
 * them, Gaussian noise, and band noise that loops. Gaussian noise repeats every 20000 draws, and
 * its state starts fresh in each thread. Band noise filters that Gaussian noise and repeats with a
 * period, cross-fading at the first seam. Tables are compared bit for bit and spectra through a
 * periodogram helper. Result blocks are released with free.
 */
#include "speech/kvox_noise.h"

#include "kvox_noise_internal.h"

#include "dsp/dsp_numeric.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

uint32_t bits(float v) {
    return std::bit_cast<uint32_t>(v);
}

// Reads comma- or space-separated floats with strtof and stops at the first spot where no number
// parses, so table rows can be written as text.
std::vector<float> parse(const char* text) {
    std::vector<float> out;
    char* end = nullptr;
    for (const char* p = text; *p; p = end) {
        out.push_back(std::strtof(p, &end));
        if (end == p) break;
        while (*end == ',' || *end == ' ') ++end;
    }
    return out;
}

// Mean periodogram level (dB) of x over the band [f1, f2] (fractions of the
// sample rate), averaged over 100 frequencies so one noise draw is enough.
double level_db(const float* x, int n, double f1, double f2) {
    double sum = 0.0;
    for (int d = 0; d < 100; ++d) {
        const double fr = f1 + (f2 - f1) * d / 99.0;
        std::complex<double> acc = 0.0;
        for (int i = 0; i < n; ++i)
            acc += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * M_PI * fr * i);
        sum += std::norm(acc) / n;
    }
    return 10.0 * std::log10(sum / 100.0);
}

// Shared counter for the two scripted sources; it must be reset to 0 before each use. By the
// test's own notes, 0 then 32767 means u = 0 with θ = 2π, and the reverse means u = 1 with θ = 0.
int g_seam_step = 0;
int seam_low_high() {
    return g_seam_step++ % 2 ? 32767 : 0;
}
int seam_high_low() {
    return g_seam_step++ % 2 ? 0 : 32767;
}

} // namespace

// Each row has five b and five a coefficients, with a[0] fixed at 1. Highpass rows alternate sign
// in b, lowpass rows do not, and row 24 of both shares the same magnitudes.
TEST(KvoxNoise, TellingTableRowsAreStoredExactly) {
    struct row_case {
        bool low;
        int k;
        const char* b;
        const char* a;
    };
    const row_case cases[] = {
        {false, 0, "0.866435111, -3.46574044, 5.19861078, -3.46574044, 0.866435111",
         "-3.82696414, 5.49845076, -3.51521373, 0.843764842"},
        {false, 24, "0.0672801659, -0.269120663, 0.40368098, -0.269120663, 0.0672801659",
         "0.531638801, 0.91009438, 0.40233767, 0.164150342"},
        {false, 47, "0.00000518, -0.00002072, 0.000031079, -0.00002072, 0.00000518",
         "3.83422875, 5.53076315, 3.556777, 0.860330403"},
        {true, 0, "0.000000336, 0.000001343, 0.000002015, 0.000001343, 0.000000336",
         "-3.92087889, 5.7695384, -3.77618361, 0.927529871"},
        {true, 24, "0.0672801659, 0.269120663, 0.40368098, 0.269120663, 0.0672801659",
         "-0.531638801, 0.91009438, -0.40233767, 0.164150342"},
        {true, 47, "0.794021666, 3.17608666, 4.76413012, 3.17608666, 0.794021666",
         "3.64912748, 5.01647282, 3.07915783, 0.712368548"},
    };
    for (const row_case& c : cases) {
        const kvox_band_row& row = c.low ? kvox_band_row_lowpass(c.k) : kvox_band_row_highpass(c.k);
        const std::vector<float> b = parse(c.b);
        const std::vector<float> a = parse(c.a);
        ASSERT_EQ(b.size(), 5u);
        ASSERT_EQ(a.size(), 4u);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(bits(row.b[i]), bits(b[i])) << c.low << c.k << " b" << i;
        EXPECT_EQ(row.a[0], 1.0f);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(bits(row.a[i + 1]), bits(a[i])) << c.low << c.k << " a" << i + 1;
    }
}

TEST(KvoxNoise, RowSelection) {
    struct index_case {
        float cutoff;
        int row;
    };
    // The switch from row 3 to row 4 lies between 0.0449 and 0.045, and 0.25 maps to row 24.
    // Cutoffs at or below 0.0149 give row 0, and anything from 0.48 up gives row 47.
    const index_case cases[] = {{0.045f, 4}, {0.0449f, 3}, {0.0149f, 0},
                                {0.0f, 0},   {-1.0f, 0},   {0.25f, 24},
                                {0.48f, 47}, {0.5f, 47},   {2000.0f / 44100.0f, 4}};
    for (const index_case& c : cases) EXPECT_EQ(kvox_band_row_index(c.cutoff), c.row) << c.cutoff;
}

TEST(KvoxNoise, FilterEndsInFourZeros) {
    std::vector<float> x(300);
    for (int i = 0; i < 300; ++i) x[i] = std::sin(0.3f * i) + 0.5f * std::cos(1.7f * i);
    struct band_case {
        float lo;
        float hi;
    };
    const band_case bands[] = {{0.0f, 0.1f}, {0.1f, 0.5f}, {0.05f, 0.2f}, {0.0f, 0.7f}};
    for (const band_case& b : bands) {
        float_block y(kvox_band_filter(x.data(), 300, b.lo, b.hi));
        // The last four outputs are always zero. The squared variant equals y·y bit for bit.
        for (int i = 296; i < 300; ++i) EXPECT_EQ(y[i], 0.0f) << b.lo << " " << b.hi << " " << i;
        EXPECT_NE(y[150], 0.0f);
        float_block sq(kvox_band_filter_squared(x.data(), 300, b.lo, b.hi));
        for (int i = 0; i < 300; ++i) {
            EXPECT_GE(sq[i], 0.0f);
            EXPECT_EQ(bits(sq[i]), bits(y[i] * y[i]));
        }
    }
    // With four samples or fewer, every output is zero.
    for (int n : {1, 3, 4}) {
        float_block y(kvox_band_filter(x.data(), n, 0.0f, 0.1f));
        for (int i = 0; i < n; ++i) EXPECT_EQ(y[i], 0.0f) << n;
    }
}

TEST(KvoxNoise, InvertedOrEmptyBandGivesZeros) {
    std::vector<float> x(100, 1.0f);
    // When lo is at or above hi, the output is all zeros, and band noise with an inverted band is
    // silent too.
    for (float lo : {0.2f, 0.3f}) {
        float_block y(kvox_band_filter(x.data(), 100, lo, 0.2f));
        for (int i = 0; i < 100; ++i) EXPECT_EQ(y[i], 0.0f) << lo;
    }
    float_block noise(kvox_band_noise_new(500, 0.3f, 0.1f));
    for (int i = 0; i < 500; ++i) EXPECT_EQ(noise[i], 0.0f);
}

TEST(KvoxNoise, GaussianNoiseRepeatsAfterTwentyThousandDraws) {
    float_block g(kvox_gauss_noise_new(25000));
    // Draws 20000 onward repeat the first 20000 exactly. Over one cycle the mean is near 0 and the
    // power near 1.
    for (int i = 20000; i < 25000; ++i) ASSERT_EQ(bits(g[i]), bits(g[i - 20000])) << i;
    double mean = 0.0;
    double power = 0.0;
    for (int i = 0; i < 20000; ++i) {
        mean += g[i];
        power += static_cast<double>(g[i]) * g[i];
    }
    mean /= 20000.0;
    power /= 20000.0;
    EXPECT_NEAR(mean, 0.0, 0.05);
    EXPECT_NEAR(power, 1.0, 0.05);
}

TEST(KvoxNoise, BoxMullerRadiusAtTheEnds) {
    float v = 0.0f;
    g_seam_step = 0;
    // u = 0 still gives the finite value 13.27, and u = 1 gives about 0.0018 rather than zero.
    kvox_gauss_noise_fill(&v, 1, seam_low_high); // u = 0, theta = 2 pi
    EXPECT_NEAR(v, 13.27f, 0.01f);
    g_seam_step = 0;
    kvox_gauss_noise_fill(&v, 1, seam_high_low); // u = 1, theta = 0
    EXPECT_NEAR(v, 0.0018f, 0.0001f);
}

TEST(KvoxNoise, BandNoiseLoopsWithItsPeriod) {
    const int count = 44100;
    float_block out(kvox_band_noise_new(count, 0.0f, 2000.0f / 44100.0f));
    // P is the loop length. After the first 128 samples, the second loop repeats the first, and
    // every later loop repeats the second whole. Samples P..P+127 are a cross-fade, held under six
    // times the loop's RMS.
    const int P = 19872;
    for (int r = 128; r < P; ++r) ASSERT_EQ(bits(out[P + r]), bits(out[r])) << r;
    for (int r = 0; r + 2 * P < count; ++r) ASSERT_EQ(bits(out[2 * P + r]), bits(out[P + r])) << r;
    // The cross-fade keeps the level: no sample there is far off the rest.
    double rms = 0.0;
    for (int i = 0; i < P; ++i) rms += static_cast<double>(out[i]) * out[i];
    rms = std::sqrt(rms / P);
    for (int i = P; i < P + 128; ++i) EXPECT_LT(std::fabs(out[i]), 6.0 * rms) << i;
}

TEST(KvoxNoise, BandNoiseIsFlatInBandAndFallsOutside) {
    // The cutoff picks row 4. The two in-band spans must lie within 3 dB of each other, and 0.075
    // to 0.09 must be at least 20 dB lower.
    const float cut = 2000.0f / 44100.0f; // row 4: 0.05 of fs
    float_block out(kvox_band_noise_new(16384, 0.0f, cut));
    const double in_low = level_db(out.get(), 16384, 0.005, 0.02);
    const double in_high = level_db(out.get(), 16384, 0.025, 0.04);
    const double outside = level_db(out.get(), 16384, 0.075, 0.09);
    EXPECT_NEAR(in_low, in_high, 3.0);
    EXPECT_LT(outside, std::min(in_low, in_high) - 20.0);
}

TEST(KvoxNoise, ShortAndEmptyRequests) {
    // A zero count still returns a block, and exactly 20000 samples ends in a finite value.
    float_block none(kvox_band_noise_new(0, 0.0f, 0.1f));
    EXPECT_NE(none.get(), nullptr);
    float_block exact(kvox_band_noise_new(20000, 0.0f, 0.1f));
    EXPECT_TRUE(std::isfinite(exact[19999]));
}

TEST(KvoxNoise, EachThreadDrawsItsOwnSequence) {
    // A thread starts its generator at the same state, so each thread's
    // noise equals the one a fresh single thread makes.
    std::vector<float> alone;
    // A lone thread gives the reference sequence. Two threads running together must each reproduce
    // it exactly, since every thread starts from the same generator state.
    std::thread([&] {
        float_block g(kvox_gauss_noise_new(3000));
        alone.assign(g.get(), g.get() + 3000);
    }).join();
    std::vector<float> a, b;
    std::thread ta([&] {
        float_block g(kvox_gauss_noise_new(3000));
        a.assign(g.get(), g.get() + 3000);
    });
    std::thread tb([&] {
        float_block g(kvox_gauss_noise_new(3000));
        b.assign(g.get(), g.get() + 3000);
    });
    ta.join();
    tb.join();
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(bits(a[i]), bits(alone[i])) << i;
        ASSERT_EQ(bits(b[i]), bits(alone[i])) << i;
    }
}
