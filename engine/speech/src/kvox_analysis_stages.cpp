/*
 * Runs three analysis stages over a frame set's containers: harmonic models for voiced frames, a
 * smoothed noise power spectrum with per-frame deviations, and per-band levels with harmonic
 * envelopes. Every stage visits only the frames that both the caller's count and the conf's nfrm
 * allow, and the noise and band stages return before writing anything when some frame's noise
 * model lacks the arrays they fill. harmonic_tables gathers the estimators' per-frame amplitude
 * and phase arrays and frees them, while the frames receive copies made by model_from.
 * kvox_noise_psd_sizes_for derives the noise stage's window and transform sizes from the hop and
 * rate.
 */
#include "speech/kvox_analysis_stages.h"

#include "kvox_analysis_internal.h"
#include "kvox_engine_callers_internal.h"
#include "kvox_harmonic_analysis_internal.h"
#include "kvox_owned_block.h"

#include "speech/kvox_analysis_measures.h"
#include "speech/kvox_harmonic_estimate.h"
#include "speech/kvox_noise.h"

#include "dsp/dsp_analysis.h"
#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"
#include "dsp/dsp_spectral.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Frames a stage may visit: the caller's count, never past the set's own.
int32_t set_frame_count(const kvox_frameset* set, int32_t nfrm) {
    // Zero when the set, its conf or its frame array is missing or the conf holds no nfrm; a
    // negative count also gives zero.
    if (set == nullptr || set->conf == nullptr || set->frames == nullptr) return 0;
    const void* box = kvox_container_get(set->conf, kvox_conf_nfrm);
    if (box == nullptr) return 0;
    return std::max(std::min(nfrm, kvox_scalar_int(box)), 0);
}

// Per-frame outputs of the harmonic estimator; the arrays are freed with
// the tables.
struct harmonic_tables {
    // Counts start at zero and array pointers at null, so release does nothing on tables never
    // filled.
    explicit harmonic_tables(int32_t n) : counts(n, 0), amps(n, nullptr), phases(n, nullptr) {}
    ~harmonic_tables() { release(); }
    harmonic_tables(const harmonic_tables&) = delete;
    harmonic_tables& operator=(const harmonic_tables&) = delete;
    // Frees every array and nulls its slot, so the tables can be filled again and the destructor
    // does not free the same arrays twice.
    void release() {
        for (float*& p : amps) {
            std::free(p);
            p = nullptr;
        }
        for (float*& p : phases) {
            std::free(p);
            p = nullptr;
        }
    }
    std::vector<int32_t> counts;
    std::vector<float*> amps;
    std::vector<float*> phases;
};

// A new harmonic model holding copies of count amplitudes and phases.
kvox_hm* model_from(int32_t count, const float* amps, const float* phases) {
    // A negative count makes an empty model and copies nothing; amps and phases must hold count
    // values.
    kvox_hm* hm = kvox_hm_new(std::max(count, 0));
    if (count > 0) {
        std::memcpy(hm->amplitudes, amps, static_cast<size_t>(count) * sizeof(float));
        std::memcpy(hm->phases, phases, static_cast<size_t>(count) * sizeof(float));
    }
    return hm;
}

kvox_nm* frame_noise_model(const kvox_container* frame) {
    return frame == nullptr ? nullptr
                            : static_cast<kvox_nm*>(kvox_container_get(frame, kvox_frame_nm));
}

// f0 of a frame's key 0; absent, not finite or negative counts as 0.
float frame_f0(const kvox_container* frame) {
    // A missing key, NaN, infinity, zero or a negative value all give 0, which the stages read as
    // unvoiced.
    const void* box = kvox_container_get(frame, kvox_frame_f0);
    if (box == nullptr) return 0.0f;
    const float f = kvox_scalar_float(box);
    return std::isfinite(f) && f > 0.0f ? f : 0.0f;
}

