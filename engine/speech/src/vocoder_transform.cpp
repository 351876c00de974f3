// Per-frame voice controls and edits: pitch, Rd, gains and formant factor,
// voice-conversion deltas, correction curves, mel envelopes and phase
// smoothing.
#include "speech/vocoder_frontend.h"

#include "dsp/dsp_numeric.h"
#include "dsp/kvox_keys.h"
#include "speech/kvox_envelope.h"
#include "speech/kvox_fast.h"
#include "speech/kvox_glottal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tovek::vocoder {

namespace {

constexpr double k_pi = 3.141592653589793;

// 2.303 rather than ln 10: the gains have always been converted this way.
float gain_db(double g) {
    // Zero, negative and tiny gains floor at -100 dB instead of reaching the log of a non-positive
    // value; g 2 gives about 6.02 dB.
    if (g < 0.001) return -100.0f;
    return static_cast<float>(std::log(g) / 2.303 * 20.0);
}

// t > 0 moves Rd toward 3.0, t <= 0 toward 0.1, by the fraction |t|.
double shift_rd(double rd, double t) {
    // Rd 1.0 with t 0.5 gives 2.0; with t -0.5 it gives 0.55.
    return t > 0.0 ? rd + (3.0 - rd) * t : rd + (rd - 0.1) * t;
}

float* array_member(kvox_container* c, int32_t key) {
    return static_cast<float*>(kvox_container_get(c, key));
}

kvox_nm* noise_of(kvox_container* c) {
    return static_cast<kvox_nm*>(kvox_container_get(c, kvox_frame_nm));
}

// Only companions with coefficients count, so callers need no coef_count check of their own.
acoustic::frame* companion_with_coefficients(vocstruct::frame& f) {
    auto* a = dynamic_cast<acoustic::frame*>(f.bound.get());
    return a != nullptr && a->coef_count > 0 ? a : nullptr;
}

// Adds a piecewise-linear curve, given as flat (hz, value) pairs in rising frequency, to a level
// array spanning 0 to fnyq; a trailing odd element is ignored.
void add_curve(float* level, int32_t length, const std::vector<double>& pairs, float fnyq) {
    const size_t npoints = pairs.size() / 2;
    if (level == nullptr || length <= 0 || npoints == 0) return;
    const double len = length;
    // Frequencies map to bins by hz / fnyq * length; zero, negative or NaN give 0, and anything at
    // or past fnyq gives length.
    auto bin = [&](double hz) {
        const double x = hz / static_cast<double>(fnyq) * len;
        if (!(x > 0.0)) return 0;
        return x >= len ? length : dsp_trunc_i32(x);
    };
    for (size_t h = 0; h < npoints; ++h) {
        const bool last = h + 1 == npoints;
        const int32_t a = bin(pairs[2 * h]);
        // The last point holds its value flat up to the top bin. With length 100, fnyq 8000 and
        // pairs (0, 0), (4000, 6), bins 0 to 49 ramp from 0 (bin 25 gets 3) and bins 50 to 99 get
        // 6.
        const int32_t b = last ? length : bin(pairs[2 * h + 2]);
        const auto u = static_cast<float>(pairs[2 * h + 1]);
        const float v = last ? u : static_cast<float>(pairs[2 * h + 3]);
        // Out-of-order or coinciding points add nothing for that span.
        if (a >= b) continue;
        const auto span = static_cast<float>(b - a);
        for (int32_t j = a; j < b; ++j) level[j] += static_cast<float>(j - a) / span * (v - u) + u;
    }
}

} // namespace

