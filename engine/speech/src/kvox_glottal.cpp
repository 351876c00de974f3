/*
 * Measures how an LF-model glottal source with the frame's f0 and Rd slopes across the vtmagn
 * bins. Two such measurements keep a frame's high band from gaining level after its source
 * changes. kvox_frame_capture_glottal_envelope records the curve before the change.
 * kvox_frame_compensate_glottal_envelope computes it again afterwards, takes ownership of the
 * record and frees it on every path.
 */
#include "speech/kvox_glottal.h"

#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"
#include "dsp/kvox_keys.h"
#include "speech/kvox_lf.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

// More harmonics than any audible pitch has; beyond it the curve would only
// cost memory.
constexpr int32_t k_max_harmonics = 1 << 20;

struct frame_source {
    float f0 = 0.0f;
    float rd = 1.0f;
    float* vtmagn = nullptr;
};

frame_source read_source(const kvox_container* frame) {
    frame_source s;
    // An absent f0 stays 0 and yields no curve, while an absent Rd counts as 1.
    if (const void* b = kvox_container_get(frame, kvox_frame_f0)) s.f0 = kvox_scalar_float(b);
    if (const void* b = kvox_container_get(frame, kvox_frame_rd)) s.rd = kvox_scalar_float(b);
    s.vtmagn = static_cast<float*>(kvox_container_get(frame, kvox_frame_vtmagn));
    return s;
}

void free_record(kvox_glottal_envelope* r) {
    if (r == nullptr) return;
    std::free(r->bin_freq);
    std::free(r->level);
    std::free(r);
}

} // namespace

float* kvox_glottal_level_curve(float f0, float rd, float fnyq, const float* bin_freq,
                                int32_t nbins) {
    if (!(f0 > 0.0f) || !std::isfinite(f0)) return nullptr;
    const int32_t h = dsp_trunc_i32(fnyq / f0);
    if (h < 2 || h > k_max_harmonics) return nullptr;
    const kvox_lf_params p = kvox_lf_from_rd(rd, 1.0f / f0, 1.0f);
    const float top = static_cast<float>(h) * f0;
    float_block freq(dsp_alloc_array<float>(h));
    const float steps = static_cast<float>(h - 1);
    // These are the harmonics f0, 2 f0, … h f0. For example, f0 = 200 with fnyq 8000 gives h = 40,
    // up to 8000 Hz.
    for (int32_t k = 0; k < h; ++k) freq[k] = (static_cast<float>(k) * (top - f0)) / steps + f0;
    float_block s(kvox_lf_spectrum(p, freq.get(), h, nullptr));
    float_block l(dsp_alloc_array<float>(h));
    l[0] = 0.0f;
    for (int32_t k = 1; k < h; ++k) {
        const float ratio = (s[k] / s[0]) / static_cast<float>(k + 1);
        // 8.685889611636938 × ln equals 20 log10, so l is the dB level of each harmonic's spectrum
        // value divided by its number k + 1, taken relative to the first harmonic.
        l[k] = static_cast<float>(8.685889611636938 * std::log(static_cast<double>(ratio)));
    }
    return dsp_interp_uniform(freq[0], f0 * static_cast<float>(h + 1), l.get(), h, bin_freq, nbins);
}

kvox_glottal_envelope* kvox_frame_capture_glottal_envelope(const kvox_container* frame,
                                                           float fnyq) {
    const frame_source s = read_source(frame);
    auto* r =
        static_cast<kvox_glottal_envelope*>(dsp_alloc_zeroed(1, sizeof(kvox_glottal_envelope)));
    r->fnyq = fnyq;
    r->nbins = s.vtmagn ? kvox_array_length(s.vtmagn) : 0;
    try {
        r->bin_freq = dsp_alloc_array<float>(r->nbins);
        const float fn = static_cast<float>(r->nbins);
        for (int32_t i = 0; i < r->nbins; ++i) r->bin_freq[i] = (static_cast<float>(i) * fnyq) / fn;
        // level stays null when the frame yields no curve. The record is still returned so that
        // compensation can free it.
        r->level = kvox_glottal_level_curve(s.f0, s.rd, fnyq, r->bin_freq, r->nbins);
    } catch (...) {
        free_record(r);
        throw;
    }
    return r;
}

void kvox_frame_compensate_glottal_envelope(kvox_container* frame, kvox_glottal_envelope* record) {
    std::unique_ptr<kvox_glottal_envelope, void (*)(kvox_glottal_envelope*)> owner(record,
                                                                                   free_record);
    if (record == nullptr || record->level == nullptr) return;
    const frame_source s = read_source(frame);
    if (s.vtmagn == nullptr || kvox_array_length(s.vtmagn) < record->nbins) return;
    float_block now(
        kvox_glottal_level_curve(s.f0, s.rd, record->fnyq, record->bin_freq, record->nbins));
    if (!now) return;
    // Only bins from 5000 Hz up are changed. The weight ramps from 0 at 5000 Hz to 1 at 8000 Hz,
    // and a bin is lowered by weight × (now - captured) only where the level rose. Example: at
    // 6500 Hz w = 0.5, so captured -30 and now -24 lower vtmagn by 3.
    const int32_t k0 =
        std::max(0, dsp_trunc_i32((5000.0f / record->fnyq) * static_cast<float>(record->nbins)));
    for (int32_t k = k0; k < record->nbins; ++k) {
        const float f = record->bin_freq[k];
        const float w = f < 8000.0f ? (f - 5000.0f) / 3000.0f : 1.0f;
        if (now[k] > record->level[k]) s.vtmagn[k] = (record->level[k] - now[k]) * w + s.vtmagn[k];
    }
}
