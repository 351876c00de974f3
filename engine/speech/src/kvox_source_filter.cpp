/*
 * Converts harmonic-model frames to a source-filter form and back. kvox_frameset_to_source_filter
 * checks the configuration and every frame before it changes anything. It then estimates one Rd
 * per frame by fitting LF templates and smoothing across frames, and writes nspec and each frame's
 * rd. For voiced frames it divides lip radiation and an LF source of that rd out of the harmonics.
 * This leaves a vocal-tract envelope in dB (vtmagn, N / 2 + 1 bins) and a phase residual against
 * the tract's minimum phase (vsphse). kvox_frameset_to_harmonic runs the reverse conversion frame
 * by frame.
 */
#include "speech/kvox_source_filter.h"

#include "kvox_source_filter_internal.h"

#include "speech/kvox_envelope.h"
#include "speech/kvox_harmonic.h"
#include "speech/kvox_lf.h"
#include "speech/kvox_lip.h"
#include "speech/kvox_pulse.h"
#include "speech/kvox_rd_fit.h"

#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"
#include "dsp/kvox_keys.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;
struct array_deleter {
    void operator()(float* a) const { kvox_array_free(a); }
};
using kvox_array_ptr = std::unique_ptr<float, array_deleter>;
struct table_deleter {
    void operator()(kvox_rd_table* t) const { kvox_rd_table_free(t); }
};

// The level of silence in the model, stored where the envelope has none.
constexpr float k_floor_db = -120.0f;
// Harmonics above this frequency tell the Rd templates nothing more.
constexpr double k_fit_band_hz = 8000.0;
// The Rd contour is smoothed over about this long.
constexpr double k_smoothing_s = 0.02;
constexpr int32_t k_grid_size = 64;
// The templates cover 80 harmonics, which is 16 kHz at the 200 Hz reference. kvox_rd_fit caps
// every frame at these 80, even when the 8 kHz band holds more, as it does below 100 Hz.
constexpr int32_t k_fit_harmonics = 80;

// n & (n - 1) clears the lowest set bit and leaves zero only for a single bit: 8 & 7 = 0, while 12
// & 11 = 8.
bool power_of_two(int32_t n) {
    return n > 0 && (n & (n - 1)) == 0;
}

// Stores vtmagn and vsphse without allocating between the two stores, so
// that a failed allocation leaves the frame as it was.
void store_layer(kvox_container* frame, kvox_array_ptr vtmagn, kvox_array_ptr vsphse) {
    if (frame->count <= kvox_frame_vsphse) {
        // Growing the table first; the new slot stays empty.
        kvox_container_set(frame, kvox_frame_vsphse, nullptr, nullptr, nullptr);
    }
    // Both arrays pass to the frame here, and from now on the container owns them.
    kvox_container_set_array(frame, kvox_frame_vtmagn, vtmagn.release());
    kvox_container_set_array(frame, kvox_frame_vsphse, vsphse.release());
}

} // namespace

bool kvox_vocal_tract_split(const float* amplitudes, const float* phases, int32_t count, float f0,
                            float rd, float lipradius, float* tract, float* residual) {
    float_block freq(dsp_alloc_array<float>(count));
    for (int32_t k = 0; k < count; ++k)
        freq[k] = static_cast<float>((static_cast<double>(k) + 1.0) * static_cast<double>(f0));
    const kvox_lf_params lf = kvox_lf_from_rd(rd, 1.0f / f0, 1.0f);
    float_block source(kvox_lf_spectrum(lf, freq.get(), count, nullptr));
    // The negated test also rejects a NaN magnitude.
    if (!(source[0] > 0.0f)) return false;
    const double s0 = source[0];
    // Dividing by s0 sets the fundamental to 1, and dividing by the harmonic number turns the
    // derivative spectrum into flow, as in the Rd templates. For example, source[2] = 0.6 with s0
    // = 2 becomes 0.6 / (2 * 3) = 0.1.
    for (int32_t k = 1; k < count; ++k)
        source[k] = static_cast<float>(static_cast<double>(source[k]) /
                                       (s0 * (static_cast<double>(k) + 1.0)));
    source[0] = 1.0f;

    float_block phase(dsp_alloc_array<float>(count));
    // The work is done on copies, so the caller's amplitudes and phases stay untouched; tract
    // serves as the working buffer.
    std::memcpy(tract, amplitudes, static_cast<size_t>(count) * sizeof(float));
    std::memcpy(phase.get(), phases, static_cast<size_t>(count) * sizeof(float));
    kvox_lip_radiation(lipradius, f0, count, tract, phase.get(), 1);
    // A source without level at a harmonic explains nothing there.
    for (int32_t k = 0; k < count; ++k) tract[k] = source[k] > 0.0f ? tract[k] / source[k] : 0.0f;

    float_block min_phase(kvox_harmonic_min_phase(tract, count));
    // residual keeps whatever phase the lip step and the tract's minimum phase do not account for.
    for (int32_t k = 0; k < count; ++k) residual[k] = phase[k] - min_phase[k];
    return true;
}

