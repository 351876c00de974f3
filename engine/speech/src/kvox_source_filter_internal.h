// The separation step of one frame on plain arrays, exposed for the tests.
#pragma once

#include <cstdint>

// Vocal-tract amplitudes (lip radiation and the normalised LF source of rd
// removed) into tract and phase residuals (lip phase and the tract's minimum
// phase removed) into residual, count values each. Returns false, writing
// nothing, when the source's magnitude at the fundamental is not positive.
// count must be at least 1 and f0 positive.
bool kvox_vocal_tract_split(const float* amplitudes, const float* phases, int32_t count, float f0,
                            float rd, float lipradius, float* tract, float* residual);

// The 64 Rd candidates of the contour fit, 0.02 .. 3.0.
void kvox_rd_reference_grid(float* out);
