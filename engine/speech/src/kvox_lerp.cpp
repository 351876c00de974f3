/*
 * Moves frame A in place toward frame B, with w weighting the source and spectral envelope and wn
 * weighting the noise model. Both public envelope routines follow one order. entry may finish the
 * call early, and classify records which frames are voiced and their harmonic counts, taken as
 * phase-array lengths. kvox_frame_lerp_source then blends f0, rd and phases, the envelope is
 * blended or faded, levels are floored at -80, and kvox_nm_lerp blends the noise model. When only
 * one frame is voiced, its envelope is kept whole and shifted by a dB gain from the weight, so
 * voicing fades in or out instead of mixing with an unvoiced shape.
 */
#include "speech/kvox_lerp.h"

#include "dsp/dsp_fast_math.h"
#include "dsp/dsp_numeric.h"
#include "dsp/kvox_keys.h"
#include "speech/kvox_fast.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double k_pi = 3.141592653589793;
constexpr double k_2pi = 6.283185307179586;

// Reads a scalar key and gives absent when the frame lacks it; f0 0 means unvoiced and rd defaults
// to 1.
float float_of(const kvox_container* c, int32_t key, float absent) {
    const void* box = kvox_container_get(c, key);
    return box ? kvox_scalar_float(box) : absent;
}

const float* array_of(const kvox_container* c, int32_t key) {
    return static_cast<const float*>(kvox_container_get(c, key));
}

// A missing array counts as zero harmonics.
int32_t length_of(const float* a) {
    return a ? kvox_array_length(a) : 0;
}

float* copy_array(const float* a) {
    return kvox_array_copy(a);
}

void add_gain(float* a, int32_t n, float g) {
    for (int32_t i = 0; i < n; ++i) a[i] += g;
}

// Clamps each level to -80 from below, which caps how far kvox_voicing_gain can pull an envelope
// down.
void floor_levels(float* a, int32_t n) {
    for (int32_t i = 0; i < n; ++i) a[i] = std::max(-80.0f, a[i]);
}

// voiced is B if B has f0 above 0, else A if A does, else null; both needs both. ha and hb are the
// phase-array lengths, and hmax and hmin are the larger and smaller of them.
struct voicing {
    const kvox_container* voiced;
    bool both;
    int32_t ha, hb, hmax, hmin;
};

voicing classify(const kvox_container* a, const kvox_container* b) {
    voicing v{};
    const float f0a = float_of(a, kvox_frame_f0, 0.0f);
    const float f0b = float_of(b, kvox_frame_f0, 0.0f);
    v.voiced = f0b > 0.0f ? b : (f0a > 0.0f ? a : nullptr);
    v.both = f0a > 0.0f && f0b > 0.0f;
    v.ha = length_of(array_of(a, kvox_frame_vsphse));
    v.hb = length_of(array_of(b, kvox_frame_vsphse));
    v.hmax = std::max(v.ha, v.hb);
    v.hmin = std::min(v.ha, v.hb);
    return v;
}

// Returns true when the call is finished (nothing to do, or a full copy).
bool entry(kvox_container* a, const kvox_container* b, float w, float wn) {
    // Both weights under 0.01 leave A untouched, and both over 0.99 turn A into a copy of B; a mix
    // such as w 1 with wn 0.5 still runs the full blend.
    const double dw = w, dwn = wn;
    if (dw < 0.01 && dwn < 0.01) return true;
    if (dw > 0.99 && dwn > 0.99) {
        kvox_container_assign(a, b);
        return true;
    }
    return false;
}

void lerp_noise(kvox_container* a, const kvox_container* b, int mode, float wn, const voicing& v) {
    auto* na = static_cast<kvox_nm*>(kvox_container_get(a, kvox_frame_nm));
    const auto* nb = static_cast<const kvox_nm*>(kvox_container_get(b, kvox_frame_nm));
    if (na == nullptr || nb == nullptr) return;
    kvox_nm_lerp(na, nb, mode, wn, v.ha > 0, v.hb > 0);
}

} // namespace

