/*
 * Estimates the complex amplitude of every harmonic (or half-integer harmonic with interharmonic
 * set) of every frame and returns x minus their resynthesis. One work object is carried through
 * the stages in a fixed order. Measurement builds the f0 contour, the noise gains and the raw
 * observations. Detrending turns the observations back by the running phase and removes a moving
 * trend. The first pass fuses windowed means with the observations by inverse variance, restores
 * the trend, turns forward and resynthesizes. Each refinement pass repeats this on the estimates,
 * using the noise measured on the new residual.
 */
#include "kvox_harmonic_analysis_internal.h"
#include "kvox_harmonic_services_internal.h"

#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr double k_pi = 3.141592653589793;
// Cells of one frame table: 2^28 floats (1 GiB); the engine keeps a dozen.
constexpr uint64_t k_max_table_cells = uint64_t{1} << 28;

} // namespace

// nfrm_ is set and the row table is zeroed before any row is made, so a throw partway through lets
// release() free the rows already made and pass null for the rest.
kvox_frame_matrix::kvox_frame_matrix(int32_t nfrm, int32_t ncols) {
    nfrm = std::max(nfrm, 0);
    table_ = dsp_alloc_array_zeroed<float*>(nfrm);
    nfrm_ = nfrm;
    try {
        for (int32_t i = 0; i < nfrm; ++i) table_[i] = dsp_alloc_array_zeroed<float>(ncols);
    } catch (...) {
        release();
        throw;
    }
}

kvox_frame_matrix& kvox_frame_matrix::operator=(kvox_frame_matrix&& o) noexcept {
    if (this != &o) {
        release();
        table_ = o.table_;
        nfrm_ = o.nfrm_;
        o.table_ = nullptr;
        o.nfrm_ = 0;
    }
    return *this;
}

void kvox_frame_matrix::release() {
    if (table_ == nullptr) return;
    for (int32_t i = 0; i < nfrm_; ++i) std::free(table_[i]);
    std::free(table_);
    table_ = nullptr;
    nfrm_ = 0;
}

void kvox_harmonic_work::copy_out(const int32_t* nhar, float* const* out_re,
                                  float* const* out_im) const {
    // Every out row must hold nhar[i] floats, and nhar[i] must not exceed nhar_max, the width of
    // the est rows.
    if (out_re == nullptr || out_im == nullptr || nfrm < 1) return;
    for (int32_t i = 0; i < nfrm; ++i) {
        for (int32_t k = 0; k < nhar[i]; ++k) {
            out_re[i][k] = est_re[i][k];
            out_im[i][k] = est_im[i][k];
        }
    }
}

void kvox_harmonic_work::release() {
    halfwidth_obs.reset();
    halfwidth_var.reset();
    phase_cos.reset();
    phase_sin.reset();
    noise_scale.reset();
    obs_re.release();
    obs_im.release();
    est_re.release();
    est_im.release();
    trend_re.release();
    trend_im.release();
    local_mean_re.release();
    local_mean_im.release();
    local_var_re.release();
    local_var_im.release();
    noise_gain.release();
    f0_norm.reset();
    f0_raw.reset();
    residual.reset();
}

// Negative counts never raise the maximum, so a table of only negative counts gives 0.
int32_t kvox_harmonic_count_max(const int32_t* nhar, int32_t nfrm) {
    int32_t k = 0;
    for (int32_t i = 0; i < nfrm; ++i)
        if (nhar[i] >= k) k = nhar[i];
    return k;
}

kvox_harmonic_analysis_options kvox_harmonic_options_normalised(kvox_harmonic_analysis_options o) {
    o.interharmonic = o.interharmonic != 0 ? 1 : 0;
    // A one-frame window would give a 0/0 variance.
    // Above 2^29 every window covers all frames anyway; the cap keeps
    // halfwidth * (interharmonic + 1) inside an int.
    o.halfwidth = std::clamp(o.halfwidth, 1, 1 << 29);
    // A NaN span fails the comparison and becomes 0 as well.
    if (!(o.span >= 0.0f)) o.span = 0.0f;
    return o;
}

