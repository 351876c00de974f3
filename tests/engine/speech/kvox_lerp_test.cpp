/*
 * Tests the in-place blending of frame A toward frame B for both envelope kinds, along with the
 * helpers it relies on: the voicing gain, unwrapped phase interpolation and noise-model blending.
 * frame_of builds a frame of either kind whose envelope levels fall by one per entry from a given
 * start. lerp sends each call to the vtmagn or vtharmagn variant. Each case blends with weights w
 * and wn and a mode flag, then reads A back, because A is overwritten and B is only read. Expected
 * values are traced from the weights and the start levels.
 */
#include "speech/kvox_lerp.h"

#include "kvox_test_frames.h"

#include "dsp/kvox_keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kvox_test;

namespace {

// Kind 2 (vtmagn) or kind 1 (fharext + vtharmagn, three levels per phase).
container_ptr frame_of(int kind, float f0, float rd, const std::vector<float>& phases,
                       float level) {
    // Kind 2 always gets a 16-entry envelope, while kind 1 gets three entries per phase, so two
    // phases give 6.
    const int32_t n = kind == 2 ? 16 : 3 * static_cast<int32_t>(phases.size());
    container_ptr f = spectral_frame(f0, rd, 2, 4, {}, phases);
    std::vector<float> env(n);
    // Entry 0 equals level and each later entry is one lower, so -10 gives -10, -11 and so on, and
    // a blended entry 0 reads straight off as the blend of the two start levels.
    for (int32_t i = 0; i < n; ++i) env[i] = level - static_cast<float>(i);
    if (kind == 2) {
        set_array(f.get(), kvox_frame_vtmagn, env);
    } else if (!phases.empty()) {
        set_array(f.get(), kvox_frame_vtharmagn, env);
        // fharext is a third of f0, so f0 300 gives the 100 checked when only B is voiced.
        kvox_container_set_float(f.get(), kvox_frame_fharext, f0 / 3.0f);
    }
    return f;
}

int32_t envelope_key(int kind) {
    return kind == 2 ? kvox_frame_vtmagn : kvox_frame_vtharmagn;
}

void lerp(int kind, kvox_container* a, const kvox_container* b, float w, float wn, int mode) {
    if (kind == 2)
        kvox_frame_lerp_vtmagn(a, b, w, wn, mode);
    else
        kvox_frame_lerp_vtharmagn(a, b, w, wn, mode);
}

std::vector<float> psd_of(const kvox_container* f) {
    const kvox_nm* nm = nm_of(f);
    return std::vector<float>(nm->psd, nm->psd + nm->npsd);
}

} // namespace

// The expected values match 20·log10 of the weight, so 0.25 gives -12.0412. The result bottoms out
// at -160 for 1e-8 and for 0, and at 1.0 it sits just below zero rather than at exactly 0.
TEST(KvoxLerp, VoicingGain) {
    EXPECT_FLOAT_EQ(kvox_voicing_gain(1e-8), -160.0f);
    EXPECT_FLOAT_EQ(kvox_voicing_gain(0.0), -160.0f);
    EXPECT_NEAR(kvox_voicing_gain(0.25), -12.0412f, 1e-4f);
    EXPECT_NEAR(kvox_voicing_gain(1.0), -0.000014f, 3e-6f);
    EXPECT_NE(kvox_voicing_gain(1.0), 0.0f);
}

TEST(KvoxLerp, UnwrappedPhaseTakesTheShortWayWithoutWrapping) {
    // -3 and 3 are more than half a turn apart, so -3 is raised by 2π to 3.2832. The midpoint of 3
    // and 3.2832 is 3.1416, and the result is not wrapped back below π.
    EXPECT_NEAR(kvox_lerp_phase_unwrapped(3.0f, -3.0f, 0.5f), 3.1416f, 1e-4f);
    // The lower phase is the one raised by whole turns.
    EXPECT_NEAR(kvox_lerp_phase_unwrapped(-3.0f, 3.0f, 0.5f), 3.1416f, 1e-4f);
    // Exactly half a turn apart: the half rounds away from zero.
    EXPECT_NEAR(kvox_lerp_phase_unwrapped(0.0f, -3.14159265f, 1.0f), 3.14159265f, 1e-5f);
    // Phases within half a turn blend directly: 0.5 + 0.25·(1.5 − 0.5) = 0.75.
    EXPECT_FLOAT_EQ(kvox_lerp_phase_unwrapped(0.5f, 1.5f, 0.25f), 0.75f);
}