// Level in dB of the weight, 20·log10(x) built from the fast base-2 log: x 0.5 gives about -6 dB
// and 0.1 about -20 dB. x 0 is clamped to 1e-8, about -160 dB, before floor_levels stops it at
// -80.
float kvox_voicing_gain(double x) {
    const float m = static_cast<float>(std::max(1e-8, x));
    const float l = dsp_fast_log2(m) * 0.6931472f;
    return static_cast<float>(static_cast<double>(l) * 8.685889611636938);
}

float kvox_lerp_phase_unwrapped(float g, float h, float w) {
    // Shifts h when g > h, or g otherwise, by the whole number of turns nearest their difference,
    // so the two lie within π before the linear step. For g 6.0, h 0.2 and w 0.5, h becomes 6.48
    // and the result is 6.24 instead of 3.1.
    if (g > h) {
        const float half = (g - h) * 0.5f;
        const double n = std::round(static_cast<double>(half) / k_pi);
        h = static_cast<float>(static_cast<double>(h) + k_2pi * n);
    } else {
        const float half = (h - g) * 0.5f;
        const double n = std::round(static_cast<double>(half) / k_pi);
        g = static_cast<float>(static_cast<double>(g) + k_2pi * n);
    }
    return g + (h - g) * w;
}

void kvox_frame_lerp_source(kvox_container* a, const kvox_container* b, int mode,
                            const kvox_container* voiced, int both_voiced, int32_t ha, int32_t hb,
                            int32_t hmax, int32_t hmin, float w) {
    // With neither frame voiced, A becomes unvoiced with f0 0 and rd 1; its phases are left as
    // they are.
    if (voiced == nullptr) {
        kvox_container_set_float(a, kvox_frame_f0, 0.0f);
        kvox_container_set_float(a, kvox_frame_rd, 1.0f);
        return;
    }
    if (both_voiced) {
        const float f0a = float_of(a, kvox_frame_f0, 0.0f), f0b = float_of(b, kvox_frame_f0, 0.0f);
        const float rda = float_of(a, kvox_frame_rd, 1.0f), rdb = float_of(b, kvox_frame_rd, 1.0f);
        const float* pa = array_of(a, kvox_frame_vsphse);
        const float* pb = array_of(b, kvox_frame_vsphse);
        float* p = kvox_array_new(hmax);
        for (int32_t i = 0; i < hmin; ++i) {
            const float g = pa[i], h = pb[i];
            // Mode 0 blends unwrapped angles; other modes blend the unit vectors from the fast
            // sine and cosine and take atan2, which returns an angle in -π..π.
            if (mode == 0) {
                p[i] = kvox_lerp_phase_unwrapped(g, h, w);
            } else {
                const float sg = dsp_fast_sin(g), cg = dsp_fast_cos(g);
                const float sh = dsp_fast_sin(h), ch = dsp_fast_cos(h);
                p[i] = std::atan2(sg + (sh - sg) * w, cg + (ch - cg) * w);
            }
        }
        // Harmonics that only B has are copied from B.
        if (ha < hb)
            for (int32_t i = hmin; i < hmax; ++i) p[i] = pb[i];
        kvox_container_set_float(a, kvox_frame_f0, f0a + (f0b - f0a) * w);
        kvox_container_set_float(a, kvox_frame_rd, rda + (rdb - rda) * w);
        kvox_container_set_array(a, kvox_frame_vsphse, p);
        return;
    }
    // When only B is voiced, A takes B's f0, rd and phases outright. When only A is voiced, the
    // code falls through, so A keeps its own source.
    if (voiced == b) {
        kvox_container_set_float(a, kvox_frame_f0, float_of(b, kvox_frame_f0, 0.0f));
        kvox_container_set_float(a, kvox_frame_rd, float_of(b, kvox_frame_rd, 1.0f));
        if (const float* pb = array_of(b, kvox_frame_vsphse))
            kvox_container_set_array(a, kvox_frame_vsphse, copy_array(pb));
        else
            kvox_container_remove(a, kvox_frame_vsphse);
    }
}

