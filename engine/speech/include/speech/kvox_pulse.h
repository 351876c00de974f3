// Per-frame glottal pulse kernels: the minimum phase of a set of harmonic
// amplitudes, the spectrum of one LF pulse carrying a frame's phases, the
// voiced pulse train of a frame and the frame's pulse-control record.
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

// Per-pulse hook of a frame (frame key 8): the callback may change each
// pulse's ratio form and return a time shift in seconds; cutoff (Hz) and
// slope (dB per octave) give a low-frequency tilt below the corner.
using kvox_pulse_callback = void (*)(kvox_lf_rparams* pulse, float* time_offset, void* user_data,
                                     kvox_container* frame);

struct kvox_pulse_control {
    kvox_pulse_callback callback;
    float cutoff;
    float slope;
    float weight;
    void* user_data;
};

void kvox_pulse_control_free(void* record);
void* kvox_pulse_control_copy(const void* record);
// Stores a copy of record under key 8 and returns the stored copy.
kvox_pulse_control* kvox_frame_set_pulse_control(kvox_container* frame,
                                                 const kvox_pulse_control* record);
// The record under key 8, or null unless it was stored by
// kvox_frame_set_pulse_control (any other member there is ignored).
const kvox_pulse_control* kvox_frame_pulse_control(const kvox_container* frame);
// 1 when the frame is in pulse mode: key 9 holds an int box (stored with
// kvox_scalar_free) whose value is 1; any other member there does not count.
int kvox_frame_pulse_mode(const kvox_container* frame);

// The voiced layer of one frame as n samples (n a power of two): the pulses
// at positions (samples from the origin, which lies lead samples into the
// block), shaped by vtmagn, the minimum phase and lip radiation. A frame
// without f0 > 0, rd, vsphse or at least two vtmagn values, no pulses, or an
// n that is not a power of two give zeros. Release with free.
float* kvox_pulse_train_synthesize(const kvox_container* frame, const kvox_lf_params* pulses,
                                   const float* positions, int32_t count, int32_t lead, int32_t n,
                                   float fnyq, float lip_radius_cm, float sample_rate);
