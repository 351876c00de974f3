/*
 * Computes the minimum phase of each harmonic from its amplitudes by way of the real cepstrum. Log
 * amplitudes are spread over bins 0 .. K of an N-point grid and mirrored into an even spectrum.
 * That spectrum is transformed, folded onto its causal half and transformed back, and the
 * imaginary part is read as the phase of each bin. Those phases are then interpolated at the
 * harmonic positions.
 */
#include "speech/kvox_pulse.h"

#include "kvox_min_phase_internal.h"

#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"
#include "dsp/dsp_transforms.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

} // namespace

int32_t kvox_harmonic_min_phase_size(int32_t n) {
    // Example: n = 100 gives log2 of 6.64, plus 2 is 8.64, ceiling 9, so 512; n = 10 gives 64 from
    // both the power and the floor.
    const double bits = std::ceil(std::log2(static_cast<double>(n)) + 2.0);
    return dsp_trunc_i32(std::max(64.0, std::pow(2.0, bits)));
}

float* kvox_harmonic_min_phase(const float* amplitudes, int32_t n) {
    if (n < 1) return dsp_alloc_array_zeroed<float>(1);
    const int32_t N = kvox_harmonic_min_phase_size(n);
    const int32_t K = N / 2;

    // Harmonic k sits at k / (n + 1) of the band, so harmonic n + 1 would
    // fall on the Nyquist bin.
    float_block pos(dsp_alloc_array<float>(n + 1));
    float_block level(dsp_alloc_array<float>(n + 1));
    pos[0] = 0.0f;
    for (int32_t k = 1; k <= n; ++k) {
        pos[k] = static_cast<float>(static_cast<double>(k) / static_cast<double>(n + 1) *
                                    (0.5 * static_cast<double>(N)));
        level[k] = static_cast<float>(std::log(static_cast<double>(amplitudes[k - 1]) + 1e-10));
    }
    level[0] = level[1];

    float_block bins(dsp_alloc_array<float>(K + 1));
    for (int32_t j = 0; j <= K; ++j) bins[j] = static_cast<float>(j);
    // One harmonic spacing past the last harmonic, which is K in exact arithmetic: n = 3 with N =
    // 64 gives positions 8, 16, 24 and a top of 32.
    const float top = (pos[n] + pos[n]) - pos[n - 1];
    float_block spectrum(dsp_interp_uniform(0.0f, top, level.get(), n + 1, bins.get(), K + 1));

    float_block work(dsp_alloc_array<float>(4 * N));
    float* even = work.get();
    float* cep = work.get() + N;
    float* fft_work = work.get() + 2 * N;
    std::memcpy(even, spectrum.get(), static_cast<size_t>(K + 1) * sizeof(float));
    for (int32_t j = K + 1; j < N; ++j) even[j] = spectrum[N - j];

    dsp_fft_split(even, nullptr, cep, nullptr, N, fft_work, 1.0f);
    // Causal fold. Index K + 1 keeps its value: the reference output was
    // computed with it left in place.
    for (int32_t m = 1; m <= K; ++m) cep[m] = 2.0f * cep[m];
    for (int32_t m = K + 2; m < N; ++m) cep[m] = 0.0f;
    // The even spectrum is no longer read at this point, so its storage receives the bin phases.
    float* bin_phase = work.get();
    dsp_fft_split(cep, nullptr, nullptr, bin_phase, N, fft_work, -1.0f);

    float* out =
        dsp_interp_uniform(0.0f, static_cast<float>(K + 1), bin_phase, K + 1, pos.get(), n + 1);
    std::memmove(out, out + 1, static_cast<size_t>(n) * sizeof(float));
    return out;
}
