/*
 * Builds banks of per-band bin weights and applies them to spectra. dsp_filterbank_new makes
 * zeroed rows that each span every bin. The bark and mel builders fill those rows, and the mel
 * builder also narrows each band's bin range. The apply calls sum weight times spectrum over each
 * band's range and then compress the sum. Banks are released through dsp_filterbank_free, and the
 * arrays the apply calls return belong to the caller.
 */
#include "dsp/dsp_filterbank.h"

#include "dsp/dsp_fast_math.h"
#include "dsp/dsp_numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

// Negative counts become zero. If an allocation throws, the partly built bank is freed and the
// exception is rethrown.
dsp_filterbank* dsp_filterbank_new(int32_t nbin, float fnyq, int32_t nband) {
    nbin = std::max(nbin, 0);
    nband = std::max(nband, 0);
    auto* fb = static_cast<dsp_filterbank*>(dsp_alloc_zeroed(1, sizeof(dsp_filterbank)));
    fb->nbin = nbin;
    fb->fnyq = fnyq;
    try {
        fb->weights = dsp_alloc_array_zeroed<float*>(nband);
        fb->lower = dsp_alloc_array_zeroed<int32_t>(nband);
        fb->upper = dsp_alloc_array_zeroed<int32_t>(nband);
        for (int32_t j = 0; j < nband; ++j) {
            fb->weights[j] = dsp_alloc_array_zeroed<float>(nbin);
            fb->nband = j + 1; // rows built so far, for the release below
            // lower stays zero from the zeroed allocation, so a fresh row covers bins 0 up to
            // nbin.
            fb->upper[j] = nbin;
        }
    } catch (...) {
        dsp_filterbank_free(fb);
        throw;
    }
    fb->nband = nband;
    return fb;
}

// Accepts null. It frees exactly nband rows, which is why construction keeps nband equal to the
// number of rows made so far.
void dsp_filterbank_free(dsp_filterbank* bank) {
    if (bank == nullptr) return;
    if (bank->weights != nullptr)
        for (int32_t j = 0; j < bank->nband; ++j) std::free(bank->weights[j]);
    std::free(bank->lower);
    std::free(bank->upper);
    std::free(bank->weights);
    std::free(bank);
}

namespace {

// 10^y through the fast power of two.
float pow10_fast(float y) {
    return dsp_fast_pow2(3.3218646f * y);
}

float mel_of(float f) {
    return 779.7906f * dsp_fast_log2(static_cast<float>(1.0 + static_cast<double>(f) / 700.0));
}

float frequency_of_mel(float m) {
    const float p = dsp_fast_pow2((m / 1125.0f) * 1.442695f);
    return static_cast<float>(700.0 * (static_cast<double>(p) - 1.0));
}

} // namespace

// fc = 600 sinh(j / 6) inverts z = 6 asinh(f / 600), so band j is centred where z = j. With d = j
// - z, the weight is 1 for |d| <= 0.5. Above the centre it is 10^(2.5 (d + 0.5)) down to d = -1.3.
// Below the centre it is 10^(0.5 - d) up to d = 2.5, so d = 1.5 gives 0.1. Elsewhere it is 0. loud
// then scales the whole row, and it is 0 for band 0 because fc is 0 there.
dsp_filterbank* dsp_filterbank_bark(int32_t nbin, float fnyq, int32_t nband) {
    dsp_filterbank* fb = dsp_filterbank_new(nbin, fnyq, nband);
    for (int32_t j = 0; j < fb->nband; ++j) {
        const float fc = static_cast<float>(600.0 * std::sinh(static_cast<double>(j) / 6.0));
        const float e = fc * fc;
        const double ed = e;
        const float loud = static_cast<float>((((ed * ed) / (ed + 1.6e5)) / (ed + 1.6e5)) *
                                              (ed + 1.44e6) / (ed + 9.61e6));
        const float jf = static_cast<float>(j);
        for (int32_t k = 0; k < fb->nbin; ++k) {
            const float f = (static_cast<float>(k) / static_cast<float>(fb->nbin)) * fnyq;
            const float z = static_cast<float>(6.0 * std::asinh(static_cast<double>(f) / 600.0));
            const float d = jf - z;
            float psi;
            if (static_cast<double>(d) < -1.3)
                psi = 0.0f;
            else if (d < -0.5f)
                psi = pow10_fast(static_cast<float>(2.5 * (static_cast<double>(d) + 0.5)));
            else if (d <= 0.5f)
                psi = 1.0f;
            else if (d <= 2.5f)
                psi = pow10_fast(z + (0.5f - jf));
            else
                psi = 0.0f;
            fb->weights[j][k] = psi * loud;
        }
    }
    return fb;
}

