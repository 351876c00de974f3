/*
 * Provides the frame-by-frame services of the harmonic engine, with f0 given as a fraction of the
 * sample rate and frames centred on sample positions. kvox_sample_harmonics takes Hann-windowed
 * complex values at each harmonic with the phase referred to the window centre, optionally shifted
 * half a harmonic for interharmonic bins, and returns a per-frame gain. kvox_resynth_harmonics
 * inverts those values by overlap-adding windowed sums of sinusoids at the same frequencies. Band
 * power measures mean power in a ±f0 band around each harmonic and smooths it over neighbouring
 * frames. Also included are a moving mean and variance, and parsing of the analysis options.
 */
#include "kvox_harmonic_services_internal.h"
#include "speech/kvox_harmonic_engine.h"
#include "speech/kvox_harmonic_estimate.h"

#include "dsp/dsp_filter.h"
#include "dsp/dsp_numeric.h"
#include "dsp/dsp_transforms.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

constexpr double k_pi = 3.141592653589793;
constexpr double k_2pi = 6.283185307179586;
// Longest segment a frame may ask for; longer ones come only from f0 values
// far outside any voice and are skipped.
constexpr double k_max_segment = 1048576.0;

bool usable_f0(float f) {
    return std::isfinite(f) && f > 0.0f;
}

// Segment length of the sampling, or 0 when the frame cannot be analysed.
int32_t sampling_length(float f, int32_t interharmonic) {
    if (!usable_f0(f)) return 0;
    // Three periods, or six in interharmonic mode. For example, f = 0.01 gives 300 or 600 samples.
    // Results beyond 2^20 give 0 and the frame is skipped.
    const double l = std::round((interharmonic != 0 ? 6.0 : 3.0) / static_cast<double>(f));
    if (!(l <= k_max_segment)) return 0;
    return static_cast<int32_t>(l);
}

// Symmetric Hann window of n points, computed in double precision.
void symmetric_hann(float* w, int32_t n) {
    for (int32_t j = 0; j < n; ++j) {
        // Dividing by n - 1 makes both end points exactly 0.
        const double a = static_cast<double>(j) * k_2pi / static_cast<double>(n - 1);
        w[j] = static_cast<float>(0.5 * (1.0 - std::cos(a)));
    }
}

} // namespace

int32_t kvox_sample_harmonics_work_size(const float* f0, int32_t nfrm, int32_t interharmonic) {
    int32_t m = 0;
    for (int32_t t = 0; t < nfrm; ++t) {
        if (sampling_length(f0[t], interharmonic) == 0) continue;
        m = std::max(m, dsp_ceil_i32(3.0 / static_cast<double>(f0[t])));
    }
    return 2 * m;
}

