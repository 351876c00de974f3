/*
 * Adds one glottal pulse's spectrum to the shared accumulators re and im over bins 1 .. n/2.
 * Magnitudes come from the given pulse's LF spectrum, weighted by fnyq over the bin frequency and
 * divided by the frame's own LF pulse magnitude at f0. Each phase is the sum of the pulse's own
 * phase, a linear delay of shift samples and a per-harmonic residual. The residual is the stored
 * vsphse minus the frame pulse's phase, less a linear term that zeroes harmonic 1, plus the
 * minimum phase; it is interpolated onto the bins as unit vectors.
 */
#include "speech/kvox_pulse.h"

#include "kvox_pulse_internal.h"

#include "dsp/dsp_fast_math.h"
#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"
#include "dsp/kvox_keys.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

constexpr double k_pi = 3.141592653589793;
constexpr double k_half_pi = 1.5707963267948966;

} // namespace

float kvox_wrap_phase(float x) {
    const double r = std::round((static_cast<double>(x) * 0.5) / k_pi);
    return static_cast<float>(static_cast<double>(x) - (r + r) * k_pi);
}

void kvox_pulse_spectrum_add(const kvox_container* frame, int32_t n, const float* min_phase,
                             kvox_lf_params pulse, float shift, float fnyq, int32_t nhar,
                             const float* bin_freq, float* re, float* im) {
    const int32_t J = n / 2;
    const int32_t K = J + 1;
    if (K <= 1) return; // only bin 0, which is never written
    // An nhar below 1 leaves only the DC entry, whose residual stays 0.
    const int32_t H = nhar > 0 ? nhar : 0;

    const float f0 = kvox_scalar_float(kvox_container_get(frame, kvox_frame_f0));
    const float rd = kvox_scalar_float(kvox_container_get(frame, kvox_frame_rd));

    float_block freq(dsp_alloc_array<float>(H + 1));
    for (int32_t k = 0; k <= H; ++k) freq[k] = static_cast<float>(k) * f0;

    // The frame's own pulse: its flow phases are the reference the stored
    // harmonic phases are taken against, its magnitude at f0 the normaliser.
    const kvox_lf_params lf = kvox_lf_from_rd(rd, 1.0f / f0, 1.0f);
    float_block lf_phase(dsp_alloc_array_zeroed<float>(H + 1));
    // Only the phases are kept; the returned magnitude array is freed at once.
    std::free(kvox_lf_spectrum(lf, freq.get() + 1, H, lf_phase.get() + 1));

    float_block psi(dsp_alloc_array_zeroed<float>(H + 1));
    if (H > 0) {
        const float* vs = static_cast<const float*>(kvox_container_get(frame, kvox_frame_vsphse));
        // Linear phase that makes the residual of harmonic 1 zero.
        const float d = static_cast<float>((static_cast<double>(vs[0]) + k_half_pi) -
                                           static_cast<double>(lf_phase[1]));
        for (int32_t k = 1; k <= H; ++k) {
            const float q = static_cast<float>(static_cast<double>(lf_phase[k]) - k_half_pi);
            // For k = 1 this is 0 up to rounding, since d was built from the same terms.
            const float x = (vs[k - 1] - q) - static_cast<float>(k) * d;
            psi[k] = kvox_wrap_phase(x);
        }
        for (int32_t k = 1; k <= H; ++k) psi[k] = psi[k] + min_phase[k - 1];
    }

    float_block cosv(dsp_alloc_array<float>(H + 1));
    float_block sinv(dsp_alloc_array<float>(H + 1));
    for (int32_t k = 0; k <= H; ++k) {
        cosv[k] = dsp_fast_cos(psi[k]);
        sinv[k] = dsp_fast_sin(psi[k]);
    }
    // Unit vectors blended over frequency; only their direction is used.
    float_block cbin(dsp_interp_linear(freq.get(), cosv.get(), H + 1, bin_freq, K));
    float_block sbin(dsp_interp_linear(freq.get(), sinv.get(), H + 1, bin_freq, K));

    float_block norm(kvox_lf_spectrum(lf, &f0, 1, nullptr));
    const float g = norm[0];
    float_block theta0(dsp_alloc_array_zeroed<float>(K));
    float_block amp(kvox_lf_spectrum(pulse, bin_freq, K, theta0.get()));
    // Bin 0 is left out, which also keeps the loop from dividing by a zero bin frequency.
    amp[0] = 0.0f;
    theta0[0] = 0.0f;

    const float s2 = 2.0f * shift;
    for (int32_t j = 1; j <= J; ++j) {
        const float phi = std::atan2(sbin[j], cbin[j]);
        const float a = ((fnyq / bin_freq[j]) / g) * amp[j];
        const float p = static_cast<float>(j) * s2;
        // The delay is linear in j, 2π·j·shift/n, a shift of shift samples on the n-point grid;
        // shift 1 with n = 1024 adds about 0.00614 rad per bin.
        const double delay = (static_cast<double>(p) * k_pi) / static_cast<double>(n);
        float theta = static_cast<float>(static_cast<double>(theta0[j]) + delay);
        theta =
            static_cast<float>((static_cast<double>(theta) - k_half_pi) + static_cast<double>(phi));
        re[j] = dsp_fast_cos(theta) * a + re[j];
        im[j] = dsp_fast_sin(theta) * a + im[j];
    }
}
