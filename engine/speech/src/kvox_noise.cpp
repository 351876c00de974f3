/*
 * Produces Gaussian white noise and band-limited noise. Each Gaussian sample costs two draws of 0
 * .. 32767 from a draw function, and beyond 20000 samples the white noise repeats. Band edges pick
 * rows of stored fourth-order lowpass and highpass sections. Each row runs forward and backward
 * for zero phase, and the two are cascaded when both edges lie inside the band. Long band-noise
 * requests filter one block and loop it with a faded seam.
 */
#include "speech/kvox_noise.h"

#include "kvox_band_table.h"
#include "kvox_noise_internal.h"

#include "speech/kvox_fast.h"

#include "dsp/dsp_fast_math.h"
#include "dsp/dsp_numeric.h"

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

constexpr double k_2pi = 6.283185307179586;
constexpr int32_t k_max_draws = 20000;
constexpr int32_t k_margin = 128;
// 19872 samples: each loop period reuses the filtered block less the 128 samples that are blended
// at the seam.
constexpr int32_t k_period = k_max_draws - k_margin;

// One run of a section. It starts once its whole four-sample history
// exists: outputs 0 .. 3 stay 0, so the backward run leaves the last four
// samples of a pass at 0, which the stored noise tables were made with.
void section_run(const kvox_band_row& row, const float* x, float* y, int32_t n) {
    const float* b = row.b;
    const float* a = row.a;
    for (int32_t k = 4; k < n; ++k) {
        y[k] = b[0] * x[k] + b[1] * x[k - 1] + b[2] * x[k - 2] + b[3] * x[k - 3] + b[4] * x[k - 4] -
               a[1] * y[k - 1] - a[2] * y[k - 2] - a[3] * y[k - 3] - a[4] * y[k - 4];
    }
}

// Forward run, reversal, backward run, reversal: zero phase.
float* zero_phase_pass(const kvox_band_row& row, const float* x, int32_t n) {
    float_block y(dsp_alloc_array_zeroed<float>(n));
    section_run(row, x, y.get(), n);
    float_block r(dsp_alloc_array<float>(n));
    for (int32_t i = 0; i < n; ++i) r[i] = y[n - 1 - i];
    float_block y2(dsp_alloc_array_zeroed<float>(n));
    section_run(row, r.get(), y2.get(), n);
    for (int32_t i = 0; i < n; ++i) y[i] = y2[n - 1 - i];
    return y.release();
}

float gauss_sample(kvox_draw_fn draw) {
    const int r1 = draw();
    const int r2 = draw();
    const float u = static_cast<float>(r1) / 32767.0f;
    const float v = static_cast<float>(r2) / 32767.0f;
    const float theta = static_cast<float>(k_2pi * static_cast<double>(v));
    // Box–Muller with only the cosine branch, so each sample uses two draws; u = 1 gives radius 0,
    // and smaller u gives larger radii.
    const double radius = std::sqrt(-2.0 * static_cast<double>(fast_log(u)));
    return static_cast<float>(radius * static_cast<double>(dsp_fast_cos(theta)));
}

float* gauss_noise(int32_t n, kvox_draw_fn draw) {
    float* out = dsp_alloc_array_zeroed<float>(n);
    const int32_t m = std::min(n, k_max_draws);
    kvox_gauss_noise_fill(out, m, draw);
    // Longer requests repeat the first m samples; for example, n = 25000 copies out[0] to
    // out[20000].
    for (int32_t i = m; i < n; ++i) out[i] = out[i % m];
    return out;
}

} // namespace

int32_t kvox_band_row_index(float c) {
    // Row k matches c = 0.01·(k + 1): c = 0.05 gives 2·0.05/0.02 − 1 = 4, and values past either
    // end clamp to the first or the last row.
    const double v = 2.0 * static_cast<double>(c) / static_cast<double>(0.02f) - 1.0;
    return std::clamp(dsp_round_i32(v), 0, kvox_band_rows - 1);
}

