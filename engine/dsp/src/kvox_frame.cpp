/*
 * Builds, copies and frees a frame's parts: an hm of count amplitudes and phases; an nm of
 * per-channel hm envelopes, channel levels and psd values; kvox_trs sample buffers; and framesets
 * of frames sharing a copied configuration. A frame itself is a kvox_container that owns its hm,
 * nm and f0 scalar. Copy-into functions reallocate destinations only to enlarge them, so capacity
 * can exceed count. Constructors that fail part-way keep counts matched to what was built, let the
 * free function unwind it, then rethrow.
 */
#include "dsp/kvox_frame.h"

#include "dsp/dsp_numeric.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

void copy_floats(float* dst, const float* src, int32_t n) {
    if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(float));
}

constexpr double k_pi = 3.141592653589793;

} // namespace

// If the phases allocation throws, amplitudes is freed (freeing null is harmless when the first
// allocation throws). A negative n stores count 0.
kvox_hm* kvox_hm_new(int32_t n) {
    assert(n >= 0);
    auto* hm = static_cast<kvox_hm*>(dsp_alloc(sizeof(kvox_hm)));
    hm->amplitudes = nullptr;
    hm->phases = nullptr;
    try {
        hm->amplitudes = dsp_alloc_array_zeroed<float>(n);
        hm->phases = dsp_alloc_array_zeroed<float>(n);
    } catch (...) {
        std::free(hm->amplitudes);
        std::free(hm);
        throw;
    }
    hm->count = n > 0 ? n : 0;
    return hm;
}

// Copying a src of count 3 into a dst of count 8 writes three values and sets count 3 without
// reallocating, so the buffers keep 8 entries. Returns the new count.
int32_t kvox_hm_copy_into(kvox_hm* dst, const kvox_hm* src) {
    if (dst->count < src->count) {
        dst->amplitudes = dsp_realloc_array(dst->amplitudes, src->count);
        dst->phases = dsp_realloc_array(dst->phases, src->count);
    }
    copy_floats(dst->amplitudes, src->amplitudes, src->count);
    copy_floats(dst->phases, src->phases, src->count);
    dst->count = src->count;
    return dst->count;
}

kvox_hm* kvox_hm_copy(const kvox_hm* hm) {
    kvox_hm* copy = kvox_hm_new(hm->count);
    kvox_hm_copy_into(copy, hm);
    return copy;
}

void* kvox_hm_copy(const void* hm) {
    return kvox_hm_copy(static_cast<const kvox_hm*>(hm));
}

void kvox_hm_free(void* p) {
    auto* hm = static_cast<kvox_hm*>(p);
    if (hm == nullptr) return;
    std::free(hm->amplitudes);
    std::free(hm->phases);
    std::free(hm);
}

// Each phase k advances by (k + 1) * step and is wrapped by subtracting 2π times the nearest
// integer of a / 2π, landing in [-π, π]. Example: step 1, phase 0, k = 3 gives a = 4, q ≈ 0.637, r
// = 1, so the new phase is 4 - 2π ≈ -2.283.
void kvox_hm_shift_phases(kvox_hm* hm, float step) {
    for (int32_t k = 0; k < hm->count; ++k) {
        const float a = static_cast<float>(static_cast<double>(k + 1) * static_cast<double>(step) +
                                           static_cast<double>(hm->phases[k]));
        const double q = 0.5 * static_cast<double>(a) / k_pi;
        const double r = std::round(q); // halves away from zero
        hm->phases[k] = static_cast<float>(static_cast<double>(a) - 2.0 * r * k_pi);
    }
}

// Returns a caller-owned array of a² / 2 per entry, or 10·log10 of that when in_db is non-zero.
// Amplitude 2 gives 2, about 3.01 dB. Amplitude 0 gives -infinity in dB.
float* kvox_hm_powers(const kvox_hm* hm, int32_t in_db) {
    float* out = dsp_alloc_array<float>(hm->count);
    for (int32_t k = 0; k < hm->count; ++k) {
        const float a = hm->amplitudes[k];
        const float p = 0.5f * a * a;
        out[k] = in_db != 0 ? static_cast<float>(10.0 * std::log10(static_cast<double>(p))) : p;
    }
    return out;
}

// The struct is zeroed and nchannel rises only as each envelope is built, so kvox_nm_free in the
// handler frees exactly what exists.
kvox_nm* kvox_nm_new(int32_t nchannel, int32_t nhar, int32_t npsd) {
    assert(nchannel >= 0 && nhar >= 0 && npsd >= 0);
    if (nchannel < 0) nchannel = 0;
    if (npsd < 0) npsd = 0;
    auto* nm = static_cast<kvox_nm*>(dsp_alloc_zeroed(1, sizeof(kvox_nm)));
    try {
        nm->envelopes = dsp_alloc_array_zeroed<kvox_hm*>(nchannel);
        nm->channel_levels = dsp_alloc_array<float>(nchannel);
        nm->psd = dsp_alloc_array<float>(npsd);
        nm->npsd = npsd;
        for (int32_t i = 0; i < npsd; ++i) nm->psd[i] = -120.0f;
        for (int32_t c = 0; c < nchannel; ++c) {
            nm->envelopes[c] = kvox_hm_new(nhar);
            nm->nchannel = c + 1;
            nm->channel_levels[c] = 1e-5f;
        }
        nm->nchannel = nchannel;
    } catch (...) {
        kvox_nm_free(nm);
        throw;
    }
    return nm;
}

