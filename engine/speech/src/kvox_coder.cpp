/*
 * Converts between a fixed-layout feature vector and a kvox frame. kvox_coder_new reads six
 * scalars from a conf and builds the frequency grids the conversions share: FFT bins, PSD points,
 * a mel-spaced grid and band edges. Both decoders share decode_common, which clamps the features,
 * builds the frame with f0, Rd and the noise PSD, and derives a harmonic amplitude density per
 * bin; kvox_coder_decode then stores vocal-tract magnitudes and source phases, while
 * kvox_coder_decode_harmonic stores a harmonic model. kvox_coder_encode runs the same steps
 * backwards from a frame, and each decode that replaced a non-finite value adds one to the coder's
 * repair count.
 */
#include "speech/kvox_coder.h"

#include "dsp/dsp_fast_math.h"
#include "dsp/dsp_numeric.h"
#include "dsp/kvox_keys.h"
#include "speech/kvox_fast.h"

#include "dsp/dsp_dct.h"
#include "dsp/dsp_interp.h"
#include "dsp/kvox_frame.h"
#include "speech/kvox_lf.h"
#include "speech/kvox_lip.h"
#include "speech/kvox_pulse.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Largest spectral grid accepted from voice data; far above any real voice.
constexpr int32_t k_max_bins = 1 << 22;

// Only a value stored as a scalar counts; a key holding anything else reads as absent, so an array
// is never read as a number.
const void* scalar_member(const kvox_container* conf, int32_t key) {
    const void* box = kvox_container_get(conf, key);
    if (box == nullptr || conf->destructors[key] != kvox_scalar_free) return nullptr;
    return box;
}

struct coder_deleter {
    void operator()(kvox_coder* c) const { kvox_coder_free(c); }
};

} // namespace

kvox_coder* kvox_coder_new(const kvox_container* conf, int32_t ncoef, int32_t nband) {
    if (conf == nullptr) return nullptr;
    const int32_t keys[6] = {kvox_conf_fnyq, kvox_conf_nchannel, kvox_conf_maxnhare,
                             kvox_conf_npsd, kvox_conf_nspec,    kvox_conf_lipradius};
    const void* box[6];
    for (int i = 0; i < 6; ++i) {
        box[i] = scalar_member(conf, keys[i]);
        if (box[i] == nullptr) return nullptr;
    }
    const float fnyq = kvox_scalar_float(box[0]);
    const int32_t nchannel = kvox_scalar_int(box[1]);
    const int32_t maxnhare = kvox_scalar_int(box[2]);
    const int32_t npsd = kvox_scalar_int(box[3]);
    const int32_t nspec = kvox_scalar_int(box[4]);
    const float lipradius = kvox_scalar_float(box[5]);
    // A missing scalar or an out-of-range size gives null before anything is allocated.
    if (nspec < 2 || nspec > k_max_bins || npsd < 2 || npsd > k_max_bins || nband < 1 ||
        nband > k_max_bins || ncoef < 1 || nchannel < 1 || maxnhare < 0)
        return nullptr;

    std::unique_ptr<kvox_coder, coder_deleter> c(
        static_cast<kvox_coder*>(dsp_alloc_zeroed(1, sizeof(kvox_coder))));
    c->ncoef = ncoef;
    c->nband = nband;
    // nspec is the bin count of a one-sided spectrum: nspec 513 gives nfft 1024.
    c->nfft = 2 * nspec - 2;
    c->nchannel = nchannel;
    c->maxnhare = maxnhare;
    c->npsd = npsd;
    c->fnyq = fnyq;
    c->lipradius = lipradius;

    c->bin_freq = dsp_alloc_array_zeroed<float>(c->nfft);
    const float fnfft = static_cast<float>(c->nfft);
    // bin_freq has nfft entries spaced 2·fnyq/nfft apart, 15.625 Hz for fnyq 8000 and nfft 1024;
    // the conversions read only the first nspec, which end at fnyq.
    for (int32_t i = 0; i < c->nfft; ++i)
        c->bin_freq[i] = ((fnyq * 2.0f) * static_cast<float>(i)) / fnfft;

    c->psd_freq = dsp_alloc_array<float>(npsd);
    const float psd_steps = static_cast<float>(npsd - 1);
    // npsd points from 0 to fnyq inclusive.
    for (int32_t i = 0; i < npsd; ++i) c->psd_freq[i] = (static_cast<float>(i) * fnyq) / psd_steps;

    c->mel_freq = dsp_alloc_array_zeroed<float>(nspec);
    const float m_lo = 779.7906f * dsp_fast_log2(1.0714285f);
    // Both ends are 779.7906·log2(1 + f/700), the mel map written in base 2, taken at the low
    // constant and at fnyq.
    const float m_hi =
        779.7906f * dsp_fast_log2(static_cast<float>(static_cast<double>(fnyq) / 700.0 + 1.0));
    const float fspec = static_cast<float>(nspec);
    for (int32_t i = 0; i < nspec; ++i) {
        // Points are spaced by (m_hi − m_lo)/nspec, so the last lies one step below m_hi;
        // 2^(m/1125·1.442695) equals e^(m/1125), undoing the map.
        const float m = m_lo + (static_cast<float>(i) * (m_hi - m_lo)) / fspec;
        const float p = m / 1125.0f * 1.442695f;
        c->mel_freq[i] = static_cast<float>(700.0 * (static_cast<double>(fast_pow2(p)) - 1.0));
    }

    c->band_edge = dsp_alloc_array<float>(nband + 1);
    const float fband = static_cast<float>(nband);
    // nband + 1 equally spaced edges from 0 to fnyq.
    for (int32_t i = 0; i <= nband; ++i) c->band_edge[i] = (static_cast<float>(i) * fnyq) / fband;
    return c.release();
}

