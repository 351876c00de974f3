// Band-limited Gaussian noise for the noise channels and the zero-phase
// band filters behind it. Band edges are fractions of the sample rate.
// Results come from the checked allocator; release them with free.
#pragma once

#include <cstdint>

// Zero-phase fourth-order Chebyshev sections (a high-pass at lo, a low-pass
// at hi, or one of them when the other edge is open); n samples, the last
// four always 0. lo >= hi (after clamping to 0 .. 0.5) gives zeros.
float* kvox_band_filter(const float* x, int32_t n, float lo, float hi);
float* kvox_band_filter_squared(const float* x, int32_t n, float lo, float hi);

// White Gaussian noise: at most 20000 draws, repeated cyclically.
float* kvox_gauss_noise_new(int32_t n);
// count samples of band noise; beyond 20000 it loops with period 19872
// through a 128-sample power-preserving cross-fade.
float* kvox_band_noise_new(int32_t count, float lo, float hi);
