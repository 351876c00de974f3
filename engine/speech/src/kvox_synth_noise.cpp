/*
 * Synthesizes the noise part of speech in two stages. kvox_synth_excitation builds band-limited
 * noise for each frequency channel, scales it by the square root of an envelope overlap-added from
 * each frame's per-channel model and level, and sums the channels. kvox_synth_noise then cuts that
 * excitation into windowed frames and passes each to kvox_noise_frame. That function reshapes the
 * frame's spectrum so its smoothed power follows the stored PSD plus optional offsets, and
 * overlap-adds the inverse transform. kvox_noise_sizes fixes the segment length, transform size
 * and hop shared by these steps.
 */
#include "speech/kvox_synthesize.h"

#include "kvox_synthesize_internal.h"

#include "speech/kvox_noise.h"
#include "speech/kvox_spectrum.h"
#include "speech/kvox_waveform.h"

#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"
#include "dsp/dsp_transforms.h"
#include "dsp/dsp_window.h"
#include "dsp/kvox_keys.h"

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
// Lets a unique_ptr release the empty harmonic model with kvox_hm_free.
struct hm_deleter {
    void operator()(kvox_hm* hm) const { kvox_hm_free(hm); }
};

// Offsets are applied against a level 3.75 / 2.3025851 dB below the stored PSD.
constexpr double k_offset_reference_db = 1.6286043021819259;
// Frames whose PSD peaks below this level are not synthesized.
constexpr float k_skip_below_db = -100.0f;
// Measured power is rescaled by 44100/rate before it is compared with the PSD target.
constexpr float k_reference_rate = 44100.0f;
// Length of the linear ramp applied at each end of an inverse-transformed frame.
constexpr int32_t k_fade = 16;

} // namespace

// Builds the excitation one channel at a time into a zeroed n-sample result, which is returned
// unchanged when conf lacks channel data or L is too short.
float* kvox_synth_excitation_with(const kvox_stream_options* options, const kvox_frameset* set,
                                  const float* f0, int32_t nfrm, float thop, float rate, int32_t n,
                                  kvox_band_noise_fn band_noise) {
    if (band_noise == nullptr) band_noise = kvox_band_noise_new;
    float* result = dsp_alloc_array_zeroed<float>(n);
    if (set == nullptr || n <= 0) return result;
    const void* nchannel_box = kvox_container_get(set->conf, kvox_conf_nchannel);
    const auto* edges =
        static_cast<const float*>(kvox_container_get(set->conf, kvox_conf_chanfreq));
    int32_t nchannel = nchannel_box != nullptr ? kvox_scalar_int(nchannel_box) : 0;
    const int32_t nedge = edges != nullptr ? kvox_array_length(edges) : 0;
    // There can be no more channels than edges plus one: edges {1000, 4000} at rate 16000 give
    // bands 0–1000, 1000–4000 and 4000–8000 Hz, passed to band_noise as 0–0.0625, 0.0625–0.25 and
    // 0.25–0.5 of the rate.
    nchannel = std::min(nchannel, nedge + 1);
    if (nchannel < 1) return result;

    const double half = 0.5 * static_cast<double>(rate);
    // L is two hops rounded to whole samples.
    const int32_t L = dsp_round_i32(static_cast<double>(rate) *
                                    (static_cast<double>(thop) + static_cast<double>(thop)));
    const float h = thop * rate;
    if (L < 2) return result;
    const bool frames = nfrm > 0 && f0 != nullptr && set->frames != nullptr;

    for (int32_t i = 0; i < nchannel; ++i) {
        const float lo = i == 0 ? 0.0f : edges[i - 1];
        const float hi = i == nchannel - 1 ? static_cast<float>(half) : edges[i];
        // A channel whose lower edge reaches half the rate ends the loop, so no later channel is
        // made.
        if (!(static_cast<double>(lo) < half)) break;
        float_block noise(band_noise(n, lo / rate, hi / rate));
        float_block envelope(dsp_alloc_array_zeroed<float>(n));
        // The window and the empty model are rebuilt for each channel; the empty model stands in
        // for unvoiced frames.
        float_block window(dsp_window("hanning", L, 3));
        std::unique_ptr<kvox_hm, hm_deleter> empty(kvox_hm_new(0));
        for (int32_t j = 0; frames && j < nfrm; ++j) {
            const kvox_container* frame = set->frames[j];
            if (frame == nullptr) continue;
            const auto* nm = static_cast<const kvox_nm*>(kvox_container_get(frame, kvox_frame_nm));
            // Frames with no noise model, or with fewer than i+1 channels, add nothing to this
            // channel's envelope.
            if (nm == nullptr || nm->nchannel <= i) continue;
            // A non-finite f0 is treated like an unvoiced frame.
            const bool voiced = f0[j] > 0.0f && std::isfinite(f0[j]);
            // Voiced frames use the channel's envelope model at f0/rate; unvoiced frames use the
            // model with no harmonics.
            const kvox_hm* model = voiced ? nm->envelopes[i] : empty.get();
            float_block seg(kvox_harmonic_waveform(options, model->amplitudes, model->phases,
                                                   model->count, f0[j] / rate, L));
            const float level = nm->channel_levels[i];
            // Frame j's segment starts at (j-1)*h and spans two hops, so it is centred on j*h;
            // each value is the waveform plus the channel level, floored at 1e-8 before windowing.
            const float start = static_cast<float>(j - 1) * h;
            for (int32_t k = 0; k < L; ++k) {
                const float v = std::fmax(seg[k] + level, 1e-8f) * window[k];
                const int32_t p = dsp_round_i32(start + static_cast<float>(k));
                if (p >= 0 && p < n) envelope[p] += v;
            }
        }
        // The envelope acts as power: the noise is scaled by its square root, and samples that no
        // frame reached stay silent.
        for (int32_t t = 0; t < n; ++t)
            result[t] += static_cast<float>(static_cast<double>(noise[t]) *
                                            std::sqrt(static_cast<double>(envelope[t])));
    }
    return result;
}