// Method 2: the harmonic analysis engine's refined coefficients as
// amplitudes and phases; its residual is not needed here.
void engine_harmonics(const kvox_conf_options* options, const float* signal, int32_t length,
                      float rate, const float* f0, const int32_t* limits, int32_t n,
                      harmonic_tables& t) {
    // The engine call supplies frame positions, per-frame harmonic counts and the rate it uses;
    // the coefficient matrices are sized to the largest count.
    const kvox_engine_call call = kvox_harmonic_step_engine_call(options, rate, f0, limits, n);
    int32_t nhmax = 0;
    for (int32_t c : call.counts) nhmax = std::max(nhmax, c);
    const kvox_frame_matrix re(n, nhmax);
    const kvox_frame_matrix im(n, nhmax);
    // The returned residual is held here only so that it is freed.
    kvox_owned<float> residual(kvox_harmonic_analysis(signal, length, call.positions.data(), f0,
                                                      call.counts.data(), n, call.fs, call.options,
                                                      re.rows(), im.rows()));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t count = std::max(call.counts[i], 0);
        t.counts[i] = count;
        t.amps[i] = dsp_alloc_array<float>(count);
        t.phases[i] = dsp_alloc_array<float>(count);
        // Each coefficient re + j·im becomes amplitude √(re²+im²) and phase atan2(im, re); 3 + 4j
        // gives 5 and about 0.927 rad.
        for (int32_t k = 0; k < count; ++k) {
            const float a = re[i][k], b = im[i][k];
            t.amps[i][k] = std::sqrt(a * a + b * b);
            t.phases[i][k] = std::atan2(b, a);
        }
    }
}

int32_t pow2_at_least(double v) {
    // The smallest power of two not below v: 640 gives 1024, 512 stays 512, 1 gives 1.
    return dsp_trunc_i32(std::exp2(std::ceil(std::log2(v))));
}

constexpr int32_t k_max_window = 1 << 24;

} // namespace

bool kvox_noise_psd_sizes_for(float thop, float fs, kvox_noise_psd_sizes* out) {
    // With fs 16000 and thop 0.005: n = 320, n1 = 512, bins = 257, span 480 and n2 = 512.
    if (!(std::isfinite(fs) && fs > 0.0f && std::isfinite(thop) && thop > 0.0f)) return false;
    const float nfl = (4.0f * thop) * fs;
    const double span = static_cast<double>(fs) * 0.03;
    // Both limits are checked in floating point before rounding, so a huge product never reaches
    // the int conversion.
    if (!(nfl < static_cast<float>(k_max_window)) || !(span <= k_max_window)) return false;
    const int32_t n = dsp_round_i32(nfl);
    if (n < 1 || span < 1.0) return false;
    out->n = n;
    out->n1 = pow2_at_least(static_cast<double>(n));
    out->bins = out->n1 / 2 + 1;
    out->n2 = pow2_at_least(span);
    // A span between 1 and 2 samples gives n2 = 2; a span of exactly 1 gives n2 = 1 and false.
    return out->n2 >= 2;
}

void kvox_analyze_harmonics(const kvox_conf_options* options, const float* signal, int32_t length,
                            float rate, const float* f0, const int32_t* limits, int32_t nfrm,
                            kvox_frameset* frameset) {
    const int32_t n = set_frame_count(frameset, nfrm);
    if (n <= 0) return;
    harmonic_tables t(n);
    // Method 2 goes through the harmonic analysis engine; other methods use the frame estimator
    // with maxnhar as its limit, so the per-frame limits reach only the engine path.
    if (options->method == 2)
        engine_harmonics(options, signal, length, rate, f0, limits, n, t);
    else
        kvox_harmonic_estimate_frames(signal, length, rate, f0, n, options->thop,
                                      options->estimator_param, options->maxnhar, options->method,
                                      t.counts.data(), t.amps.data(), t.phases.data());
    for (int32_t i = 0; i < n; ++i) {
        kvox_container* frame = frameset->frames[i];
        // Unvoiced frames and missing containers get no harmonic model; each voiced frame gets its
        // own copy, which the container frees with kvox_hm_free and copies with kvox_hm_copy.
        if (frame == nullptr || f0[i] == 0.0f) continue;
        kvox_hm* hm = model_from(t.counts[i], t.amps[i], t.phases[i]);
        kvox_container_set(frame, kvox_frame_hm, hm, kvox_hm_free,
                           static_cast<kvox_copy_fn>(kvox_hm_copy));
    }
}

