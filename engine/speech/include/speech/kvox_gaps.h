// Gap bridging of frame curves (f0, Rd) where a marker value means "none".
#pragma once

#include <cstdint>

// Replaces every entry equal to marker by linear interpolation between the
// nearest other entries (ends held); all gaps give zeros. In place.
void dsp_fill_gaps(float* curve, int32_t len, float marker);

// The natural log of the zero-bridged curve over its own moving average
// (halfwidth samples each side): the pitch deviation of a block's f0 track.
// 0 wherever the curve has no non-zero sample or the ratio is not finite.
// Release the result with free().
float* dsp_fill_zero_gaps(const float* x, int32_t n, int32_t halfwidth);