float* kvox_synth_excitation(const kvox_stream_options* options, const kvox_frameset* frameset,
                             const float* f0, int32_t nfrm, float thop, float rate, int32_t n) {
    return kvox_synth_excitation_with(options, frameset, f0, nfrm, thop, rate, n, nullptr);
}

// Reshapes one zero-padded frame held in fftbuf and overlap-adds it at centre. fftbuf holds re, im
// and 2*nfft work floats, 4*nfft in all; spec needs H+1 floats, psdbuf npsd, and the optional
// gains, spectrum_re and spectrum_im H, nfft and nfft.
void kvox_noise_frame(float* fftbuf, int32_t nfft, float winpow, const float* faxis,
                      const float* psd, int32_t npsd, const float* psdoff, int32_t psdoff_count,
                      float rate, int32_t centre, float* out, int32_t n, float* spec, float* psdbuf,
                      float* gains, float* spectrum_re, float* spectrum_im) {
    float* re = fftbuf;
    float* im = fftbuf + nfft;
    float* work = fftbuf + 2 * nfft;
    const int32_t H = nfft / 2;
    // Forward transform of the real frame, then its power spectrum normalized by winpow and
    // smoothed over 3 bins.
    dsp_fft_split(re, nullptr, re, im, nfft, work, -1.0f);
    kvox_power_spectrum(re, im, nfft, winpow, spec);
    float_block smoothed(dsp_moving_average(spec, H + 1, 3.0f));

    std::memcpy(psdbuf, psd, static_cast<size_t>(npsd) * sizeof(float));
    // Without an offset array the stored PSD is used as it is, with no reference shift.
    if (psdoff != nullptr) {
        // Bins beyond a short offset array count as 0 dB.
        for (int32_t i = 0; i < npsd; ++i) {
            const double offset = i < psdoff_count ? static_cast<double>(psdoff[i]) : 0.0;
            psdbuf[i] =
                static_cast<float>(static_cast<double>(psdbuf[i]) - k_offset_reference_db + offset);
        }
    }
    const float halfrate = rate * 0.5f;
    // The dB target is interpolated from faxis onto H bins spanning 0 to half the rate.
    float_block gain(kvox_interp_to_grid(faxis, psdbuf, npsd, H, halfrate));
    for (int32_t k = 0; k < H; ++k) {
        // Gain is the target amplitude 10^(dB/20) over the square root of the measured power.
        // Example at rate 44100: -20 dB gives 0.1, measured power 0.04 gives 0.2, so the gain is
        // 0.5.
        const double target = std::exp(static_cast<double>(gain[k]) * 2.3025851 / 20.0);
        const float measured = smoothed[k] * k_reference_rate / rate;
        gain[k] = static_cast<float>(target / std::sqrt(static_cast<double>(measured) + 1e-8));
        re[k] = re[k] * gain[k];
        im[k] = im[k] * gain[k];
    }
    // The gain loop stops below bin H, which copies its neighbour; the upper half is then the
    // conjugate mirror, so the inverse transform is real.
    re[H] = re[H - 1];
    im[H] = im[H - 1];
    for (int32_t k = H + 1; k < nfft; ++k) {
        re[k] = re[nfft - k];
        im[k] = -im[nfft - k];
    }
    if (gains != nullptr) std::memcpy(gains, gain.get(), static_cast<size_t>(H) * sizeof(float));
    if (spectrum_re != nullptr)
        std::memcpy(spectrum_re, re, static_cast<size_t>(nfft) * sizeof(float));
    if (spectrum_im != nullptr)
        std::memcpy(spectrum_im, im, static_cast<size_t>(nfft) * sizeof(float));

    // Inverse transform; only its real part is kept.
    dsp_fft_split(re, im, re, nullptr, nfft, work, 1.0f);
    // The end samples are zeroed and the next 15 on each side ramp up as j/16, so neighbouring
    // frames overlap without a step.
    re[0] = 0.0f;
    re[nfft - 1] = 0.0f;
    for (int32_t j = 1; j < k_fade; ++j) {
        const float w = static_cast<float>(j) * 0.0625f;
        re[j] = re[j] * w;
        re[nfft - 1 - j] = re[nfft - 1 - j] * w;
    }
    // Frame sample H lands on centre; samples outside [0, n) are dropped.
    const int64_t first = static_cast<int64_t>(centre) - H;
    for (int32_t j = 0; j < nfft; ++j) {
        const int64_t t = first + j;
        if (t >= 0 && t < n) out[t] += re[j];
    }
}