void kvox_coder_free(kvox_coder* coder) {
    if (coder == nullptr) return;
    std::free(coder->psd_freq);
    std::free(coder->mel_freq);
    std::free(coder->bin_freq);
    std::free(coder->band_edge);
    std::free(coder);
}

int32_t kvox_coder_feature_count(const kvox_coder* coder) {
    // Layout: voicing flag, f0, Rd, ncoef envelope coefficients, then nband band values.
    return 3 + coder->ncoef + coder->nband;
}

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;
struct frame_deleter {
    void operator()(kvox_container* c) const { kvox_container_free(c); }
};

// Replaces a non-finite value and marks the decode as repaired.
float finite_or(float v, float other, bool* repaired) {
    if (std::isfinite(v)) return v;
    *repaired = true;
    return other;
}

} // namespace

int64_t kvox_coder_repairs(const kvox_coder* coder) {
    // Read through atomic_ref with relaxed order; the count is of decodes, not values, since a
    // decode that repairs several values adds one.
    return std::atomic_ref<int64_t>(const_cast<kvox_coder*>(coder)->repairs)
        .load(std::memory_order_relaxed);
}

namespace {

// Steps shared by both decoders: the frame with f0, Rd and the noise model,
// and the harmonic amplitude density per bin.
struct decoded {
    std::unique_ptr<kvox_container, frame_deleter> frame;
    float_block density; // nbins values
    bool voiced;
    float f0, rd;
    int32_t nhar, nbins;
};

// features must hold kvox_coder_feature_count values; non-finite ones are replaced or clamped
// rather than refused.
decoded decode_common(kvox_coder* coder, const float* features) {
    const int32_t n = coder->nfft / 2;
    const int32_t nbins = n + 1;
    const int32_t ncoef = coder->ncoef, nband = coder->nband;
    const float fnyq = coder->fnyq;
    bool repaired = false;

    // 1. Read and clamp; values from a network may be NaN or infinite.
    bool voiced = features[0] > 0.5f;
    // A NaN flag compares false and so reads as unvoiced; any non-finite flag is counted as
    // repaired.
    if (!std::isfinite(features[0])) repaired = true;
    // std::max returns 20 for a NaN f0, so f0 is never below 20 Hz; an infinite f0 on a voiced
    // frame makes it unvoiced.
    float f0 = std::max(20.0f, features[1]);
    if (voiced && !std::isfinite(features[1])) {
        voiced = false;
        repaired = true;
    }
    float rd_in = features[2];
    if (std::isnan(rd_in)) {
        rd_in = 1.0f;
        repaired = true;
    } else if (std::isinf(rd_in)) {
        repaired = true;
    }
    // NaN Rd becomes 1; infinities, like any other value, are clamped into [0.02, 3].
    const float rd = static_cast<float>(std::min(3.0, std::max(0.02, static_cast<double>(rd_in))));
    int32_t nhar = 0;
    if (voiced) {
        // nhar is fnyq/f0 truncated and capped at fnyq/20: fnyq 8000 and f0 150 give 53 harmonics.
        nhar = dsp_trunc_i32(fnyq / f0);
        const int32_t cap = dsp_trunc_i32(fnyq / 20.0f);
        if (nhar > cap) nhar = cap;
        if (nhar < 0) nhar = 0;
    }

    // 2. The frame.
    std::unique_ptr<kvox_container, frame_deleter> frame(
        kvox_frame_new(nhar, coder->nchannel, coder->maxnhare, coder->npsd));
    // The noise model comes from kvox_frame_new with npsd points; step 7 replaces its psd.
    auto* nm = static_cast<kvox_nm*>(kvox_container_get(frame.get(), kvox_frame_nm));
    kvox_container_set_float(frame.get(), kvox_frame_rd, rd);
    kvox_container_set_float(frame.get(), kvox_frame_f0, voiced ? f0 : 0.0f);

    // 3. Log-amplitude envelope on the mel grid by zero-extension in the
    // cosine domain.
    float_block env(dsp_alloc_array_zeroed<float>(std::max(nbins, ncoef)));
    for (int32_t j = 0; j < ncoef; ++j) {
        const float e = finite_or(features[3 + j], 0.0f, &repaired);
        // Coefficients are scaled by n/ncoef before the short transform; the buffer covers
        // max(nbins, ncoef) so both transform lengths fit.
        env[j] = static_cast<float>(static_cast<double>(e) * static_cast<double>(n) /
                                    static_cast<double>(ncoef));
    }
    dsp_dct(ncoef, -1, env.get());
    // Past the ncoef values the series is zero; the first term is halved before the length-n
    // transform and its output rescaled by 2/n.
    for (int32_t j = ncoef; j < nbins; ++j) env[j] = 0.0f;
    env[0] *= 0.5f;
    dsp_dct(n, 1, env.get());
    const double scale = 2.0 / static_cast<double>(n);
    for (int32_t j = 0; j < n; ++j)
        env[j] = static_cast<float>(static_cast<double>(env[j]) * scale);
    // The length-n transform fills n values; the top bin copies its neighbour.
    env[n] = env[n - 1];

    // 4. Band values at the upper band edges.
    float_block band(dsp_alloc_array<float>(nband + 1));
    // The 0 Hz edge value is 0 when voiced and 1 when unvoiced; the band values sit at the upper
    // band edges.
    band[0] = voiced ? 0.0f : 1.0f;
    for (int32_t b = 0; b < nband; ++b)
        band[b + 1] = finite_or(features[3 + ncoef + b], 0.0f, &repaired);

    // 5. Onto the bin grid.
    float_block spec(dsp_interp_linear(coder->mel_freq, env.get(), nbins, coder->bin_freq, nbins));
    float_block noise(
        dsp_interp_linear(coder->band_edge, band.get(), nband + 1, coder->bin_freq, nbins));

    // 6. Per bin: low-band voicing, power, harmonic density, noise power.
    const float fbins = static_cast<float>(nbins);
    for (int32_t i = 0; i < nbins; ++i) {
        if (voiced) {
            const float fi = (static_cast<float>(i) * fnyq) / fbins;
            // Voiced frames force the noise fraction to 0.001 below 500 Hz and blend it linearly
            // up to the decoded value at 2000 Hz: at 1250 Hz it is halfway.
            if (fi < 500.0f)
                noise[i] = 0.001f;
            else if (fi < 2000.0f)
                noise[i] = static_cast<float>((static_cast<double>(noise[i]) - 0.001) *
                                                  (static_cast<double>(fi) - 500.0) / 1500.0 +
                                              0.001);
        }
        // 2^(spec·2.88539) equals e^(2·spec), turning log amplitude into power, which is split
        // into a harmonic part (1 − fraction) and a noise part (fraction).
        const float p = fast_pow2(spec[i] * 2.88539f);
        const float harm =
            static_cast<float>((1.0 - static_cast<double>(noise[i])) * static_cast<double>(p));
        // The harmonic density is √(4·f0·power/44100); encode squares it and multiplies by
        // 11025/f0 to invert this.
        spec[i] = std::sqrt(((4.0f * f0) * harm) / 44100.0f);
        noise[i] = p * noise[i];
    }

    // 7. Noise PSD in dB.
    float* psd = dsp_interp_linear(coder->bin_freq, noise.get(), nbins, coder->psd_freq, nm->npsd);
    std::free(nm->psd);
    nm->psd = psd;
    for (int32_t k = 0; k < nm->npsd; ++k)
        psd[k] = static_cast<float>(static_cast<double>(dsp_fast_log2(psd[k]) * 0.6931472f) /
                                    2.3025851 * 10.0);
    // One increment per decode, however many values were replaced.
    if (repaired) std::atomic_ref<int64_t>(coder->repairs).fetch_add(1, std::memory_order_relaxed);
    decoded d;
    d.frame = std::move(frame);
    d.density = std::move(spec);
    d.voiced = voiced;
    d.f0 = f0;
    d.rd = rd;
    d.nhar = nhar;
    d.nbins = nbins;
    return d;
}

} // namespace