// At both weights 0.005, A stays as it was even though B is unvoiced and has another rd. At both
// weights above 0.99, B is copied over whole, including members that frame_of never sets.
TEST(KvoxLerp, WeightsNearTheEndsSkipOrCopy) {
    for (int kind : {1, 2}) {
        container_ptr a = frame_of(kind, 200.0f, 1.0f, {0.1f, 0.2f}, -10.0f);
        container_ptr b = frame_of(kind, 0.0f, 2.0f, {}, -30.0f);
        // a0 is a copy of A taken before any blend; it is compared against A below and later used
        // as a source frame.
        container_ptr a0(kvox_container_copy(a.get()));
        lerp(kind, a.get(), b.get(), 0.005f, 0.005f, 1);
        EXPECT_EQ(get_float(a.get(), kvox_frame_f0), 200.0f);
        EXPECT_EQ(get_array(a.get(), envelope_key(kind)), get_array(a0.get(), envelope_key(kind)));

        // Both weights above 0.99: every member of B, also trs and f0delta.
        container_ptr c = frame_of(kind, 300.0f, 1.5f, {1.0f, 2.0f, 3.0f}, 0.0f);
        const float samples[4] = {1, 2, 3, 4};
        // The trs is stored with free and copy callbacks so it can be duplicated when B is copied
        // into A.
        kvox_container_set(c.get(), kvox_frame_trs, kvox_trs_new(samples, 4, 44100.0f),
                           kvox_trs_free, static_cast<kvox_copy_fn>(kvox_trs_copy));
        kvox_container_set_float(c.get(), kvox_frame_f0delta, 0.25f);
        lerp(kind, a.get(), c.get(), 0.995f, 0.995f, 0);
        EXPECT_EQ(get_float(a.get(), kvox_frame_f0), 300.0f);
        EXPECT_EQ(get_float(a.get(), kvox_frame_f0delta), 0.25f);
        ASSERT_NE(kvox_container_get(a.get(), kvox_frame_trs), nullptr);
        EXPECT_EQ(get_array(a.get(), envelope_key(kind)), get_array(c.get(), envelope_key(kind)));

        // Only one weight above 0.99: the general path, A's own trs stays.
        container_ptr d = frame_of(kind, 100.0f, 1.0f, {1.0f, 2.0f, 3.0f}, 0.0f);
        // f0 follows w rather than wn: 100 + 0.995·(200 − 100) = 199.5. Neither d nor a0 has a
        // trs, so none appears.
        lerp(kind, d.get(), a0.get(), 0.995f, 0.5f, 0);
        EXPECT_NEAR(get_float(d.get(), kvox_frame_f0), 199.5f, 1e-3f);
        EXPECT_EQ(kvox_container_get(d.get(), kvox_frame_trs), nullptr);
    }
}

TEST(KvoxLerp, VoicingRulesOfSourceAndEnvelope) {
    struct voicing_case {
        const char* what;
        float f0a, f0b, w;
        float f0, rd;          // expected
        std::vector<float> ph; // expected phases
        float first_level;     // expected envelope entry 0
    };
    // A: rd 1.0, phases {0.1, 0.2}, levels -10 - i. B: rd 2.0, phases {1, 2}, levels -30 - i.
    const std::vector<voicing_case> cases = {
        {"both voiced", 200.0f, 300.0f, 0.5f, 250.0f, 1.5f, {0.55f, 1.1f}, -20.0f},
        {"only B voiced", 0.0f, 300.0f, 0.25f, 300.0f, 2.0f, {1.0f, 2.0f}, -30.0f - 12.0412f},
        {"only A voiced, full fade", 200.0f, 0.0f, 1.0f, 200.0f, 1.0f, {0.1f, 0.2f}, -80.0f},
        {"only A voiced", 200.0f, 0.0f, 0.75f, 200.0f, 1.0f, {0.1f, 0.2f}, -10.0f - 12.0412f},
        {"neither voiced", -5.0f, 0.0f, 0.5f, 0.0f, 1.0f, {0.1f, 0.2f}, -10.0f},
    };
    // Tracing the cases: when both frames are voiced at w 0.5, the levels -10 and -30 blend to
    // -20. When only B is voiced, B's source is taken and its level -30 gets the gain of w, 0.25,
    // which is -12.0412. When only A is voiced, A's level gets the gain of 1 − w; at w 1 that
    // falls to the -80 floor. The f0 -5 counts as unvoiced, so with neither voiced f0 becomes 0
    // and A is otherwise kept.
    for (int kind : {1, 2}) {
        for (const voicing_case& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ": " << c.what);
            container_ptr a = frame_of(kind, c.f0a, 1.0f, {0.1f, 0.2f}, -10.0f);
            container_ptr b = frame_of(kind, c.f0b, 2.0f, {1.0f, 2.0f}, -30.0f);
            lerp(kind, a.get(), b.get(), c.w, 0.5f, 0);
            EXPECT_EQ(get_float(a.get(), kvox_frame_f0), c.f0);
            EXPECT_FLOAT_EQ(get_float(a.get(), kvox_frame_rd), c.rd);
            const std::vector<float> ph = get_array(a.get(), kvox_frame_vsphse);
            ASSERT_EQ(ph.size(), c.ph.size());
            for (size_t i = 0; i < ph.size(); ++i) EXPECT_NEAR(ph[i], c.ph[i], 1e-5f);
            const std::vector<float> env = get_array(a.get(), envelope_key(kind));
            ASSERT_FALSE(env.empty());
            EXPECT_NEAR(env[0], c.first_level, 1e-3f);
            // No envelope entry drops below the -80 floor in any case.
            for (float v : env) EXPECT_GE(v, -80.0f);
            // When B alone is voiced, kind 1 takes B's fharext, which is 300 / 3 = 100.
            if (kind == 1 && c.f0b > 0.0f && c.f0a <= 0.0f)
                EXPECT_EQ(get_float(a.get(), kvox_frame_fharext), 100.0f);
        }
    }
}