void kvox_harmonic_measure_stage(kvox_harmonic_work& w, const float* x, int32_t nx,
                                 const int32_t* pos, const float* f0, const int32_t* nhar,
                                 int32_t nfrm, int32_t fs,
                                 const kvox_harmonic_analysis_options& options) {
    const kvox_harmonic_analysis_options o = kvox_harmonic_options_normalised(options);
    nfrm = std::max(nfrm, 0);
    w.nfrm = nfrm;
    w.interharmonic = o.interharmonic;
    w.halfwidth = o.halfwidth;
    w.nhar_max = kvox_harmonic_count_max(nhar, nfrm);
    // A count from an absurd f0 asks for tables no memory holds. Zeroed blocks
    // that large can be granted lazily and then exhaust memory as the stages
    // fill them, so they are refused up front with the allocator's error.
    if (static_cast<uint64_t>(nfrm) * static_cast<uint64_t>(w.nhar_max) > k_max_table_cells)
        throw std::bad_alloc();
    w.span_samples = kvox_harmonic_span_samples(o.span, fs);

    // Values the stages cannot use count as unvoiced; a NaN would otherwise
    // poison the phase of every later frame.
    auto screened = [&](int32_t i) {
        const float v = f0[i];
        return (std::isfinite(v) && v >= 0.0f) ? v : 0.0f;
    };
    {
        // Builds a contour through the voiced frames only: a holds their f0 and b their frame
        // indices from slot 1, padded at both ends. For f0 0, 100, 0, 200 over 4 frames, a is 100,
        // 100, 200, 200 and b is 0, 1, 3, 4. Sampling at 0..3 gives 100, 100, 150, 200, so an
        // unvoiced frame takes its neighbours' f0 and the ends hold flat.
        kvox_float_block a(dsp_alloc_array_zeroed<float>(nfrm + 2));
        kvox_float_block b(dsp_alloc_array_zeroed<float>(nfrm + 2));
        kvox_float_block q(dsp_alloc_array<float>(nfrm));
        int32_t c = 1;
        for (int32_t i = 0; i < nfrm; ++i) {
            const float v = screened(i);
            if (v != 0.0f) {
                a[c] = v;
                b[c] = static_cast<float>(i);
                ++c;
            }
        }
        // c is at most nfrm here, so a[c] and b[c] fit in the nfrm + 2 slots. With no voiced
        // frame, both knots are 0 and the whole contour is 0.
        a[0] = a[1];
        a[c] = a[c - 1];
        b[0] = 0.0f;
        b[c] = static_cast<float>(nfrm);
        for (int32_t i = 0; i < nfrm; ++i) q[i] = static_cast<float>(i);
        w.f0_norm.reset(dsp_interp_linear(b.get(), a.get(), c + 1, q.get(), nfrm));
    }
    const float rate = static_cast<float>(fs);
    // Converts to cycles per sample: 150 Hz at fs 16000 gives 0.009375.
    for (int32_t i = 0; i < nfrm; ++i) w.f0_norm[i] = w.f0_norm[i] / rate;
    w.f0_raw.reset(dsp_alloc_array_zeroed<float>(nfrm));
    // Unlike f0_norm, f0_raw keeps 0 at unvoiced frames.
    for (int32_t i = 0; i < nfrm; ++i) w.f0_raw[i] = screened(i) / rate;

    {
        kvox_float_block first(dsp_alloc_array_zeroed<float>(nx));
        kvox_float_block second(dsp_alloc_array_zeroed<float>(nx));
        kvox_harmonic_noise_split(x, nx, pos, w.f0_norm.get(), nfrm, first.get(), second.get());
        // Both split outputs are computed; the residual keeps the first without interharmonic and
        // the second with it.
        w.residual = o.interharmonic == 0 ? std::move(first) : std::move(second);
    }

    // Noise gain per frame and harmonic is measured on that residual; the refinement passes
    // measure it again on later residuals.
    w.noise_gain = kvox_frame_matrix(nfrm, w.nhar_max);
    kvox_harmonic_band_power(w.residual.get(), nx, pos, w.f0_norm.get(), nhar, nfrm, w.span_samples,
                             w.noise_gain.rows());
    ++w.noise_measurements;

    w.obs_re = kvox_frame_matrix(nfrm, w.nhar_max);
    w.obs_im = kvox_frame_matrix(nfrm, w.nhar_max);
    // Raw harmonic samples of x fill the observation tables, and the per-frame array returned
    // becomes noise_scale.
    w.noise_scale.reset(kvox_sample_harmonics(x, nx, pos, w.f0_norm.get(), nhar, nfrm,
                                              o.interharmonic, w.obs_re.rows(), w.obs_im.rows()));
}

