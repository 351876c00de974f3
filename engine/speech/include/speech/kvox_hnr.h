// Harmonic-to-noise ratio of one frame on the bins of its noise PSD, with the
// warped frequency grid and the triangular band averages it is measured on.
#pragma once

#include "dsp/kvox_container.h"

#include <cstdint>

// count frequencies evenly spaced on 5000 ln(1 + f / brk) from lo, stopping
// one step short of hi. count <= 0 gives an empty array; brk that is not
// finite and positive, or lo or hi at or below -brk, give zeros. Release with
// free().
float* kvox_warped_frequency_grid(float lo, float hi, int32_t count, float brk);

// For each of the n centre frequencies, the mean of spectrum (nbins values,
// bin position f / top * nbins) under a triangle that spans the bins between
// the neighbouring centres (0 Hz before the first, the last spacing
// continued after the last; a single centre c reaches to 2 c). n <= 0 gives
// an empty array and nbins < 3 gives zeros. Release with free().
float* kvox_triangular_band_average(const float* spectrum, int32_t nbins, float top,
                                    const float* centres, int32_t n);

// Per noise-PSD bin of a voiced frame, the smoothed harmonic power against
// the noise level: flag 0 gives the ratio in dB, any other flag the noise
// share of the total power (0 .. 1). npsd values (the noise model's own), or
// null when the frame lacks f0, hm or nm, the conf lacks fnyq or the knee
// (key 5), f0 is not finite and positive or lies above fnyq, the model has
// no harmonics, fnyq or the knee is not finite and positive, the noise model
// holds fewer than 2 levels, or an amplitude is not finite. Release with
// free().
float* kvox_frame_hnr(const kvox_container* frame, const kvox_container* conf, int32_t flag);
