// Conversion of analysed frames between the harmonic layer (f0, hm, nm) and
// the source-filter layer (f0, rd, vtmagn, vsphse, nm): the Rd contour of a
// frame set, the separation of one frame and both frame-set directions.
#pragma once

#include "dsp/kvox_container.h"
#include "dsp/kvox_frame.h"

#include <cstdint>

// Splits a voiced frame's harmonics into an LF source of the frame's rd,
// the lip radiation and the vocal tract: stores vtmagn (N / 2 + 1 dB values
// on 0 .. fnyq, -120 dB wherever the envelope has no finite level) and
// vsphse (one unwrapped phase residual per harmonic). The harmonic model is
// not touched. The frame is left unchanged when f0 is not finite and
// positive, rd is missing or not finite, hm is missing, N is not a power of
// two of at least 2, f0 lies above fnyq, an amplitude is not finite or the
// source has no positive level at the fundamental. A model without
// harmonics gets an empty vsphse and a vtmagn of -120 dB.
void kvox_frame_to_source_filter(kvox_container* frame, int32_t N, float lipradius, float fnyq);

// One Rd per frame: LF templates fitted to each voiced frame's harmonics up
// to 8 kHz (lip radiation removed), unvoiced frames filled linearly between
// the fitted ones (the ends held), then smoothed over round(0.02 / thop)
// frames. A frame that is missing or has no positive finite f0 and hm counts
// as unvoiced; no voiced frame gives zeros. Null when the conf lacks nfrm,
// thop or lipradius. Release with free().
float* kvox_frameset_estimate_rd(const kvox_frameset* set);

// Gives every frame rd and every voiced frame vtmagn and vsphse, and writes
// nspec = N / 2 + 1 to the conf. Nothing at all changes when the conf lacks
// nfrm, thop, fnyq or lipradius, nfrm is negative, N is not a power of two
// of at least 4, or a frame slot is empty or fails the harmonic layer check.
void kvox_frameset_to_source_filter(kvox_frameset* set, int32_t N);

// Rebuilds the harmonic model of every frame that carries the source-filter
// layer (kvox_frame_to_harmonic with the set's conf); other frames and empty
// slots are left as they are.
void kvox_frameset_to_harmonic(kvox_frameset* set);