void kvox_running_phase(const int32_t* pos, const float* f0_norm, int32_t nfrm,
                        int32_t interharmonic, float* phase_cos, float* phase_sin) {
    if (nfrm < 1) return;
    // With F 2, the phase grows by 2 pi f0 per sample of hop: f0_norm 0.0025 over a hop of 80 adds
    // 0.4 pi. With interharmonic set it grows by half that, and the rotation then uses odd
    // multiples.
    const double F = interharmonic != 0 ? 1.0 : 2.0;
    float phi = 0.0f;
    for (int32_t i = 0; i < nfrm; ++i) {
        // Frame 0 takes the first hop; a lone frame has none.
        int64_t d = 0;
        if (i >= 1)
            d = static_cast<int64_t>(pos[i]) - pos[i - 1];
        else if (nfrm >= 2)
            d = static_cast<int64_t>(pos[1]) - pos[0];
        const double inc = ((static_cast<double>(f0_norm[i]) * k_pi) * static_cast<double>(d)) * F;
        phi = static_cast<float>(static_cast<double>(phi) + inc);
        phase_cos[i] = std::cos(phi);
        phase_sin[i] = std::sin(phi);
    }
}

// Multiplies each cell by cos + i sin of its column's angle; forward turns by the angle and
// backward by its negative. Backward removes the running phase so a steady harmonic becomes a
// slowly changing value, and forward puts it back.
void kvox_rotate_harmonics(float* const* re, float* const* im, const float* phase_cos,
                           const float* phase_sin, int32_t nfrm, int32_t ncols,
                           int32_t interharmonic, kvox_turn direction) {
    for (int32_t i = 0; i < nfrm; ++i) {
        const float c = phase_cos[i];
        const float s = direction == kvox_turn::forward ? phase_sin[i] : -phase_sin[i];
        float u = c, v = s;
        // With interharmonic set, the step is the double angle 2 phi, so the columns see phi, 3
        // phi, 5 phi and so on; otherwise they see phi, 2 phi, 3 phi.
        if (interharmonic != 0) {
            const float cc = c * c;
            const float ss = s * s;
            u = cc - ss;
            v = (c + c) * s;
        }
        // p and q hold the angle of the current column and advance by the step after each column,
        // so rounding error builds up along the row.
        float p = c, q = s;
        float* a_row = re[i];
        float* b_row = im[i];
        for (int32_t k = 0; k < ncols; ++k) {
            const float a = a_row[k];
            const float b = b_row[k];
            const float pa = p * a, qb = q * b;
            const float aq = a * q, bp = b * p;
            a_row[k] = pa - qb;
            b_row[k] = aq + bp;
            const float pu = p * u, qv = q * v;
            const float vp = v * p, uq = u * q;
            p = pu - qv;
            q = vp + uq;
        }
    }
}

void kvox_local_mean(const float* const* source, int32_t ncols, int32_t nfrm,
                     const int32_t* halfwidth, float* const* mean) {
    for (int32_t k = 0; k < ncols; ++k) {
        for (int32_t i = 0; i < nfrm; ++i) {
            const int64_t h = halfwidth[i];
            const int64_t lo = std::max<int64_t>(0, i - h);
            // Clips the window at both ends: i 1 with h 3 over 10 frames averages frames 0..4.
            const int64_t hi = std::min<int64_t>(i + h, nfrm - 1);
            float count = 0.0f, sum = 0.0f;
            for (int64_t j = lo; j <= hi; ++j) {
                count = count + 1.0f;
                sum = sum + source[j][k];
            }
            mean[i][k] = sum / count;
        }
    }
}