void kvox_nm_lerp(kvox_nm* na, const kvox_nm* nb, int mode, float wn, int a_has_harmonics,
                  int b_has_harmonics) {
    // Noise powers are blended in the linear domain over the shorter of the two PSDs and brought
    // back as 10·ln of the mixed power; bins past that count keep A's values.
    const int32_t npsd = std::min(na->npsd, nb->npsd);
    for (int32_t k = 0; k < npsd; ++k) {
        const float pa = fast_exp(na->psd[k] / 10.0f);
        const float pb = fast_exp(nb->psd[k] / 10.0f);
        const float r = pa + (pb - pa) * wn;
        na->psd[k] = dsp_fast_log2(r) * 6.931472f;
    }
    const int32_t nch = std::min(na->nchannel, nb->nchannel);
    for (int32_t c = 0; c < nch; ++c) {
        const float la = na->channel_levels[c], lb = nb->channel_levels[c];
        const float la2 = la + (lb - la) * wn;
        na->channel_levels[c] = la2;
        kvox_hm* ea = na->envelopes ? na->envelopes[c] : nullptr;
        const kvox_hm* eb = nb->envelopes ? nb->envelopes[c] : nullptr;
        if (ea == nullptr || eb == nullptr) continue;
        // Negative counts are treated as empty. A's arrays grow to the longer count before B's
        // extra harmonics are copied in; when A is the longer, its tail stays as it was.
        const int32_t ca = std::max(ea->count, 0), cb = std::max(eb->count, 0);
        const int32_t cmin = std::min(ca, cb), cmax = std::max(ca, cb);
        if (ca < cmax) {
            ea->amplitudes = dsp_realloc_array<float>(ea->amplitudes, cmax);
            ea->phases = dsp_realloc_array<float>(ea->phases, cmax);
        }
        for (int32_t j = 0; j < cmin; ++j) {
            ea->amplitudes[j] = ea->amplitudes[j] + (eb->amplitudes[j] - ea->amplitudes[j]) * wn;
            ea->phases[j] = kvox_lerp_phase_unwrapped(ea->phases[j], eb->phases[j], wn);
        }
        if (cb == cmax && cmin < cmax) {
            for (int32_t j = cmin; j < cmax; ++j) {
                ea->amplitudes[j] = eb->amplitudes[j];
                ea->phases[j] = eb->phases[j];
            }
        }
        // In mode 1, the shared amplitudes are zeroed when a frame without harmonics has a channel
        // level over twice the other's, comparing A's already blended level with B's.
        if (mode == 1 && cmin > 0) {
            const double dla = la2, dlb = lb;
            if ((!a_has_harmonics && dla > 2.0 * dlb) || (!b_has_harmonics && dlb > 2.0 * dla))
                for (int32_t j = 0; j < cmin; ++j) ea->amplitudes[j] = 0.0f;
        }
        // The count ends at the larger of the two, also when A's own tail was not blended.
        ea->count = cmax;
    }
}

