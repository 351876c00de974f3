/*
 * Checks phase propagation and normalisation on single frames and on frame sets, comparing the
 * resulting arrays with worked values. Frames are owned through unique_ptr deleters.
 * frame_with_phases fills the harmonic model's phase array, and set_vsphse attaches a source-phase
 * array. make_set builds a frame set from a default configuration with a chosen frame count, and
 * can leave out the hop entry. Each test builds its input, calls one propagate or normalize
 * function, then reads the same arrays back.
 */
#include "speech/kvox_phase.h"

#include "dsp/kvox_conf.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct container_deleter {
    void operator()(kvox_container* c) const { kvox_container_free(c); }
};
using container_ptr = std::unique_ptr<kvox_container, container_deleter>;
struct set_deleter {
    void operator()(kvox_frameset* s) const { kvox_frameset_free(s); }
};
using set_ptr = std::unique_ptr<kvox_frameset, set_deleter>;

// Comparing bit patterns means an untouched value must match exactly, not just within a tolerance.
uint32_t bits(float v) {
    return std::bit_cast<uint32_t>(v);
}

kvox_hm* hm_of(kvox_container* frame) {
    return static_cast<kvox_hm*>(kvox_container_get(frame, kvox_frame_hm));
}

container_ptr frame_with_phases(const std::vector<float>& phases) {
    // Only the first size follows the input, so hm->phases has exactly phases.size() entries for
    // the loop below to fill.
    container_ptr frame(kvox_frame_new(static_cast<int32_t>(phases.size()), 2, 3, 4));
    kvox_hm* hm = hm_of(frame.get());
    for (size_t k = 0; k < phases.size(); ++k) hm->phases[k] = phases[k];
    return frame;
}

void set_vsphse(kvox_container* frame, const std::vector<float>& v) {
    float* a = kvox_array_new(static_cast<int32_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) a[i] = v[i];
    kvox_container_set_array(frame, kvox_frame_vsphse, a);
}

set_ptr make_set(int nfrm, bool with_thop = true) {
    kvox_conf_options* o = kvox_conf_options_new();
    container_ptr conf(kvox_conf_new(o, 22050.0f));
    // The options are freed as soon as the configuration exists, so the configuration must not
    // rely on them afterwards.
    kvox_conf_options_free(o);
    kvox_container_set_int(conf.get(), kvox_conf_nfrm, nfrm);
    // Dropping the hop entry lets a test check that propagation then leaves phases untouched.
    if (!with_thop) kvox_container_remove(conf.get(), kvox_conf_thop);
    // With a frame count of 0 or less, callers test the result for null before using it.
    set_ptr set(kvox_frameset_new(conf.get(), 1));
    return set;
}

} // namespace