void kvox_matrix_subtract(float* const* a, const float* const* b, int32_t nfrm, int32_t ncols) {
    for (int32_t i = 0; i < nfrm; ++i)
        for (int32_t k = 0; k < ncols; ++k) a[i][k] = a[i][k] - b[i][k];
}

void kvox_matrix_add(float* const* a, const float* const* b, int32_t nfrm, int32_t ncols) {
    for (int32_t i = 0; i < nfrm; ++i)
        for (int32_t k = 0; k < ncols; ++k) a[i][k] = a[i][k] + b[i][k];
}

void kvox_harmonic_detrend_stage(kvox_harmonic_work& w, const int32_t* pos) {
    const int32_t n = w.nfrm, K = w.nhar_max;
    // Every table is made before the early returns, so later stages and copy_out find them present
    // even with no frames or no harmonics.
    w.est_re = kvox_frame_matrix(n, K);
    w.est_im = kvox_frame_matrix(n, K);
    w.trend_re = kvox_frame_matrix(n, K);
    w.trend_im = kvox_frame_matrix(n, K);
    w.local_mean_re = kvox_frame_matrix(n, K);
    w.local_mean_im = kvox_frame_matrix(n, K);
    w.local_var_re = kvox_frame_matrix(n, K);
    w.local_var_im = kvox_frame_matrix(n, K);
    w.phase_cos.reset(dsp_alloc_array_zeroed<float>(n));
    w.phase_sin.reset(dsp_alloc_array_zeroed<float>(n));
    if (n >= 1) {
        kvox_running_phase(pos, w.f0_norm.get(), n, w.interharmonic, w.phase_cos.get(),
                           w.phase_sin.get());
        kvox_rotate_harmonics(w.obs_re.rows(), w.obs_im.rows(), w.phase_cos.get(),
                              w.phase_sin.get(), n, K, w.interharmonic, kvox_turn::backward);
    }
    w.halfwidth_obs.reset(dsp_alloc_array_zeroed<int32_t>(n));
    w.halfwidth_var.reset(dsp_alloc_array_zeroed<int32_t>(n));
    if (n < 1) return;
    for (int32_t i = 0; i < n; ++i) {
        // halfwidth 3 gives a trend window of 3 frames each side, or 6 with interharmonic set; the
        // variance smoothing window is 1, or 4 with interharmonic set.
        w.halfwidth_obs[i] = w.halfwidth * w.interharmonic + w.halfwidth;
        w.halfwidth_var[i] = 3 * w.interharmonic + 1;
    }
    if (K == 0) return;
    kvox_local_mean(w.obs_re.rows(), K, n, w.halfwidth_obs.get(), w.trend_re.rows());
    kvox_local_mean(w.obs_im.rows(), K, n, w.halfwidth_obs.get(), w.trend_im.rows());
    // The observations are left de-trended; the first pass adds the trend back.
    kvox_matrix_subtract(w.obs_re.rows(), w.trend_re.rows(), n, K);
    kvox_matrix_subtract(w.obs_im.rows(), w.trend_im.rows(), n, K);
}

void kvox_windowed_moments(const float* const* values, const int32_t* h, int32_t nfrm,
                           int32_t ncols, float* const* mean, float* const* var) {
    for (int32_t k = 0; k < ncols; ++k) {
        for (int32_t i = 0; i < nfrm; ++i) {
            const int64_t lo = std::max<int64_t>(static_cast<int64_t>(i) - h[i], 0);
            const int64_t hi = std::min<int64_t>(static_cast<int64_t>(i) + h[i], nfrm - 1);
            float n = 0.0f, s = 0.0f, q = 0.0f;
            for (int64_t j = lo; j <= hi; ++j) {
                const double v = static_cast<double>(values[j][k]);
                n = static_cast<float>(static_cast<double>(n) + 1.0);
                s = static_cast<float>(static_cast<double>(s) + v);
                q = static_cast<float>(static_cast<double>(q) + v * v);
            }
            const double dn = static_cast<double>(n);
            mean[i][k] = static_cast<float>(static_cast<double>(s) / dn);
            if (var == nullptr) continue;
            const double m = static_cast<double>(mean[i][k]);
            // Unbiased variance (q / n - m^2) * n / (n - 1): values 1, 2 and 3 give m 2 and (14 /
            // 3 - 4) * 3 / 2 = 1. A window of one frame would give 0 / 0, which halfwidth of at
            // least 1 with two or more frames rules out.
            var[i][k] =
                static_cast<float>(((static_cast<double>(q) / dn - m * m) * dn) / (dn - 1.0));
        }
    }
}

