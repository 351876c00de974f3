// Internal seams of the analysis stages, shared with their tests.
#pragma once

#include <cstdint>

// Window and transform sizes of the noise-spectrum stage: the periodogram
// window (four hops), its FFT size and bin count, and the envelope FFT size
// (30 ms). False, with nothing written, when fs or thop is not finite and
// positive or a window would exceed 2^24 samples.
struct kvox_noise_psd_sizes {
    int32_t n;
    int32_t n1;
    int32_t bins;
    int32_t n2;
};
bool kvox_noise_psd_sizes_for(float thop, float fs, kvox_noise_psd_sizes* out);
