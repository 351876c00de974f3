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