void kvox_noise_correct(float* const* var_re, float* const* var_im, const float* const* noise_gain,
                        const float* noise_scale, int32_t nfrm, int32_t ncols) {
    for (int32_t i = 0; i < nfrm; ++i) {
        for (int32_t k = 0; k < ncols; ++k) {
            const float product = noise_gain[i][k] * noise_scale[i];
            const double sigma2 = 0.5 * static_cast<double>(product);
            // Removes the expected noise power per component, half of gain times scale. fabs folds
            // a result the noise exceeds back above 0.
            var_re[i][k] =
                static_cast<float>(std::fabs(static_cast<double>(var_re[i][k]) - sigma2));
            var_im[i][k] =
                static_cast<float>(std::fabs(static_cast<double>(var_im[i][k]) - sigma2));
        }
    }
}

void kvox_fuse_component(const float* const* prior_mean, const float* const* prior_var,
                         const float* const* observed, const float* const* noise_gain,
                         const float* noise_scale, int32_t nfrm, int32_t ncols, float* const* out) {
    for (int32_t i = 0; i < nfrm; ++i) {
        for (int32_t k = 0; k < ncols; ++k) {
            const float product = noise_gain[i][k] * noise_scale[i];
            const double noise = static_cast<double>(product) * 0.5;
            // A prior variance a hair below 0 from single-precision
            // cancellation would give a large negative weight, and near minus
            // the observation weight an unbounded quotient; it counts as 0.
            const float v = std::max(prior_var[i][k], 0.0f);
            // Example: prior mean 1 with variance 1 and observation 3 with gain times scale 2
            // (noise 1) have equal weights, so the result is 2. The 1e-12 keeps a zero variance
            // finite.
            const float wp = static_cast<float>(1.0 / (static_cast<double>(v) + 1e-12));
            const float wo = static_cast<float>(1.0 / (noise + 1e-12));
            const float pw = prior_mean[i][k] * wp;
            const float ow = observed[i][k] * wo;
            out[i][k] = (pw + ow) / (wp + wo);
        }
    }
}

void kvox_harmonic_first_pass(kvox_harmonic_work& w, const float* x, int32_t nx, const int32_t* pos,
                              const int32_t* nhar) {
    const int32_t n = w.nfrm, K = w.nhar_max;
    // Statistics are skipped without frames or harmonics, and the fused tables then stay at their
    // zeroed values.
    if (n >= 1 && K >= 1) {
        kvox_windowed_moments(w.obs_re.rows(), w.halfwidth_obs.get(), n, K, w.local_mean_re.rows(),
                              w.local_var_re.rows());
        kvox_windowed_moments(w.obs_im.rows(), w.halfwidth_obs.get(), n, K, w.local_mean_im.rows(),
                              w.local_var_im.rows());
        kvox_noise_correct(w.local_var_re.rows(), w.local_var_im.rows(), w.noise_gain.rows(),
                           w.noise_scale.get(), n, K);
    }
    {
        kvox_frame_matrix smooth_re(n, K);
        kvox_frame_matrix smooth_im(n, K);
        if (n >= 1) {
            // Smooths the noise-corrected variances over the shorter halfwidth_var window before
            // they act as prior variances.
            kvox_windowed_moments(w.local_var_re.rows(), w.halfwidth_var.get(), n, K,
                                  smooth_re.rows(), nullptr);
            kvox_windowed_moments(w.local_var_im.rows(), w.halfwidth_var.get(), n, K,
                                  smooth_im.rows(), nullptr);
            kvox_fuse_component(w.local_mean_re.rows(), smooth_re.rows(), w.obs_re.rows(),
                                w.noise_gain.rows(), w.noise_scale.get(), n, K, w.est_re.rows());
            kvox_fuse_component(w.local_mean_im.rows(), smooth_im.rows(), w.obs_im.rows(),
                                w.noise_gain.rows(), w.noise_scale.get(), n, K, w.est_im.rows());
        }
    }
    // The trend goes back into both the estimates and the observations, so a refinement pass can
    // de-trend them by the estimate's own trend instead.
    kvox_matrix_add(w.est_re.rows(), w.trend_re.rows(), n, K);
    kvox_matrix_add(w.est_im.rows(), w.trend_im.rows(), n, K);
    kvox_matrix_add(w.obs_re.rows(), w.trend_re.rows(), n, K);
    kvox_matrix_add(w.obs_im.rows(), w.trend_im.rows(), n, K);
    // Remodulates the estimates; copy_out and resynthesis expect them turned forward.
    kvox_rotate_harmonics(w.est_re.rows(), w.est_im.rows(), w.phase_cos.get(), w.phase_sin.get(), n,
                          K, w.interharmonic, kvox_turn::forward);
    kvox_harmonic_resynthesize(w, x, nx, pos, nhar);
}

