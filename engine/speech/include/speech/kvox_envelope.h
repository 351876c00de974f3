// Envelope kernels of the vocoder front end: resampling between the spectral
// and the harmonic-sampled envelope, mel-grid envelopes, and the frequency
// warps of pitch and formant shifts. All work on kvox frame containers or
// plain float arrays and keep no state.
#pragma once

#include "dsp/kvox_container.h"

#include <cstdint>

// Samples a voiced frame's vtmagn at multiples of f0 / 3 (three samples per
// vsphse entry) into fharext and vtharmagn, and removes vtmagn. Unvoiced
// frames and frames without vtmagn are left alone.
void kvox_frame_vtmagn_to_vtharmagn(kvox_container* frame, float fnyq, int32_t nspec);

// Rebuilds an nspec-bin spectral envelope from harmonic-sampled levels: a
// four-point cubic per sample interval capped at its local maximum, then a
// fall of 1 dB per bin down to -100 dB. Release the result with free().
float* kvox_vtharmagn_to_vtmagn(float fharext, const float* vtharmagn, int32_t count, float fnyq,
                                int32_t nspec);

// The mel sampling grid from 50 Hz up to one step below fmax, n points.
// Release with free().
float* kvox_mel_grid(float fmax, int32_t n);

// Adds an envelope given in dB on the mel grid to the noise PSD and to vtmagn
// (each where present).
void kvox_frame_add_mel_envelope(kvox_container* frame, const float* env, float fmax, int32_t n);

// Reads a curve (dB, sample j at j * fmax / ncurve) at the mel grid points and
// returns natural-log amplitudes. Release with free().
float* kvox_mel_envelope_from_curve(const float* curve, int32_t ncurve, float fmax, int32_t n);

// Moves what lay below f0_old to below f0_new (anchored 500 Hz above the
// higher pitch), then moves the 4000 Hz level to 4000 * factor (clamped to
// 100 .. 7000 Hz) unless factor is exactly 1. Frames that break the call's
// preconditions (no noise model, negative or non-finite pitches, a pitch
// from nothing, fnyq not above the anchor) are left unchanged.
void kvox_frame_warp_envelopes(kvox_container* frame, float f0_old, float f0_new, float factor,
                               float fnyq);

// Harmonic spectral envelope of the analysis side. f0 is in cycles per
// sample; bin j of an N-point grid stands for j / N.

// Each harmonic drawn as the response of a Hann window three periods long,
// the largest lobe kept per bin, then scaled by f0: N / 2 + 1 floats. f0
// outside (0, 0.5], a window longer than the int range, N < 2 or n <= 0 give
// zeros. Release with free().
float* kvox_harmonic_lobe_spectrum(const float* amplitudes, int32_t n, float f0, int32_t N);

// The pitch-adaptive envelope of the harmonic amplitudes in dB: N floats, of
// which bins 0 .. N / 2 hold the result. Amplitudes more than 10 nepers
// below the peak are compressed halfway towards that floor before the
// smoothing and expanded back after it. n <= 0 and an all-zero set give -inf
// everywhere. Returns null when amplitudes is null with n > 0, f0 is outside
// (0, 0.5], N is not a power of two of at least 2, or an amplitude is not
// finite. Release with free().
float* kvox_harmonic_envelope_db(const float* amplitudes, int32_t n, float f0, int32_t N);
