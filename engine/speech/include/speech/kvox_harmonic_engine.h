// The harmonic analysis engine of the analysis side: pitch-synchronous
// harmonic/noise separation and the per-frame services the engine's passes
// are built from. Plain functions over float arrays with counts; frame f0
// values are in cycles per sample.
#pragma once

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
