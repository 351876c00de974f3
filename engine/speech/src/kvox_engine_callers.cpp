/*
 * Turns a track of per-frame f0 values into the frame positions, harmonic counts, sample rate and
 * options that the harmonic analysis engine is called with. Both builders place frame i at round(i
 * × fs × thop) samples. They differ in how each frame's count is found and limited.
 */
#include "kvox_engine_callers_internal.h"

#include "kvox_owned_block.h"

#include "dsp/dsp_numeric.h"

#include <algorithm>
#include <cmath>

kvox_engine_call kvox_harmonic_step_engine_call(const kvox_conf_options* options, float rate,
                                                const float* f0, const int32_t* limits,
                                                int32_t nfrm) {
    kvox_engine_call call;
    // A negative frame count acts as zero, so every vector comes out empty.
    nfrm = std::max(nfrm, 0);
    call.options = kvox_harmonic_analysis_options_from(options, 0);
    call.fs = dsp_trunc_i32(rate);
    std::vector<float> f0n(static_cast<size_t>(nfrm));
    call.positions.resize(static_cast<size_t>(nfrm));
    const float step = rate * options->thop;
    for (int32_t i = 0; i < nfrm; ++i) {
        f0n[i] = f0[i] / rate;
        call.positions[i] = dsp_round_i32(static_cast<float>(i) * step);
    }
    kvox_owned<int32_t> cnt(kvox_nyquist_harmonic_counts(f0n.data(), nfrm));
    call.counts.resize(static_cast<size_t>(nfrm));
    for (int32_t i = 0; i < nfrm; ++i) {
        // Example: a Nyquist count of 40 with limits[i] = 25 gives 25, and limits[i] = -3 gives 0.
        const int32_t cap = limits != nullptr ? std::max(limits[i], 0) : options->maxnhar;
        call.counts[i] = std::min(cnt[i], cap);
    }
    return call;
}

kvox_engine_call kvox_refinement_engine_call(const kvox_conf_options* opt, float fs,
                                             const float* f0, int32_t nfrm) {
    kvox_engine_call call;
    nfrm = std::max(nfrm, 0);
    call.options = kvox_harmonic_analysis_options_from(opt, 1);
    call.fs = dsp_trunc_i32(fs);
    const float fnyq = 0.5f * fs;
    const float step = fs * opt->thop;
    call.positions.resize(static_cast<size_t>(nfrm));
    call.counts.resize(static_cast<size_t>(nfrm));
    for (int32_t i = 0; i < nfrm; ++i) {
        call.positions[i] = dsp_round_i32(static_cast<float>(i) * step);
        // Frames with f0 ≤ 0 or NaN keep the count 0 that resize gave them. f0 = 100 at fs = 16000
        // gives trunc(8000 / 100) = 80.
        if (f0[i] > 0.0f) {
            // A tiny f0 asks for more harmonics than an int holds; the
            // engine's tables then fail to allocate, a clear error.
            const float q = fnyq / f0[i];
            call.counts[i] = q >= 2147483648.0f ? INT32_MAX : dsp_trunc_i32(q);
        }
    }
    return call;
}