kvox_container* kvox_coder_decode(kvox_coder* coder, const float* features) {
    decoded d = decode_common(coder, features);
    const int32_t nbins = d.nbins, nhar = d.nhar;
    const float fnyq = coder->fnyq, fbins = static_cast<float>(nbins);
    float f0 = d.f0;
    float* spec = d.density.get();
    kvox_container* frame = d.frame.get();
    // Voiced: vocal-tract levels and source phases.
    if (d.voiced && nhar >= 1) {
        // This frame is described by vtmagn and vsphse instead of a harmonic model, so any model
        // kvox_frame_new made is removed.
        kvox_container_remove(frame, kvox_frame_hm);
        const kvox_lf_params lf = kvox_lf_from_rd(d.rd, 1.0f / f0, 1.0f);
        float_block g(kvox_lf_spectrum(lf, coder->bin_freq, nbins, nullptr));
        float_block g0(kvox_lf_spectrum(lf, &f0, 1, nullptr));
        kvox_lip_radiation(coder->lipradius, fnyq / fbins, nbins, spec, nullptr, 1);
        for (int32_t i = 1; i < nbins; ++i) {
            // Each bin's density is multiplied by its frequency over f0 and by the source spectrum
            // at f0 over that at the bin, then written as 20·log10; bin 0, at 0 Hz, copies bin 1.
            float x = spec[i] * coder->bin_freq[i];
            x = x / f0;
            x = x * g0[0];
            x = x / g[i];
            spec[i] = dsp_fast_log2(x) * 0.6931472f / 2.3025851f * 20.0f;
        }
        spec[0] = spec[1];
        float* vt = kvox_array_new(nbins);
        kvox_container_set_array(frame, kvox_frame_vtmagn, vt);
        float* ph = kvox_array_new(nhar);
        kvox_container_set_array(frame, kvox_frame_vsphse, ph);
        std::memcpy(vt, spec, static_cast<size_t>(nbins) * sizeof(float));
        float_block h(dsp_alloc_array<float>(nhar + 1));
        const float top = f0 * static_cast<float>(nhar);
        // h[k] = k·f0 for k = 0..nhar; h + 1 skips 0 Hz, so the source phases at the nhar
        // harmonics land in vsphse.
        for (int32_t k = 0; k <= nhar; ++k)
            h[k] = static_cast<float>(k) * top / static_cast<float>(nhar);
        // Only the phases written into ph are kept; the returned amplitudes are freed.
        float_block unused(kvox_lf_spectrum(lf, h.get() + 1, nhar, ph));
    }
    return d.frame.release();
}

