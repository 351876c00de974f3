/*
 * Builds the harmonic model of one voiced frame from the configuration and the frame's f0, rd,
 * vtmagn and vsphse. Each harmonic up to the Nyquist frequency gets an amplitude of the envelope
 * times an LF source amplitude relative to the fundamental. Each phase is a minimum phase plus
 * vsphse, and lip radiation is applied before the model is stored in the frame. A missing key or
 * unusable value leaves the frame unchanged.
 */
#include "speech/kvox_harmonic.h"

#include "speech/kvox_lf.h"
#include "speech/kvox_lip.h"
#include "speech/kvox_pulse.h"

#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"
#include "dsp/kvox_frame.h"
#include "dsp/kvox_keys.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;
// Lets a unique_ptr own the model, so a throw before the hand-off to the frame still frees it.
struct hm_deleter {
    void operator()(kvox_hm* hm) const { kvox_hm_free(hm); }
};

// Harmonic counts above this are never meaningful; it keeps fnyq / f0 for
// tiny f0 inside the int range.
constexpr float k_max_harmonics = 1048576.0f;

} // namespace

void kvox_frame_to_harmonic(kvox_container* frame, const kvox_container* conf) {
    const void* fnyq_box = kvox_container_get(conf, kvox_conf_fnyq);
    const void* lip_box = kvox_container_get(conf, kvox_conf_lipradius);
    const void* nspec_box = kvox_container_get(conf, kvox_conf_nspec);
    if (!fnyq_box || !lip_box || !nspec_box) return;
    if (!kvox_frame_has_layer1(frame)) return;
    const float f0 = kvox_scalar_float(kvox_container_get(frame, kvox_frame_f0));
    // Zero is unvoiced; a negative or non-finite f0 passes the layer check
    // without vtmagn and vsphse, so it is treated as unvoiced too.
    if (!(f0 > 0.0f) || !std::isfinite(f0)) return;
    const void* rd_box = kvox_container_get(frame, kvox_frame_rd);
    const auto* vt = static_cast<const float*>(kvox_container_get(frame, kvox_frame_vtmagn));
    const auto* vs = static_cast<const float*>(kvox_container_get(frame, kvox_frame_vsphse));
    if (!rd_box || !vt || !vs || !kvox_container_get(frame, kvox_frame_nm)) return;

    const float fnyq = kvox_scalar_float(fnyq_box);
    const float lip = kvox_scalar_float(lip_box);
    const int32_t nspec = kvox_scalar_int(nspec_box);
    // At least two points are needed because the axis divides by nspec - 1, and vt must reach
    // every axis point.
    if (nspec < 2 || kvox_array_length(vt) < nspec) return;

    int32_t count = kvox_array_length(vs);
    // maxnhar is an optional cap: a negative value drops the frame, and a value above the vsphse
    // length changes nothing.
    if (const void* maxnhar = kvox_container_get(conf, kvox_conf_maxnhar)) {
        const int32_t cap = kvox_scalar_int(maxnhar);
        if (cap < 0) return;
        if (cap < count) count = cap;
    }
    // Keeps harmonics at or below the Nyquist frequency: fnyq 8000 and f0 220 give 36.36, so 36. A
    // negative or NaN ratio gives 0 harmonics.
    float ratio = fnyq / f0;
    if (!(ratio > 0.0f)) ratio = 0.0f;
    if (ratio > k_max_harmonics) ratio = k_max_harmonics;
    const int32_t below_nyquist = dsp_trunc_i32(ratio);
    if (below_nyquist < count) count = below_nyquist;

    float_block freq(dsp_alloc_array<float>(count));
    for (int32_t k = 0; k < count; ++k)
        freq[k] = static_cast<float>((static_cast<double>(k) + 1.0) * static_cast<double>(f0));

    // LF flow amplitudes relative to the fundamental: the derivative's
    // spectrum divided by the harmonic number.
    const kvox_lf_params lf = kvox_lf_from_rd(kvox_scalar_float(rd_box), 1.0f / f0, 1.0f);
    float_block source(kvox_lf_spectrum(lf, freq.get(), count, nullptr));
    // Divides harmonic k by k + 1 and by the fundamental's value, so source[0] is 1 and the others
    // are relative to it.
    if (count > 0) {
        const double s0 = source[0];
        for (int32_t k = 1; k < count; ++k)
            source[k] = static_cast<float>(static_cast<double>(source[k]) /
                                           ((static_cast<double>(k) + 1.0) * s0));
        source[0] = 1.0f;
    }

    // Bin i of vt lies at i * fnyq / (nspec - 1): nspec 5 and fnyq 8000 give 0, 2000, 4000, 6000
    // and 8000 Hz.
    float_block axis(dsp_alloc_array<float>(nspec));
    for (int32_t i = 0; i < nspec; ++i)
        axis[i] = (static_cast<float>(i) * fnyq) / static_cast<float>(nspec - 1);
    float_block env(dsp_interp_linear(axis.get(), vt, nspec, freq.get(), count));
    for (int32_t k = 0; k < count; ++k)
        env[k] = static_cast<float>(std::exp(static_cast<double>(env[k]) * 2.3025851 / 20.0));
    float_block min_phase(kvox_harmonic_min_phase(env.get(), count));

    std::unique_ptr<kvox_hm, hm_deleter> hm(kvox_hm_new(count));
    for (int32_t k = 0; k < count; ++k) {
        hm->amplitudes[k] = env[k] * source[k];
        hm->phases[k] = min_phase[k] + vs[k];
    }
    kvox_lip_radiation(lip, f0, count, hm->amplitudes, hm->phases, 0);
    kvox_container_set(frame, kvox_frame_hm, hm.get(), kvox_hm_free,
                       static_cast<kvox_copy_fn>(kvox_hm_copy));
    // The frame now holds the pointer with kvox_hm_free as its release, so letting go here avoids
    // a second free.
    hm.release();
}