float* kvox_sample_harmonics(const float* signal, int32_t nsample, const int32_t* positions,
                             const float* f0, const int32_t* nhar, int32_t nfrm,
                             int32_t interharmonic, float* const* out_re, float* const* out_im) {
    nfrm = std::max(nfrm, 0);
    const int32_t inter = interharmonic != 0 ? 1 : 0;
    // The transform arrays are shared across frames and sized once, for the largest frame to be
    // analysed.
    const int32_t size = kvox_sample_harmonics_work_size(f0, nfrm, inter);
    float_block xr(dsp_alloc_array_zeroed<float>(size));
    float_block xi(dsp_alloc_array_zeroed<float>(size));
    float_block gain(dsp_alloc_array_zeroed<float>(nfrm));
    // o is 1 for harmonic bins and 0.5 for interharmonic ones. It selects the frequency (h + o) ·
    // f that output h stands for.
    const double o = 1.0 - 0.5 * static_cast<double>(inter);

    for (int32_t t = 0; t < nfrm; ++t) {
        const float f = f0[t];
        const int32_t L = sampling_length(f, inter);
        // Below 3 samples the window sums to 0 and no estimate is defined.
        if (L < 3 || nhar[t] <= 0) continue;
        const int32_t half = L / 2;

        float_block s(dsp_alloc_array<float>(L));
        float_block w(dsp_alloc_array<float>(L));
        // The segment of L samples starts L / 2 before the frame position. Samples outside the
        // signal read as 0.
        const int64_t start = static_cast<int64_t>(positions[t]) - half;
        for (int32_t j = 0; j < L; ++j) {
            const int64_t m = start + j;
            s[j] = (m >= 0 && m < nsample) ? signal[m] : 0.0f;
        }
        symmetric_hann(w.get(), L);
        float sum_w = 0.0f, sum_w2 = 0.0f;
        for (int32_t j = 0; j < L; ++j) {
            s[j] = s[j] * w[j];
            sum_w2 = sum_w2 + w[j] * w[j];
        }
        for (int32_t j = 0; j < L; ++j) sum_w = sum_w + w[j];

        const float x = static_cast<float>(k_2pi * static_cast<double>(f));
        if (inter != 0) {
            float_block u(dsp_alloc_array_zeroed<float>(L));
            // Multiplying by cos and sin of j·π·f makes the segment complex and moves its spectrum
            // by half a harmonic, so transform bins fall between harmonics.
            const double step = k_pi * static_cast<double>(f);
            for (int32_t j = 0; j < L; ++j) {
                const double th = static_cast<double>(j) * step;
                const double v = static_cast<double>(s[j]);
                u[j] = static_cast<float>(v * std::sin(th));
                s[j] = static_cast<float>(v * std::cos(th));
            }
            dsp_chirp_z(s.get(), u.get(), xr.get(), xi.get(), x, L);
        } else {
            dsp_chirp_z(s.get(), nullptr, xr.get(), xi.get(), x, L);
        }

        // 2 / sum of window turns a one-sided value into the amplitude of a real sinusoid.
        const double scale = 2.0 / static_cast<double>(sum_w);
        const double base = (static_cast<double>(f) * k_pi) * static_cast<double>(2 * half);
        float* re = out_re[t];
        float* im = out_im[t];
        for (int32_t h = 0; h < nhar[t]; ++h) {
            // Bin h + 1 exists only below L; a larger count gets zeros.
            if (h >= L - 1) {
                re[h] = 0.0f;
                im[h] = 0.0f;
                continue;
            }
            // phi = π · f · 2 · half · (h + o) rotates the phase reference of frequency (h + o) ·
            // f from the first sample to sample half, the window centre.
            const float phi = static_cast<float>(base * (static_cast<double>(h) + o));
            const float c = std::cos(phi);
            const float sn = std::sin(phi);
            const float r = xr[h + 1] * c - xi[h + 1] * sn;
            const float i = xr[h + 1] * sn + xi[h + 1] * c;
            re[h] = static_cast<float>(static_cast<double>(r) * scale);
            im[h] = static_cast<float>(static_cast<double>(i) * scale);
        }
        const float s2 = sum_w * sum_w;
        // The gain is 4 · Σw² / (Σw)², the ratio of window energy to squared coherent gain.
        // Skipped frames keep 0 in the zeroed array.
        gain[t] =
            static_cast<float>(static_cast<double>(sum_w2) / (0.25 * static_cast<double>(s2)));
    }
    // The caller owns the returned gains. Frames that were skipped have their out_re and out_im
    // rows left unwritten.
    return gain.release();
}