void kvox_analyze_noise_psd(const kvox_conf_options* opt, const float* x, const float* residual,
                            int32_t nx, float fs, int32_t nfrm, kvox_frameset* set) {
    const int32_t nf = set_frame_count(set, nfrm);
    const int32_t npsd = opt->npsd;
    // The stage needs at least one frame and two output points.
    if (nf < 1 || npsd < 2) return;
    const float thop = opt->thop;
    kvox_noise_psd_sizes sizes{};
    if (!kvox_noise_psd_sizes_for(thop, fs, &sizes)) return;
    // Every frame is checked before any is written, so one frame without a psd array of at least
    // npsd values leaves the whole set unchanged.
    for (int32_t k = 0; k < nf; ++k) {
        const kvox_nm* nm = frame_noise_model(set->frames[k]);
        if (nm == nullptr || nm->psd == nullptr || nm->npsd < npsd) return;
    }
    const int32_t n = sizes.n;
    const int32_t n1 = sizes.n1;
    const int32_t b = sizes.bins;
    const int32_t n2 = sizes.n2;
    // Each row of e first holds an n2-point amplitude spectrum and later the n1-point envelope
    // grid written over it, so it is sized for the larger.
    const int32_t row = std::max(n1, n2) / 2 + 1;
    const float hop = thop * fs;

    // Amplitude spectra of the envelope frames: three periods, or four
    // hops unvoiced, never longer than the transform.
    std::vector<int32_t> centres(nf), lengths(nf);
    std::vector<float> assumed(nf);
    for (int32_t k = 0; k < nf; ++k) {
        const float f = frame_f0(set->frames[k]);
        centres[k] = dsp_round_i32(hop * static_cast<float>(k));
        // With fs 16000, f0 100 gives 480 samples and f0 20 would give 2400, cut to n2. Unvoiced
        // frames take 200 Hz as the f0 the envelope assumes.
        if (f != 0.0f) {
            const float lf = (fs / f) * 3.0f;
            lengths[k] = lf >= static_cast<float>(n2) ? n2 : std::max(dsp_trunc_i32(lf), 1);
            assumed[k] = f;
        } else {
            lengths[k] = std::min(n, n2);
            assumed[k] = 200.0f;
        }
    }
    const size_t rows = static_cast<size_t>(nf);
    kvox_owned<float> e(static_cast<float*>(dsp_alloc_zeroed(rows * row, sizeof(float))));
    std::vector<float*> erow(nf);
    for (int32_t k = 0; k < nf; ++k) erow[k] = e.get() + static_cast<size_t>(k) * row;
    dsp_stft_amplitude(x, nx, centres.data(), lengths.data(), nf, n2, "hanning", erow.data(),
                       nullptr);

    // Envelopes on the periodogram's grid, as log power.
    for (int32_t k = 0; k < nf; ++k) {
        const float nu = assumed[k] / fs;
        // A tiny f0 gives a count past the int range; any count this large
        // already lies above the band.
        const float hq = static_cast<float>(n2 / 2) / nu;
        const int32_t h = hq >= 1073741824.0f ? 1073741824 : dsp_floor_i32(hq);
        // s is a separate array, so the row can be overwritten with its resampled values; bin l of
        // the n1 grid takes envelope index l·n2/n1, every second value when n2 is twice n1.
        kvox_owned<float> s(dsp_spectral_envelope(erow[k], n2, nu, h, nullptr));
        for (int32_t l = 0; l <= n1 / 2; ++l)
            erow[k][l] = 2.0f * s[static_cast<int64_t>(l) * n2 / n1];
    }

    // Log-periodograms of the residual, bin-major.
    kvox_owned<float> y(static_cast<float*>(dsp_alloc_zeroed(rows * b, sizeof(float))));
    kvox_owned<float> t(dsp_alloc_array<float>(b));
    kvox_owned<float> seg(dsp_alloc_array<float>(n));
    // Each frame's n-sample residual segment is centred on the envelope frame's sample, zero
    // outside the signal, and its n1-point power spectrum is stored as a log floored at 1e-10, so
    // each bin's run over frames is contiguous.
    for (int32_t k = 0; k < nf; ++k) {
        const int64_t start = static_cast<int64_t>(centres[k]) - n / 2;
        for (int32_t i = 0; i < n; ++i) {
            const int64_t s = start + i;
            seg[i] = (s >= 0 && s < nx) ? residual[s] : 0.0f;
        }
        kvox_windowed_power_spectrum(seg.get(), n, n1, t.get());
        for (int32_t l = 0; l < b; ++l)
            y[static_cast<size_t>(l) * rows + k] =
                static_cast<float>(std::log(std::max(static_cast<double>(t[l]), 1e-10)));
    }

    // Smoothing along the frames, bin by bin.
    kvox_owned<float> d(static_cast<float*>(dsp_alloc_zeroed(rows * b, sizeof(float))));
    std::vector<float> q(nf), r(nf, 1.644934f), p(nf);
    for (int32_t l = 0; l < b; ++l) {
        // q, the process variance, is the spread of the envelope over the frame and its two
        // neighbours (edge frames count themselves again), floored at 1e-8; r stays fixed for
        // every frame.
        for (int32_t k = 0; k < nf; ++k) {
            const float a0 = erow[std::max(k - 1, 0)][l];
            const float b0 = erow[k][l];
            const float c0 = erow[std::min(k + 1, nf - 1)][l];
            const float sum = a0 + b0 + c0;
            float v = (a0 * a0 + b0 * b0 + c0 * c0) / 3.0f - sum * sum / 9.0f;
            if (static_cast<double>(v) < 1e-8) v = static_cast<float>(1e-8);
            q[k] = v;
        }
        float* yl = y.get() + static_cast<size_t>(l) * rows;
        kvox_owned<float> filtered(
            dsp_kalman_filter(yl, q.data(), r.data(), nf, yl[0], p.data(), nullptr));
        kvox_owned<float> smoothed(dsp_kalman_smooth(filtered.get(), p.data(), q.data(), nf));
        for (int32_t k = 0; k < nf; ++k) {
            // d keeps each observation minus its smoothed value, frame-major with b values per
            // frame; the smoothed value plus a constant offset replaces the observation in y.
            d[static_cast<size_t>(k) * b + l] = yl[k] - smoothed[k];
            yl[k] = static_cast<float>(static_cast<double>(smoothed[k]) + 0.57721566);
        }
    }

    // Output grid and per-frame levels.
    std::vector<float> fgrid(npsd);
    const float half = fs * 0.5f;
    // npsd points from 0 to fs/2 inclusive: npsd 5 and fs 16000 give 0, 2000, 4000, 6000 and 8000
    // Hz.
    for (int32_t i = 0; i < npsd; ++i)
        fgrid[i] = (static_cast<float>(i) * half) / static_cast<float>(npsd - 1);
    for (int32_t k = 0; k < nf; ++k) {
        kvox_container* frame = set->frames[k];
        kvox_nm* nm = frame_noise_model(frame);
        // t is reused to gather frame k's column out of the bin-major y.
        for (int32_t l = 0; l < b; ++l) t[l] = y[static_cast<size_t>(l) * rows + k];
        kvox_owned<float> a(dsp_interp_uniform(0.0f, fs / 2.0f, t.get(), b, fgrid.data(), npsd));
        kvox_owned<float> v(dsp_interp_uniform(
            0.0f, fs / 2.0f, d.get() + static_cast<size_t>(k) * b, b, fgrid.data(), npsd));
        float* dev = kvox_array_new(npsd);
        for (int32_t i = 0; i < npsd; ++i) {
            // v/ln 10·10 turns a natural-log difference into dB; the psd is 10·log10 of the
            // smoothed power rescaled by 44100/fs, with 1e-12 keeping the log finite.
            dev[i] = static_cast<float>(static_cast<double>(v[i]) / 2.3025851 * 10.0);
            const float power = std::exp(a[i]) * 44100.0f / fs;
            nm->psd[i] = static_cast<float>(10.0 * std::log10(static_cast<double>(power) + 1e-12));
        }
        // The deviation array belongs to the container from here, which frees and copies it with
        // the array functions.
        kvox_container_set(frame, kvox_frame_psd_offset, dev, kvox_array_free,
                           static_cast<kvox_copy_fn>(kvox_array_copy));
    }
}

