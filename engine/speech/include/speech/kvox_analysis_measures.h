// Frame-by-frame measurements of the analysis side: the sample that departs
// most from its local mean, f0 refinement from the instantaneous frequency
// of the first three harmonics, amplitude-scaled short-time spectra, window
// means and the group delay of a frame. Allocations go through the checked
// allocator (std::bad_alloc); scratch arrays are freed on every path.
#pragma once

#include <cstdint>

// Index of the first strictly largest |x[i] - s[i]|, s the moving average of
// half-width 5 (the ten samples x[i - 4] .. x[i + 5], ends extended). Ties
// keep the lowest index; a NaN deviation never wins; n < 1 gives 0 without
// reading x.
int32_t dsp_argmax_deviation(const float* x, int32_t n);

// In place: each frame with a finite positive f0 is replaced by the mean of
// the instantaneous-frequency estimates of harmonics 1 .. 3 (divided by the
// harmonic number) at sample round(i thop fs) that lie within 10 % of its
// f0; without such an estimate it keeps its value. Other frames, and frames
// whose four-period window would exceed 1048576 samples, are left alone.
void kvox_refine_f0(const float* x, int32_t n, float fs, float* f0, int32_t nfrm, float thop);

// dsp_stft of the frames (no mean removal, window option 2), every
// magnitude bin 0 .. nfft/2 of frame i scaled by 1024 / (S / 2) / lengths[i],
// S the sum of the 1024-point window: a sinusoid of amplitude A centred on a
// bin peaks at about A. phase may be null; phases are not scaled. nfrm < 1
// or an nfft that is not a power of two writes nothing. A length above nfft
// is shortened to nfft by the transform while the scale keeps the requested
// length.
void dsp_stft_amplitude(const float* x, int32_t n, const int32_t* centres, const int32_t* lengths,
                        int32_t nfrm, int32_t nfft, const char* window, float** mag, float** phase);

// out[i] = mean of the lengths[i] samples from centres[i] - lengths[i]/2 on,
// zeros outside the signal; a length below 1 gives 0.
void dsp_frame_means(const float* x, int32_t n, const int32_t* centres, const int32_t* lengths,
                     int32_t nfrm, float* out);

// Group delay of bins 0 .. n/2 in samples from the frame centre n/2:
// Re(T[k] / X[k]), X the transform of the centre-swapped frame and T that of
// the frame weighted by m - n/2. re and im (may be null) receive X. A bin
// whose transform is exactly 0 gives NaN. n must be a power of two of at
// least 2; any other n writes nothing.
void dsp_group_delay(const float* frame, int32_t n, float* group_delay, float* re, float* im);

// New array of n/2 + 1 floats (release with free): for each bin r, the mean
// of the group delay over bins max(r - h, 0) .. min(r + h, n/2) weighted by
// |X|^2, divided by n. NaN where the window holds a zero bin, everywhere for
// h < 0, and everywhere (max(n/2 + 1, 0) values) for an n that is not a
// power of two of at least 2.
float* dsp_weighted_group_delay(const float* frame, int32_t n, int32_t half_width);
