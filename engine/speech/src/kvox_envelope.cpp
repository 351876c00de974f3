/*
 * Reshapes the spectral envelopes held in a frame container. A vtmagn spectrum is sampled at every
 * third of f0 into vtharmagn and rebuilt from such samples by piecewise cubics. A mel-spaced
 * envelope is added onto the psd and vtmagn bins, and both envelopes are warped to follow a new f0
 * and a formant factor. Bin k of an n-bin spectrum stands for k × fnyq / n, except in the mel
 * addition.
 */
#include "speech/kvox_envelope.h"

#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"
#include "dsp/kvox_frame.h"
#include "dsp/kvox_keys.h"
#include "speech/kvox_fast.h"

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

float* float_member(kvox_container* frame, int32_t key) {
    return static_cast<float*>(kvox_container_get(frame, key));
}

// hz_of_mel below undoes this, to the accuracy of the fast log and power.
float mel_of(float f) {
    const float x = static_cast<float>(static_cast<double>(f) / 700.0 + 1.0);
    return 779.790588f * dsp_fast_log2(x);
}

float hz_of_mel(float m) {
    const float p = fast_pow2((m / 1125.0f) * 1.44269502f);
    return static_cast<float>((static_cast<double>(p) - 1.0) * 700.0);
}

// One warp source -> destination over the segments of the pitch map; returns
// false when the last segment writes nothing, so that there is no bin to hold.
bool pitch_warp(float* a, int32_t n, const float* src_knots, const float* dst_knots, float fnyq) {
    float_block out(dsp_alloc_array_zeroed<float>(n));
    const float fn = static_cast<float>(n);
    int32_t last_end = -1;
    for (int w = 0; w < 3; ++w) {
        const float a0 = src_knots[w], a1 = src_knots[w + 1];
        const float b0 = dst_knots[w], b1 = dst_knots[w + 1];
        // y and z are the source segment's start and width in bins, while b0 and db give the
        // destination segment in Hz, so each output bin maps back linearly into the source.
        const float y = (a0 / fnyq) * fn;
        const float z = ((a1 - a0) / fnyq) * fn;
        const float db = b1 - b0;
        if (w == 2) last_end = -1;
        if (z == 0.0f || db == 0.0f) continue;
        const int32_t start = std::max(0, std::min(dsp_trunc_i32((b0 / fnyq) * fn), n));
        const int32_t end_b = std::min(dsp_trunc_i32((b1 / fnyq) * fn), n);
        // end_a is the output bin whose source position reaches bin n - 1. Example with fnyq 8000,
        // n 512, source 0–100 Hz onto 0–120 Hz: z = 6.4, end_b = 7, end_a = 613, so bins 0 to 6
        // are written, and bin 5 (78.125 Hz) reads source position 4.17.
        const int32_t end_a =
            dsp_trunc_i32((((static_cast<float>(n - 1) - y) / z) * db + b0) / fnyq * fn);
        const int32_t end = std::min(end_a, end_b);
        for (int32_t k = start; k < end; ++k) {
            const float fk = (static_cast<float>(k) * fnyq) / fn;
            const float pos = ((fk - b0) / db) * z + y;
            // Rounding at the segment's top may reach the last source bin.
            const int32_t i = std::max(0, std::min(dsp_trunc_i32(pos), n - 2));
            out[k] = (a[i + 1] - a[i]) * (pos - static_cast<float>(i)) + a[i];
        }
        if (w == 2) last_end = end;
    }
    if (last_end < 1) return false;
    // Bins above the last segment repeat its last value, and bins that no segment wrote stay 0.
    for (int32_t k = last_end; k < n; ++k) out[k] = out[last_end - 1];
    std::memcpy(a, out.get(), static_cast<size_t>(n) * sizeof(float));
    return true;
}

void formant_warp(float* a, int32_t n, float f0_new, float target, float fnyq) {
    const float fn = static_cast<float>(n);
    float_block f(dsp_alloc_array<float>(n));
    for (int32_t k = 0; k < n; ++k) f[k] = (static_cast<float>(k) * fnyq) / fn;
    const float top = f[n - 1];
    // g sends target to 4000 Hz and keeps 0, f0_new, 8000 Hz and the top bin fixed. Each bin then
    // takes a's value at g of its frequency, so with target 4400 the level found at 4000 Hz moves
    // up to 4400 Hz.
    const float xs[5] = {0.0f, f0_new, target, 8000.0f, top};
    const float ys[5] = {0.0f, f0_new, 4000.0f, 8000.0f, top};
    float_block g(dsp_interp_linear(xs, ys, 5, f.get(), n));
    float_block r(dsp_interp_uniform(f[0], 2.0f * f[n - 1] - f[n - 2], a, n, g.get(), n));
    std::memcpy(a, r.get(), static_cast<size_t>(n) * sizeof(float));
}

} // namespace