// New channel slots are nulled, then given empty envelopes one by one, with nchannel raised per
// envelope, so a throw leaves dst freeable. Shrinking frees the surplus envelopes but keeps the
// arrays. kvox_hm_copy_into then grows each envelope to its source.
void kvox_nm_copy_into(kvox_nm* dst, const kvox_nm* src) {
    if (src->npsd > dst->npsd) dst->psd = dsp_realloc_array(dst->psd, src->npsd);
    copy_floats(dst->psd, src->psd, src->npsd);
    dst->npsd = src->npsd;

    if (dst->nchannel < src->nchannel) {
        dst->channel_levels = dsp_realloc_array(dst->channel_levels, src->nchannel);
        dst->envelopes = dsp_realloc_array(dst->envelopes, src->nchannel);
        for (int32_t c = dst->nchannel; c < src->nchannel; ++c) {
            dst->envelopes[c] = nullptr;
            dst->channel_levels[c] = 0.0f;
        }
        for (int32_t c = dst->nchannel; c < src->nchannel; ++c) {
            dst->envelopes[c] = kvox_hm_new(0);
            dst->nchannel = c + 1; // keeps the model consistent if an allocation throws
        }
    } else {
        for (int32_t c = src->nchannel; c < dst->nchannel; ++c) {
            kvox_hm_free(dst->envelopes[c]);
            dst->envelopes[c] = nullptr;
        }
    }
    for (int32_t c = 0; c < src->nchannel; ++c) {
        dst->channel_levels[c] = src->channel_levels[c];
        kvox_hm_copy_into(dst->envelopes[c], src->envelopes[c]);
    }
    dst->nchannel = src->nchannel;
}

kvox_nm* kvox_nm_copy(const kvox_nm* nm) {
    kvox_nm* copy = kvox_nm_new(nm->nchannel, 0, nm->npsd);
    kvox_nm_copy_into(copy, nm);
    return copy;
}

void* kvox_nm_copy(const void* nm) {
    return kvox_nm_copy(static_cast<const kvox_nm*>(nm));
}

void kvox_nm_free(void* p) {
    auto* nm = static_cast<kvox_nm*>(p);
    if (nm == nullptr) return;
    if (nm->envelopes != nullptr)
        for (int32_t c = 0; c < nm->nchannel; ++c) kvox_hm_free(nm->envelopes[c]);
    std::free(nm->envelopes);
    std::free(nm->channel_levels);
    std::free(nm->psd);
    std::free(nm);
}

// start places the buffer's midpoint at time 0: count 400 at rate 16000 gives -200 / 16000 =
// -0.0125. A null samples leaves zeros.
kvox_trs* kvox_trs_new(const float* samples, int32_t count, float rate) {
    assert(count >= 0);
    if (count < 0) count = 0;
    auto* trs = static_cast<kvox_trs*>(dsp_alloc(sizeof(kvox_trs)));
    try {
        trs->samples = dsp_alloc_array_zeroed<float>(count);
    } catch (...) {
        std::free(trs);
        throw;
    }
    trs->count = count;
    trs->rate = rate;
    trs->start = (static_cast<float>(-count) * 0.5f) / rate;
    if (samples != nullptr && count > 0) copy_floats(trs->samples, samples, count);
    trs->gain = 1.0f;
    trs->flag = 0;
    return trs;
}

// The whole-struct copy still points at trs's samples, so the failure path frees only the new
// struct.
kvox_trs* kvox_trs_copy(const kvox_trs* trs) {
    auto* copy = static_cast<kvox_trs*>(dsp_alloc(sizeof(kvox_trs)));
    *copy = *trs;
    try {
        copy->samples = dsp_alloc_array<float>(trs->count);
    } catch (...) {
        std::free(copy);
        throw;
    }
    copy_floats(copy->samples, trs->samples, trs->count);
    return copy;
}

void* kvox_trs_copy(const void* trs) {
    return kvox_trs_copy(static_cast<const kvox_trs*>(trs));
}

void kvox_trs_free(void* p) {
    auto* trs = static_cast<kvox_trs*>(p);
    if (trs == nullptr) return;
    std::free(trs->samples);
    std::free(trs);
}

void* kvox_frame_f0_copy(const void* box) {
    return kvox_scalar_copy(box);
}

namespace {
void release(void* p) {
    std::free(p);
}
} // namespace

