// Small helpers that put spectra on an FFT grid.
#pragma once

#include <cstdint>

// out[k] = (re[k]^2 + im[k]^2) / scale for k = 0 .. n/2.
void kvox_power_spectrum(const float* re, const float* im, int32_t n, float scale, float* out);
// The curve (x, y) at k top / m, k = 0 .. m - 1 (end values held). Release
// with free.
float* kvox_interp_to_grid(const float* x, const float* y, int32_t nx, int32_t m, float top);
// Smallest power of two holding `periods` periods of the lowest positive f0
// (at most 1000 Hz counts; none positive counts as 1000 Hz).
int32_t kvox_fft_size_for_f0(const float* f0, int32_t count, float fs, float periods);
