/*
 * Tests three spectrum helpers. One computes a power spectrum that writes only the bins up to
 * Nyquist, and can run in place. One resamples a curve onto a uniform grid that stops one step
 * short of its top, holding the end values outside the curve. One picks an FFT size long enough
 * for a number of periods of the lowest valid f0.
 */
#include "speech/kvox_spectrum.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

} // namespace

TEST(KvoxSpectrum, PowerSpectrumWritesUpToNyquist) {
    struct size_case {
        int n;
        int written;
    };
    // n = 8 writes n / 2 + 1 = 5 bins and n = 7 writes 4. Both n = 1 and n = 0 write one bin.
    const size_case cases[] = {{8, 5}, {7, 4}, {1, 1}, {0, 1}};
    const std::vector<float> re = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<float> im = {0, 1, 0, -1, 0, 1, 0, -1};
    for (const size_case& c : cases) {
        std::vector<float> out(10, -1.0f);
        kvox_power_spectrum(re.data(), im.data(), c.n, 2.0f, out.data());
        for (int k = 0; k < 10; ++k) {
            if (k < c.written)
                EXPECT_EQ(out[k], (re[k] * re[k] + im[k] * im[k]) / 2.0f) << c.n;
            else
                EXPECT_EQ(out[k], -1.0f) << c.n << " " << k;
        }
    }
    // In place over the real parts.
    std::vector<float> inplace = re;
    kvox_power_spectrum(inplace.data(), im.data(), 8, 1.0f, inplace.data());
    // Bin 1 is (2² + 1²) / 1 = 5. Bin 5 is past the 5 written bins, so it keeps its real part, 6.
    EXPECT_EQ(inplace[1], 5.0f);
    EXPECT_EQ(inplace[5], 6.0f);
}

TEST(KvoxSpectrum, GridStopsOneStepShortOfTop) {
    // y = x on 0 .. 200: the values are the grid abscissas.
    const float x[] = {0.0f, 200.0f};
    const float y[] = {0.0f, 200.0f};
    float_block g(kvox_interp_to_grid(x, y, 2, 4, 100.0f));
    // Four points over a top of 100 are spaced 25 apart, so 100 itself is never reached.
    const float expected[] = {0.0f, 25.0f, 50.0f, 75.0f};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(g[k], expected[k]) << k;
    // End values are held outside the curve.
    const float xs[] = {30.0f, 60.0f};
    const float ys[] = {1.0f, 2.0f};
    float_block h(kvox_interp_to_grid(xs, ys, 2, 4, 100.0f));
    EXPECT_EQ(h[0], 1.0f);
    // Grid point 0 lies below x = 30 and point 75 lies above x = 60, so they take the first and
    // last y.
    EXPECT_EQ(h[3], 2.0f);
    float_block none(kvox_interp_to_grid(xs, ys, 2, 0, 100.0f));
    EXPECT_NE(none.get(), nullptr);
}

TEST(KvoxSpectrum, FftSizeForLowestPitch) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct size_case {
        std::vector<float> f0;
        float fs;
        float periods;
        int size;
    };
    // The sizes match 3 · 44100 / 80 ≈ 1654 rounded up to the power of two 2048. Values that are
    // zero, negative or NaN are skipped, so with nothing left, or with short periods, the size is
    // 256. A count of 0 periods gives 0.
    const size_case cases[] = {
        {{0.0f, 120.0f, 80.0f, 300.0f}, 44100.0f, 3.0f, 2048},
        {{0.0f, -5.0f}, 44100.0f, 3.0f, 256},
        {{1500.0f, 2000.0f}, 44100.0f, 3.0f, 256},
        {{nan, 80.0f}, 44100.0f, 3.0f, 2048},
        {{nan}, 44100.0f, 3.0f, 256},
        {{125.0f}, 16000.0f, 2.0f, 256},
        {{}, 44100.0f, 3.0f, 256},
        {{100.0f}, 44100.0f, 0.0f, 0},
    };
    for (const size_case& c : cases)
        EXPECT_EQ(kvox_fft_size_for_f0(c.f0.data(), static_cast<int>(c.f0.size()), c.fs, c.periods),
                  c.size)
            << c.fs << " " << c.periods;
}
