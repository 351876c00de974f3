/*
 * Turns a signal and its f0 track into a frame set of analysed frames. kvox_analyze checks its
 * inputs, clears unusable f0 and limit values, builds a conf and frame set, optionally refines f0,
 * stores each frame's f0 and runs the harmonic stage. The voiced harmonic models are resynthesised
 * by windowed overlap-add so the residual can be formed as signal minus that sum, unless the
 * caller supplies one, and the noise, band and transient stages then run on it in that order.
 * Outputs reach the caller only after every stage has returned.
 */
#include "speech/kvox_analyze.h"

#include "kvox_owned_block.h"

#include "speech/kvox_analysis_measures.h"
#include "speech/kvox_analysis_stages.h"
#include "speech/kvox_transients.h"
#include "speech/kvox_waveform.h"

#include "dsp/dsp_numeric.h"
#include "dsp/dsp_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

constexpr double k_pi = 3.141592653589793;
constexpr int32_t k_max_resynthesis_harmonics = 2048;

struct frameset_deleter {
    void operator()(kvox_frameset* s) const { kvox_frameset_free(s); }
};
struct container_deleter {
    void operator()(kvox_container* c) const { kvox_container_free(c); }
};

bool positive_finite(float v) {
    return std::isfinite(v) && v > 0.0f;
}

// More than one channel needs the chanfreq edges; a single channel needs none.
bool options_usable(const kvox_conf_options* opt) {
    return positive_finite(opt->thop) && opt->nchannel >= 1 &&
           (opt->nchannel == 1 || opt->chanfreq != nullptr) && opt->npsd >= 2 &&
           opt->maxnhar >= 0 && opt->maxnhare >= 0;
}

// Overlap-add of every voiced frame's harmonic model, rendered by direct
// summation over a symmetric Hann window of two hops around the frame's
// sample.
void resynthesize(const kvox_frameset* set, const float* f0, int32_t nfrm, float fs, float thop,
                  float* harm, int32_t nx) {
    const float hop = thop * fs;
    // Two hops beyond the int range would be a window nothing can hold.
    if (!(static_cast<double>(hop) < 5.0e8)) return;
    // The window spans two rounded hops: fs 16000 and thop 0.005 give 160 samples.
    const int32_t n = 2 * dsp_round_i32(static_cast<double>(hop));
    if (n < 2) return;
    kvox_owned<float> w(dsp_window("hanning", n, 3));
    // Harmonics past 2048 are left out of the resynthesis.
    kvox_owned<float> shifted(dsp_alloc_array<float>(k_max_resynthesis_harmonics));
    for (int32_t i = 0; i < nfrm; ++i) {
        if (f0[i] == 0.0f) continue;
        const kvox_container* frame = set->frames[i];
        const kvox_hm* hm =
            frame == nullptr
                ? nullptr
                : static_cast<const kvox_hm*>(kvox_container_get(frame, kvox_frame_hm));
        if (hm == nullptr) continue;
        const int32_t k = std::min(hm->count, k_max_resynthesis_harmonics);
        const float at = static_cast<float>(i) * hop;
        const int32_t d = dsp_round_i32(at);
        // offset is twice the frame time's distance from its rounded sample, so delta is 2π·f0·(at
        // − d)/fs, the fundamental's phase advance over that fraction, and harmonic h moves back
        // by h·delta. at 80.4, f0 100 and fs 16000 give about 0.0157 rad.
        const float offset = (at - static_cast<float>(d)) * 2.0f;
        const float delta =
            static_cast<float>(static_cast<double>(f0[i]) * static_cast<double>(offset) * k_pi /
                               static_cast<double>(fs));
        for (int32_t h = 1; h <= k; ++h)
            shifted[h - 1] =
                static_cast<float>(static_cast<double>(hm->phases[h - 1]) -
                                   static_cast<double>(h) * static_cast<double>(delta));
        kvox_owned<float> y(
            kvox_harmonic_waveform_direct(hm->amplitudes, shifted.get(), k, f0[i] / fs, n));
        // The windowed waveform is added centred on sample d, with samples outside [0, nx)
        // dropped; frames overlap, so harm must start zeroed.
        const int64_t start = static_cast<int64_t>(d) - n / 2;
        for (int32_t j = 0; j < n; ++j) {
            const int64_t s = start + j;
            if (s >= 0 && s < nx) harm[s] += w[j] * y[j];
        }
    }
}

} // namespace