// Leaves the frame untouched on any rejected input: N not a power of two of at least 2, a missing
// f0, rd or hm, a non-positive or non-finite f0, a non-finite rd, or an f0 outside the normalised
// range.
void kvox_frame_to_source_filter(kvox_container* frame, int32_t N, float lipradius, float fnyq) {
    if (frame == nullptr || N < 2 || !power_of_two(N)) return;
    const void* f0_box = kvox_container_get(frame, kvox_frame_f0);
    const void* rd_box = kvox_container_get(frame, kvox_frame_rd);
    const auto* hm = static_cast<const kvox_hm*>(kvox_container_get(frame, kvox_frame_hm));
    if (f0_box == nullptr || rd_box == nullptr || hm == nullptr) return;
    const float f0 = kvox_scalar_float(f0_box);
    const float rd = kvox_scalar_float(rd_box);
    if (!(f0 > 0.0f) || !std::isfinite(f0) || !std::isfinite(rd)) return;
    // f0 / (2 * fnyq) is f0 as a fraction of the sample rate. For example, 100 Hz with fnyq 8000
    // gives 0.00625. The value must lie in (0, 0.5].
    const float f0n = (f0 / fnyq) * 0.5f;
    if (!(f0n > 0.0f && f0n <= 0.5f)) return;
    const int32_t count = hm->count > 0 ? hm->count : 0;
    const int32_t nspec = N / 2 + 1;

    kvox_array_ptr vsphse(kvox_array_new(count));
    kvox_array_ptr vtmagn(kvox_array_new(nspec));
    // With no harmonics, a flat envelope at the floor and an empty residual are still stored.
    if (count == 0) {
        for (int32_t i = 0; i < nspec; ++i) vtmagn.get()[i] = k_floor_db;
        store_layer(frame, std::move(vtmagn), std::move(vsphse));
        return;
    }

    float_block tract(dsp_alloc_array<float>(count));
    // A failed split returns before store_layer, so the frame keeps its old layers.
    if (!kvox_vocal_tract_split(hm->amplitudes, hm->phases, count, f0, rd, lipradius, tract.get(),
                                vsphse.get()))
        return;
    float_block envelope(kvox_harmonic_envelope_db(tract.get(), count, f0n, N));
    if (!envelope) return;
    for (int32_t i = 0; i < nspec; ++i) {
        const float e = envelope[i];
        // Bins for which the envelope gave no finite dB value are read as silence.
        vtmagn.get()[i] = std::isfinite(e) ? e : k_floor_db;
    }
    store_layer(frame, std::move(vtmagn), std::move(vsphse));
}

// Writes k_grid_size values that step by 2.98 / 63 from 0.02; i = 21 gives about 1.013.
void kvox_rd_reference_grid(float* out) {
    const float r = 1.0f / 63.0f;
    for (int32_t i = 0; i < k_grid_size; ++i) out[i] = (static_cast<float>(i) * 2.98f) * r + 0.02f;
}