// Sets a new pitch, shifts Rd, scales harmonic and noise gains and warps formants on one frame.
// Encoding frames only take the pitch into feature 1 and the Rd shift into feature 2; kvox frames
// must be representation 2, else transform_not_implemented is thrown.
void frontend::transform_frame(vocstruct::frame* f, double, double f0_new, double rd_shift,
                               double harmonic_gain, double noise_gain, double formant) {
    if (f == nullptr) return;
    const int32_t kind = f->representation();
    if (kind == 0) {
        auto* e = dynamic_cast<vocstruct::encoding_frame*>(f);
        if (e == nullptr || e->features.size() < 3) return;
        e->features[1] = static_cast<float>(f0_new);
        e->features[2] = static_cast<float>(shift_rd(e->features[2], rd_shift));
        return;
    }
    auto* k = dynamic_cast<vocstruct::kvox_frame*>(f);
    if (kind != 2 || k == nullptr || !k->container) throw transform_not_implemented();
    kvox_container* c = k->container.get();
    const auto fnyq = static_cast<float>(settings_.fnyq);
    const float f0 = k->get_f0();
    // Voiced frames: the glottal envelope is captured before the envelopes are warped and Rd
    // changed, and handed to the compensation step after both.
    if (f0 > 0.0f) {
        kvox_glottal_envelope* capture = kvox_frame_capture_glottal_envelope(c, fnyq);
        kvox_frame_warp_envelopes(c, f0, static_cast<float>(f0_new),
                                  static_cast<float>(formant * settings_.formant_scale), fnyq);
        kvox_container_set_float(c, kvox_frame_f0, static_cast<float>(f0_new));
        double rd = k->get_rd();
        // Below rd_lift_f0, Rd moves toward 3.0 by half of 1 - f0_new / lift: lift 200 Hz, f0_new
        // 100 Hz and Rd 1.0 give 1.5, before rd_shift applies.
        if (settings_.rd_lift_f0 > f0_new)
            rd = rd + (3.0 - rd) * 0.5 * (1.0 - f0_new / settings_.rd_lift_f0);
        k->set_rd(
            static_cast<float>(shift_rd(static_cast<float>(rd), static_cast<float>(rd_shift))));
        kvox_frame_compensate_glottal_envelope(c, capture);
        float* vtmagn = array_member(c, kvox_frame_vtmagn);
        // Magnitudes are in dB, so a gain becomes an addition; a gain of exactly 1 skips the pass.
        if (vtmagn != nullptr && harmonic_gain != 1.0) {
            const float db = gain_db(harmonic_gain);
            for (int32_t i = 0; i < kvox_array_length(vtmagn); ++i) vtmagn[i] += db;
        }
    } else {
        // Unvoiced frames keep their pitch; only the formant factor applies, without
        // formant_scale.
        kvox_frame_warp_envelopes(c, 0.0f, 0.0f, static_cast<float>(formant), fnyq);
    }
    if (noise_gain != 1.0) {
        if (kvox_nm* nm = noise_of(c); nm != nullptr && nm->psd != nullptr) {
            const float db = gain_db(noise_gain);
            for (int32_t i = 0; i < nm->npsd; ++i) nm->psd[i] += db;
        }
        if (auto* trs = static_cast<kvox_trs*>(kvox_container_get(c, kvox_frame_trs));
            trs != nullptr) {
            // Segment samples are linear, so they are multiplied by the gain rather than shifted
            // in dB.
            for (int32_t i = 0; i < trs->count; ++i)
                trs->samples[i] =
                    static_cast<float>(static_cast<double>(trs->samples[i]) * noise_gain);
        }
    }
    // Feature 1 of the companion mirrors the new pitch.
    if (acoustic::frame* a = companion_with_coefficients(*f); a != nullptr && a->values.size() > 1)
        a->values[1] = static_cast<float>(f0_new);
}

// Adds voice-conversion deltas: dpsd to the noise levels and dvt to the vocal-tract magnitudes,
// each over their common length, and drd to Rd on the warped axis. The companion's coefficients
// from index 3 take the mel envelope of dvt, or of dpsd when the frame has no vocal-tract
// magnitudes.
void frontend::apply_frame_delta(vocstruct::kvox_frame* f, std::vector<float> dvt,
                                 std::vector<float> dpsd, float drd) {
    if (f == nullptr || !f->container) return;
    std::vector<float> levels = f->get_noise_psd();
    for (size_t i = 0; i < std::min(levels.size(), dpsd.size()); ++i) levels[i] += dpsd[i];
    f->set_noise_psd(std::move(levels), true);
    std::vector<float> vt = f->get_vtmagn();
    const bool has_vtmagn = !vt.empty();
    // Rd changes only when the frame has vocal-tract magnitudes.
    if (has_vtmagn) {
        // Rd moves on the warp_rd axis and returns through atan: Rd 1.5 with drd 1 gives 1.5 +
        // 0.75 / 0.9, about 2.33; the result is clamped to [0.02, 3].
        const float w = warp_rd(f->get_rd()) + drd;
        const auto rd =
            static_cast<float>(1.5 + 3.0 * static_cast<double>(std::atan(w)) / 0.9 / k_pi);
        f->set_rd(std::min(std::max(rd, 0.02f), 3.0f));
        for (size_t i = 0; i < std::min(vt.size(), dvt.size()); ++i) vt[i] += dvt[i];
        f->set_vtmagn(std::move(vt));
    }
    acoustic::frame* a = companion_with_coefficients(*f);
    const std::vector<float>& curve = has_vtmagn ? dvt : dpsd;
    if (a == nullptr || curve.empty()) return;
    const int32_t n = a->coef_count;
    // The envelope buffer is released with std::free when env leaves scope.
    std::unique_ptr<float, decltype(&std::free)> env(
        kvox_mel_envelope_from_curve(curve.data(), static_cast<int32_t>(curve.size()),
                                     static_cast<float>(settings_.fnyq), n),
        &std::free);
    // Bounded by both coef_count and the companion's values past index 3.
    for (int32_t i = 0; i < n && static_cast<size_t>(3 + i) < a->values.size(); ++i)
        a->values[static_cast<size_t>(3 + i)] += env.get()[i];
}