// Edges q[0..nband] are even steps on mel_of's scale from flo to fhi. Band j peaks at q[j] and
// spans q[j-1] to q[j+1], with each side at least minhalf wide. position turns a frequency into a
// fractional bin: f 1000, nbin 256, fnyq 8000 and scale 1 give 32.
dsp_filterbank* dsp_filterbank_mel(int32_t nbin, float fnyq, int32_t nband, float flo, float fhi,
                                   float scale, float minhalf) {
    dsp_filterbank* fb = dsp_filterbank_new(nbin, fnyq, nband);
    // Stops here so the division by nband below never sees zero.
    if (fb->nband == 0) return fb;
    nband = fb->nband;
    nbin = fb->nbin;
    std::unique_ptr<float[], decltype(&std::free)> q(nullptr, &std::free);
    try {
        q.reset(dsp_alloc_array<float>(nband + 1));
    } catch (...) {
        dsp_filterbank_free(fb);
        throw;
    }
    const float mlo = mel_of(flo);
    const float mhi = mel_of(fhi);
    const float span = mhi - mlo;
    for (int32_t i = 0; i <= nband; ++i)
        q[i] = frequency_of_mel((static_cast<float>(i) / static_cast<float>(nband)) * span + mlo);
    const float fbins = static_cast<float>(nbin);
    auto position = [&](float f) { return ((f * fbins) / fnyq) * scale; };
    for (int32_t j = 0; j < nband; ++j) {
        float fl = 0.0f;
        if (j >= 1) {
            fl = q[j - 1];
            if (q[j - 1] > q[j] - minhalf) fl = std::max(0.0f, q[j] - minhalf);
        }
        const float fu = q[j] + minhalf > q[j + 1] ? q[j] + minhalf : q[j + 1];
        const int32_t end = std::clamp(dsp_ceil_i32(position(fu)), 0, nbin);
        // A centre at bin 0 keeps only its falling side; no bin below 0.
        const int32_t centre = std::clamp(dsp_round_i32(position(q[j])), 0, std::max(end - 1, 0));
        // Band 0 starts at bin 0, and every other band starts at least one bin below its centre.
        // Since centre <= end - 1, and the rising loop runs only when first < centre, neither ramp
        // divides by zero.
        int32_t first =
            j == 0 ? std::min(0, centre - 1) : std::min(dsp_floor_i32(position(fl)), centre - 1);
        first = std::max(first, 0);
        fb->lower[j] = first;
        fb->upper[j] = end;
        float* w = fb->weights[j];
        // With first 2, centre 5 and end 8, bins 2 to 4 get 1/3, 2/3, 1 and bins 5 to 7 get 1,
        // 2/3, 1/3.
        for (int32_t k = first; k < centre; ++k)
            w[k] = static_cast<float>(k - first + 1) / static_cast<float>(centre - first);
        for (int32_t k = centre; k < end; ++k)
            w[k] = 1.0f - static_cast<float>(k - centre) / static_cast<float>(end - centre);
    }
    return fb;
}

namespace {

float band_sum(const dsp_filterbank* bank, int32_t j, const float* spectrum) {
    float s = 0.0f;
    const float* w = bank->weights[j];
    for (int32_t k = bank->lower[j]; k < bank->upper[j]; ++k) s = s + w[k] * spectrum[k];
    return s;
}

// A nonzero power_law raises s to 0.33. Otherwise the result is a scaled fast log2 of s + 1e-15,
// which keeps an all-zero band finite.
float compress(float s, int32_t power_law) {
    if (power_law != 0) return static_cast<float>(std::pow(static_cast<double>(s), 0.33));
    return 0.6931472f * dsp_fast_log2(static_cast<float>(static_cast<double>(s) + 1e-15));
}

} // namespace

// The two unnamed counts are unused. The nband results belong to the caller.
float* dsp_filterbank_apply(const dsp_filterbank* bank, const float* spectrum, int32_t, int32_t,
                            int32_t power_law) {
    float* out = dsp_alloc_array_zeroed<float>(bank->nband);
    for (int32_t j = 0; j < bank->nband; ++j) out[j] = band_sum(bank, j, spectrum);
    for (int32_t j = 0; j < bank->nband; ++j) out[j] = compress(out[j], power_law);
    return out;
}

// The row array starts zeroed, so after a failed row allocation free runs only on rows already
// made or on null.
float** dsp_filterbank_apply_frames(const dsp_filterbank* bank, const float* const* frames,
                                    int32_t count, int32_t, int32_t, int32_t power_law) {
    count = std::max(count, 0);
    auto** rows = dsp_alloc_array_zeroed<float*>(count);
    try {
        for (int32_t i = 0; i < count; ++i) rows[i] = dsp_alloc_array_zeroed<float>(bank->nband);
    } catch (...) {
        for (int32_t i = 0; i < count; ++i) std::free(rows[i]);
        std::free(rows);
        throw;
    }
    for (int32_t i = 0; i < count; ++i)
        for (int32_t j = 0; j < bank->nband; ++j)
            rows[i][j] = compress(band_sum(bank, j, frames[i]), power_law);
    return rows;
}