void kvox_harmonic_resynthesize(kvox_harmonic_work& w, const float* x, int32_t nx,
                                const int32_t* pos, const int32_t* nhar) {
    // With interharmonic set, resynthesis follows the raw f0, which is 0 at unvoiced frames,
    // instead of the interpolated contour.
    const float* track = w.interharmonic != 0 ? w.f0_raw.get() : w.f0_norm.get();
    kvox_float_block y(kvox_resynth_harmonics(w.est_re.rows(), w.est_im.rows(), nhar, w.nfrm, pos,
                                              track, w.interharmonic, nx));
    // The residual block from measurement is overwritten in place and must hold nx samples.
    for (int32_t t = 0; t < nx; ++t) w.residual[t] = x[t] - y[t];
}

// Returns a new residual block that the caller owns. When both out tables are given, it also
// writes the first nhar[i] estimates of each frame.
float* kvox_harmonic_analysis(const float* x, int32_t nx, const int32_t* pos, const float* f0,
                              const int32_t* nhar, int32_t nfrm, int32_t fs,
                              kvox_harmonic_analysis_options options, float* const* out_re,
                              float* const* out_im) {
    nx = std::max(nx, 0);
    nfrm = std::max(nfrm, 0);
    // Without a usable rate every f0 / fs would be infinite; a single frame
    // has no hop for its phase and no length for its resynthesis. Both give
    // the input back.
    if (fs < 1 || nfrm == 1) {
        kvox_float_block copy(dsp_alloc_array<float>(nx));
        if (nx > 0) std::memcpy(copy.get(), x, static_cast<size_t>(nx) * sizeof(float));
        // nhar[0] is read only when fs is usable, which in this branch means exactly one frame.
        // The values copied are raw observations, neither de-trended nor fused.
        if (fs >= 1 && out_re != nullptr && out_im != nullptr && nhar[0] > 0) {
            kvox_harmonic_work w;
            kvox_harmonic_measure_stage(w, x, nx, pos, f0, nhar, nfrm, fs, options);
            for (int32_t k = 0; k < nhar[0]; ++k) {
                out_re[0][k] = w.obs_re[0][k];
                out_im[0][k] = w.obs_im[0][k];
            }
        }
        return copy.release();
    }
    kvox_harmonic_work w;
    kvox_harmonic_run(w, x, nx, pos, f0, nhar, nfrm, fs, options);
    w.copy_out(nhar, out_re, out_im);
    // The residual is taken out before release() so that it survives.
    float* residual = w.take_residual();
    w.release();
    return residual;
}