void kvox_frame_vtmagn_to_vtharmagn(kvox_container* frame, float fnyq, int32_t nspec) {
    const void* f0_box = kvox_container_get(frame, kvox_frame_f0);
    if (f0_box == nullptr) return;
    const float f0 = kvox_scalar_float(f0_box);
    if (!(f0 > 0.0f)) return;
    const float* vt = float_member(frame, kvox_frame_vtmagn);
    if (vt == nullptr) return;
    const float* ph = float_member(frame, kvox_frame_vsphse);
    const int32_t h = ph ? kvox_array_length(ph) : 0;
    // A short vtmagn is read only as far as it goes.
    const int32_t nv = std::min(nspec, kvox_array_length(vt));
    if (nv < 1) return;
    // Samples fall every f0 / 3 Hz, three for each vsphse entry. Example: f0 = 120 with 30 entries
    // gives 90 samples from 40 to 3600 Hz.
    const float s = f0 / 3.0f;
    float* v = kvox_array_new(3 * h);
    const float fspec = static_cast<float>(nspec);
    for (int32_t i = 0; i < 3 * h; ++i) {
        if (nv < 2) {
            v[i] = vt[0];
            continue;
        }
        const float f = static_cast<float>(static_cast<double>(i + 1) * static_cast<double>(s));
        const float pos = f / fnyq * fspec;
        int32_t k = dsp_trunc_i32(pos);
        if (k < 0) k = 0;
        if (k > nv - 2) k = nv - 2;
        // Positions past the last bin clamp to the top pair with weight 1 and so repeat vt[nv-1].
        // With fnyq 8000 and nspec 512, 120 Hz gives pos 7.68, k 7 and a 0.68.
        const float a = std::min(1.0f, pos - static_cast<float>(k));
        v[i] = vt[k] + (vt[k + 1] - vt[k]) * a;
    }
    kvox_container_set_float(frame, kvox_frame_fharext, s);
    kvox_container_set_array(frame, kvox_frame_vtharmagn, v);
    kvox_container_remove(frame, kvox_frame_vtmagn);
}

float* kvox_vtharmagn_to_vtmagn(float fharext, const float* v, int32_t count, float fnyq,
                                int32_t nspec) {
    float* out = dsp_alloc_array_zeroed<float>(nspec);
    if (nspec < 1) return out;
    if (count < 3) {
        // No interval to rebuild: hold the one level there is.
        const float fill = count >= 1 ? v[0] : -100.0f;
        for (int32_t j = 0; j < nspec; ++j) out[j] = fill;
        return out;
    }
    constexpr double third = 1.0 / 3.0;
    constexpr double sixth = 1.0 / 6.0;
    const float fspec = static_cast<float>(nspec);
    auto bin_at = [&](int32_t m) {
        const int32_t b = dsp_trunc_i32((static_cast<float>(m) * fharext) / fnyq * fspec);
        return std::max(0, std::min(b, nspec));
    };
    int32_t tail = 0;
    // Segment i fills the bins from (i+1) fharext to (i+2) fharext with the cubic through t, u, x,
    // y at offsets -1, 0, 1, 2, and each value is capped at the largest of the four. The first
    // segment repeats v[0] as t and starts at bin 0.
    for (int32_t i = 0; i + 2 < count; ++i) {
        const double t = v[i == 0 ? 0 : i - 1], u = v[i], x = v[i + 1], y = v[i + 2];
        const float c1 = static_cast<float>(-t * third - u * 0.5 + x - y * sixth);
        const float c2 = static_cast<float>((t + x) * 0.5 - u);
        const float c3 = static_cast<float>((u - x) * 0.5 + (y - t) * sixth);
        const float top = static_cast<float>(std::max(std::max(t, u), std::max(x, y)));
        const float uf = v[i];
        const float centre = static_cast<float>(i + 1) * fharext;
        const int32_t b0 = i == 0 ? 0 : bin_at(i + 1);
        const int32_t b1 = bin_at(i + 2);
        for (int32_t j = b0; j < b1; ++j) {
            // Example: with fharext 40, fnyq 8000 and nspec 512, segment 1 covers bins 5 and 6.
            // Bin 6 is 93.75 Hz, so l = (93.75 - 80) / 40 = 0.34375.
            const float l = (static_cast<float>(j) / fspec * fnyq - centre) / fharext;
            const float l2 = l * l;
            const float value = (c3 * l2 + c1) * l + (l2 * c2 + uf);
            out[j] = std::min(value, top);
        }
        tail = b1;
        if (b1 == nspec) break;
    }
    // Above the last segment the level falls by 1 per bin down to -100. Starting at 1 keeps out[j
    // - 1] inside the array.
    for (int32_t j = std::max(tail, 1); j < nspec; ++j)
        out[j] = static_cast<float>(std::max(-100.0, static_cast<double>(out[j - 1]) - 1.0));
    return out;
}

