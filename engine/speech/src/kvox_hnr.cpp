/*
 * Measures, for each noise band of a voiced frame, how the harmonic power compares with the
 * frame's noise level. kvox_frame_hnr checks the frame and configuration, picks an FFT size and
 * draws a dB harmonic envelope. kvox_hnr_from_envelope then turns that envelope into powers and
 * averages it with triangular weights around npsd centres laid out on a warped frequency axis. It
 * then sets each band against the matching noise level. The grid and band-average helpers keep no
 * state, and each returns a freshly allocated array to its caller.
 */
#include "speech/kvox_hnr.h"

#include "kvox_hnr_internal.h"

#include "speech/kvox_envelope.h"

#include "dsp/dsp_numeric.h"
#include "dsp/kvox_frame.h"
#include "dsp/kvox_keys.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// Lets float_block hand its pointer to std::free, so the envelope and grid arrays are released
// when their scope ends.
struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

// Scale of the warped values as they are stored.
constexpr double k_warp_scale = 5000.0;

// Maps a frequency onto a log-like scale: 0 maps to 0 and f = brk maps to 5000·ln 2, so spacing is
// near linear below brk and logarithmic above it.
float warp(float f, float brk) {
    return static_cast<float>(k_warp_scale * std::log(1.0 + static_cast<double>(f / brk)));
}

// Truncation of a bin position, clamped to 0 .. last; NaN gives 0.
int32_t clamp_bin(float position, int32_t last) {
    if (!(position > 0.0f)) return 0;
    if (position >= static_cast<float>(last)) return last;
    return dsp_trunc_i32(position);
}

} // namespace

float* kvox_warped_frequency_grid(float lo, float hi, int32_t count, float brk) {
    float* out = dsp_alloc_array_zeroed<float>(count);
    if (count <= 0) return out;
    // A non-positive or non-finite knee, or an edge at or below -brk, would make the log argument
    // non-positive, so the grid is left as allocated.
    if (!(brk > 0.0f) || !std::isfinite(brk) || !(lo > -brk) || !(hi > -brk)) return out;
    const float a = warp(lo, brk);
    const float b = warp(hi, brk);
    const float span = b - a;
    const float total = static_cast<float>(count);
    for (int32_t i = 0; i < count; ++i) {
        // Steps evenly in the warped domain from warp(lo) by span/count, so hi itself is never
        // reached: with count 4 the points sit at 0, 1/4, 1/2 and 3/4 of the warped span before
        // exp maps them back to frequency.
        const float m = static_cast<float>(i) / total * span + a;
        out[i] = static_cast<float>((std::exp(static_cast<double>(m) / k_warp_scale) - 1.0) *
                                    static_cast<double>(brk));
    }
    return out;
}

float* kvox_triangular_band_average(const float* spectrum, int32_t nbins, float top,
                                    const float* centres, int32_t n) {
    float* out = dsp_alloc_array_zeroed<float>(n);
    if (n <= 0 || nbins < 3) return out;
    const float bins = static_cast<float>(nbins);
    const int32_t last = nbins - 1;
    for (int32_t i = 0; i < n; ++i) {
        const float prev = i == 0 ? 0.0f : centres[i - 1];
        float next;
        // Each band runs from the previous centre to the next; the first starts at 0, and the last
        // mirrors the spacing of the final two centres or doubles a lone centre.
        if (i < n - 1)
            next = centres[i + 1];
        else if (n == 1)
            next = 2.0f * centres[0];
        else
            next = 2.0f * centres[n - 1] - centres[n - 2];
        // Frequency becomes a bin by scaling with nbins/top (nbins, not nbins - 1); the upper edge
        // gets one extra bin before clamping.
        const int32_t lo = clamp_bin(prev / top * bins, last);
        const int32_t hi = clamp_bin(next / top * bins + 1.0f, last);
        // A band narrower than one bin repeats the previous band's value instead of being averaged
        // again.
        if (i > 0 && lo == hi) {
            out[i] = out[i - 1];
            continue;
        }
        int32_t c = dsp_trunc_i32(static_cast<double>(lo + hi) * 0.5);
        // Keeps c inside 1 .. nbins - 2, so at least one neighbour exists on each side.
        if (c <= 0) c = 1;
        if (c >= nbins - 2) c = nbins - 2;
        int32_t h = c - lo;
        if (h <= 0) h = 1;
        // Triangle weights, h+1 at the centre falling by one per bin to 1 at distance h, sum to
        // (h+1) + h(h+1) = (h+1)²; with h 2 they are 1,2,3,2,1 over 9. The product is formed in 64
        // bits.
        const float weight_sum =
            static_cast<float>(static_cast<int64_t>(h) * (static_cast<int64_t>(h) + 2) + 1);
        const float centre = static_cast<float>(h + 1) * spectrum[c] / weight_sum;
        float left = 0.0f;
        float right = 0.0f;
        for (int32_t k = 0; k < h; ++k) {
            const float w = static_cast<float>(h - k) / weight_sum;
            left += spectrum[c - 1 - k] * w;
            right += spectrum[c + 1 + k] * w;
        }
        out[i] = right + (left + centre);
    }
    return out;
}