TEST(KvoxPhase, PropagateShiftsByHarmonicNumberAndWraps) {
    struct shift_case {
        std::vector<float> before;
        float phi;
        std::vector<float> after;
    };
    // Harmonic k (from 1) gains k*phi and is wrapped into [-pi, pi]. With phi 1, the fourth
    // harmonic reaches 4, and 4 - 2*pi = -2.2831852. Wrapping also applies when phi is 0, and +-3
    // already lie in range.
    const shift_case cases[] = {
        {{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, {1.0f, 2.0f, 3.0f, -2.2831852f}},
        {{4.0f}, 0.0f, {-2.2831852f}},
        {{3.0f, -3.0f}, 0.0f, {3.0f, -3.0f}},
    };
    for (const shift_case& c : cases) {
        container_ptr frame = frame_with_phases(c.before);
        kvox_frame_propagate_phase(frame.get(), c.phi);
        for (size_t k = 0; k < c.after.size(); ++k)
            EXPECT_FLOAT_EQ(hm_of(frame.get())->phases[k], c.after[k]) << k;
    }
}

TEST(KvoxPhase, PropagateReachesEnvelopesAndSourcePhases) {
    container_ptr frame = frame_with_phases({0.0f});
    set_vsphse(frame.get(), {0.0f, 0.0f});
    auto* nm = static_cast<kvox_nm*>(kvox_container_get(frame.get(), kvox_frame_nm));
    nm->envelopes[1]->count = 0; // a channel without harmonics is skipped
    nm->envelopes[1]->phases[0] = 9.0f;
    kvox_frame_propagate_phase(frame.get(), 0.5f);
    // Envelope 0 shifts like the harmonics, so entry k gets (k+1)*0.5: 0.5 at k=0 and 1.5 at k=2.
    EXPECT_FLOAT_EQ(nm->envelopes[0]->phases[0], 0.5f);
    EXPECT_FLOAT_EQ(nm->envelopes[0]->phases[2], 1.5f);
    EXPECT_EQ(nm->envelopes[1]->phases[0], 9.0f);
    const auto* vs = static_cast<const float*>(kvox_container_get(frame.get(), kvox_frame_vsphse));
    // The second source phase moves by 2*0.5.
    EXPECT_FLOAT_EQ(vs[1], 1.0f);
}

TEST(KvoxPhase, NormalizeAgainstTheReference) {
    container_ptr plain = frame_with_phases({0.5f, 1.0f, 1.5f});
    kvox_frame_normalize_phase(plain.get(), 1); // no vsphse: hm's first phase
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(hm_of(plain.get())->phases[k], 0.0f, 1e-7f) << k;

    // With vsphse present its first value 0.25 is the reference, and harmonic k loses k*0.25:
    // 0.5-0.25, 1.0-0.5 and 1.5-0.75 give 0.25, 0.5 and 0.75.
    container_ptr with_source = frame_with_phases({0.5f, 1.0f, 1.5f});
    set_vsphse(with_source.get(), {0.25f, 0.1f});
    kvox_frame_normalize_phase(with_source.get(), 1);
    const float expected[] = {0.25f, 0.5f, 0.75f};
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(hm_of(with_source.get())->phases[k], expected[k]);
    const auto* vs =
        static_cast<const float*>(kvox_container_get(with_source.get(), kvox_frame_vsphse));
    EXPECT_EQ(vs[0], 0.0f);

    container_ptr ignored = frame_with_phases({0.5f, 1.0f});
    set_vsphse(ignored.get(), {0.25f});
    // With flag 0 the source phases are ignored, and hm's own first phase 0.5 becomes the
    // reference, so the result is 0.
    kvox_frame_normalize_phase(ignored.get(), 0);
    EXPECT_NEAR(hm_of(ignored.get())->phases[0], 0.0f, 1e-7f);
}

TEST(KvoxPhase, FrameSetF0Track) {
    set_ptr set = make_set(3);
    kvox_container_set_float(set->frames[0], kvox_frame_f0, 100.0f);
    // A frame without f0 reads back as 0 in the track.
    kvox_container_remove(set->frames[1], kvox_frame_f0);
    kvox_container_set_float(set->frames[2], kvox_frame_f0, 250.0f);
    int32_t count = -1;
    // The track is allocated with malloc-compatible storage and released with std::free.
    std::unique_ptr<float[], decltype(&std::free)> f0(kvox_frameset_get_f0(set.get(), &count),
                                                      &std::free);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(f0[0], 100.0f);
    EXPECT_EQ(f0[1], 0.0f);
    EXPECT_EQ(f0[2], 250.0f);
}

TEST(KvoxPhase, FrameSetPropagationRunsThroughEveryFrame) {
    // Thousands of frames show that per-frame wrapping keeps float error from building up. Every
    // seventh frame is unvoiced and adds nothing.
    const int n = 4000;
    set_ptr set = make_set(n);
    for (int i = 0; i < n; ++i) {
        kvox_container_set_float(set->frames[i], kvox_frame_f0, i % 7 == 3 ? 0.0f : 220.0f);
        set_vsphse(set->frames[i], {0.0f});
    }
    kvox_frameset_propagate_phase(set.get(), 1);
    double running = 0.0;
    for (int i = 0; i < n; ++i) {
        // A voiced frame advances by 220 * 0.005 * 2*pi = 2.2*pi. The running sum includes the
        // frame's own advance, and 0.005 is the hop the default configuration is expected to give.
        running += (i % 7 == 3 ? 0.0 : 220.0) * static_cast<double>(0.005f) * 2.0 * M_PI;
        const auto* vs =
            static_cast<const float*>(kvox_container_get(set->frames[i], kvox_frame_vsphse));
        // Wrapped every frame: no drift even after thousands of frames.
        ASSERT_NEAR(std::remainder(vs[0] - running, 2.0 * M_PI), 0.0, 1e-5) << i;
    }
    // Direction -1 undoes the forward pass, so every phase returns to 0 modulo 2*pi.
    kvox_frameset_propagate_phase(set.get(), -1);
    for (int i = 0; i < n; ++i) {
        const auto* vs =
            static_cast<const float*>(kvox_container_get(set->frames[i], kvox_frame_vsphse));
        ASSERT_NEAR(std::remainder(vs[0], 2.0 * M_PI), 0.0, 1e-5) << i;
    }
}

TEST(KvoxPhase, FrameSetsWithoutFramesOrHopStayUnchanged) {
    // Empty and negative frame counts must pass through both calls without fault.
    for (int nfrm : {0, -2}) {
        set_ptr set = make_set(nfrm);
        if (set) kvox_frameset_propagate_phase(set.get(), 1);
        if (set) kvox_frameset_normalize_phase(set.get(), 1);
    }
    // Without a hop, propagation must leave vsphse bit-identical.
    set_ptr set = make_set(2, false);
    for (int i = 0; i < 2; ++i) {
        kvox_container_set_float(set->frames[i], kvox_frame_f0, 200.0f);
        set_vsphse(set->frames[i], {0.3f});
    }
    kvox_frameset_propagate_phase(set.get(), 1);
    for (int i = 0; i < 2; ++i) {
        const auto* vs =
            static_cast<const float*>(kvox_container_get(set->frames[i], kvox_frame_vsphse));
        EXPECT_EQ(bits(vs[0]), bits(0.3f));
    }
}