// Adds the vtmagn and psd curves to the frame's matching arrays, each mapped over 0 to fnyq.
void frontend::apply_spectral_curve(vocstruct::kvox_frame* f, const spectral_curves& curves) {
    if (f == nullptr || !f->container) return;
    kvox_container* c = f->container.get();
    const auto fnyq = static_cast<float>(settings_.fnyq);
    if (float* vtmagn = array_member(c, kvox_frame_vtmagn); vtmagn != nullptr)
        add_curve(vtmagn, kvox_array_length(vtmagn), curves.vtmagn, fnyq);
    if (kvox_nm* nm = noise_of(c); nm != nullptr) add_curve(nm->psd, nm->npsd, curves.psd, fnyq);
}

// Adds a natural-log envelope: encoding frames take it raw into features from index 3,
// representation 2 frames take it in dB, and other frames are left alone without an error.
void frontend::apply_log_envelope(vocstruct::frame* f, const std::vector<float>& env) {
    if (f == nullptr || env.empty()) return;
    const int32_t kind = f->representation();
    if (kind == 0) {
        if (auto* e = dynamic_cast<vocstruct::encoding_frame*>(f)) {
            for (size_t i = 0; i < env.size() && 3 + i < e->features.size(); ++i)
                e->features[3 + i] += env[i];
        }
        return;
    }
    auto* k = dynamic_cast<vocstruct::kvox_frame*>(f);
    if (kind != 2 || k == nullptr || !k->container) return;
    std::vector<float> db(env.size());
    for (size_t i = 0; i < env.size(); ++i)
        db[i] = static_cast<float>(static_cast<double>(env[i]) / 2.303 * 10.0);
    kvox_frame_add_mel_envelope(k->container.get(), db.data(), static_cast<float>(settings_.fnyq),
                                static_cast<int32_t>(db.size()));
}

// Repairs phase outliers in each interior frame against both neighbours, with a threshold of
// strength times pi. Frames go left to right, so a frame's left neighbour is already repaired;
// blocks of two frames or fewer are left as they are.
void frontend::smooth_phases(vocstruct::block* b, double strength) {
    if (b == nullptr || b->size() <= 2) return;
    const auto threshold = static_cast<float>(k_pi * strength);
    auto phases = [&](int32_t i) -> float* {
        auto* k = dynamic_cast<vocstruct::kvox_frame*>(b->get_frame(i));
        return k != nullptr && k->container ? array_member(k->container.get(), kvox_frame_vsphse)
                                            : nullptr;
    };
    for (int32_t i = 1; i + 1 < b->size(); ++i) {
        float* cur = phases(i);
        const float* prev = phases(i - 1);
        const float* next = phases(i + 1);
        if (cur == nullptr || prev == nullptr || next == nullptr) continue;
        // At most the first 25 phases, bounded by the shortest of the three arrays.
        const int32_t count = std::min({kvox_array_length(cur), kvox_array_length(prev),
                                        kvox_array_length(next), int32_t{25}});
        if (count > 0) dsp_repair_phase_outliers(cur, prev, next, count, threshold);
    }
}

} // namespace tovek::vocoder