kvox_container* kvox_coder_decode_harmonic(kvox_coder* coder, const float* features) {
    decoded d = decode_common(coder, features);
    const int32_t nbins = d.nbins, nhar = d.nhar;
    const float f0 = d.f0;
    // Unvoiced frames, or those with no harmonic, are returned without a harmonic model.
    if (!d.voiced || nhar < 1) return d.frame.release();
    kvox_hm* hm = kvox_hm_new(nhar);
    kvox_container_set(d.frame.get(), kvox_frame_hm, hm, kvox_hm_free,
                       static_cast<kvox_copy_fn>(kvox_hm_copy));
    float_block h(dsp_alloc_array<float>(nhar + 1));
    const float top = f0 * static_cast<float>(nhar);
    for (int32_t k = 0; k <= nhar; ++k)
        h[k] = static_cast<float>(k) * top / static_cast<float>(nhar);
    float_block m(dsp_interp_linear(coder->bin_freq, d.density.get(), nbins, h.get() + 1, nhar));
    // The model's amplitudes are the density at each harmonic, copied before m is changed for the
    // phase computation.
    std::memcpy(hm->amplitudes, m.get(), static_cast<size_t>(nhar) * sizeof(float));
    kvox_lip_radiation(coder->lipradius, f0, nhar, m.get(), nullptr, 1);
    const kvox_lf_params lf = kvox_lf_from_rd(d.rd, 1.0f / f0, 1.0f);
    float_block src_phase(dsp_alloc_array_zeroed<float>(nhar));
    float_block g(kvox_lf_spectrum(lf, h.get() + 1, nhar, src_phase.get()));
    for (int32_t i = 0; i < nhar; ++i) {
        // Dividing by the source shape g[i]/(i+1)/g[0] leaves the part whose minimum phase is
        // taken; each harmonic's phase is that phase after the lip term plus the source phase.
        const double shape =
            static_cast<double>(g[i]) / static_cast<double>(i + 1) / static_cast<double>(g[0]);
        m[i] = m[i] / static_cast<float>(shape);
    }
    float_block t(kvox_harmonic_min_phase(m.get(), nhar));
    kvox_lip_radiation(coder->lipradius, f0, nhar, nullptr, t.get(), 0);
    for (int32_t i = 0; i < nhar; ++i) hm->phases[i] = t[i] + src_phase[i];
    return d.frame.release();
}

