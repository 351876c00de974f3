// Stages of the pitch-synchronous harmonic/noise split, open to the tests.
#pragma once

#include <cstdint>
#include <functional>

// The twelve work buffers of the voiced core, each kvox_split_buffer_size
// floats; only the first L elements matter for a segment of L samples.
constexpr int32_t kvox_split_buffer_size = 8192;

struct kvox_split_buffers {
    float* raw_re;
    float* raw_im;
    float* wspec_re;
    float* wspec_im;
    float* noise_re;
    float* noise_im;
    float* harm_re;
    float* harm_im;
    float* noise_pow;
    float* noise_floor;
    float* noise_seg;
    float* harm_seg;
};

// The period in samples for one track value: 1 .. 2048 for any input.
int32_t kvox_split_period(float track_value);

// First stage over a segment of L samples (a multiple of 4 from 4 to 8192):
// wspec_re holds seg * win on entry. Fills the raw, windowed, harmonic and
// noise spectra, the windowed noise estimate, its powers and the noise floor.
void kvox_split_first_stage(int32_t L, const float* seg, const float* win,
                            const kvox_split_buffers& b);

// The floor from the powers: neighbour means inside, own power at the ends.
void kvox_split_floor_from_powers(int32_t L, const float* noise_pow, float* noise_floor);

// Re-split of the harmonic bins 0, 4, ..., L - 4 by the noise floor.
void kvox_split_resplit_bins(int32_t L, const float* wspec_re, const float* wspec_im,
                             const float* noise_floor, float* harm_re, float* harm_im,
                             float* noise_re, float* noise_im);

// Second stage: the re-split, then the noise and harmonic segments (scaled
// by 1/L, not windowed) into noise_seg and harm_seg.
void kvox_split_second_stage(int32_t L, const kvox_split_buffers& b);

// The walk with an observer told each position, its frame, period and
// whether it took the voiced branch; a null observer is the public routine.
using kvox_split_trace =
    std::function<void(int64_t pos, int32_t frame, int32_t period, bool voiced)>;
void kvox_harmonic_noise_split_traced(const float* signal, int32_t nsample,
                                      const int32_t* positions, const float* f0, int32_t nfrm,
                                      float* noise_out, float* harm_out,
                                      const kvox_split_trace* trace);
