/*
 * Applies linear phase shifts to a frame's harmonic phases. Harmonic k of the harmonic model, of
 * each noise-model channel envelope and of the vsphse array moves by k times an angle and is
 * wrapped back into [-π, π]. Normalising a frame subtracts its first-harmonic phase this way.
 * Propagating a frameset accumulates the fundamental's phase from f0, the hop and a factor, then
 * shifts each frame by it. Frame counts come from the set's nfrm entry, and a missing frames array
 * or frame is skipped.
 */
#include "speech/kvox_phase.h"

#include "dsp/dsp_numeric.h"
#include "dsp/kvox_keys.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

constexpr double k_pi = 3.141592653589793;
constexpr double k_2pi = 6.283185307179586;

void shift_phases(float* phases, int32_t count, float phi) {
    const double step = phi;
    for (int32_t k = 0; k < count; ++k) {
        const float w =
            static_cast<float>(static_cast<double>(phases[k]) + static_cast<double>(k + 1) * step);
        // std::round takes halves away from zero. Example: phase 3.0, step 0.5, second harmonic
        // gives 3.0 + 1.0 = 4.0, one turn, and a result of about −2.283.
        const double turns = std::round((0.5 * static_cast<double>(w)) / k_pi);
        phases[k] = static_cast<float>(static_cast<double>(w) - (2.0 * turns) * k_pi);
    }
}

const kvox_container* frame_at(const kvox_frameset* set, int32_t i) {
    return set->frames ? set->frames[i] : nullptr;
}

bool frame_count(const kvox_frameset* set, int32_t* n) {
    const void* box = kvox_container_get(set->conf, kvox_conf_nfrm);
    if (box == nullptr) return false;
    *n = kvox_scalar_int(box);
    return true;
}

} // namespace

void kvox_frame_propagate_phase(kvox_container* frame, float phi) {
    if (auto* hm = static_cast<kvox_hm*>(kvox_container_get(frame, kvox_frame_hm)))
        if (hm->count >= 1) shift_phases(hm->phases, hm->count, phi);
    if (auto* nm = static_cast<kvox_nm*>(kvox_container_get(frame, kvox_frame_nm))) {
        for (int32_t c = 0; c < nm->nchannel; ++c) {
            kvox_hm* env = nm->envelopes[c];
            if (env != nullptr && env->count >= 1) shift_phases(env->phases, env->count, phi);
        }
    }
    if (auto* vs = static_cast<float*>(kvox_container_get(frame, kvox_frame_vsphse))) {
        const int32_t n = kvox_array_length(vs);
        if (n >= 1) shift_phases(vs, n, phi);
    }
}

void kvox_frame_normalize_phase(kvox_container* frame, int32_t use_vsphse) {
    float ref = 0.0f;
    const auto* vs = static_cast<const float*>(kvox_container_get(frame, kvox_frame_vsphse));
    const auto* hm = static_cast<const kvox_hm*>(kvox_container_get(frame, kvox_frame_hm));
    // Shifting by −ref moves the chosen array's first entry to 0 and moves harmonic k by −k·ref.
    if (use_vsphse != 0 && vs != nullptr && kvox_array_length(vs) >= 1)
        ref = vs[0];
    else if (hm != nullptr && hm->count >= 1)
        ref = hm->phases[0];
    kvox_frame_propagate_phase(frame, -ref);
}

float* kvox_frameset_get_f0(const kvox_frameset* set, int32_t* count) {
    int32_t n = 0;
    if (!frame_count(set, &n)) return nullptr;
    // Frames without an f0 entry keep 0, and the caller releases the array with std::free. When
    // nfrm is missing, nothing is written to count.
    float* f0 = dsp_alloc_array_zeroed<float>(n);
    *count = n;
    for (int32_t i = 0; i < n; ++i) {
        const kvox_container* frame = frame_at(set, i);
        const void* box = frame ? kvox_container_get(frame, kvox_frame_f0) : nullptr;
        if (box != nullptr) f0[i] = kvox_scalar_float(box);
    }
    return f0;
}

void kvox_frameset_normalize_phase(kvox_frameset* set, int32_t use_vsphse) {
    int32_t n = 0;
    if (!frame_count(set, &n)) return;
    for (int32_t i = 0; i < n; ++i)
        if (set->frames && set->frames[i]) kvox_frame_normalize_phase(set->frames[i], use_vsphse);
}

void kvox_frameset_propagate_phase(kvox_frameset* set, int32_t factor) {
    int32_t n = 0;
    const void* thop = kvox_container_get(set->conf, kvox_conf_thop);
    if (thop == nullptr || !frame_count(set, &n) || n <= 0) return;
    std::unique_ptr<float[], decltype(&std::free)> f0(kvox_frameset_get_f0(set, &n), &std::free);
    const float g = kvox_scalar_float(thop) * static_cast<float>(factor);
    const double step = static_cast<double>(g) * k_2pi;
    // The running phase of the fundamental, kept in double and wrapped each
    // frame so that long sets do not lose the shift to single precision.
    double running = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        // The increment is added before the frame is shifted, so frame 0 already moves. Example:
        // f0 = 50, hop 0.005 and factor 1 give steps of π/2, so frames 0, 1 and 2 get π/2, π and
        // −π/2.
        running = std::remainder(running + static_cast<double>(f0[i]) * step, k_2pi);
        if (set->frames && set->frames[i])
            kvox_frame_propagate_phase(set->frames[i], static_cast<float>(running));
    }
}
