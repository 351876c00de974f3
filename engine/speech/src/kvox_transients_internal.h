// Seams of the transient extraction for the tests.
#pragma once

#include "speech/kvox_transients.h"

#include "dsp/dsp_numeric.h"

#include <cstdint>

using kvox_transient_draw_fn = int (*)();

// kvox_transient_measure with its draws taken from draw.
float** kvox_transient_measure_with(const kvox_conf_options* options, const float* samples,
                                    int32_t count, float rate, int32_t nfrm, int32_t n,
                                    int32_t width, kvox_transient_draw_fn draw);

// The dither's two factors: the Box-Muller radius sqrt(-2 ln(r1 / 32767))
// with the fast logarithm, and the fast cosine of 2 pi r2 / 32767.
double kvox_transient_radius(int r1);
float kvox_transient_cos(int r2);

// Sizes of the extraction at a rate and hop: the analysis length n (20 ms
// raised to a power of two), its bins, the bin half-width, the frame
// half-width of the smoothing and the frame delay. False when rate or thop
// is not finite and positive or n would exceed 2^24.
struct kvox_transient_sizes {
    int32_t n;
    int32_t bins;
    int32_t width;
    float smoothing;
    int32_t delay;
};
bool kvox_transient_sizes_for(float rate, float thop, kvox_transient_sizes* out);

// 1 when frame t of the table counts as a burst for its f0.
int32_t kvox_transient_flag(const float* const* table, int32_t bins, int32_t t, float f0,
                            float rate, int32_t n);

// The run scan over flags[0 .. nfrm - 1] (each 0 or 1), storing the segments.
void kvox_transient_runs(const kvox_conf_options* options, const float* signal, int32_t count,
                         float rate, const int32_t* flags, int32_t nfrm, kvox_frameset* frameset);