float* kvox_mel_grid(float fmax, int32_t n) {
    float* grid = dsp_alloc_array<float>(n);
    // Trace: grid[0] = hz_of_mel(lo) ≈ 700 × 0.0714285 ≈ 50 Hz. Points are even in mel, and the
    // last lies one step below mel_of(fmax).
    const float lo = 779.790588f * dsp_fast_log2(1.0714285f);
    const float span = mel_of(fmax) - lo;
    const float fn = static_cast<float>(n);
    for (int32_t k = 0; k < n; ++k) grid[k] = hz_of_mel((static_cast<float>(k) / fn) * span + lo);
    return grid;
}

void kvox_frame_add_mel_envelope(kvox_container* frame, const float* env, float fmax, int32_t n) {
    if (n < 1) return;
    auto* nm = static_cast<kvox_nm*>(kvox_container_get(frame, kvox_frame_nm));
    float* vt = float_member(frame, kvox_frame_vtmagn);
    if (nm == nullptr && vt == nullptr) return;
    float_block grid(kvox_mel_grid(fmax, n));
    auto add = [&](float* target, int32_t m) {
        if (m < 1) return;
        float_block q(dsp_alloc_array<float>(m));
        const float last = static_cast<float>(m - 1);
        // Each target is resampled over 0 to fmax inclusive at its own length, and the envelope is
        // added in place. A one-bin target takes the value at 0 Hz.
        for (int32_t i = 0; i < m; ++i)
            q[i] = m == 1 ? 0.0f : (static_cast<float>(i) * fmax) / last;
        float_block r(dsp_interp_linear(grid.get(), env, n, q.get(), m));
        for (int32_t i = 0; i < m; ++i) target[i] += r[i];
    };
    if (nm != nullptr) add(nm->psd, nm->npsd);
    if (vt != nullptr) add(vt, kvox_array_length(vt));
}

float* kvox_mel_envelope_from_curve(const float* curve, int32_t ncurve, float fmax, int32_t n) {
    float_block grid(kvox_mel_grid(fmax, n));
    float* r = dsp_interp_uniform(0.0f, fmax, curve, ncurve, grid.get(), n);
    for (int32_t k = 0; k < n; ++k) r[k] = static_cast<float>(static_cast<double>(r[k]) * 0.11515);
    return r;
}

void kvox_frame_warp_envelopes(kvox_container* frame, float f0_old, float f0_new, float factor,
                               float fnyq) {
    auto* nm = static_cast<kvox_nm*>(kvox_container_get(frame, kvox_frame_nm));
    if (nm == nullptr) return;
    if (!std::isfinite(f0_old) || !std::isfinite(f0_new) || !std::isfinite(fnyq)) return;
    if (f0_old < 0.0f || f0_new < 0.0f || (f0_old == 0.0f && f0_new > 0.0f)) return;
    // The knots 0, f0, anchor and fnyq must rise. Example: f0 100 → 150 gives anchor 650, so 0–100
    // Hz stretches onto 0–150, 100–650 shrinks onto 150–650, and the rest stays.
    const float anchor = std::max(f0_old, f0_new) + 500.0f;
    if (!(fnyq > anchor)) return;
    float* vt = float_member(frame, kvox_frame_vtmagn);
    const int32_t nvt = vt ? kvox_array_length(vt) : 0;
    const bool warp_vt = vt != nullptr && nvt >= 2;
    const bool warp_psd = nm->psd != nullptr && nm->npsd >= 2;
    if (vt != nullptr) {
        const float src[4] = {0.0f, f0_old, anchor, fnyq};
        const float dst[4] = {0.0f, f0_new, anchor, fnyq};
        if (warp_vt) pitch_warp(vt, nvt, src, dst, fnyq);
        if (warp_psd) pitch_warp(nm->psd, nm->npsd, src, dst, fnyq);
    }
    if (factor == 1.0f) return;
    // A factor of 1.1 gives 4400. Factors above 1.75 stop at 7000, and factors below 0.025 stop at
    // 100.
    const float target = static_cast<float>(
        std::fmax(100.0, std::fmin(static_cast<double>(4000.0f * factor), 7000.0)));
    if (warp_vt) formant_warp(vt, nvt, f0_new, target, fnyq);
    if (warp_psd) formant_warp(nm->psd, nm->npsd, f0_new, target, fnyq);
}
