/*
 * Tests the source-filter decomposition of harmonic frames. Each voiced frame is split into a
 * vocal-tract magnitude envelope (vtmagn) and one residual phase per harmonic (vsphse), driven by
 * a per-set Rd contour. The frameset functions are also covered: the contour estimator, the
 * set-level decomposition, the rebuild back to harmonics, and a full round trip. The helpers build
 * framesets from an analysis conf, synthesise harmonics from an LF source through a tract gain and
 * lip radiation, and deep-compare frames and sets. Set-level calls are expected to validate the
 * whole set first, and to leave it unchanged if any check fails.
 */
#include "speech/kvox_source_filter.h"

#include "kvox_source_filter_internal.h"
#include "kvox_test_frames.h"

#include "speech/kvox_harmonic.h"
#include "speech/kvox_lf.h"
#include "speech/kvox_lip.h"
#include "speech/kvox_rd_fit.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace kvox_test;

namespace {

struct set_deleter {
    void operator()(kvox_frameset* s) const { kvox_frameset_free(s); }
};
using set_ptr = std::unique_ptr<kvox_frameset, set_deleter>;

constexpr float k_fnyq = 22050.0f;
constexpr float k_lip = 1.5f;

// A set of nfrm unvoiced frames (4 noise channels, 256 PSD bins, an empty
// hm) with the analysis conf keys 0, 1, 2, 3, 4, 6, 7, 8 and 11.
set_ptr make_set(int32_t nfrm, float thop = 0.005f) {
    // The options are only needed while the conf is created, so they are freed immediately
    // afterwards. nfrm is set on the conf before kvox_frameset_new reads it.
    kvox_conf_options* o = kvox_conf_options_new();
    o->thop = thop;
    o->maxnhar = 400;
    container_ptr conf(kvox_conf_new(o, k_fnyq));
    kvox_conf_options_free(o);
    kvox_container_set_int(conf.get(), kvox_conf_nfrm, nfrm);
    return set_ptr(kvox_frameset_new(conf.get(), 1));
}

void set_hm(kvox_container* f, const std::vector<float>& amp, const std::vector<float>& phase) {
    // phase must be at least as long as amp, because both are indexed up to amp.size().
    kvox_hm* hm = kvox_hm_new(static_cast<int32_t>(amp.size()));
    for (size_t k = 0; k < amp.size(); ++k) {
        hm->amplitudes[k] = amp[k];
        hm->phases[k] = phase[k];
    }
    // The container takes ownership of hm, and is given its free and copy callbacks so frame
    // copies duplicate the model.
    kvox_container_set(f, kvox_frame_hm, hm, kvox_hm_free, static_cast<kvox_copy_fn>(kvox_hm_copy));
}

const kvox_hm* hm_of(const kvox_container* f) {
    return static_cast<const kvox_hm*>(kvox_container_get(f, kvox_frame_hm));
}

// Harmonics of an LF source of rd through a vocal tract of the given gain
// (linear, of frequency in Hz) and the lip radiation; phases 0.3 k on top of
// the radiation's.
struct voice {
    std::vector<float> amp;
    std::vector<float> phase;
};

voice lf_voice(float rd, float f0, int n, const std::function<float(float)>& tract) {
    std::vector<float> freq(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) freq[k] = static_cast<float>(k + 1) * f0;
    float_block s(kvox_lf_spectrum(kvox_lf_from_rd(rd, 1.0f / f0, 1.0f), freq.data(), n, nullptr));
    voice v{std::vector<float>(static_cast<size_t>(n)), std::vector<float>(static_cast<size_t>(n))};
    for (int k = 0; k < n; ++k) {
        // Dividing by s[0] normalises the source to 1 at the fundamental, and dividing by k + 1
        // turns derivative magnitudes into flow amplitudes. k == 0 is set to exactly 1.0 rather
        // than s[0] / s[0].
        const float source = k == 0 ? 1.0f : s[k] / (s[0] * static_cast<float>(k + 1));
        v.amp[k] = source * tract(freq[k]);
        v.phase[k] = 0.3f * static_cast<float>(k);
    }
    // Lip radiation is applied in place to both amplitudes and phases, with a final argument of 0.
    // The harmonic-limit test instead passes 1 on a copy it names lipless.
    kvox_lip_radiation(k_lip, f0, n, v.amp.data(), v.phase.data(), 0);
    return v;
}

float flat(float) {
    return 1.0f;
}

void make_voiced(kvox_container* f, float f0, const voice& v) {
    kvox_container_set_float(f, kvox_frame_f0, f0);
    set_hm(f, v.amp, v.phase);
}

float lip_gain(float f0) {
    float a = 1.0f;
    // One unit amplitude with no phase array returns the radiation's gain at f0 alone.
    kvox_lip_radiation(k_lip, f0, 1, &a, nullptr, 0);
    return a;
}

std::vector<float> contour_of(const kvox_frameset* set) {
    float_block c(kvox_frameset_estimate_rd(set));
    const int32_t n = kvox_scalar_int(kvox_container_get(set->conf, kvox_conf_nfrm));
    // The contour holds one value per frame, so nfrm from the conf gives its length.
    return std::vector<float>(c.get(), c.get() + n);
}

bool same_hm(const kvox_hm* a, const kvox_hm* b) {
    // Two nulls count as equal, and one null against a model does not.
    if (a == nullptr || b == nullptr) return a == b;
    if (a->count != b->count) return false;
    // The comparison is bitwise, so the test demands identical float bits, not merely equal
    // values.
    const size_t bytes = static_cast<size_t>(a->count) * sizeof(float);
    return std::memcmp(a->amplitudes, b->amplitudes, bytes) == 0 &&
           std::memcmp(a->phases, b->phases, bytes) == 0;
}

// The frame's members, deep-compared: everything a conversion may touch.
bool same_frame(const kvox_container* a, const kvox_container* b) {
    if (!same_hm(hm_of(a), hm_of(b))) return false;
    // Each member must be present in both frames or absent in both before its values are compared.
    for (int32_t key : {kvox_frame_rd, kvox_frame_vtmagn, kvox_frame_vsphse}) {
        const void* ma = kvox_container_get(a, key);
        const void* mb = kvox_container_get(b, key);
        if ((ma == nullptr) != (mb == nullptr)) return false;
    }
    if (kvox_container_get(a, kvox_frame_rd) &&
        get_float(a, kvox_frame_rd) != get_float(b, kvox_frame_rd))
        return false;
    return get_array(a, kvox_frame_vtmagn) == get_array(b, kvox_frame_vtmagn) &&
           get_array(a, kvox_frame_vsphse) == get_array(b, kvox_frame_vsphse);
}

bool same_set(const kvox_frameset* a, const kvox_frameset* b) {
    // The frame count is read from a only, so both sets must hold at least that many frames.
    const int32_t n = kvox_scalar_int(kvox_container_get(a->conf, kvox_conf_nfrm));
    if ((kvox_container_get(a->conf, kvox_conf_nspec) == nullptr) !=
        (kvox_container_get(b->conf, kvox_conf_nspec) == nullptr))
        return false;
    for (int32_t i = 0; i < n; ++i) {
        if ((a->frames[i] == nullptr) != (b->frames[i] == nullptr)) return false;
        if (a->frames[i] && !same_frame(a->frames[i], b->frames[i])) return false;
    }
    return true;
}

int destroyed = 0;
void counting_free(void* a) {
    // Counts releases so a test can show that members being replaced were freed through their own
    // callbacks. Reset it before use.
    ++destroyed;
    kvox_array_free(a);
}

} // namespace

