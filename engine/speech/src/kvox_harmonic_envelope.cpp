/*
 * Builds a dB spectral envelope for one frame from its harmonic amplitudes. The amplitudes are
 * normalised to the loudest one, and deep values are compressed on a log scale. Each harmonic is
 * then drawn as a Hann main lobe on an N-point bin grid, and the lobe spectrum goes to
 * dsp_spectral_envelope. The envelope that comes back is expanded, has the peak restored and is
 * converted from natural log to decibels. f0 is a fraction of the sample rate and must lie in (0,
 * 0.5].
 */
#include "speech/kvox_envelope.h"

#include "dsp/dsp_numeric.h"
#include "dsp/dsp_spectral.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

constexpr double k_two_pi = 6.283185307179586;

// Dirichlet kernel of an L-sample rectangular window, without its linear
// phase; the sines of the two halves are rounded as the analysis always did.
inline float dirichlet(float y, int32_t L) {
    const float half_sine = static_cast<float>(std::sin(static_cast<double>(y) * 0.5));
    // When y is a multiple of 2π the ratio would be 0/0, so the limit L is returned. The kernel's
    // peak at y = 0 is therefore exactly L.
    if (std::fabs(half_sine) < 1e-4) return static_cast<float>(L);
    const float product = y * static_cast<float>(L);
    const double numerator = std::sin(static_cast<double>(product) * 0.5);
    return static_cast<float>(numerator / static_cast<double>(half_sine));
}

// Hann response: the rectangular kernel and its two neighbours one L-point
// bin to either side.
inline float hann_response(float x, int32_t L, double omega) {
    const float below = static_cast<float>(static_cast<double>(x) - omega);
    const float above = static_cast<float>(static_cast<double>(x) + omega);
    // The side kernels sit at ±2π/L, which are the centre kernel's first nulls. They are weighted
    // 0.25 each against 0.5 for the centre.
    const double centre = dirichlet(x, L);
    const double sides = static_cast<double>(dirichlet(below, L)) + dirichlet(above, L);
    return static_cast<float>(0.5 * centre + 0.25 * sides);
}

} // namespace

float* kvox_harmonic_lobe_spectrum(const float* amplitudes, int32_t n, float f0, int32_t N) {
    const int32_t half = N / 2 > 0 ? N / 2 : 0;
    float* spectrum = dsp_alloc_array_zeroed<float>(half + 1);
    // Rejected input still returns half + 1 zeroed bins rather than null, so the caller always
    // owns an array of that size.
    if (!(f0 > 0.0f && f0 <= 0.5f) || N < 2 || n <= 0 || amplitudes == nullptr) return spectrum;

    // A pitch so low that the window would not fit an int draws nothing.
    const int32_t L = dsp_trunc_i32(3.0 / static_cast<double>(f0));
    if (L <= 0) return spectrum;
    // Half-width of the drawn lobe in bins, 1.5 harmonic spacings. For example, f0 = 0.0125 and N
    // = 1024 give ceil(19.2) = 20 bins, so harmonic 1 (centre bin 12.8, m = 13) fills bins 0..33.
    const int64_t w = dsp_ceil_i32(1.5 * static_cast<double>(f0 * static_cast<float>(N)));
    const double omega = k_two_pi / static_cast<double>(L);
    const float bins = static_cast<float>(N);

    for (int32_t k = 0; k < n; ++k) {
        const float c = static_cast<float>((static_cast<double>(k) + 1.0) * f0);
        const float centre_bin = bins * c;
        // Harmonics beyond the int range lie far above half.
        if (!(centre_bin < 2147483647.0f)) break;
        // m is held in 64 bits so that m ± w cannot overflow before the clamp to [0, half].
        const int64_t m = dsp_round_i32(centre_bin);
        const int64_t lo = std::max<int64_t>(m - w, 0);
        const int64_t hi = std::min<int64_t>(m + w, half);
        const float a = amplitudes[k];
        for (int64_t j = lo; j <= hi; ++j) {
            const float offset = static_cast<float>(j) / bins - c;
            const float x = static_cast<float>(k_two_pi * static_cast<double>(offset));
            const float v = hann_response(x, L, omega) * a;
            // Overlapping lobes of neighbouring harmonics do not add: each bin keeps the largest
            // contribution.
            if (v > spectrum[j]) spectrum[j] = v;
        }
    }
    // Scaling by f0 evens out the window length L ≈ 3 / f0, which grows as the pitch drops.
    for (int32_t j = 0; j <= half; ++j) spectrum[j] *= f0;
    return spectrum;
}

float* kvox_harmonic_envelope_db(const float* amplitudes, int32_t n, float f0, int32_t N) {
    // Each failed check returns null, including any non-finite amplitude, so the caller must test
    // the result. N must be a power of two.
    if (!(f0 > 0.0f && f0 <= 0.5f)) return nullptr;
    if (N < 2 || (N & (N - 1)) != 0) return nullptr;
    if (n > 0 && amplitudes == nullptr) return nullptr;
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(amplitudes[i])) return nullptr;

    const int32_t half = N / 2;
    // With no harmonics the result is N entries of minus infinity, not the half + 1 written on the
    // normal path.
    if (n <= 0) {
        float* flat = dsp_alloc_array<float>(N);
        std::fill(flat, flat + N, -std::numeric_limits<float>::infinity());
        return flat;
    }

    float peak = amplitudes[0];
    for (int32_t i = 1; i < n; ++i)
        if (amplitudes[i] > peak) peak = amplitudes[i];
    // P is the natural log of the largest amplitude. Every compressed value is taken relative to
    // it, so the loudest harmonic becomes exp(0) = 1.
    const float P = std::log(peak);

    float_block compressed(dsp_alloc_array_zeroed<float>(n));
    for (int32_t i = 0; i < n; ++i) {
        float d = static_cast<float>(std::log(static_cast<double>(amplitudes[i])) -
                                     static_cast<double>(P));
        // Log ratios at or below -10 are pulled halfway towards -10, so -14 becomes -12. A zero
        // amplitude (log of minus infinity) stays minus infinity and becomes 0 after exp.
        if (!(d > -10.0f)) d = static_cast<float>((static_cast<double>(d) + 10.0) * 0.5 - 10.0);
        compressed[i] = std::exp(d);
    }

    float* E;
    {
        // The lobe spectrum is freed when the block closes, once the envelope has been computed
        // from it.
        float_block lobes(kvox_harmonic_lobe_spectrum(compressed.get(), n, f0, N));
        E = dsp_spectral_envelope(lobes.get(), N, f0, n, nullptr);
    }
    for (int32_t j = 0; j <= half; ++j) {
        float e = E[j];
        if (!(e > -10.0f)) e = static_cast<float>((static_cast<double>(e) + 10.0) * 2.0 - 10.0);
        e = e + P;
        // Adding P restores the absolute level; dividing by ln 10 (2.3025851) and multiplying by
        // 20 turns natural-log amplitude into dB.
        E[j] = static_cast<float>(static_cast<double>(e) / 2.3025851 * 20.0);
    }
    return E;
}