// For phases, the first three pairs blend to 0.5, and the extra ones come from whichever frame is
// longer: A's zeros in the first case, B's twos in the second.
TEST(KvoxLerp, UnequalHarmonicCounts) {
    struct count_case {
        std::vector<float> pa, pb;
        std::vector<float> ph; // expected at w = 0.5
    };
    const std::vector<count_case> cases = {
        {{0, 0, 0, 0, 0}, {1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.0f, 0.0f}},
        {{0, 0, 0}, {1, 1, 1, 2, 2}, {0.5f, 0.5f, 0.5f, 2.0f, 2.0f}},
    };
    for (const count_case& c : cases) {
        container_ptr a = frame_of(1, 100.0f, 1.0f, c.pa, 0.0f);
        container_ptr b = frame_of(1, 100.0f, 1.0f, c.pb, -20.0f);
        kvox_frame_lerp_vtharmagn(a.get(), b.get(), 0.5f, 0.5f, 0);
        EXPECT_EQ(get_array(a.get(), kvox_frame_vsphse), c.ph);
        const std::vector<float> env = get_array(a.get(), kvox_frame_vtharmagn);
        ASSERT_EQ(env.size(), 3 * c.ph.size());
        // Nine entries, three levels for each of the three shared harmonics, blend from 0 − i and
        // -20 − i to -10 − i.
        for (size_t i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(env[i], -10.0f - static_cast<float>(i));
        // Beyond the shorter frame the longer one's levels are kept.
        for (size_t i = 9; i < 15; ++i)
            EXPECT_FLOAT_EQ(env[i],
                            (c.pa.size() > c.pb.size() ? 0.0f : -20.0f) - static_cast<float>(i));
    }
    // Spectral envelopes of different lengths: A keeps its own tail.
    container_ptr a = frame_of(2, 100.0f, 1.0f, {0.0f}, 0.0f);
    container_ptr b = frame_of(2, 100.0f, 1.0f, {0.0f}, -20.0f);
    // B's spectral envelope is cut to two entries. Entry 0 blends 0 and -20 to -10, entry 1 blends
    // -1 and -20 to -10.5, and entry 15 keeps A's -15.
    set_array(b.get(), kvox_frame_vtmagn, {-20.0f, -20.0f});
    kvox_frame_lerp_vtmagn(a.get(), b.get(), 0.5f, 0.5f, 0);
    const std::vector<float> env = get_array(a.get(), kvox_frame_vtmagn);
    ASSERT_EQ(env.size(), 16u);
    EXPECT_FLOAT_EQ(env[0], -10.0f);
    EXPECT_FLOAT_EQ(env[1], -10.5f);
    EXPECT_FLOAT_EQ(env[15], -15.0f);
}

TEST(KvoxLerp, CircularPhasesStayOnTheCircle) {
    container_ptr a = frame_of(2, 100.0f, 1.0f, {3.0f, 1.0f}, 0.0f);
    container_ptr b = frame_of(2, 100.0f, 1.0f, {-3.0f, 1.0f + 3.14159265f}, 0.0f);
    // In mode 1, phases 3 and -3 blend the short way across ±π, so the result lands near π in
    // magnitude without going past π.
    kvox_frame_lerp_vtmagn(a.get(), b.get(), 0.5f, 0.5f, 1);
    const std::vector<float> ph = get_array(a.get(), kvox_frame_vsphse);
    EXPECT_GT(std::fabs(ph[0]), 3.1f);
    EXPECT_LE(ph[0], 3.14159265f);
    // Opposite phases: any angle, but a number.
    EXPECT_TRUE(std::isfinite(ph[1]));
}

// Equal PSD entries stay put, while -120 and 0 give about -6.93. That is far from the -60 that a
// plain average in dB would give.
TEST(KvoxLerp, NoiseModelBlendsPowersAndClearsEnvelopesInMorphs) {
    container_ptr a = frame_of(2, 0.0f, 1.0f, {}, 0.0f);
    container_ptr b = frame_of(2, 0.0f, 1.0f, {}, 0.0f);
    kvox_nm* na = nm_of(a.get());
    kvox_nm* nb = nm_of(b.get());
    const std::vector<float> pa = {-120.0f, -6.0f, 0.0f, 10.0f};
    const std::vector<float> pb = {0.0f, -6.0f, 0.0f, 10.0f};
    for (int k = 0; k < 4; ++k) na->psd[k] = pa[k], nb->psd[k] = pb[k];
    kvox_nm_lerp(na, nb, 0, 0.5f, 0, 0);
    EXPECT_NEAR(na->psd[0], -6.93f, 0.01f);
    EXPECT_NEAR(na->psd[1], -6.0f, 0.002f);
    EXPECT_NEAR(na->psd[3], 10.0f, 0.002f);

    struct clear_case {
        int mode;
        bool cleared;
    };
    // Mode 1 zeroes A's envelope amplitudes where both envelopes overlap, while mode 0 blends them
    // to 1 + 0.2·(3 − 1) = 1.4. Either way the channel level becomes 1 + 0.2·(0.3 − 1) = 0.86, the
    // count grows to B's 3, and phase 0 becomes 0 + 0.2·0.5 = 0.1.
    for (const clear_case& c : {clear_case{1, true}, clear_case{0, false}}) {
        container_ptr x = frame_of(2, 0.0f, 1.0f, {}, 0.0f);
        container_ptr y = frame_of(2, 0.0f, 1.0f, {}, 0.0f);
        kvox_nm* nx = nm_of(x.get());
        kvox_nm* ny = nm_of(y.get());
        nx->channel_levels[0] = 1.0f;
        ny->channel_levels[0] = 0.3f;
        kvox_hm* ex = nx->envelopes[0];
        kvox_hm* ey = ny->envelopes[0];
        // The arrays are resized by realloc and the count is set to match, so the envelope reads
        // two valid entries.
        ex->amplitudes = static_cast<float*>(std::realloc(ex->amplitudes, 2 * sizeof(float)));
        ex->phases = static_cast<float*>(std::realloc(ex->phases, 2 * sizeof(float)));
        ex->amplitudes[0] = ex->amplitudes[1] = 1.0f;
        ex->phases[0] = ex->phases[1] = 0.0f;
        ex->count = 2;
        ey->amplitudes = static_cast<float*>(std::realloc(ey->amplitudes, 3 * sizeof(float)));
        ey->phases = static_cast<float*>(std::realloc(ey->phases, 3 * sizeof(float)));
        for (int j = 0; j < 3; ++j) ey->amplitudes[j] = 3.0f, ey->phases[j] = 0.5f;
        ey->count = 3;
        kvox_frame_lerp_vtmagn(x.get(), y.get(), 0.2f, 0.2f, c.mode);
        EXPECT_FLOAT_EQ(nx->channel_levels[0], 0.86f);
        ASSERT_EQ(ex->count, 3);
        EXPECT_EQ(ex->amplitudes[0], c.cleared ? 0.0f : 1.4f);
        EXPECT_EQ(ex->amplitudes[1], c.cleared ? 0.0f : 1.4f);
        // Entries copied from B keep their values.
        EXPECT_EQ(ex->amplitudes[2], 3.0f);
        EXPECT_FLOAT_EQ(ex->phases[0], 0.1f);
    }
}