// ---- Separation of one frame ----

TEST(KvoxSourceFilterFrame, FirstTractAmplitudeIsTheLipFreeFundamental) {
    const float f0 = 150.0f;
    const voice v = lf_voice(1.0f, f0, 30, flat);
    std::vector<float> tract(30), residual(30);
    for (float rd : {0.3f, 1.0f, 2.5f}) {
        ASSERT_TRUE(kvox_vocal_tract_split(v.amp.data(), v.phase.data(), 30, f0, rd, k_lip,
                                           tract.data(), residual.data()));
        // Whatever Rd is passed in, the first tract amplitude equals the fundamental's amplitude
        // with the lip gain divided out, within a relative 1e-5.
        EXPECT_NEAR(tract[0], v.amp[0] / lip_gain(f0), 1e-5f * tract[0]) << rd;
    }
}

TEST(KvoxSourceFilterFrame, StoresTheEnvelopeAndOneResidualPerHarmonic) {
    for (int n : {3, 40, 140}) {
        container_ptr f(kvox_frame_new(0, 4, 0, 256));
        kvox_container_set_float(f.get(), kvox_frame_rd, 1.0f);
        make_voiced(f.get(), 150.0f, lf_voice(1.0f, 150.0f, n, flat));
        container_ptr before(kvox_container_copy(f.get()));
        kvox_frame_to_source_filter(f.get(), 2048, k_lip, k_fnyq);
        const std::vector<float> vt = get_array(f.get(), kvox_frame_vtmagn);
        // With N = 2048 the envelope holds N / 2 + 1 = 1025 bins.
        ASSERT_EQ(vt.size(), 1025u) << n;
        for (float e : vt) ASSERT_TRUE(std::isfinite(e)) << n;
        // Even 140 harmonics, reaching 21 kHz below the 22.05 kHz Nyquist, each get a residual.
        EXPECT_EQ(get_array(f.get(), kvox_frame_vsphse).size(), static_cast<size_t>(n));
        // The harmonic model is untouched, bit for bit.
        EXPECT_TRUE(same_hm(hm_of(f.get()), hm_of(before.get()))) << n;
        EXPECT_TRUE(kvox_frame_has_layer1(f.get()));
    }
}

