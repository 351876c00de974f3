// Interpolation of sampled curves, smoothing and resampling. Every result is
// a new array from the C allocator; release it with free().
#pragma once

#include <cstdint>

// Piecewise-linear through (x[i], y[i]) (x non-decreasing), end values held
// outside. The segment index only moves forward from query to query.
float* dsp_interp_linear(const float* x, const float* y, int n, const float* xq, int m);

// Linear on the uniform grid x0 + k (x1 - x0) / n (x1 one step past the last
// value), queries ascending; held at y[0] below x0 and at y[n - 1] from a
// position of n - 1.01 on.
float* dsp_interp_uniform(float x0, float x1, const float* y, int n, const float* xq, int m);

// Order-4 Lanczos weight sinc(d) sinc(d / 4), sines from dsp_fast_sin.
float dsp_lanczos_weight(float d);

// Eight-tap Lanczos interpolation on the uniform grid of dsp_interp_uniform.
// Taps read grid values 1 .. n - 1 only.
float* dsp_interp_lanczos(float x0, float x1, const float* y, int n, const float* xq, int m);

// Mean over the window i - width .. i + width (width may be fractional),
// from a padded running sum read at the window edges; n values.
float* dsp_moving_average(const float* x, int n, float width);

// Resampling by ratio = new rate / old rate: a 32-tap lowpass when ratio < 1,
// then Lanczos interpolation at j / ratio. *out_count receives the length.
float* dsp_resample(const float* x, int count, float ratio, int* out_count);

// The same into the caller's buffers, allocating nothing once a thread has
// seen the ratio: out takes dsp_resample_count(count, ratio) samples (-1
// when that is beyond an int), work dsp_resample_work_count(count, ratio)
// floats (the lowpassed copy). Returns the samples written, or -1 with out
// untouched when a buffer is too small or the length is beyond an int.
// Filters and Lanczos weights are kept per thread and reused.
int dsp_resample_count(int count, float ratio);
int dsp_resample_work_count(int count, float ratio);
int dsp_resample(const float* x, int count, float ratio, float* out, int out_capacity, float* work,
                 int work_capacity);