const kvox_band_row& kvox_band_row_lowpass(int32_t k) {
    return kvox_band_lowpass[k];
}
const kvox_band_row& kvox_band_row_highpass(int32_t k) {
    return kvox_band_highpass[k];
}

float* kvox_band_filter(const float* x, int32_t n, float lo, float hi) {
    const float l = std::max(0.0f, lo);
    const float h = std::min(0.5f, hi);
    // An inverted band would otherwise come out as a band-stop product.
    if (!(l < h)) return dsp_alloc_array_zeroed<float>(n);
    // A zero lower edge needs only the lowpass and a Nyquist upper edge only the highpass. The
    // lowpass test comes first, so lo = 0 with hi = 0.5 takes the lowpass row for 0.5.
    if (l == 0.0f) return zero_phase_pass(kvox_band_lowpass[kvox_band_row_index(h)], x, n);
    if (h == 0.5f) return zero_phase_pass(kvox_band_highpass[kvox_band_row_index(l)], x, n);
    float_block high(zero_phase_pass(kvox_band_highpass[kvox_band_row_index(l)], x, n));
    return zero_phase_pass(kvox_band_lowpass[kvox_band_row_index(h)], high.get(), n);
}

float* kvox_band_filter_squared(const float* x, int32_t n, float lo, float hi) {
    float* y = kvox_band_filter(x, n, lo, hi);
    for (int32_t i = 0; i < n; ++i) y[i] = y[i] * y[i];
    return y;
}

void kvox_gauss_noise_fill(float* out, int32_t m, kvox_draw_fn draw) {
    for (int32_t i = 0; i < m; ++i) out[i] = gauss_sample(draw);
}

float* kvox_gauss_noise_new(int32_t n) {
    return gauss_noise(n, dsp_rand);
}

float* kvox_band_noise_new(int32_t count, float lo, float hi) {
    return kvox_band_noise_new_with(count, lo, hi, dsp_rand);
}

float* kvox_band_noise_new_with(int32_t count, float lo, float hi, kvox_draw_fn draw) {
    float_block out(dsp_alloc_array_zeroed<float>(count));
    if (count <= 0) return out.release();
    const int32_t n = std::min(count, k_max_draws);
    // The 128 extra samples are filtered but never copied, so the zeros section_run leaves at the
    // end of each pass fall outside the output.
    const int32_t len = n + k_margin;
    float_block white(gauss_noise(len, draw));
    float_block f(kvox_band_filter(white.get(), len, lo, hi));
    std::memcpy(out.get(), f.get(), static_cast<size_t>(n) * sizeof(float));
    if (count <= k_max_draws) return out.release();

    // Loop the filtered block: each period starts with its end faded into
    // its beginning at constant power.
    for (int32_t c = 1;; ++c) {
        const int32_t base = c * k_period;
        // For period c, slots base .. base + 127 still hold block samples 19872 .. 19999, written
        // by the first copy or by the previous period. They fade out while block samples 0 .. 127
        // fade in.
        for (int32_t i = 0; i < k_margin && base + i < count; ++i) {
            const float w = static_cast<float>(i) * 0.0078125f;
            float& s = out[base + i];
            const float kept = static_cast<float>(static_cast<double>(s) * (1.0f - w));
            const float sum = kept + f[i] * w;
            // This is w² + (1 − w)², the power of a blend of two uncorrelated signals; at w = 0.5
            // it is 0.5, so the sum is divided by about 0.707.
            const float power = (2.0f * w) * (w - 1.0f) + 1.0f;
            s = static_cast<float>(static_cast<double>(sum) /
                                   std::sqrt(static_cast<double>(power)));
        }
        for (int32_t j = 0; j < k_period; ++j) {
            const int32_t idx = base + k_margin + j;
            if (idx >= count) return out.release();
            out[idx] = f[k_margin + j];
        }
    }
}