// Returns nfrm smoothed Rd values, or null when conf lacks nfrm, thop or lipradius. Voiced frames
// are fitted on the lip-radiated amplitudes of their harmonics below 8 kHz. Frames without a fit
// get values interpolated linearly from the fitted ones. The result is pseudo-median smoothed over
// about 20 ms.
float* kvox_frameset_estimate_rd(const kvox_frameset* set) {
    const kvox_container* conf = set->conf;
    const void* nfrm_box = kvox_container_get(conf, kvox_conf_nfrm);
    const void* thop_box = kvox_container_get(conf, kvox_conf_thop);
    const void* lip_box = kvox_container_get(conf, kvox_conf_lipradius);
    if (nfrm_box == nullptr || thop_box == nullptr || lip_box == nullptr) return nullptr;
    int32_t nfrm = kvox_scalar_int(nfrm_box);
    if (nfrm < 0 || set->frames == nullptr) nfrm = 0;
    const float thop = kvox_scalar_float(thop_box);
    const float lipradius = kvox_scalar_float(lip_box);

    std::unique_ptr<kvox_rd_table, table_deleter> table;
    {
        float_block grid(dsp_alloc_array<float>(k_grid_size));
        kvox_rd_reference_grid(grid.get());
        // One template table serves every frame, and it is released before the interpolation step.
        table.reset(kvox_rd_table_new(grid.get(), k_grid_size, k_fit_harmonics));
    }

    float_block raw(dsp_alloc_array_zeroed<float>(nfrm));
    for (int32_t i = 0; i < nfrm; ++i) {
        const kvox_container* frame = set->frames[i];
        if (frame == nullptr) continue;
        const void* f0_box = kvox_container_get(frame, kvox_frame_f0);
        const auto* hm = static_cast<const kvox_hm*>(kvox_container_get(frame, kvox_frame_hm));
        if (f0_box == nullptr || hm == nullptr) continue;
        const double f0 = kvox_scalar_float(f0_box);
        // Zero is unvoiced; a negative or non-finite f0 has no harmonics.
        if (!(f0 > 0.0) || !std::isfinite(f0)) continue;
        const double limit =
            std::fmin(static_cast<double>(hm->count), std::round(k_fit_band_hz / f0));
        const int32_t n = limit > 0.0 ? static_cast<int32_t>(limit) : 0;
        float_block copy(dsp_alloc_array<float>(n));
        if (n > 0) std::memcpy(copy.get(), hm->amplitudes, static_cast<size_t>(n) * sizeof(float));
        // Passing a null phase pointer limits the lip step to the amplitudes.
        kvox_lip_radiation(lipradius, static_cast<float>(f0), n, copy.get(), nullptr, 1);
        raw[i] = kvox_rd_fit(copy.get(), n, table.get());
    }
    table.reset();

    float_block x(dsp_alloc_array_zeroed<float>(nfrm + 2));
    float_block y(dsp_alloc_array_zeroed<float>(nfrm + 2));
    int32_t points = 0;
    for (int32_t i = 0; i < nfrm; ++i) {
        // Frames skipped above keep a raw value of 0 and become gaps, and so does any fit that
        // returns exactly 0.
        if (raw[i] == 0.0f) continue;
        ++points;
        x[points] = static_cast<float>(i);
        y[points] = raw[i];
    }
    // The anchors at frame 0 and frame nfrm hold the first and last fitted values flat out to the
    // ends. With no fitted frame every y stays 0, so the whole contour is zero.
    x[0] = 0.0f;
    y[0] = y[1];
    x[points + 1] = static_cast<float>(nfrm);
    y[points + 1] = y[points];
    float_block queries(dsp_alloc_array<float>(nfrm));
    for (int32_t i = 0; i < nfrm; ++i) queries[i] = static_cast<float>(i);
    float_block filled(dsp_interp_linear(x.get(), y.get(), points + 2, queries.get(), nfrm));

    // Window length in frames: a thop of 5 ms gives 4. Above 40 ms the rounding gives 0, which is
    // clamped to 1.
    int32_t w = dsp_round_i32(k_smoothing_s / static_cast<double>(thop));
    if (w < 1) w = 1;
    return kvox_pseudo_median_smooth(filled.get(), nfrm, w);
}

void kvox_frameset_to_source_filter(kvox_frameset* set, int32_t N) {
    kvox_container* conf = set->conf;
    const void* nfrm_box = kvox_container_get(conf, kvox_conf_nfrm);
    const void* fnyq_box = kvox_container_get(conf, kvox_conf_fnyq);
    const void* lip_box = kvox_container_get(conf, kvox_conf_lipradius);
    if (nfrm_box == nullptr || kvox_container_get(conf, kvox_conf_thop) == nullptr ||
        fnyq_box == nullptr || lip_box == nullptr)
        return;
    if (N < 4 || !power_of_two(N)) return;
    const int32_t nfrm = kvox_scalar_int(nfrm_box);
    // A negative nfrm or a missing frame array is rejected. An nfrm of 0 passes and changes only
    // nspec.
    if (nfrm < 0 || (nfrm > 0 && set->frames == nullptr)) return;
    for (int32_t i = 0; i < nfrm; ++i)
        if (set->frames[i] == nullptr || !kvox_frame_has_layer0(set->frames[i])) return;
    const float fnyq = kvox_scalar_float(fnyq_box);
    const float lipradius = kvox_scalar_float(lip_box);

    // Everything that can fail comes before the first change.
    float_block contour(kvox_frameset_estimate_rd(set));
    kvox_container_set_int(conf, kvox_conf_nspec, N / 2 + 1);
    for (int32_t i = 0; i < nfrm; ++i) {
        kvox_container* frame = set->frames[i];
        // Every frame gets its contour value, unvoiced frames too, but only frames with a nonzero
        // f0 are split.
        kvox_container_set_float(frame, kvox_frame_rd, contour[i]);
        if (kvox_scalar_float(kvox_container_get(frame, kvox_frame_f0)) != 0.0f)
            kvox_frame_to_source_filter(frame, N, lipradius, fnyq);
    }
}

// Null frames are skipped, and each remaining frame is converted using the set's conf.
void kvox_frameset_to_harmonic(kvox_frameset* set) {
    const void* nfrm_box = kvox_container_get(set->conf, kvox_conf_nfrm);
    if (nfrm_box == nullptr || set->frames == nullptr) return;
    const int32_t nfrm = kvox_scalar_int(nfrm_box);
    for (int32_t i = 0; i < nfrm; ++i)
        if (set->frames[i] != nullptr) kvox_frame_to_harmonic(set->frames[i], set->conf);
}