TEST(KvoxSourceFilterFrame, ResidualIsNotWrapped) {
    container_ptr f(kvox_frame_new(0, 4, 0, 256));
    kvox_container_set_float(f.get(), kvox_frame_rd, 1.0f);
    voice v = lf_voice(1.0f, 200.0f, 20, flat);
    make_voiced(f.get(), 200.0f, v);
    kvox_frame_to_source_filter(f.get(), 1024, k_lip, k_fnyq);
    const std::vector<float> first = get_array(f.get(), kvox_frame_vsphse);
    // Phases moved so that every residual becomes 7.0.
    for (int k = 0; k < 20; ++k) v.phase[k] += 7.0f - first[k];
    set_hm(f.get(), v.amp, v.phase);
    kvox_frame_to_source_filter(f.get(), 1024, k_lip, k_fnyq);
    for (float r : get_array(f.get(), kvox_frame_vsphse)) EXPECT_NEAR(r, 7.0f, 1e-5f);
}

TEST(KvoxSourceFilterFrame, ExistingMembersAreReplacedThroughTheirCallbacks) {
    container_ptr f(kvox_frame_new(0, 4, 0, 256));
    kvox_container_set_float(f.get(), kvox_frame_rd, 1.0f);
    make_voiced(f.get(), 150.0f, lf_voice(1.0f, 150.0f, 20, flat));
    // Placeholder arrays of the wrong sizes are installed first. Both must be freed through
    // counting_free when the conversion replaces them.
    destroyed = 0;
    kvox_container_set(f.get(), kvox_frame_vtmagn, array_of({1, 2}), counting_free,
                       static_cast<kvox_copy_fn>(kvox_array_copy));
    kvox_container_set(f.get(), kvox_frame_vsphse, array_of({3}), counting_free,
                       static_cast<kvox_copy_fn>(kvox_array_copy));
    kvox_frame_to_source_filter(f.get(), 512, k_lip, k_fnyq);
    EXPECT_EQ(destroyed, 2);
    // N = 512 gives 257 envelope bins, and 20 harmonics give 20 residuals.
    EXPECT_EQ(get_array(f.get(), kvox_frame_vtmagn).size(), 257u);
    EXPECT_EQ(get_array(f.get(), kvox_frame_vsphse).size(), 20u);
}

TEST(KvoxSourceFilterFrame, NoLevelStoresTheSilenceFloor) {
    for (int n : {12, 0}) {
        container_ptr f(kvox_frame_new(0, 4, 0, 256));
        kvox_container_set_float(f.get(), kvox_frame_rd, 1.0f);
        kvox_container_set_float(f.get(), kvox_frame_f0, 150.0f);
        // All-zero amplitudes, and an hm with no harmonics, both leave no level to draw an
        // envelope from.
        set_hm(f.get(), std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f));
        kvox_frame_to_source_filter(f.get(), 256, k_lip, k_fnyq);
        const std::vector<float> vt = get_array(f.get(), kvox_frame_vtmagn);
        ASSERT_EQ(vt.size(), 129u);
        // Every one of the 129 bins for N = 256 holds the floor of -120.
        for (float e : vt) ASSERT_EQ(e, -120.0f) << n;
        EXPECT_EQ(get_array(f.get(), kvox_frame_vsphse).size(), static_cast<size_t>(n));
    }
}