void kvox_analyze_bands(const kvox_conf_options* opt, const float* x, const float* residual,
                        int32_t nx, float fs, const float* f0, int32_t nfrm, kvox_frameset* set) {
    const int32_t nf = set_frame_count(set, nfrm);
    const int32_t nch = opt->nchannel;
    if (nf < 1 || nch < 1) return;
    // All frames are checked first, so a frame whose noise model has too few channels or a missing
    // level or envelope array leaves every frame untouched.
    for (int32_t i = 0; i < nf; ++i) {
        const kvox_nm* nm = frame_noise_model(set->frames[i]);
        if (nm == nullptr || nm->nchannel < nch || nm->channel_levels == nullptr) return;
        for (int32_t c = 0; c < nch; ++c)
            if (nm->envelopes[c] == nullptr) return;
    }

    std::vector<int32_t> centres(nf), lengths(nf);
    const float hop = fs * opt->thop;
    for (int32_t i = 0; i < nf; ++i) {
        centres[i] = dsp_round_i32(static_cast<float>(i) * hop);
        const bool voiced = std::isfinite(f0[i]) && f0[i] > 0.0f;
        // Level windows span two periods when voiced and two hops otherwise: with fs 16000, f0 200
        // and thop 0.005 both give 160 samples.
        const float span = voiced ? 2.0f / f0[i] : 2.0f * opt->thop;
        lengths[i] = dsp_round_i32(static_cast<double>(span) * static_cast<double>(fs));
    }
    harmonic_tables t(nf);
    std::vector<float> level(nf);
    const float top = static_cast<float>(static_cast<double>(fs) / 2.0);
    for (int32_t band = 0; band < nch; ++band) {
        // Band edges run from 0 through chanfreq to fs/2: nch 3 with chanfreq {1000, 4000} gives
        // 0–1000, 1000–4000 and 4000–fs/2 Hz.
        const float lo = band == 0 ? 0.0f : opt->chanfreq[band - 1];
        const float hi = band == nch - 1 ? top : opt->chanfreq[band];
        // Bands starting above 6000 Hz are measured on the input signal, lower ones on the
        // residual.
        const float* source = lo > 6000.0f ? x : residual;
        kvox_owned<float> y(kvox_band_filter_squared(source, nx, lo / fs, hi / fs));
        // Here the harmonic limit is maxnhare, not maxnhar, and the estimate runs on the filtered
        // signal.
        kvox_harmonic_estimate_frames(y.get(), nx, fs, f0, nf, opt->thop, opt->estimator_param,
                                      opt->maxnhare, opt->method, t.counts.data(), t.amps.data(),
                                      t.phases.data());
        dsp_frame_means(y.get(), nx, centres.data(), lengths.data(), nf, level.data());
        for (int32_t i = 0; i < nf; ++i) {
            kvox_nm* nm = frame_noise_model(set->frames[i]);
            nm->channel_levels[band] = level[i];
            // Every frame gets the band level; only voiced frames get their envelope overwritten,
            // through a temporary model freed at the end of the scope.
            if (f0[i] != 0.0f) {
                std::unique_ptr<kvox_hm, decltype(&kvox_hm_free)> tmp(
                    model_from(t.counts[i], t.amps[i], t.phases[i]), &kvox_hm_free);
                kvox_hm_copy_into(nm->envelopes[band], tmp.get());
            }
        }
        // Frees this band's arrays before the next band's estimate fills the tables again.
        t.release();
    }
}