kvox_frameset* kvox_analyze(const kvox_conf_options* opt, const float* x, int32_t nx, float fs,
                            float* f0, int32_t* nhar_limit, int32_t nfrm, float** harmonic_out,
                            float** residual_io) {
    nx = std::max(nx, 0);
    nfrm = std::max(nfrm, 0);
    // Negative sizes count as zero; a null pointer with something to read, a rate that is not
    // positive and finite, or unusable options give null.
    if (opt == nullptr || (x == nullptr && nx > 0) || (f0 == nullptr && nfrm > 0)) return nullptr;
    if (!positive_finite(fs) || !options_usable(opt)) return nullptr;
    const bool caller_residual = residual_io != nullptr && *residual_io != nullptr;
    // Reanalysis without a caller residual and method 2 both throw std::logic_error before
    // anything is allocated.
    if (opt->reanalyse != 0 && !caller_residual)
        throw std::logic_error(
            "kvox_analyze: residual refinement needs the harmonic analysis engine");
    if (opt->method == 2)
        throw std::logic_error(
            "kvox_analyze_harmonics: method 2 needs the harmonic analysis engine");

    // Every stage expects f0 finite and not negative, and counts not negative.
    for (int32_t i = 0; i < nfrm; ++i)
        if (!(std::isfinite(f0[i]) && f0[i] >= 0.0f)) f0[i] = 0.0f;
    // Negative harmonic limits become 0.
    if (nhar_limit != nullptr)
        for (int32_t i = 0; i < nfrm; ++i) nhar_limit[i] = std::max(nhar_limit[i], 0);

    std::unique_ptr<kvox_frameset, frameset_deleter> set;
    {
        // conf is freed when this block ends, once the frame set has been made from it.
        std::unique_ptr<kvox_container, container_deleter> conf(kvox_conf_new(opt, 0.5f * fs));
        kvox_container_set_int(conf.get(), kvox_conf_nfrm, nfrm);
        set.reset(kvox_frameset_new(conf.get(), 1));
    }

    // Refinement runs before f0 is stored in the frames, so the frames and later stages see the
    // refined track; each limit is also capped at maxnhar.
    if (opt->refine_f0 != 0) kvox_refine_f0(x, nx, fs, f0, nfrm, opt->thop);
    for (int32_t i = 0; i < nfrm; ++i) {
        kvox_container_set_float(set->frames[i], kvox_frame_f0, f0[i]);
        if (nhar_limit != nullptr) nhar_limit[i] = std::min(nhar_limit[i], opt->maxnhar);
    }
    kvox_analyze_harmonics(opt, x, nx, fs, f0, nhar_limit, nfrm, set.get());

    // Zeroed because resynthesize only adds into it.
    kvox_owned<float> harm(dsp_alloc_array_zeroed<float>(nx));
    resynthesize(set.get(), f0, nfrm, fs, opt->thop, harm.get(), nx);
    kvox_owned<float> residual(dsp_alloc_array<float>(nx));
    // A caller's residual is copied, so *residual_io stays the caller's and is not replaced;
    // otherwise the residual is the signal minus the resynthesis.
    if (caller_residual) {
        if (nx > 0)
            std::memcpy(residual.get(), *residual_io, static_cast<size_t>(nx) * sizeof(float));
    } else {
        for (int32_t t = 0; t < nx; ++t) residual[t] = x[t] - harm[t];
    }

    // The noise PSD and band stages both read this residual, and the transient stage follows them.
    kvox_analyze_noise_psd(opt, x, residual.get(), nx, fs, nfrm, set.get());
    kvox_analyze_bands(opt, x, residual.get(), nx, fs, f0, nfrm, set.get());
    kvox_extract_transients(opt, residual.get(), nx, fs, f0, nfrm, set.get());

    // Hand-over last, so a failure above leaves the caller nothing to free.
    if (harmonic_out != nullptr) *harmonic_out = harm.release();
    if (residual_io != nullptr && !caller_residual) *residual_io = residual.release();
    return set.release();
}