float* kvox_coder_encode(const kvox_coder* coder, const kvox_container* frame) {
    const int32_t h = coder->nfft / 2;
    const int32_t n = h + 1;
    const int32_t ncoef = coder->ncoef, nband = coder->nband;
    const void* f0_box = kvox_container_get(frame, kvox_frame_f0);
    const auto* nm = static_cast<const kvox_nm*>(kvox_container_get(frame, kvox_frame_nm));
    // Null unless the frame has f0 and a noise model with the coder's npsd and ncoef fits in h
    // bins; a voiced frame also needs Rd and at least n vtmagn values.
    if (f0_box == nullptr || nm == nullptr || nm->npsd != coder->npsd || ncoef > h) return nullptr;
    const float f0 = kvox_scalar_float(f0_box);
    const bool voiced = f0 > 0.0f;
    const void* rd_box = nullptr;
    const float* m = nullptr;
    if (voiced) {
        rd_box = kvox_container_get(frame, kvox_frame_rd);
        m = static_cast<const float*>(kvox_container_get(frame, kvox_frame_vtmagn));
        if (rd_box == nullptr || m == nullptr || kvox_array_length(m) < n) return nullptr;
    }

    float_block v(dsp_alloc_array_zeroed<float>(3 + ncoef + nband));
    v[1] = f0;
    // An unvoiced frame keeps Rd 0 from the zeroed allocation, and every band value becomes 1.
    v[0] = voiced ? 1.0f : 0.0f;

    // Noise power on the bin grid.
    float_block p(dsp_interp_linear(coder->psd_freq, nm->psd, nm->npsd, coder->bin_freq, n));
    for (int32_t k = 0; k < n; ++k) p[k] = fast_db_to_power(p[k]);

    if (!voiced) {
        for (int32_t b = 0; b < nband; ++b) v[ncoef + 3 + b] = 1.0f;
    } else {
        const float rd = kvox_scalar_float(rd_box);
        v[2] = rd;
        const kvox_lf_params lf = kvox_lf_from_rd(rd, 1.0f / f0, 1.0f);
        float_block g(kvox_lf_spectrum(lf, coder->bin_freq, n, nullptr));
        float_block g0(kvox_lf_spectrum(lf, &f0, 1, nullptr));
        float_block a(dsp_alloc_array_zeroed<float>(n));
        for (int32_t k = 1; k < n; ++k)
            a[k] = fast_db_to_amplitude(m[k]) * g[k] / g0[0] * f0 / coder->bin_freq[k];
        a[0] = a[1];
        kvox_lip_radiation(coder->lipradius, coder->fnyq / static_cast<float>(n), n, a.get(),
                           nullptr, 0);
        // A[0] keeps its amplitude: the trained model's band 0 was made so.
        for (int32_t k = 1; k <= h; ++k) a[k] = a[k] * (11025.0f * a[k] / f0);
        for (int32_t k = 0; k < n; ++k) p[k] = p[k] + a[k];
        for (int32_t b = 0; b < nband; ++b) {
            // Band b averages the noise fraction 1 − harmonic/total over bins b·h/nband up to
            // (b+1)·h/nband: h 512 and nband 8 give 64 bins a band.
            const int32_t lo = b * h / nband, hi = (b + 1) * h / nband;
            float sum = 0.0f;
            for (int32_t k = lo; k < hi; ++k) sum += 1.0f - a[k] / p[k];
            v[ncoef + 3 + b] = sum / static_cast<float>(hi - lo);
        }
    }

    // log2·0.34657359 is half the natural log, the inverse of the decoder's e^(2x), so p becomes
    // log amplitude.
    for (int32_t k = 0; k < n; ++k) p[k] = dsp_fast_log2(p[k]) * 0.34657359f;
    float_block l(dsp_interp_linear(coder->bin_freq, p.get(), n, coder->mel_freq, n));
    dsp_dct(h, -1, l.get());
    l[0] = l[0] * 0.5f;
    // The mel-grid log amplitude goes through the length-h transform, its first term halved, then
    // the length-ncoef one, and the first ncoef values scaled by 2/h become the coefficients.
    dsp_dct(ncoef, 1, l.get());
    const double scale = 2.0 / static_cast<double>(h);
    for (int32_t k = 0; k < ncoef; ++k)
        v[3 + k] = static_cast<float>(static_cast<double>(l[k]) * scale);
    // The caller owns the returned 3 + ncoef + nband values.
    return v.release();
}