void kvox_frame_lerp_vtharmagn(kvox_container* a, const kvox_container* b, float w, float wn,
                               int mode) {
    if (entry(a, b, w, wn)) return;
    const voicing v = classify(a, b);
    kvox_frame_lerp_source(a, b, mode, v.voiced, v.both, v.ha, v.hb, v.hmax, v.hmin, w);
    // Three stored values per harmonic, so the gain and the floor reach 3·hmax entries.
    const int32_t e = 3 * v.hmax;
    if (v.both) {
        const float* ea = array_of(a, kvox_frame_vtharmagn);
        const float* eb = array_of(b, kvox_frame_vtharmagn);
        if (ea != nullptr && eb != nullptr) {
            const int32_t la = kvox_array_length(ea), lb = kvox_array_length(eb);
            float* q;
            // When B has more harmonics, a fresh array of 3·hb gets the blended shared part and
            // then B's remaining values. Otherwise A's copy is blended over the shared part and
            // keeps its tail.
            if (v.ha < v.hb) {
                q = kvox_array_new(3 * v.hb);
                const int32_t nq = kvox_array_length(q);
                const int32_t nl = std::min(std::min(3 * v.hmin, la), std::min(lb, nq));
                for (int32_t i = 0; i < nl; ++i) q[i] = ea[i] + (eb[i] - ea[i]) * w;
                for (int32_t i = nl; i < std::min(nq, lb); ++i) q[i] = eb[i];
            } else {
                q = copy_array(ea);
                const int32_t nl = std::min(std::min(3 * v.hmin, la), lb);
                for (int32_t i = 0; i < nl; ++i) q[i] = ea[i] + (eb[i] - ea[i]) * w;
            }
            const float fa = float_of(a, kvox_frame_fharext, 0.0f);
            const float fb = float_of(b, kvox_frame_fharext, 0.0f);
            kvox_container_set_array(a, kvox_frame_vtharmagn, q);
            kvox_container_set_float(a, kvox_frame_fharext, fa + w * (fb - fa));
        }
    } else if (v.voiced == b) {
        // When only B is voiced, B's envelope is copied and lowered by the gain of w, so it fades
        // in as w grows; w 0.1 puts it 20 dB down. fharext is taken from B.
        if (const float* eb = array_of(b, kvox_frame_vtharmagn)) {
            float* q = copy_array(eb);
            add_gain(q, std::min(e, kvox_array_length(q)), kvox_voicing_gain(w));
            kvox_container_set_array(a, kvox_frame_vtharmagn, q);
            kvox_container_set_float(a, kvox_frame_fharext, float_of(b, kvox_frame_fharext, 0.0f));
        }
    } else if (v.voiced == a) {
        // When only A is voiced, A's envelope is lowered by the gain of 1 - w, so it fades out as
        // w approaches 1.
        if (auto* ea = static_cast<float*>(kvox_container_get(a, kvox_frame_vtharmagn)))
            add_gain(ea, std::min(e, kvox_array_length(ea)),
                     kvox_voicing_gain(1.0 - static_cast<double>(w)));
    }
    if (auto* ea = static_cast<float*>(kvox_container_get(a, kvox_frame_vtharmagn)))
        floor_levels(ea, std::min(e, kvox_array_length(ea)));
    lerp_noise(a, b, mode, wn, v);
}

void kvox_frame_lerp_vtmagn(kvox_container* a, const kvox_container* b, float w, float wn,
                            int mode) {
    if (entry(a, b, w, wn)) return;
    const voicing v = classify(a, b);
    kvox_frame_lerp_source(a, b, mode, v.voiced, v.both, v.ha, v.hb, v.hmax, v.hmin, w);
    const float* eb = array_of(b, kvox_frame_vtmagn);
    const float* ea0 = array_of(a, kvox_frame_vtmagn);
    // The blend length follows B's envelope, or A's when B has none.
    const int32_t n = eb ? kvox_array_length(eb) : length_of(ea0);
    if (v.both) {
        if (ea0 != nullptr && eb != nullptr) {
            // Lengths can differ between voices; A keeps its own tail.
            float* q = copy_array(ea0);
            const int32_t nl = std::min(kvox_array_length(ea0), n);
            for (int32_t i = 0; i < nl; ++i) q[i] = ea0[i] + (eb[i] - ea0[i]) * w;
            kvox_container_set_array(a, kvox_frame_vtmagn, q);
        }
    } else if (v.voiced == b) {
        if (eb != nullptr) {
            float* q = copy_array(eb);
            // The whole of B's copy is shifted here, not a harmonic-limited prefix as in the
            // vtharmagn variant.
            add_gain(q, kvox_array_length(q), kvox_voicing_gain(w));
            kvox_container_set_array(a, kvox_frame_vtmagn, q);
        }
    } else if (v.voiced == a) {
        if (auto* ea = static_cast<float*>(kvox_container_get(a, kvox_frame_vtmagn)))
            add_gain(ea, std::min(n, kvox_array_length(ea)),
                     kvox_voicing_gain(1.0 - static_cast<double>(w)));
    }
    if (auto* ea = static_cast<float*>(kvox_container_get(a, kvox_frame_vtmagn)))
        floor_levels(ea, std::min(n, kvox_array_length(ea)));
    lerp_noise(a, b, mode, wn, v);
}