void kvox_harmonic_band_power(const float* signal, int32_t nsample, const int32_t* positions,
                              const float* f0, const int32_t* nhar, int32_t nfrm, int32_t span,
                              float* const* out) {
    if (nfrm < 1) return;
    int32_t H = 0;
    for (int32_t i = 0; i < nfrm; ++i) H = std::max(H, nhar[i]);
    // With no harmonics anywhere, out is left untouched.
    if (H == 0) return;
    const size_t cells = static_cast<size_t>(H) * static_cast<size_t>(nfrm);
    float_block table(static_cast<float*>(dsp_alloc(cells * sizeof(float))));
    // -1 marks cells with no measurement. The smoothing below accepts only positive cells, so
    // these cells never count.
    std::fill(table.get(), table.get() + cells, -1.0f);
    auto cell = [&](int32_t h, int32_t i) -> float& {
        return table[static_cast<size_t>(h) * static_cast<size_t>(nfrm) + static_cast<size_t>(i)];
    };

    for (int32_t i = 0; i < nfrm; ++i) {
        const float f = f0[i];
        if (!usable_f0(f) || nhar[i] <= 0) continue;
        // Four periods. For example, f = 0.01 gives L = 400, padded to the next power of two, N =
        // 512.
        const double lq = std::round(4.0 / static_cast<double>(f));
        if (!(lq >= 1.0 && lq <= k_max_segment)) continue;
        const int32_t L = static_cast<int32_t>(lq);
        const int32_t N = dsp_trunc_i32(std::exp2(std::ceil(std::log2(static_cast<double>(L)))));

        float_block w(kvox_periodic_blackman(L));
        float_block seg(dsp_alloc_array<float>(L));
        const int64_t start = static_cast<int64_t>(positions[i]) - L / 2;
        for (int32_t k = 0; k < L; ++k) {
            const int64_t m = start + k;
            seg[k] = (m >= 0 && m < nsample) ? signal[m] : 0.0f;
        }
        float_block spec(dsp_alloc_array_zeroed<float>(4 * N));
        float* re = spec.get();
        float* im = spec.get() + N;
        for (int32_t k = 0; k < L; ++k) re[k] = seg[k] * w[k];
        dsp_fft_split(re, nullptr, re, im, N, spec.get() + 2 * N, -1.0f);
        const int32_t nyq = N / 2;
        // The power spectrum overwrites re in place for bins 0..nyq.
        for (int32_t k = 0; k <= nyq; ++k) re[k] = re[k] * re[k] + im[k] * im[k];
        float E = 0.0f;
        for (int32_t k = 0; k < L; ++k) E = E + w[k] * w[k];

        // F is the harmonic spacing in bins; here 0.01 · 512 = 5.12.
        const float F = f * static_cast<float>(N);
        for (int32_t h = 0; h < nhar[i]; ++h) {
            const float c = static_cast<float>(static_cast<double>(h + 1) * static_cast<double>(F));
            // The band is centre ± one spacing, clamped to [0, nyq] and truncated. For harmonic 1
            // that is 0..10.24, which gives bins 0..10 (11 bins).
            const double lo = std::max(0.0, static_cast<double>(c) - static_cast<double>(F));
            const double hi =
                std::min(static_cast<double>(nyq), static_cast<double>(c) + static_cast<double>(F));
            const int32_t a = dsp_trunc_i32(lo);
            const int32_t b = dsp_trunc_i32(hi);
            float sum = 0.0f;
            for (int32_t k = a; k <= b; ++k) sum = sum + re[k];
            const int32_t count = b - a + 1;
            // Mean band power divided by window energy E, so that frames of different length
            // compare.
            cell(h, i) = sum / (static_cast<float>(count) * E);
        }
    }

    span = std::max(span, 0);
    for (int32_t h = 0; h < H; ++h) {
        for (int32_t j = 0; j < nfrm; ++j) {
            if (h >= nhar[j]) continue;
            int64_t W = 0;
            if (nfrm > 1) {
                const int64_t hop = j >= 1 ? static_cast<int64_t>(positions[j]) - positions[j - 1]
                                           : static_cast<int64_t>(positions[1]) - positions[0];
                // W is the span divided by the local hop, rounded up. For example, a span of 416
                // samples (0.026 s at 16 kHz) and a hop of 80 give W = 6. The first frame uses the
                // hop to frame 1.
                if (hop > 0) W = (static_cast<int64_t>(span) + hop - 1) / hop;
            }
            const int64_t first = std::max<int64_t>(j - W, 0);
            const int64_t last = std::min<int64_t>(j + W, nfrm - 1);
            float sum = 0.0f;
            int32_t count = 0;
            for (int64_t k = first; k <= last; ++k) {
                const float v = cell(h, static_cast<int32_t>(k));
                if (v > 0.0f) {
                    sum = sum + v;
                    ++count;
                }
            }
            // A harmonic with no positive measurement among its neighbours is output as 0. Only h
            // < nhar[j] is ever written.
            out[j][h] = count == 0 ? 0.0f : sum / static_cast<float>(count);
        }
    }
}

void kvox_moving_mean_var(const float* const* values, int32_t ncol, int32_t nrow,
                          const int32_t* halfwidth, float* const* mean, float* const* var) {
    for (int32_t c = 0; c < ncol; ++c) {
        for (int32_t i = 0; i < nrow; ++i) {
            // Each row has its own half-width, and rows beyond the ends are clipped. values and
            // the outputs are indexed [row][column].
            const int64_t w = halfwidth[i];
            const int64_t lo = std::max<int64_t>(i - w, 0);
            const int64_t hi = std::min<int64_t>(i + w, nrow - 1);
            float count = 0.0f, sum = 0.0f, sq = 0.0f;
            for (int64_t j = lo; j <= hi; ++j) {
                count = count + 1.0f;
                const float x = values[j][c];
                sum = sum + x;
                sq = sq + x * x;
            }
            mean[i][c] = sum / count;
            const float m = mean[i][c];
            const float a = sq / count;
            const float mm = m * m;
            const float d = a - mm;
            const float e = d * count;
            // Sample variance, computed as (mean of squares − squared mean) · n / (n − 1).
            var[i][c] = e / (count - 1.0f);
        }
    }
}

