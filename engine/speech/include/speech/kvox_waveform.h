// A block of harmonics of one fundamental, by direct summation or by one
// chirp-z transform, whichever the cost rule of the option record picks.
#pragma once

#include "dsp/kvox_conf.h"

#include <bit>
#include <cstdint>

// ln(v) from the bit pattern alone (about 3% off); only the cost rule uses it.
inline float kvox_fast_log_coarse(float v) {
    return static_cast<float>(std::bit_cast<uint32_t>(v)) * 8.262958e-08f - 87.989967f;
}

// y[k] = sum_j amplitudes[j-1] cos(2 pi j f0 (k - n/2) + phases[j-1]), f0 in
// cycles per sample. Harmonics from n on are not rendered (count is capped
// at n - 1 so both methods give the same block). A null record sums directly.
// n < 2 gives max(n, 0) zeros. Release the block with free.
float* kvox_harmonic_waveform(const kvox_stream_options* options, const float* amplitudes,
                              const float* phases, int32_t count, float f0, int32_t n);
float* kvox_harmonic_waveform_direct(const float* amplitudes, const float* phases, int32_t count,
                                     float f0, int32_t n);
// Represents harmonics 1 .. n - 1 only.
float* kvox_harmonic_waveform_czt(const float* amplitudes, const float* phases, int32_t count,
                                  float f0, int32_t n);
