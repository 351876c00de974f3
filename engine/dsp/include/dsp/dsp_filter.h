// Recursive filtering and additive synthesis. Results come from the C
// allocator; release them with free().
#pragma once

// Direct-form recursive filter from zero state: y[i] = sum b[k] x[i-k] -
// sum_{k>=1} a[k] y[i-k]; a[0] is not read. The result holds n + M - 1
// floats (M = max(na, nb)), the last M - 1 zero.
float* dsp_iir_filter(const float* b, int nb, const float* a, int na, const float* x, int n);

// Sum of count sinusoids amp cos(2 pi freq / rate t + phase) over n samples,
// t = k - n/2 centred on the frame, by the cosine recurrence from two seeds.
float* dsp_sum_sinusoids(const float* freq, const float* amp, const float* phase, int count,
                         int rate, int n);

// Linear-phase FIR of N taps by frequency sampling: kind "lowpass",
// "highpass", "bandpass" or "bandstop" (any other, or null, gives zeros), edges f1 and
// f2 in cycles per sample (clamped to 0 .. 0.5), shaped by the named window.
// N < 2 gives N zero taps.
float* dsp_fir_design(int n, float f1, float f2, const char* kind, const char* window);

// Full convolution of n samples with m taps: n + m - 1 values (m < 1 gives
// an empty array).
float* dsp_fir_filter(const float* x, const float* h, int n, int m);
