// Per-frame glottal pulse kernels: the minimum phase of a set of harmonic
// amplitudes and the spectrum of one LF pulse carrying a frame's phases.
#pragma once

#include "dsp/kvox_container.h"
#include "speech/kvox_lf.h"

#include <cstdint>

// Minimum phases (radians, not wrapped) at harmonics 1 .. n of the linear
// amplitudes; element k - 1 belongs to harmonic k. Returns n + 1 floats (the
// last repeats the phase of harmonic n; a one-float zero array for n < 1),
// released with free.
float* kvox_harmonic_min_phase(const float* amplitudes, int32_t n);

// Adds one pulse to the spectrum re/im on bins 1 .. n/2 (bin 0 is never
// written). The frame must be voiced and carry f0, rd and at least nhar
// values of vsphse; min_phase holds nhar values, bin_freq, re and im n/2 + 1.
void kvox_pulse_spectrum_add(const kvox_container* frame, int32_t n, const float* min_phase,
                             kvox_lf_params pulse, float shift, float fnyq, int32_t nhar,
                             const float* bin_freq, float* re, float* im);
