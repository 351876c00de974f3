// Two-frame interpolation: frame a moves toward frame b (read only) member by
// member, with the harmonic weight w for source and envelope and the noise
// weight wn for the noise model. Mode 0 interpolates phases unwrapped (block
// resampling), mode 1 on the circle and may clear noise envelopes (morphing).
#pragma once

#include "dsp/kvox_container.h"
#include "dsp/kvox_frame.h"

#include <cstdint>

// Kind 1: harmonic-sampled envelope (fharext, vtharmagn).
void kvox_frame_lerp_vtharmagn(kvox_container* a, const kvox_container* b, float w, float wn,
                               int mode);
// Kind 2: spectral envelope (vtmagn).
void kvox_frame_lerp_vtmagn(kvox_container* a, const kvox_container* b, float w, float wn,
                            int mode);

// f0, Rd and vsphse. voiced is a, b or null; the counts are the vsphse
// lengths taken before the call.
void kvox_frame_lerp_source(kvox_container* a, const kvox_container* b, int mode,
                            const kvox_container* voiced, int both_voiced, int32_t ha, int32_t hb,
                            int32_t hmax, int32_t hmin, float w);

// PSD blended as powers exp(L / 10), channel levels and envelopes.
void kvox_nm_lerp(kvox_nm* na, const kvox_nm* nb, int mode, float wn, int a_has_harmonics,
                  int b_has_harmonics);

// Fade gain in dB, about 20 log10(max(x, 1e-8)).
float kvox_voicing_gain(double x);

// The unwrapped phase step: g and h brought within half a turn, then g + (h - g) w.
float kvox_lerp_phase_unwrapped(float g, float h, float w);
