/*
 * Renders a sum of harmonics of f0 over n samples, each with a given amplitude and phase. It
 * either sums sinusoids directly or runs a chirp-z transform over a grid of harmonic coefficients.
 * The chirp-z path is taken only when fast synthesis is on and a coarse log-cost model favours it.
 * kvox_harmonic_waveform caps the count at n - 1, and each path returns a caller-owned buffer of n
 * floats.
 */
#include "speech/kvox_waveform.h"

#include "dsp/dsp_fast_math.h"
#include "dsp/dsp_filter.h"
#include "dsp/dsp_numeric.h"
#include "dsp/dsp_transforms.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

constexpr double k_2pi = 6.283185307179586;

// Compares the coarse logs of harmonic count and length through the configured offset and slope.
// For example, with offset 0 and slope 0.5, chirp-z wins once count exceeds roughly the square
// root of n.
bool chirp_z_is_cheaper(const kvox_stream_options* options, int32_t count, int32_t n) {
    if (options == nullptr || options->fast_synthesis == 0) return false;
    const float ln = kvox_fast_log_coarse(static_cast<float>(n));
    const float lc = kvox_fast_log_coarse(static_cast<float>(count));
    return lc - options->cost_offset > ln * options->cost_slope;
}

} // namespace

float* kvox_harmonic_waveform(const kvox_stream_options* options, const float* amplitudes,
                              const float* phases, int32_t count, float f0, int32_t n) {
    if (n < 2) return dsp_alloc_array_zeroed<float>(n);
    // The chirp-z grid holds harmonics below n only; cap both methods there.
    count = std::min(count, n - 1);
    if (chirp_z_is_cheaper(options, count, n))
        return kvox_harmonic_waveform_czt(amplitudes, phases, count, f0, n);
    return kvox_harmonic_waveform_direct(amplitudes, phases, count, f0, n);
}

float* kvox_harmonic_waveform_direct(const float* amplitudes, const float* phases, int32_t count,
                                     float f0, int32_t n) {
    if (n < 2) return dsp_alloc_array_zeroed<float>(n);
    float_block freq(dsp_alloc_array<float>(count));
    // Harmonic j sits at j * f0, computed in double before narrowing.
    for (int32_t j = 1; j <= count; ++j)
        freq[j - 1] = static_cast<float>(static_cast<double>(j) * static_cast<double>(f0));
    return dsp_sum_sinusoids(freq.get(), amplitudes, phases, count, 1, n);
}

float* kvox_harmonic_waveform_czt(const float* amplitudes, const float* phases, int32_t count,
                                  float f0, int32_t n) {
    if (n < 2) return dsp_alloc_array_zeroed<float>(n);
    const int32_t c = std::max(count, 0);
    const int32_t m = std::max(c + 1, n);
    float_block out(dsp_alloc_array_zeroed<float>(n));
    // Index 0 of the grid stays zero, so there is no constant term; m is at least count + 1, so
    // every harmonic has a slot.
    float_block z(dsp_alloc_array_zeroed<float>(2 * m));
    float* zr = z.get();
    float* zi = z.get() + m;
    const float w = static_cast<float>(k_2pi * static_cast<double>(f0));
    // Phase advance of the fundamental over n / 2 samples. The given phases refer to that point,
    // and theta moves each harmonic back by j times this advance.
    const double d = static_cast<double>(n / 2) * static_cast<double>(w);
    for (int32_t j = 1; j <= c; ++j) {
        // The harmonic's phase at sample 0.
        const float theta =
            static_cast<float>(static_cast<double>(phases[j - 1]) - static_cast<double>(j) * d);
        zr[j] = amplitudes[j - 1] * dsp_fast_cos(theta);
        zi[j] = amplitudes[j - 1] * dsp_fast_sin(theta);
    }
    dsp_chirp_z(zr, zi, out.get(), nullptr, -w, n);
    return out.release();
}