void kvox_harmonic_refinement_pass(kvox_harmonic_work& w, const float* x, int32_t nx,
                                   const int32_t* pos, const int32_t* nhar) {
    const int32_t n = w.nfrm, K = w.nhar_max;
    // The noise is measured again on the residual of the previous pass, which replaces the gains
    // in noise_gain.
    kvox_harmonic_band_power(w.residual.get(), nx, pos, w.f0_norm.get(), nhar, n, w.span_samples,
                             w.noise_gain.rows());
    ++w.noise_measurements;
    kvox_rotate_harmonics(w.est_re.rows(), w.est_im.rows(), w.phase_cos.get(), w.phase_sin.get(), n,
                          K, w.interharmonic, kvox_turn::backward);
    // Takes a new trend from the estimate turned back. local_var is refilled by the next call, so
    // only the trend is used from this one.
    kvox_moving_mean_var(w.est_re.rows(), K, n, w.halfwidth_obs.get(), w.trend_re.rows(),
                         w.local_var_re.rows());
    kvox_moving_mean_var(w.est_im.rows(), K, n, w.halfwidth_obs.get(), w.trend_im.rows(),
                         w.local_var_im.rows());
    kvox_matrix_subtract(w.est_re.rows(), w.trend_re.rows(), n, K);
    kvox_matrix_subtract(w.est_im.rows(), w.trend_im.rows(), n, K);
    kvox_matrix_subtract(w.obs_re.rows(), w.trend_re.rows(), n, K);
    kvox_matrix_subtract(w.obs_im.rows(), w.trend_im.rows(), n, K);
    // Local statistics of the de-trended estimate. Unlike the first pass, the variance is used as
    // the prior without noise correction or smoothing.
    kvox_moving_mean_var(w.est_re.rows(), K, n, w.halfwidth_obs.get(), w.local_mean_re.rows(),
                         w.local_var_re.rows());
    kvox_moving_mean_var(w.est_im.rows(), K, n, w.halfwidth_obs.get(), w.local_mean_im.rows(),
                         w.local_var_im.rows());
    kvox_fuse_component(w.local_mean_re.rows(), w.local_var_re.rows(), w.obs_re.rows(),
                        w.noise_gain.rows(), w.noise_scale.get(), n, K, w.est_re.rows());
    kvox_fuse_component(w.local_mean_im.rows(), w.local_var_im.rows(), w.obs_im.rows(),
                        w.noise_gain.rows(), w.noise_scale.get(), n, K, w.est_im.rows());
    kvox_matrix_add(w.est_re.rows(), w.trend_re.rows(), n, K);
    kvox_matrix_add(w.est_im.rows(), w.trend_im.rows(), n, K);
    kvox_matrix_add(w.obs_re.rows(), w.trend_re.rows(), n, K);
    kvox_matrix_add(w.obs_im.rows(), w.trend_im.rows(), n, K);
    kvox_rotate_harmonics(w.est_re.rows(), w.est_im.rows(), w.phase_cos.get(), w.phase_sin.get(), n,
                          K, w.interharmonic, kvox_turn::forward);
    kvox_harmonic_resynthesize(w, x, nx, pos, nhar);
}

void kvox_harmonic_run(kvox_harmonic_work& w, const float* x, int32_t nx, const int32_t* pos,
                       const float* f0, const int32_t* nhar, int32_t nfrm, int32_t fs,
                       const kvox_harmonic_analysis_options& options) {
    // Each stage needs the tables of the one before it, so the order is fixed. npass 3 runs the
    // first pass and two refinement passes, and npass of 1 or less runs only the first pass.
    kvox_harmonic_measure_stage(w, x, nx, pos, f0, nhar, nfrm, fs, options);
    kvox_harmonic_detrend_stage(w, pos);
    kvox_harmonic_first_pass(w, x, nx, pos, nhar);
    for (int32_t pass = 1; pass < options.npass; ++pass)
        kvox_harmonic_refinement_pass(w, x, nx, pos, nhar);
}

// Counts the harmonics below half the sampling rate from f0 in cycles per sample: 0.01 gives
// floor(50) = 50. Zero, NaN and infinite values leave 0, and a negative f0 gives a negative count.
int32_t* kvox_nyquist_harmonic_counts(const float* f0n, int32_t n) {
    int32_t* counts = dsp_alloc_array_zeroed<int32_t>(n);
    for (int32_t i = 0; i < n; ++i) {
        const float v = f0n[i];
        if (v == 0.0f || std::isnan(v)) continue;
        const double q = std::floor(0.5 / static_cast<double>(v));
        // Counts beyond an int come only from absurd values; they are clamped.
        if (q >= 2147483647.0)
            counts[i] = INT32_MAX;
        else if (q <= -2147483648.0)
            counts[i] = INT32_MIN;
        else
            counts[i] = static_cast<int32_t>(q);
    }
    return counts;
}