float* kvox_resynth_harmonics(const float* const* re, const float* const* im, const int32_t* nhar,
                              int32_t nfrm, const int32_t* positions, const float* f0,
                              int32_t interharmonic, int32_t nsample) {
    float_block out(dsp_alloc_array_zeroed<float>(nsample));
    // c matches the offset used in kvox_sample_harmonics: harmonic k is rebuilt at (k + 1) · f0,
    // or at (k + 0.5) · f0 in interharmonic mode.
    const double c = 1.0 - 0.5 * static_cast<double>(interharmonic != 0 ? 1 : 0);
    for (int32_t i = 0; i < nfrm; ++i) {
        // A frame needs a neighbour for its length; a NaN or infinite f0 would
        // make its whole segment NaN.
        if (f0[i] == 0.0f || !std::isfinite(f0[i]) || nhar[i] <= 0 || nfrm < 2) continue;
        int64_t len;
        // The length spans from the previous to the next frame position, or twice the one
        // available hop at the ends. For example, positions 100, 260 and 420 give the middle frame
        // 320 samples.
        if (i == 0)
            len = 2 * (static_cast<int64_t>(positions[1]) - positions[0]);
        else if (i == nfrm - 1)
            len = 2 * (static_cast<int64_t>(positions[i]) - positions[i - 1]);
        else
            len = static_cast<int64_t>(positions[i + 1]) - positions[i - 1];
        // Hops that are non-increasing or too wide for an int are skipped.
        if (len < 2 || len > INT32_MAX) continue;
        const int32_t L = static_cast<int32_t>(len);
        const int32_t n = nhar[i];

        float_block freq(dsp_alloc_array<float>(n));
        float_block amp(dsp_alloc_array<float>(n));
        float_block phase(dsp_alloc_array<float>(n));
        for (int32_t k = 0; k < n; ++k) {
            const float x = re[i][k];
            const float y = im[i][k];
            freq[k] = static_cast<float>((static_cast<double>(k) + c) * static_cast<double>(f0[i]));
            amp[k] = std::sqrt(y * y + x * x);
            phase[k] = std::atan2(y, x);
        }
        float_block w(dsp_alloc_array<float>(L));
        symmetric_hann(w.get(), L);
        // Amplitude and phase come from the polar form of each re/im pair, the inverse of the
        // analysis step.
        float_block s(dsp_sum_sinusoids(freq.get(), amp.get(), phase.get(), n, 1, L));
        const int64_t start = static_cast<int64_t>(positions[i]) - L / 2;
        for (int32_t k = 0; k < L; ++k) {
            const int64_t m = start + k;
            // The segment is centred on the frame position like the analysis window, and samples
            // falling outside the output are dropped.
            if (m >= 0 && m < nsample) out[m] = w[k] * s[k] + out[m];
        }
    }
    return out.release();
}

kvox_harmonic_analysis_options kvox_harmonic_analysis_options_default() {
    return {5, 0, 5, 0.026f};
}

kvox_harmonic_analysis_options kvox_harmonic_analysis_options_from(const kvox_conf_options* opt,
                                                                   int32_t interharmonic) {
    kvox_harmonic_analysis_options o = kvox_harmonic_analysis_options_default();
    o.interharmonic = interharmonic;
    if (opt != nullptr) {
        // Nonpositive configured values keep their defaults, so a zero in the configuration means
        // "unset".
        if (opt->analysis_param1 > 0) o.npass = opt->analysis_param1;
        if (opt->analysis_param2 > 0) o.halfwidth = opt->analysis_param2;
        if (opt->analysis_param3 > 0.0f) o.span = opt->analysis_param3;
    }
    return o;
}

int32_t kvox_harmonic_span_samples(float span, int32_t fs) {
    // For example, fs = 16000 and span = 0.026 give 416 samples.
    return dsp_round_i32(static_cast<float>(fs) * span);
}