TEST(KvoxSourceFilterFrame, UnsafeFramesAreLeftUnchanged) {
    struct Case {
        const char* what;
        float f0;
        bool rd;
        int32_t N;
        float fnyq;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each case breaks one input (f0 NaN, negative or zero, rd missing, N 1000, or f0 above a 100
    // Hz Nyquist) and must leave the frame without either new member.
    for (const Case& c :
         {Case{"f0 NaN", nan, true, 512, k_fnyq}, Case{"f0 -100", -100.0f, true, 512, k_fnyq},
          Case{"f0 0", 0.0f, true, 512, k_fnyq}, Case{"no rd", 150.0f, false, 512, k_fnyq},
          Case{"N 1000", 150.0f, true, 1000, k_fnyq},
          Case{"f0 above fnyq", 150.0f, true, 512, 100.0f}}) {
        container_ptr f(kvox_frame_new(0, 4, 0, 256));
        make_voiced(f.get(), 150.0f, lf_voice(1.0f, 150.0f, 20, flat));
        kvox_container_set_float(f.get(), kvox_frame_f0, c.f0);
        // rd is set only after f0 is overwritten, so the "no rd" case differs from the others in
        // that member alone.
        if (c.rd) kvox_container_set_float(f.get(), kvox_frame_rd, 1.0f);
        kvox_frame_to_source_filter(f.get(), c.N, k_lip, c.fnyq);
        EXPECT_EQ(kvox_container_get(f.get(), kvox_frame_vtmagn), nullptr) << c.what;
        EXPECT_EQ(kvox_container_get(f.get(), kvox_frame_vsphse), nullptr) << c.what;
    }
    // A non-finite rd and a missing hm as well.
    container_ptr f(kvox_frame_new(0, 4, 0, 256));
    make_voiced(f.get(), 150.0f, lf_voice(1.0f, 150.0f, 20, flat));
    // A NaN rd is rejected the same way a missing one is.
    kvox_container_set_float(f.get(), kvox_frame_rd, nan);
    kvox_frame_to_source_filter(f.get(), 512, k_lip, k_fnyq);
    EXPECT_EQ(kvox_container_get(f.get(), kvox_frame_vtmagn), nullptr);
    kvox_container_set_float(f.get(), kvox_frame_rd, 1.0f);
    kvox_container_remove(f.get(), kvox_frame_hm);
    kvox_frame_to_source_filter(f.get(), 512, k_lip, k_fnyq);
    EXPECT_EQ(kvox_container_get(f.get(), kvox_frame_vtmagn), nullptr);
}

// ---- Rd contour ----

TEST(KvoxRdContour, ReferenceGrid) {
    float grid[64];
    kvox_rd_reference_grid(grid);
    auto within_ulp = [](float got, float want) {
        // Accepts an exact match or a value one representable float away.
        return got == want || std::nextafter(got, want) == want;
    };
    // The published values, to the last of their seven digits.
    const std::vector<std::pair<int, float>> pinned = {
        {1, 0.0673016f}, {2, 0.1146032f}, {62, 2.9526985f}};
    for (const auto& [i, want] : pinned) EXPECT_NEAR(grid[i], want, 1e-7f) << i;
    EXPECT_TRUE(within_ulp(grid[0], 0.02f));
    EXPECT_TRUE(within_ulp(grid[63], 3.0f)) << grid[63];
    // Every gap must be about 0.0473016, within 1e-6, so the grid is uniform.
    for (int i = 1; i < 64; ++i) EXPECT_NEAR(grid[i] - grid[i - 1], 0.0473016f, 1e-6f);
}

TEST(KvoxRdContour, HarmonicLimitKeepsHarmonicsUpTo8kHz) {
    std::vector<float> grid(64);
    kvox_rd_reference_grid(grid.data());
    std::unique_ptr<kvox_rd_table, void (*)(kvox_rd_table*)> table(
        kvox_rd_table_new(grid.data(), 64, 80), kvox_rd_table_free);
    struct Case {
        float f0;
        int limit;
    };
    // The expected limits match 8000 / f0 rounded to the nearest whole number and capped at the
    // table's 80: 110 Hz gives 72.7 → 73, 300 Hz gives 26.7 → 27, and 50 Hz gives 160 → 80.
    for (const Case& c : {Case{100.0f, 80}, Case{110.0f, 73}, Case{150.0f, 53}, Case{300.0f, 27},
                          Case{50.0f, 80}}) {
        voice v = lf_voice(0.8f, c.f0, 200, flat);
        // Harmonics past the limit would pull the fit far away.
        for (size_t k = static_cast<size_t>(c.limit); k < v.amp.size(); ++k) v.amp[k] = 50.0f;
        set_ptr set = make_set(1);
        make_voiced(set->frames[0], c.f0, v);
        std::vector<float> lipless(v.amp.begin(), v.amp.begin() + c.limit);
        // The copy is cut at the limit, and its lip radiation is removed before fitting with the
        // same 64 × 80 table.
        kvox_lip_radiation(k_lip, c.f0, c.limit, lipless.data(), nullptr, 1);
        const float want = kvox_rd_fit(lipless.data(), c.limit, table.get());
        // With a single frame, smoothing leaves the value unchanged, so the contour must equal the
        // direct fit bit for bit.
        EXPECT_EQ(contour_of(set.get())[0], want) << c.f0;
        EXPECT_NEAR(want, 0.8f, 0.05f) << c.f0;
    }
    // A limit of 0 (no harmonics) fits the first candidate.
    set_ptr set = make_set(1);
    make_voiced(set->frames[0], 150.0f, voice{});
    // 0.02 is the first candidate of the reference grid.
    EXPECT_FLOAT_EQ(contour_of(set.get())[0], 0.02f);
}

TEST(KvoxRdContour, UnvoicedFramesAreFilledAndTheEndsHeld) {
    // thop 20 ms: a window of 1, so the filled contour shows unsmoothed.
    set_ptr set = make_set(7, 0.02f);
    make_voiced(set->frames[2], 150.0f, lf_voice(0.5f, 150.0f, 60, flat));
    make_voiced(set->frames[4], 150.0f, lf_voice(2.0f, 150.0f, 60, flat));
    const std::vector<float> c = contour_of(set.get());
    const float a = c[2];
    const float b = c[4];
    EXPECT_NEAR(a, 0.5f, 0.05f);
    EXPECT_NEAR(b, 2.0f, 0.05f);
    // Frames before the first voiced frame hold a, frames after the last hold b, and frame 3 is
    // interpolated linearly to the midpoint.
    const std::vector<float> want = {a, a, a, a + (b - a) * 0.5f, b, b, b};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_FLOAT_EQ(c[i], want[i]) << i;
    // Negative and non-finite f0 count as unvoiced.
    kvox_container_set_float(set->frames[0], kvox_frame_f0, -150.0f);
    kvox_container_set_float(set->frames[6], kvox_frame_f0, std::nanf(""));
    // Setting f0 to -150 or NaN on frames that were already unvoiced must not change the contour.
    EXPECT_EQ(contour_of(set.get()), c);
}

TEST(KvoxRdContour, SmoothingWindowFollowsTheHop) {
    const float rds[] = {0.3f, 0.3f, 2.5f, 0.3f, 1.0f, 1.2f, 2.8f, 0.6f, 0.6f, 1.5f, 0.2f, 2.0f};
    set_ptr unsmoothed = make_set(12, 0.02f);
    for (int i = 0; i < 12; ++i)
        make_voiced(unsmoothed->frames[i], 150.0f, lf_voice(rds[i], 150.0f, 60, flat));
    // The hop here is 20 ms, so the window is 1 and raw is the unsmoothed contour.
    const std::vector<float> raw = contour_of(unsmoothed.get());
    struct Case {
        float thop;
        int32_t w;
    };
    // The windows match 0.02 / thop rounded down with a minimum of 1: 0.015 gives 1.33 → 1, 0.04
    // gives 0.5 → 1, and 0.0001 gives 200, longer than the 12 frames.
    for (const Case& c : {Case{0.005f, 4}, Case{0.01f, 2}, Case{0.0025f, 8}, Case{0.015f, 1},
                          Case{0.04f, 1}, Case{0.05f, 1}, Case{0.0001f, 200}}) {
        // Only the copy's hop changes, so the frames and the raw contour stay the same.
        set_ptr set(kvox_frameset_copy(unsmoothed.get()));
        kvox_container_set_float(set->conf, kvox_conf_thop, c.thop);
        float_block want(kvox_pseudo_median_smooth(raw.data(), 12, c.w));
        const std::vector<float> got = contour_of(set.get());
        for (int i = 0; i < 12; ++i) EXPECT_EQ(got[i], want[i]) << c.thop << " at " << i;
    }
}

TEST(KvoxRdContour, EdgeSets) {
    // No voiced frame: zeros. No frame: an empty array. A missing conf key: null.
    set_ptr unvoiced = make_set(5);
    for (float v : contour_of(unvoiced.get())) EXPECT_EQ(v, 0.0f);
    set_ptr empty = make_set(0);
    float_block none(kvox_frameset_estimate_rd(empty.get()));
    // With no frames the result is still a non-null block.
    EXPECT_NE(none.get(), nullptr);
    for (int32_t key : {kvox_conf_nfrm, kvox_conf_thop, kvox_conf_lipradius}) {
        set_ptr set = make_set(2);
        kvox_container_remove(set->conf, key);
        EXPECT_EQ(kvox_frameset_estimate_rd(set.get()), nullptr) << key;
        // The set's release counts its frames by key 0.
        kvox_container_set_int(set->conf, kvox_conf_nfrm, 2);
    }
}

// ---- Decomposition of a set ----

namespace {

// Frames 0, 1 voiced, 2 unvoiced, 3 voiced at different Rd.
set_ptr mixed_set(int32_t nfrm = 4) {
    // f0 is 140 + 5i, so frames 0, 1 and 3 sit at 140, 145 and 155 Hz. Every frame whose index is
    // 2 modulo 4 is left unvoiced.
    set_ptr set = make_set(nfrm);
    for (int32_t i = 0; i < nfrm; ++i)
        if (i % 4 != 2)
            make_voiced(set->frames[i], 140.0f + 5.0f * static_cast<float>(i),
                        lf_voice(i % 4 == 3 ? 2.0f : 0.6f, 140.0f + 5.0f * static_cast<float>(i),
                                 60, flat));
    return set;
}

} // namespace

TEST(KvoxSourceFilterSet, EveryFrameGetsBothLayers) {
    set_ptr set = mixed_set(10);
    // The copy is taken first so the contour and the original models can be compared after the
    // call.
    set_ptr before(kvox_frameset_copy(set.get()));
    kvox_frameset_to_source_filter(set.get(), 2048);
    EXPECT_EQ(kvox_scalar_int(kvox_container_get(set->conf, kvox_conf_nspec)), 1025);
    const std::vector<float> contour = contour_of(before.get());
    for (int i = 0; i < 10; ++i) {
        const kvox_container* f = set->frames[i];
        EXPECT_TRUE(kvox_frame_has_layer1(f)) << i;
        // Each frame's stored rd is that frame's contour value, computed from the untouched copy.
        EXPECT_EQ(get_float(f, kvox_frame_rd), contour[i]) << i;
        EXPECT_TRUE(same_hm(hm_of(f), hm_of(before->frames[i]))) << i;
        // The noise model is untouched.
        const kvox_nm* a = nm_of(f);
        const kvox_nm* b = nm_of(before->frames[i]);
        // Only the PSD block is compared, over a's npsd values.
        EXPECT_EQ(0, std::memcmp(a->psd, b->psd, sizeof(float) * static_cast<size_t>(a->npsd)));
        const bool voiced = i % 4 != 2;
        EXPECT_EQ(kvox_container_get(f, kvox_frame_vtmagn) != nullptr, voiced) << i;
        // Unvoiced frames between voiced ones get the filled Rd, not 0.
        if (!voiced) EXPECT_GT(get_float(f, kvox_frame_rd), 0.1f) << i;
    }
    // A second decomposition gives equal values.
    set_ptr once(kvox_frameset_copy(set.get()));
    // Rd is re-estimated from the unchanged harmonics, so running the decomposition again must
    // leave the set deep-equal.
    kvox_frameset_to_source_filter(set.get(), 2048);
    EXPECT_TRUE(same_set(set.get(), once.get()));
}

TEST(KvoxSourceFilterSet, EnvelopeSizeFollowsN) {
    struct Case {
        int32_t N;
        int32_t nspec; // 0: nothing changes
    };
    for (const Case& c :
         {Case{1024, 513}, Case{4096, 2049}, Case{1000, 0}, Case{2, 0}, Case{0, 0}, Case{-8, 0}}) {
        set_ptr set = mixed_set();
        kvox_frameset_to_source_filter(set.get(), c.N);
        const void* nspec = kvox_container_get(set->conf, kvox_conf_nspec);
        if (c.nspec == 0) {
            EXPECT_EQ(nspec, nullptr) << c.N;
            // On rejection not even rd is written, so the size check runs before any frame is
            // touched.
            EXPECT_EQ(kvox_container_get(set->frames[0], kvox_frame_rd), nullptr) << c.N;
        } else {
            ASSERT_NE(nspec, nullptr) << c.N;
            EXPECT_EQ(kvox_scalar_int(nspec), c.nspec);
            EXPECT_EQ(get_array(set->frames[0], kvox_frame_vtmagn).size(),
                      static_cast<size_t>(c.nspec));
        }
    }
}

TEST(KvoxSourceFilterSet, AnyFailedCheckChangesNothing) {
    // Each break removes a single piece: a noise model, the hm of voiced frame 1, the f0 of
    // unvoiced frame 2, a whole frame, or one of three conf keys.
    const std::vector<std::function<void(kvox_frameset*)>> breaks = {
        [](kvox_frameset* s) { kvox_container_remove(s->frames[3], kvox_frame_nm); },
        [](kvox_frameset* s) { kvox_container_remove(s->frames[1], kvox_frame_hm); },
        [](kvox_frameset* s) { kvox_container_remove(s->frames[2], kvox_frame_f0); },
        [](kvox_frameset* s) {
            kvox_container_free(s->frames[3]);
            s->frames[3] = nullptr;
        },
        [](kvox_frameset* s) { kvox_container_remove(s->conf, kvox_conf_thop); },
        [](kvox_frameset* s) { kvox_container_remove(s->conf, kvox_conf_fnyq); },
        [](kvox_frameset* s) { kvox_container_remove(s->conf, kvox_conf_lipradius); },
    };
    for (size_t b = 0; b < breaks.size(); ++b) {
        set_ptr set = mixed_set();
        breaks[b](set.get());
        set_ptr before(kvox_frameset_copy(set.get()));
        // The copy is taken after the break, so only the decomposition's own changes would make
        // the sets differ.
        kvox_frameset_to_source_filter(set.get(), 512);
        EXPECT_TRUE(same_set(set.get(), before.get())) << b;
        EXPECT_EQ(kvox_container_get(set->conf, kvox_conf_nspec), nullptr) << b;
    }
}

TEST(KvoxSourceFilterSet, SetsWithoutVoicedFrames) {
    set_ptr empty = make_set(0);
    kvox_frameset_to_source_filter(empty.get(), 256);
    // An empty set still records nspec, 129 for N = 256.
    EXPECT_EQ(kvox_scalar_int(kvox_container_get(empty->conf, kvox_conf_nspec)), 129);

    set_ptr unvoiced = make_set(3);
    // An unvoiced frame keeps what it held.
    set_array(unvoiced->frames[1], kvox_frame_vsphse, {0.5f});
    kvox_frameset_to_source_filter(unvoiced.get(), 256);
    for (int i = 0; i < 3; ++i) {
        // With no voiced frame the contour is all zeros, and each frame's rd is set to 0.
        EXPECT_EQ(get_float(unvoiced->frames[i], kvox_frame_rd), 0.0f);
        EXPECT_EQ(kvox_container_get(unvoiced->frames[i], kvox_frame_vtmagn), nullptr);
    }
    EXPECT_EQ(get_array(unvoiced->frames[1], kvox_frame_vsphse), std::vector<float>{0.5f});
}

// ---- Rebuild of a set ----

TEST(KvoxHarmonicSet, EqualsTheFrameRebuildOnEveryFrame) {
    set_ptr set = mixed_set(6);
    kvox_frameset_to_source_filter(set.get(), 1024);
    // The harmonics are dropped so the rebuild has to create them from the two layers.
    for (int i = 0; i < 6; ++i) kvox_container_remove(set->frames[i], kvox_frame_hm);
    // Frame 2 is unvoiced and keeps an hm of its own; frame 4 lacks vsphse.
    set_hm(set->frames[2], {0.25f}, {1.0f});
    kvox_container_remove(set->frames[4], kvox_frame_vsphse);
    set_ptr by_frame(kvox_frameset_copy(set.get()));
    // The per-frame rebuild on a copy is the reference that the set-level call must reproduce on
    // every frame.
    for (int i = 0; i < 6; ++i) kvox_frame_to_harmonic(by_frame->frames[i], by_frame->conf);

    kvox_frameset_to_harmonic(set.get());
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(same_hm(hm_of(set->frames[i]), hm_of(by_frame->frames[i]))) << i;
    EXPECT_NE(hm_of(set->frames[3]), nullptr);
    EXPECT_NE(hm_of(set->frames[5]), nullptr);
    // Frame 4 lacks vsphse, so it gets no hm. Frame 2 keeps its single-harmonic model.
    EXPECT_EQ(hm_of(set->frames[4]), nullptr);
    EXPECT_EQ(hm_of(set->frames[2])->count, 1);

    set_ptr once(kvox_frameset_copy(set.get()));
    // A second rebuild must leave the set deep-equal to the first.
    kvox_frameset_to_harmonic(set.get());
    EXPECT_TRUE(same_set(set.get(), once.get()));
}

TEST(KvoxHarmonicSet, IncompleteConfsChangeNothing) {
    for (int32_t key : {kvox_conf_lipradius, kvox_conf_fnyq, kvox_conf_nspec, kvox_conf_nfrm}) {
        set_ptr set = mixed_set();
        kvox_frameset_to_source_filter(set.get(), 1024);
        for (int i = 0; i < 4; ++i) kvox_container_remove(set->frames[i], kvox_frame_hm);
        kvox_container_remove(set->conf, key);
        kvox_frameset_to_harmonic(set.get());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(hm_of(set->frames[i]), nullptr) << key;
        // nfrm is put back so the set's release still frees all four frames.
        kvox_container_set_int(set->conf, kvox_conf_nfrm, 4);
    }
    set_ptr empty = make_set(0);
    // An empty set must simply return.
    kvox_frameset_to_harmonic(empty.get());
}

// ---- Round trip ----

namespace {

struct round_trip {
    double mean_db;  // rebuilt minus original, harmonics up to 8 kHz
    double worst_db; // after the mean is taken out
    double worst_phase;
    float worst_rd;
};

round_trip run_round_trip(const std::function<float(float)>& tract) {
    const float f0 = 150.0f;
    const int n = 140;
    set_ptr set = make_set(8);
    // All 8 frames share one voice at Rd 1.0, so the whole contour should sit at 1.0.
    const voice v = lf_voice(1.0f, f0, n, tract);
    for (int i = 0; i < 8; ++i) make_voiced(set->frames[i], f0, v);
    kvox_frameset_to_source_filter(set.get(), 2048);
    round_trip r{0.0, 0.0, 0.0, 0.0f};
    for (int i = 0; i < 8; ++i)
        r.worst_rd =
            std::max(r.worst_rd, std::fabs(get_float(set->frames[i], kvox_frame_rd) - 1.0f));
    // The models are removed before the rebuild so that the only input is the decomposition.
    for (int i = 0; i < 8; ++i) kvox_container_remove(set->frames[i], kvox_frame_hm);
    kvox_frameset_to_harmonic(set.get());
    const kvox_hm* hm = hm_of(set->frames[3]);
    // Only harmonics up to 8 kHz are scored.
    const int upto = 53; // 53 * 150 Hz = 7950 Hz
    std::vector<double> diff(upto);
    for (int k = 0; k < upto; ++k) {
        // Level error in dB per harmonic. At worst_db this average is subtracted, so a uniform
        // gain offset does not count as shape error.
        diff[k] = 20.0 * std::log10(static_cast<double>(hm->amplitudes[k]) / v.amp[k]);
        r.mean_db += diff[k] / upto;
        r.worst_phase =
            std::max(r.worst_phase, std::fabs(static_cast<double>(hm->phases[k]) - v.phase[k]));
    }
    for (int k = 0; k < upto; ++k)
        r.worst_db = std::max(r.worst_db, std::fabs(diff[k] - r.mean_db));
    return r;
}

float resonance(float f) {
    // A Gaussian bump: gain 2 at 1000 Hz, falling to 1 + e^-1 ≈ 1.37 at 600 and 1400 Hz.
    const float d = (f - 1000.0f) / 400.0f;
    return 1.0f + 1.0f * std::exp(-d * d);
}

} // namespace

TEST(KvoxSourceFilterRoundTrip, RebuiltHarmonicsFollowTheOriginals) {
    struct Case {
        const char* name;
        std::function<float(float)> tract;
        double mean_db;
    };
    // The mean level difference is the envelope's drawing and smoothing
    // rule, pinned at the values of the first correct run.
    for (const Case& c : {Case{"flat", flat, -0.3216}, Case{"resonance", resonance, -0.3195}}) {
        const round_trip r = run_round_trip(c.tract);
        // Rd must come back within 0.05, the harmonic shape within 1 dB once the mean is removed,
        // and the phases within 0.05 rad.
        EXPECT_LE(r.worst_rd, 0.05f) << c.name;
        EXPECT_LE(r.worst_db, 1.0) << c.name;
        EXPECT_LE(r.worst_phase, 0.05) << c.name;
        EXPECT_NEAR(r.mean_db, c.mean_db, 0.01) << c.name;
    }
}
