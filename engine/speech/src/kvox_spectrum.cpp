/*
 * Spectral helpers for synthesis: one-sided power spectra, linear resampling onto an even
 * frequency grid, and an FFT length derived from the lowest f0.
 */
#include "speech/kvox_spectrum.h"

#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <memory>

// Writes n / 2 + 1 bins of |X|² / scale.
void kvox_power_spectrum(const float* re, const float* im, int32_t n, float scale, float* out) {
    assert(scale > 0.0f);
    const int32_t h = n / 2;
    for (int32_t k = 0; k <= h; ++k) out[k] = (re[k] * re[k] + im[k] * im[k]) / scale;
}

float* kvox_interp_to_grid(const float* x, const float* y, int32_t nx, int32_t m, float top) {
    std::unique_ptr<float[], decltype(&std::free)> grid(dsp_alloc_array<float>(m), &std::free);
    const float fm = static_cast<float>(m);
    for (int32_t k = 0; k < m; ++k) grid[k] = (static_cast<float>(k) * top) / fm;
    return dsp_interp_linear(x, y, nx, grid.get(), m);
}

// fmin is the lowest positive f0, capped at 1000 Hz. For example, fs 16000, periods 3 and fmin 100
// give 1.5 * 160 = 240, a length of 480, rounded up to 512.
int32_t kvox_fft_size_for_f0(const float* f0, int32_t count, float fs, float periods) {
    float fmin = 1000.0f;
    for (int32_t i = 0; i < count; ++i)
        if (f0[i] > 0.0f && f0[i] < fmin) fmin = f0[i]; // NaN fails both tests
    const float x = (0.5f * periods) * (fs / fmin);
    const double r = std::round(static_cast<double>(x));
    const int32_t len = dsp_trunc_i32(2.0 * r);
    if (len <= 0) return 0;
    return dsp_trunc_i32(std::pow(2.0, std::ceil(std::log2(static_cast<double>(len)))));
}