void kvox_noise_sizes(float thop, float rate, int32_t* nseg, int32_t* nfft, float* hop) {
    *nseg = dsp_round_i32((2.0f * thop) * rate);
    *nfft =
        dsp_trunc_i32(std::pow(2.0, std::ceil(std::log2(1.2 * static_cast<double>(*nseg) + 32.0))));
    *hop = thop * rate;
}

// Returns a zeroed n-sample buffer when set, excitation, the conf sizes or the frames are missing;
// otherwise each usable frame is reshaped and added.
float* kvox_synth_noise(const kvox_frameset* set, int32_t nfrm, float thop, float rate,
                        const float* excitation, int32_t n) {
    float* out = dsp_alloc_array_zeroed<float>(n);
    if (set == nullptr || excitation == nullptr) return out;
    int32_t nseg = 0;
    int32_t nfft = 0;
    float hop = 0.0f;
    kvox_noise_sizes(thop, rate, &nseg, &nfft, &hop);
    const void* npsd_box = kvox_container_get(set->conf, kvox_conf_npsd);
    const void* fnyq_box = kvox_container_get(set->conf, kvox_conf_fnyq);
    if (nseg < 3 || npsd_box == nullptr || fnyq_box == nullptr) return out;
    const int32_t npsd = kvox_scalar_int(npsd_box);
    const float fnyq = kvox_scalar_float(fnyq_box);
    if (npsd < 2) return out;

    float_block win(dsp_window("hanning", nseg, 3));
    float winpow = 0.0f;
    // winpow is the window's energy and normalizes the measured power.
    for (int32_t k = 0; k < nseg; ++k) winpow += win[k] * win[k];
    if (nfft <= 0) return out;
    float_block spec(dsp_alloc_array_zeroed<float>(nfft / 2 + 1));
    float_block fftbuf(dsp_alloc_array_zeroed<float>(4 * nfft));
    float_block faxis(dsp_alloc_array<float>(npsd));
    // npsd frequencies spaced evenly from 0 to fnyq: npsd 5 and fnyq 8000 give 0, 2000, 4000, 6000
    // and 8000.
    for (int32_t k = 0; k < npsd; ++k)
        faxis[k] = (static_cast<float>(k) * fnyq) / static_cast<float>(npsd - 1);
    float_block psdbuf(dsp_alloc_array_zeroed<float>(npsd));
    if (nfrm <= 0 || set->frames == nullptr) return out;

    float_block seg(dsp_alloc_array<float>(nseg));
    for (int32_t i = 0; i < nfrm; ++i) {
        const kvox_container* frame = set->frames[i];
        if (frame == nullptr) continue;
        const auto* nm = static_cast<const kvox_nm*>(kvox_container_get(frame, kvox_frame_nm));
        // Frames with fewer PSD values than conf's npsd are skipped.
        if (nm == nullptr || nm->npsd < npsd) continue;
        const auto* psdoff =
            static_cast<const float*>(kvox_container_get(frame, kvox_frame_psd_offset));
        float peak = nm->psd[0];
        for (int32_t k = 1; k < npsd; ++k)
            if (nm->psd[k] > peak) peak = nm->psd[k];
        // A frame whose PSD never reaches -100 dB is treated as silent.
        if (peak < k_skip_below_db) continue;

        // The segment is nseg excitation samples centred on round(i*hop), windowed, with zeros
        // outside the excitation.
        const int32_t centre = dsp_round_i32(static_cast<float>(i) * hop);
        const int64_t first = static_cast<int64_t>(centre) - nseg / 2;
        for (int32_t j = 0; j < nseg; ++j) {
            const int64_t src = first + j;
            seg[j] = (src >= 0 && src < n ? excitation[src] : 0.0f) * win[j];
        }
        // The real part is cleared and the segment copied so its centre sits at sample nfft/2,
        // which kvox_noise_frame maps back to centre.
        std::memset(fftbuf.get(), 0, static_cast<size_t>(nfft) * sizeof(float));
        std::memcpy(fftbuf.get() + (nfft / 2 - nseg / 2), seg.get(),
                    static_cast<size_t>(nseg) * sizeof(float));
        kvox_noise_frame(fftbuf.get(), nfft, winpow, faxis.get(), nm->psd, npsd, psdoff,
                         psdoff != nullptr ? kvox_array_length(psdoff) : 0, rate, centre, out, n,
                         spec.get(), psdbuf.get(), nullptr, nullptr, nullptr);
    }
    return out;
}
