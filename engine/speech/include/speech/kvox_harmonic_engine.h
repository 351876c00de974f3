// The harmonic analysis engine of the analysis side: pitch-synchronous
// harmonic/noise separation and the per-frame services the engine's passes
// are built from. Plain functions over float arrays with counts; frame f0
// values are in cycles per sample.
#pragma once

#include "dsp/kvox_conf.h"

#include <cstdint>

// Splits signal into an aperiodic part (noise_out) and a periodic part
// (harm_out), both nsample floats, walking one pitch period at a time from
// sample 0. f0 holds nfrm values in cycles per sample; exactly 0 marks an
// unvoiced frame, any other value (NaN and negatives included) a voiced one.
// The period of a frame comes from the voiced values interpolated over all
// frames: a track value that is not finite, not positive or below 1/2048
// gives 2048 samples, one above 2 gives 1. Positions need not ascend: the
// frame lookup only moves forward and is clamped to the last frame. Counts
// below 0 count as 0; nsample 0 writes nothing. Throws std::bad_alloc.
void kvox_harmonic_noise_split(const float* signal, int32_t nsample, const int32_t* positions,
                               const float* f0, int32_t nfrm, float* noise_out, float* harm_out);

// Tables are arrays of one row pointer per frame; element h of row t belongs
// to component h of frame t, at (h + 1) f0, or at (h + 1/2) f0 when
// interharmonic is set (any non-zero value counts as 1).

// Complex amplitudes of the components of every frame with one chirp-z
// transform over a Hann-windowed segment of 3 (or 6) periods, phases referred
// to the frame centre, into elements 0 .. nhar[t] - 1 of out_re/out_im.
// Returns nfrm noise gains (0 for frames not analysed), released with free.
// Frames whose f0 is not finite and positive, whose count is not positive or
// whose segment would be shorter than 3 or longer than 1,048,576 samples are
// skipped; estimates from the segment length on (h >= L - 1) are written as 0.
float* kvox_sample_harmonics(const float* signal, int32_t nsample, const int32_t* positions,
                             const float* f0, const int32_t* nhar, int32_t nfrm,
                             int32_t interharmonic, float* const* out_re, float* const* out_im);

// Mean power per bin in a band of two harmonic spacings around each harmonic,
// over the window energy, then averaged over the frames within span samples
// (positive measurements only). Writes out[j][h] for h < nhar[j]; frames with
// f0 not finite and positive keep no measurement of their own. A hop of 0 or
// below gives no smoothing; a negative span counts as 0.
void kvox_harmonic_band_power(const float* signal, int32_t nsample, const int32_t* positions,
                              const float* f0, const int32_t* nhar, int32_t nfrm, int32_t span,
                              float* const* out);

// Per cell, the mean and unbiased variance of its column over rows
// i - halfwidth[i] .. i + halfwidth[i], clipped to the table. One-row windows
// give a NaN variance, negative half-widths NaN for both.
void kvox_moving_mean_var(const float* const* values, int32_t ncol, int32_t nrow,
                          const int32_t* halfwidth, float* const* mean, float* const* var);

// Hann overlap-add of every frame's sinusoids (amplitude and phase from the
// complex estimate) over the span between its neighbouring positions; a new
// array of nsample floats, released with free. Frames with f0 0 or not
// finite, no components, no neighbour or a segment below 2 add nothing.
float* kvox_resynth_harmonics(const float* const* re, const float* const* im, const int32_t* nhar,
                              int32_t nfrm, const int32_t* positions, const float* f0,
                              int32_t interharmonic, int32_t nsample);

// The engine's tuning, passed by value.
struct kvox_harmonic_analysis_options {
    int32_t npass;         // passes in all; 1 or less: the first pass only
    int32_t interharmonic; // 0: harmonics; 1: the components midway between them
    int32_t halfwidth;     // base half-width in frames of the moving statistics
    float span;            // half-width in seconds of the band-power smoothing
};

// {5, 0, 5, 0.026f}.
kvox_harmonic_analysis_options kvox_harmonic_analysis_options_default();

// The defaults with interharmonic set, and npass, halfwidth and span taken
// from analysis_param1, 2 and 3 where those are above 0 (NaN keeps the
// default). A null record gives the defaults with interharmonic set.
kvox_harmonic_analysis_options kvox_harmonic_analysis_options_from(const kvox_conf_options* opt,
                                                                   int32_t interharmonic);

// The harmonic analysis engine: measures the components of every frame of x
// (f0 in Hz, 0 = unvoiced; not finite or negative values count as unvoiced),
// refines them across frames over options.npass passes and returns x minus their resynthesis, a new
// array of nx floats released with free. When out_re and out_im are both
// given, row i receives the first nhar[i] refined coefficients (rows must
// hold nhar[i] floats). Frame positions should increase strictly. A single
// frame, or fs below 1, returns a copy of x; a single frame still reports
// its measured coefficients. Throws std::bad_alloc, leaking nothing; tables
// of more than 2^28 cells (nfrm x the largest count) are refused that way
// before anything is allocated.
float* kvox_harmonic_analysis(const float* x, int32_t nx, const int32_t* pos, const float* f0,
                              const int32_t* nhar, int32_t nfrm, int32_t fs,
                              kvox_harmonic_analysis_options options, float* const* out_re,
                              float* const* out_im);

// Per frame the number of harmonics of f0n (f0 / rate) at or below half the
// rate: floor(0.5 / f0n), 0 for +-0 and NaN, clamped to the int range. A new
// array of n ints (n < 0 counts as 0), released with free.
int32_t* kvox_nyquist_harmonic_counts(const float* f0n, int32_t n);