float* kvox_hnr_from_envelope(float* envelope, int32_t nfft, const float* psd, int32_t npsd,
                              float fnyq, float knee, int32_t flag) {
    const int32_t nbins = nfft / 2 + 1;
    for (int32_t k = 0; k < nbins; ++k) {
        // Each dB value becomes an amplitude 10^(dB/20) and then a power a²/2, written back over
        // the input, so the caller's envelope is consumed.
        const float a = static_cast<float>(std::pow(10.0, static_cast<double>(envelope[k]) / 20.0));
        envelope[k] = static_cast<float>(static_cast<double>(a) * (static_cast<double>(a) * 0.5));
    }
    // The npsd band centres run from 0 Hz toward fnyq on the knee-warped axis, one per noise
    // level.
    float_block axis(kvox_warped_frequency_grid(0.0f, fnyq, npsd, knee));
    float* r = kvox_triangular_band_average(envelope, nbins, fnyq, axis.get(), npsd);
    for (int32_t i = 0; i < npsd; ++i) {
        const double level = psd[i];
        // A nonzero flag gives the noise share 1/(1 + harmonic/noise), so equal powers give 0.5
        // and strong harmonics approach 0. A zero flag gives the harmonic level in dB minus the
        // noise level in dB.
        if (flag != 0) {
            const double noise = std::pow(10.0, level / 10.0);
            const float q = static_cast<float>(static_cast<double>(r[i]) / noise);
            r[i] = 1.0f / (q + 1.0f);
        } else {
            r[i] = static_cast<float>(10.0 * std::log10(static_cast<double>(r[i])) - level);
        }
    }
    return r;
}

float* kvox_frame_hnr(const kvox_container* frame, const kvox_container* conf, int32_t flag) {
    const void* f0_box = kvox_container_get(frame, kvox_frame_f0);
    const auto* hm = static_cast<const kvox_hm*>(kvox_container_get(frame, kvox_frame_hm));
    const auto* nm = static_cast<const kvox_nm*>(kvox_container_get(frame, kvox_frame_nm));
    const void* fnyq_box = kvox_container_get(conf, kvox_conf_fnyq);
    const void* knee_box = kvox_container_get(conf, kvox_conf_hnr_knee);
    if (!f0_box || !hm || !nm || !fnyq_box || !knee_box) return nullptr;
    const float f0 = kvox_scalar_float(f0_box);
    const float fnyq = kvox_scalar_float(fnyq_box);
    const float knee = kvox_scalar_float(knee_box);
    if (!(fnyq > 0.0f) || !std::isfinite(fnyq) || !(knee > 0.0f) || !std::isfinite(knee))
        return nullptr;
    // An unvoiced frame has no harmonic envelope; the envelope needs f0 at
    // or below fnyq.
    if (!(f0 > 0.0f) || !(f0 <= fnyq)) return nullptr;
    if (hm->count < 1 || nm->npsd < 2) return nullptr;

    // nfft is the power of two at or above four times the harmonic count, with a minimum of 64: 20
    // harmonics give 2^(5+2) = 128, while 3 give 16 and are raised to 64.
    const double size = std::pow(2.0, std::ceil(std::log2(static_cast<double>(hm->count)) + 2.0));
    const int32_t nfft = size > 64.0 ? dsp_trunc_i32(size) : 64;
    if (nfft <= 0) return nullptr;
    // f0 as a fraction of 2·fnyq, the normalised frequency the envelope routine receives.
    const float f0n = (f0 / fnyq) * 0.5f;
    float_block envelope(kvox_harmonic_envelope_db(hm->amplitudes, hm->count, f0n, nfft));
    if (!envelope) return nullptr;
    return kvox_hnr_from_envelope(envelope.get(), nfft, nm->psd, nm->npsd, fnyq, knee, flag);
}
