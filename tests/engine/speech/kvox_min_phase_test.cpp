/*
 * Tests kvox_harmonic_min_phase, which turns harmonic amplitudes into minimum-phase phases through
 * a folded cepstrum on an FFT whose size comes from kvox_harmonic_min_phase_size. Checks cover
 * worked values, the size steps, flat and scaled inputs, zero amplitudes and counts below one. A
 * last check rebuilds the computation in double for one input. Result blocks are released with
 * free.
 */
#include "speech/kvox_pulse.h"

#include "kvox_min_phase_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

// Wraps the library call so its malloc'd result is owned by a float_block.
float_block min_phase(const std::vector<float>& a) {
    return float_block(kvox_harmonic_min_phase(a.data(), static_cast<int32_t>(a.size())));
}

} // namespace

TEST(KvoxMinPhase, WorkedValues) {
    struct worked_case {
        std::vector<float> amplitudes;
        std::vector<double> phases;
    };
    // pole holds 1/|1 − 0.5·e^(−iπk/11)| for k = 1..10, samples of a one-pole response at k/11 of
    // the band, the same spacing as k/(n + 1) used for harmonics.
    std::vector<float> pole(10);
    for (int k = 1; k <= 10; ++k)
        pole[k - 1] =
            static_cast<float>(1.0 / std::abs(1.0 - 0.5 * std::polar(1.0, -M_PI * k / 11.0)));
    // Swapping the two amplitudes flips the sign of both phases.
    const worked_case cases[] = {
        {{1.0f, 0.5f}, {-0.3560, -0.3560}},
        {{0.5f, 1.0f}, {0.3560, 0.3560}},
        {{2.0f, 1.0f, 0.5f, 0.25f}, {-0.6252, -1.0984, -1.0984, -0.6252}},
        {pole,
         {-0.2209, -0.4153, -0.4975, -0.5116, -0.4829, -0.4280, -0.3565, -0.2744, -0.1854,
          -0.0903}},
    };
    for (const worked_case& c : cases) {
        float_block ph = min_phase(c.amplitudes);
        for (size_t i = 0; i < c.phases.size(); ++i)
            EXPECT_NEAR(ph[i], c.phases[i], 1e-4) << c.amplitudes.size() << " " << i;
    }
}

TEST(KvoxMinPhase, FftSizeSteps) {
    struct size_case {
        int32_t n;
        int32_t size;
    };
    // The size is the smallest power of two at least 4n, but never below 64. For example 17 gives
    // 68, which rounds up to 128, and 129 gives 516, which rounds up to 1024.
    const size_case cases[] = {{1, 64},    {16, 64},    {17, 128},   {32, 128},   {33, 256},
                               {128, 512}, {129, 1024}, {256, 1024}, {257, 2048}, {512, 2048}};
    for (const size_case& c : cases) EXPECT_EQ(kvox_harmonic_min_phase_size(c.n), c.size) << c.n;
}

// Flat amplitudes give zero phase. Scaling by 25 only shifts the log spectrum by a constant, so
// the phases stay the same.
TEST(KvoxMinPhase, FlatAndScaledAmplitudes) {
    for (int n : {1, 5, 16, 17, 120}) {
        std::vector<float> flat(n, 0.37f);
        float_block ph = min_phase(flat);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(ph[i], 0.0f, 1e-5f) << n << " " << i;
    }
    std::vector<float> a(30), b(30);
    for (int i = 0; i < 30; ++i) {
        a[i] = 1.0f + 0.8f * std::sin(0.4f * i);
        b[i] = a[i] * 25.0f;
    }
    float_block pa = min_phase(a);
    float_block pb = min_phase(b);
    for (int i = 0; i < 30; ++i) EXPECT_NEAR(pa[i], pb[i], 1e-5f) << i;
}

TEST(KvoxMinPhase, ZeroAmplitudeStaysFinite) {
    float_block ph = min_phase({1.0f, 0.0f, 1.0f, 0.5f});
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(ph[i])) << i;
}

TEST(KvoxMinPhase, CountBelowOneGivesOneZero) {
    for (int32_t n : {0, -2}) {
        // A count of zero or below is allowed with null data and returns one zero.
        float_block ph(kvox_harmonic_min_phase(nullptr, n));
        ASSERT_NE(ph.get(), nullptr);
        EXPECT_EQ(ph[0], 0.0f);
    }
}

TEST(KvoxMinPhase, KeepsTheFoldIndexAboveNyquist) {
    // Rebuild the phase with index K + 1 of the folded cepstrum zeroed: the
    // library's result must differ from that by the term it keeps.
    // Alternating levels put energy at high quefrencies, where the kept
    // index matters.
    const int n = 16;
    std::vector<float> a(n);
    // Odd harmonics are 40 dB down.
    for (int i = 0; i < n; ++i) a[i] = i % 2 ? 0.01f : 1.0f;
    float_block ph = min_phase(a);
    const int N = 64;
    const int K = N / 2;
    std::vector<double> spec(N);
    std::vector<double> pos(n + 1), level(n + 1);
    for (int k = 1; k <= n; ++k) {
        // Harmonic k sits at bin k/(n + 1)·K. The 1e-10 keeps the log finite.
        pos[k] = static_cast<double>(k) / (n + 1) * K;
        level[k] = std::log(a[k - 1] + 1e-10);
    }
    // Bin 0 borrows harmonic 1's level so interpolation has a value left of the first harmonic.
    level[0] = level[1];
    const double step = static_cast<double>(K) / (n + 1);
    for (int j = 0; j <= K; ++j) {
        const double g = j / step;
        const int i = static_cast<int>(g);
        // Log levels are interpolated linearly between harmonic positions. Bins whose
        // interpolation would pass the last harmonic hold its level.
        spec[j] = g + 1.01 >= n + 1 ? level[n] : level[i] + (level[i + 1] - level[i]) * (g - i);
    }
    // The log spectrum is mirrored to be real and even, so a cosine sum gives the cepstrum.
    for (int j = K + 1; j < N; ++j) spec[j] = spec[N - j];
    std::vector<double> cep(N);
    for (int m = 0; m < N; ++m) {
        double s = 0.0;
        for (int j = 0; j < N; ++j) s += spec[j] * std::cos(2.0 * M_PI * j * m / N);
        cep[m] = s / N;
    }
    auto phase_at = [&](double p, bool keep) {
        auto bin = [&](int j) {
            double s = 0.0;
            for (int m = 0; m < N; ++m) {
                // Folding keeps index 0, doubles indices 1..K and drops the rest, except that keep
                // adds index K + 1 once.
                double c = m == 0 ? cep[0] : (m <= K ? 2.0 * cep[m] : 0.0);
                if (m == K + 1 && keep) c = cep[m];
                // The phase is minus the sine transform of the folded cepstrum, then interpolated
                // at the fractional bin.
                s -= c * std::sin(2.0 * M_PI * j * m / N);
            }
            return s;
        };
        const int j = static_cast<int>(p);
        return bin(j) + (bin(j + 1) - bin(j)) * (p - j);
    };
    double largest = 0.0;
    for (int k = 1; k <= n; ++k) {
        EXPECT_NEAR(ph[k - 1], phase_at(pos[k], true), 1e-4) << k;
        largest = std::max(largest, std::fabs(phase_at(pos[k], true) - phase_at(pos[k], false)));
    }
    // Dropping index K + 1 moves some phase by more than 2e-3, so the match above separates the
    // two rules.
    EXPECT_GT(largest, 2e-3);
}