// If a later step throws, kvox_container_free destroys the members already set.
kvox_container* kvox_frame_new(int32_t nhar, int32_t nchannel, int32_t nhar_e, int32_t npsd) {
    kvox_container* frame = kvox_container_new(3);
    try {
        kvox_hm* hm = kvox_hm_new(nhar);
        kvox_container_set(frame, kvox_frame_hm, hm, kvox_hm_free,
                           static_cast<kvox_copy_fn>(kvox_hm_copy));
        kvox_nm* nm = kvox_nm_new(nchannel, nhar_e, npsd);
        kvox_container_set(frame, kvox_frame_nm, nm, kvox_nm_free,
                           static_cast<kvox_copy_fn>(kvox_nm_copy));
        kvox_container_set(frame, kvox_frame_f0, kvox_scalar_new_float(0.0f), release,
                           kvox_frame_f0_copy);
    } catch (...) {
        kvox_container_free(frame);
        throw;
    }
    return frame;
}

// Requires f0 and nm. An f0 of exactly 0 needs nothing more; any other value, NaN included, also
// needs hm.
int kvox_frame_has_layer0(const kvox_container* frame) {
    const void* f0 = kvox_container_get(frame, kvox_frame_f0);
    if (f0 == nullptr || kvox_container_get(frame, kvox_frame_nm) == nullptr) return 0;
    return kvox_scalar_float(f0) == 0.0f || kvox_container_get(frame, kvox_frame_hm) != nullptr;
}

// Requires f0, rd and nm. An f0 not above 0 (zero, negative or NaN) passes; otherwise vtmagn and
// vsphse are required.
int kvox_frame_has_layer1(const kvox_container* frame) {
    const void* f0 = kvox_container_get(frame, kvox_frame_f0);
    if (f0 == nullptr || kvox_container_get(frame, kvox_frame_rd) == nullptr ||
        kvox_container_get(frame, kvox_frame_nm) == nullptr)
        return 0;
    if (!(kvox_scalar_float(f0) > 0.0f)) return 1;
    return kvox_container_get(frame, kvox_frame_vtmagn) != nullptr &&
           kvox_container_get(frame, kvox_frame_vsphse) != nullptr;
}

namespace {

// nfrm is not required; without it the set has no frames array.
bool conf_fits_set(const kvox_container* conf) {
    return conf->count >= 8 && kvox_container_get(conf, kvox_conf_nchannel) != nullptr &&
           kvox_container_get(conf, kvox_conf_npsd) != nullptr;
}

// Frame count from key 0, or -1 when the key is absent.
int32_t frame_count(const kvox_container* conf) {
    const void* box = kvox_container_get(conf, kvox_conf_nfrm);
    return box != nullptr ? kvox_scalar_int(box) : -1;
}

// Fields are nulled before the try so kvox_frameset_free can unwind a failed copy or allocation.
// An nfrm of n gives n null frame pointers.
kvox_frameset* frameset_shell(const kvox_container* conf) {
    auto* set = static_cast<kvox_frameset*>(dsp_alloc(sizeof(kvox_frameset)));
    set->conf = nullptr;
    set->frames = nullptr;
    try {
        set->conf = kvox_container_copy(conf);
        const int32_t n = frame_count(conf);
        assert(n >= -1);
        if (n >= 0) set->frames = dsp_alloc_array_zeroed<kvox_container*>(n);
    } catch (...) {
        kvox_frameset_free(set);
        throw;
    }
    return set;
}

} // namespace

// Returns null for an unusable configuration. With fill, each frame gets an empty hm and an nm of
// nchannel empty envelopes. A throw frees the frames built so far; the rest are still null.
kvox_frameset* kvox_frameset_new(const kvox_container* conf, int32_t fill) {
    if (!conf_fits_set(conf)) return nullptr;
    kvox_frameset* set = frameset_shell(conf);
    const int32_t n = frame_count(conf);
    if (fill != 0 && n > 0) {
        const int32_t nchannel = kvox_scalar_int(kvox_container_get(conf, kvox_conf_nchannel));
        const int32_t npsd = kvox_scalar_int(kvox_container_get(conf, kvox_conf_npsd));
        try {
            for (int32_t i = 0; i < n; ++i) set->frames[i] = kvox_frame_new(0, nchannel, 0, npsd);
        } catch (...) {
            kvox_frameset_free(set);
            throw;
        }
    }
    return set;
}

kvox_frameset* kvox_frameset_copy(const kvox_frameset* set) {
    if (!conf_fits_set(set->conf)) return nullptr;
    kvox_frameset* copy = frameset_shell(set->conf);
    const int32_t n = frame_count(set->conf);
    try {
        for (int32_t i = 0; i < n; ++i)
            if (set->frames[i] != nullptr) copy->frames[i] = kvox_container_copy(set->frames[i]);
    } catch (...) {
        kvox_frameset_free(copy);
        throw;
    }
    return copy;
}

// The frame count is reread from conf, so its nfrm must stay unchanged while the set lives. With
// conf null, as after a failed copy, only the array and set are freed.
void kvox_frameset_free(kvox_frameset* set) {
    if (set == nullptr) return;
    if (set->conf != nullptr) {
        const int32_t n = frame_count(set->conf);
        if (set->frames != nullptr)
            for (int32_t i = 0; i < n; ++i) kvox_container_free(set->frames[i]);
        kvox_container_free(set->conf);
    }
    std::free(set->frames);
    std::free(set);
}
