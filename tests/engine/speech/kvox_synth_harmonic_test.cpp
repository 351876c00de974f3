/*
 * These tests cover harmonic synthesis along two paths, chosen by the stream options'
 * source_filter flag. On path 0, each frame's harmonic model is overlap-added as a windowed sum of
 * cosines. On path 1, pulse trains are timed from each frame's source-filter members and mixed
 * with the model through a per-sample weight. Helpers build a frameset with a chosen frame count
 * and hop, fill the per-frame members, and synthesize at 44100 Hz, with the f0 contour read back
 * from the frames. The path-1 tests pass silent_renderer as the pulse renderer, so only the
 * returned kvox_synth_trace is checked: its pulse times, counts, gaps, mix and weight.
 */
#include "speech/kvox_synthesize.h"

#include "kvox_synthesize_internal.h"
#include "kvox_test_frames.h"

#include "speech/kvox_lf.h"
#include "speech/kvox_pulse.h"

#include "dsp/dsp_numeric.h"
#include "dsp/kvox_conf.h"
#include "dsp/kvox_keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace kvox_test;

namespace {

// Gives a frameset to std::unique_ptr, so each test frees it even when an ASSERT returns early.
struct set_deleter {
    void operator()(kvox_frameset* s) const { kvox_frameset_free(s); }
};
using set_ptr = std::unique_ptr<kvox_frameset, set_deleter>;
// Frees stream options the same way, through kvox_stream_options_free.
struct options_deleter {
    void operator()(kvox_stream_options* o) const { kvox_stream_options_free(o); }
};
using options_ptr = std::unique_ptr<kvox_stream_options, options_deleter>;

// With the default thop of 0.005 s, one hop at this rate is 220.5 samples, so odd frames fall on
// half samples.
constexpr float k_rate = 44100.0f;
constexpr double k_two_pi = 6.283185307179586;

// The conf is made with 22050, half of k_rate. nspec 5 matches the 5-point vtmagn that
// set_source_filter writes. A maxnhar of 4000 sits above the 2049 harmonics the cap test sets.
set_ptr make_set(int32_t nfrm, float thop = 0.005f) {
    kvox_conf_options* o = kvox_conf_options_new();
    o->thop = thop;
    o->maxnhar = 4000;
    container_ptr conf(kvox_conf_new(o, 22050.0f));
    kvox_conf_options_free(o);
    kvox_container_set_int(conf.get(), kvox_conf_nfrm, nfrm);
    kvox_container_set_int(conf.get(), kvox_conf_nspec, 5);
    return set_ptr(kvox_frameset_new(conf.get(), 1));
}

// Value 0 selects the harmonic-model path and 1 the source-filter path, as the tests below use it.
options_ptr options(int source_filter) {
    options_ptr o(kvox_stream_options_new(k_rate));
    o->source_filter = source_filter;
    return o;
}

// phase is indexed by amp's size, so it must be at least as long as amp. The container takes the
// new hm together with its free and copy functions.
void set_model(kvox_container* f, float f0, const std::vector<float>& amp,
               const std::vector<float>& phase) {
    kvox_container_set_float(f, kvox_frame_f0, f0);
    kvox_hm* hm = kvox_hm_new(static_cast<int32_t>(amp.size()));
    for (size_t k = 0; k < amp.size(); ++k) {
        hm->amplitudes[k] = amp[k];
        hm->phases[k] = phase[k];
    }
    kvox_container_set(f, kvox_frame_hm, hm, kvox_hm_free, static_cast<kvox_copy_fn>(kvox_hm_copy));
}

// Source-filter members: rd, a flat vtmagn of 5 points, vsphse. The frame
// keeps whatever hm it holds (a new frame's is empty).
void set_source_filter(kvox_container* f, float f0, float rd, const std::vector<float>& vsphse) {
    kvox_container_set_float(f, kvox_frame_f0, f0);
    kvox_container_set_float(f, kvox_frame_rd, rd);
    set_array(f, kvox_frame_vtmagn, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    set_array(f, kvox_frame_vsphse, vsphse);
}

void set_pulse_mode(kvox_container* f, int32_t value = 1) {
    kvox_container_set_int(f, kvox_frame_synth_switch, value);
}

// Reads one f0 per frame, nfrm values in all; synth and trace_of pass this contour beside the
// frameset.
std::vector<float> f0_of(const kvox_frameset* set) {
    const int32_t n = kvox_scalar_int(kvox_container_get(set->conf, kvox_conf_nfrm));
    std::vector<float> f0(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) f0[i] = get_float(set->frames[i], kvox_frame_f0);
    return f0;
}

// Copies the first n samples out of the synthesized block; float_block frees the block when the
// function returns.
std::vector<float> synth(int source_filter, kvox_frameset* set, int32_t n, float thop = 0.005f) {
    const options_ptr o = options(source_filter);
    const std::vector<float> f0 = f0_of(set);
    float_block out(kvox_synth_harmonic(o.get(), set, f0.data(), static_cast<int32_t>(f0.size()),
                                        thop, k_rate, n));
    return std::vector<float>(out.get(), out.get() + n);
}

// Hann window with period 441: k = 0 and k = 441 are both 0, so it has 442 points, peaking near
// 220.5.
double hann442(int k) {
    return 0.5 * (1.0 - std::cos(k_two_pi * k / 441.0));
}

// The LF model's own phase of the fundamental, minus a quarter turn: a
// vsphse[0] of this value puts the pulse on the frame's time.
float model_phase(float f0, float rd) {
    float phs = 0.0f;
    // Takes the phase of the fundamental of an LF pulse with this rd and period 1 / f0 from a
    // one-frequency spectrum; the spectrum buffer itself is freed at once.
    std::free(kvox_lf_spectrum(kvox_lf_from_rd(rd, 1.0f / f0, 1.0f), &f0, 1, &phs));
    return static_cast<float>(static_cast<double>(phs) - 3.141592653589793 / 2.0);
}

// Counts silent_renderer calls; a test resets it to 0 before counting.
int renders = 0;
// Returns n zeros, so pulses add nothing to the output and the trace is the only thing tests can
// observe.
float* silent_renderer(const kvox_container*, const kvox_lf_params*, const float*, int32_t, int32_t,
                       int32_t n, float, float, float) {
    ++renders;
    return dsp_alloc_array_zeroed<float>(n);
}

// Always runs the source-filter path. The output block is dropped when the function returns; only
// the trace comes back.
kvox_synth_trace trace_of(kvox_frameset* set, int32_t n, float thop = 0.005f) {
    const options_ptr o = options(1);
    const std::vector<float> f0 = f0_of(set);
    kvox_synth_trace trace;
    float_block out(kvox_synth_harmonic_source_filter(o.get(), set, f0.data(),
                                                      static_cast<int32_t>(f0.size()), thop, k_rate,
                                                      n, &trace, silent_renderer));
    return trace;
}

} // namespace

// ---- Harmonic-model path ----

TEST(KvoxSynthHarmonicModel, FrameZeroCoversTheFirst221SamplesOfA442PointWindow) {
    // A single frame at time 0 has its window centred on sample 0, so only the window's right
    // half, samples 221 onward of the 442 points, reaches the output.
    set_ptr set = make_set(1);
    const float f0 = 441.0f;
    set_model(set->frames[0], f0, {1.0f}, {0.0f});
    // Runs path 0 for 400 samples, which is past the 221 samples the frame can reach.
    const std::vector<float> out = synth(0, set.get(), 400);
    for (int k = 0; k <= 220; ++k)
        ASSERT_NEAR(out[k], hann442(221 + k) * std::cos(k_two_pi * f0 * k / k_rate), 2e-5) << k;
    for (int k = 221; k < 400; ++k) ASSERT_EQ(out[k], 0.0f) << k;
}

TEST(KvoxSynthHarmonicModel, OddFramesMoveTheirPhasesToTheRoundedCentre) {
    // Frame 1 lies at 220.5 and is centred on 221: its phases refer to 220.5.
    // Frame 2 at 441 needs no shift.
    for (int frame : {1, 2}) {
        // Three frames, but only `frame` carries a model, so no other frame adds to the output.
        set_ptr set = make_set(3);
        const float f0 = 1000.0f;
        set_model(set->frames[frame], f0, {1.0f, 0.5f}, {0.0f, 0.3f});
        const std::vector<float> out = synth(0, set.get(), 1200);
        // The exact frame time is i * 220.5: 220.5 for frame 1, 441 for frame 2. The cosine's time
        // t is measured from there, while the window is centred on the rounded sample.
        const double exact = frame * 220.5;
        const int centre = frame == 1 ? 221 : 441;
        // Checks every 7th sample within 200 of the centre, where the window is well above zero.
        for (int p = centre - 200; p <= centre + 200; p += 7) {
            const double t = (p - exact) / k_rate;
            const double want =
                hann442(p - centre + 221) *
                (std::cos(k_two_pi * f0 * t) + 0.5 * std::cos(2 * k_two_pi * f0 * t + 0.3));
            ASSERT_NEAR(out[p], want, 1e-4) << frame << " at " << p;
        }
    }
}

TEST(KvoxSynthHarmonicModel, SilentCases) {
    // nfrm 0: there are no frames at all.
    set_ptr empty = make_set(0);
    for (float v : synth(0, empty.get(), 300)) ASSERT_EQ(v, 0.0f);
    // An f0 of 0 counts as unvoiced, so the frame's model is not rendered.
    set_ptr unvoiced = make_set(4);
    set_model(unvoiced->frames[1], 0.0f, {1.0f}, {0.0f});
    for (float v : synth(0, unvoiced.get(), 1200)) ASSERT_EQ(v, 0.0f);
    // A voiced frame with an empty hm has no harmonics to sum.
    set_ptr no_harmonics = make_set(2);
    set_model(no_harmonics->frames[1], 200.0f, {}, {});
    for (float v : synth(0, no_harmonics.get(), 1200)) ASSERT_EQ(v, 0.0f);
    // A hop below half a sample renders nothing.
    set_ptr tiny = make_set(2, 1e-6f);
    set_model(tiny->frames[1], 200.0f, {1.0f}, {0.0f});
    for (float v : synth(0, tiny.get(), 10, 1e-6f)) ASSERT_EQ(v, 0.0f);
    // The source-filter path is silent for the same tiny hop.
    for (float v : synth(1, tiny.get(), 10, 1e-6f)) ASSERT_EQ(v, 0.0f);
}

// At f0 5 Hz, harmonic 2048 is 10240 Hz and 2049 is 10245 Hz. Both are below 22050 Hz, so a silent
// 2049 shows a cap on the harmonic count, not on frequency.
TEST(KvoxSynthHarmonicModel, AtMost2048HarmonicsAreRendered) {
    // thop 50 ms gives a 4410-point segment, long enough for harmonic 2049.
    for (int harmonic : {2048, 2049}) {
        set_ptr set = make_set(2, 0.05f);
        std::vector<float> amp(2049, 0.0f);
        amp[harmonic - 1] = 1.0f;
        // Exactly one harmonic has amplitude 1, and every phase is 0.
        set_model(set->frames[1], 5.0f, amp, std::vector<float>(2049, 0.0f));
        const std::vector<float> out = synth(0, set.get(), 6000, 0.05f);
        float peak = 0.0f;
        for (float v : out) peak = std::max(peak, std::fabs(v));
        if (harmonic == 2048)
            EXPECT_GT(peak, 0.5f);
        else
            EXPECT_EQ(peak, 0.0f);
    }
}

// Frame 1 has rd, vtmagn and vsphse but no hm. Path 0 builds an hm from these, stores it in the
// frame, and renders it.
TEST(KvoxSynthHarmonicModel, SourceFilterFramesGetAModelBuilt) {
    set_ptr set = make_set(3);
    set_source_filter(set->frames[1], 200.0f, 1.0f, std::vector<float>(100, 0.0f));
    // The hm is removed explicitly so the check below can only pass if synthesis created it.
    kvox_container_remove(set->frames[1], kvox_frame_hm);
    const std::vector<float> out = synth(0, set.get(), 1000);
    ASSERT_NE(kvox_container_get(set->frames[1], kvox_frame_hm), nullptr);
    float peak = 0.0f;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.0f);
}

// Both paths must reproduce one continuous 4410 Hz cosine from per-frame phases.
TEST(KvoxSynthHarmonic, BothPathsFollowOneContinuousCosine) {
    // One 4410 Hz harmonic whose phase at each frame's exact time follows a
    // continuous cosine. Without moving the phases from i * hop to the
    // rendered sample, odd frames would be 0.31 rad off.
    const int nfrm = 100;
    // At 44100 Hz, 4410 Hz is 10 samples per period. Half a sample is then 0.1 of a turn, which is
    // where the 0.31 rad comes from.
    const double f = 4410.0;
    for (int path : {0, 1}) {
        set_ptr set = make_set(nfrm);
        for (int i = 0; i < nfrm; ++i) {
            const double t = i * 0.005;
            // The phase at the frame's exact time i * 0.005 s, wrapped to [0, 2pi).
            const float phase = static_cast<float>(std::fmod(k_two_pi * f * t, k_two_pi));
            set_model(set->frames[i], static_cast<float>(f), {1.0f}, {phase});
            // Frames on path 1 get source-filter members but no pulse mode, so the weight stays 0
            // and the output comes from the model.
            if (path == 1) set_source_filter(set->frames[i], static_cast<float>(f), 1.0f, {0.0f});
        }
        // 22271 is round(101 * 220.5), the output length for 100 frames.
        const std::vector<float> out = synth(path, set.get(), 22271);
        double worst = 0.0;
        // Compares only samples 1000 to 20000, away from both ends, where fewer frames overlap.
        for (int k = 1000; k <= 20000; ++k)
            worst = std::max(worst, std::fabs(out[k] - std::cos(k_two_pi * f * k / k_rate)));
        EXPECT_LT(worst, 0.02) << path;
    }
}

// ---- Source-filter path ----

TEST(KvoxSynthSourceFilter, FramesWithoutSourceFilterMembersAddNothing) {
    // Each frame has an hm but no source-filter members, and path 1 then adds nothing at all.
    set_ptr set = make_set(5);
    for (int i = 0; i < 5; ++i) set_model(set->frames[i], 200.0f, {1.0f}, {0.0f});
    for (float v : synth(1, set.get(), 1500)) ASSERT_EQ(v, 0.0f);
}

// With source-filter members but no pulse mode, path 1 never calls the renderer.
TEST(KvoxSynthSourceFilter, WithoutPulseModeTheWeightStaysZero) {
    set_ptr set = make_set(10);
    for (int i = 0; i < 10; ++i) {
        set_model(set->frames[i], 200.0f, {1.0f}, {0.0f});
        set_source_filter(set->frames[i], 200.0f, 1.0f, {0.0f});
    }
    renders = 0;
    const kvox_synth_trace trace = trace_of(set.get(), 2500);
    EXPECT_EQ(renders, 0);
    for (float w : trace.weight) ASSERT_EQ(w, 0.0f);
    // The trace has one record per frame that has source-filter members, and every one of them
    // rendered its model.
    ASSERT_EQ(trace.frames.size(), 10u);
    for (const auto& r : trace.frames) EXPECT_TRUE(r.harmonic_rendered);
}

TEST(KvoxSynthSourceFilter, GapsAndPulseCounts) {
    // 44100 / 200 gives T0 = 220.5 samples, equal to one hop.
    const float f0 = 200.0f; // T0 = 220.5 samples, one pulse per hop
    // phi is the vsphse value that puts the pulse exactly on the frame time.
    const float phi = model_phase(f0, 1.0f);
    set_ptr set = make_set(20);
    for (int i = 0; i < 20; ++i) {
        // Frame 0: the pulse 0.1 rad after the frame time, below half a period.
        set_source_filter(set->frames[i], f0, 1.0f, {phi - 0.1f});
        // Pulse mode is on for frames 5 through 11.
        if (i >= 5 && i < 12) set_pulse_mode(set->frames[i]);
    }
    const kvox_synth_trace trace = trace_of(set.get(), 5000);
    ASSERT_EQ(trace.frames.size(), 20u);
    const auto& first = trace.frames[0];
    EXPECT_NEAR(first.c, 220.5f * 0.1f / static_cast<float>(k_two_pi), 1e-3f);
    EXPECT_EQ(first.gap, first.c);
    EXPECT_EQ(first.npulse, 0);
    // The weight changes by 1 / T0 per sample.
    EXPECT_FLOAT_EQ(first.step, 1.0f / 220.5f);
    // Frames 1 .. 4 are not in pulse mode: no train, the weight falls (stays 0).
    for (int i = 1; i < 5; ++i) {
        EXPECT_FALSE(trace.frames[i].rendered) << i;
        EXPECT_EQ(trace.frames[i].direction, kvox_synth_direction::fall) << i;
    }
    // Pulse mode from frame 5: pulses at once, the weight held until three.
    EXPECT_TRUE(trace.frames[5].rendered);
    EXPECT_EQ(trace.frames[5].pulse_count, 1);
    EXPECT_EQ(trace.frames[5].direction, kvox_synth_direction::hold);
    EXPECT_EQ(trace.frames[6].pulse_count, 2);
    EXPECT_EQ(trace.frames[7].pulse_count, 3);
    EXPECT_EQ(trace.frames[7].direction, kvox_synth_direction::rise);
    // After the rise has reached 1, later pulse-mode frames skip the model.
    EXPECT_TRUE(trace.frames[7].harmonic_rendered);
    // mix, read from the trace, has reached at least 1 by frame 8.
    EXPECT_GE(trace.frames[8].mix, 1.0f);
    EXPECT_FALSE(trace.frames[9].harmonic_rendered);
    // Leaving pulse mode at frame 12: pulses continue while the count runs
    // down, and the weight falls only once it is 0.
    EXPECT_TRUE(trace.frames[12].rendered);
    EXPECT_EQ(trace.frames[12].pulse_count, 2);
    EXPECT_EQ(trace.frames[12].direction, kvox_synth_direction::hold);
    EXPECT_EQ(trace.frames[14].pulse_count, 0);
    EXPECT_EQ(trace.frames[14].direction, kvox_synth_direction::fall);
    EXPECT_FALSE(trace.frames[15].rendered);
    // After the fall begins at frame 14, mix keeps dropping through frame 19.
    EXPECT_LT(trace.frames[19].mix, trace.frames[14].mix);
}

TEST(KvoxSynthSourceFilter, FirstFrameAfterSilenceIsCutToMaxgapAndManyPulsesReachThreeAtOnce) {
    // Only frame 10 is voiced. A 1000 Hz pulse train would need pulses back to the last frame, but
    // the first gap is cut to 441 samples.
    const float f0 = 1000.0f; // T0 = 44.1 samples, maxgap = trunc(2 * 220.5) = 441
    set_ptr set = make_set(20);
    set_source_filter(set->frames[10], f0, 1.0f, {0.0f});
    set_pulse_mode(set->frames[10]);
    const kvox_synth_trace trace = trace_of(set.get(), 5000);
    // The other 19 frames have no source-filter members, so only frame 10 appears in the trace.
    ASSERT_EQ(trace.frames.size(), 1u);
    const auto& r = trace.frames[0];
    EXPECT_EQ(r.gap, 441.0f);
    // 441 / 44.1 gives 10 pulses.
    EXPECT_EQ(r.npulse, 10);
    // Ten pulses at once raise the count to 3 straight away.
    EXPECT_EQ(r.pulse_count, 3);
    EXPECT_EQ(r.direction, kvox_synth_direction::rise);
    ASSERT_EQ(r.times.size(), 10u);
    // The first pulse sits a full maxgap before the frame's pulse time c.
    EXPECT_FLOAT_EQ(r.times[0], r.c - 441.0f);
}

TEST(KvoxSynthSourceFilter, WeightOvershootsAndHolds) {
    // A rise in steps of 1 / 44.1 from 0 ends within one step above 1 and
    // holds there; the fall overshoots below 0 the same way.
    const float f0 = 1000.0f;
    // Pulse mode is on for frames 0 through 14 and off for frames 15 through 29.
    set_ptr set = make_set(30);
    for (int i = 0; i < 30; ++i) {
        set_source_filter(set->frames[i], f0, 1.0f, {0.0f});
        if (i < 15) set_pulse_mode(set->frames[i]);
    }
    const kvox_synth_trace trace = trace_of(set.get(), 7000);
    float top = 0.0f;
    float bottom = 1.0f;
    for (float w : trace.weight) {
        top = std::max(top, w);
        bottom = std::min(bottom, w);
    }
    // The weight's step at T0 = 44.1 samples.
    const float step = trace.frames[5].step;
    EXPECT_GT(top, 1.0f);
    EXPECT_LT(top, 1.0f + step);
    // Sample 3070 (14 * 220 - 10) lies in the last pulse-mode frame, where the weight still holds
    // its top value.
    EXPECT_EQ(trace.weight[14 * 220 - 10], top);
    EXPECT_LT(bottom, 0.0f);
    EXPECT_GT(bottom, -step);
    // Sample 6380 (29 * 220) lies in the last frame, where the weight holds its bottom value.
    EXPECT_EQ(trace.weight[29 * 220], bottom);
}

TEST(KvoxSynthSourceFilter, ShaperOffsetMovesOnlyItsPulse) {
    struct counter {
        int calls = 0;
    };
    // The shaper is called once per pulse. Only its second call, when calls is 1, writes an offset
    // of 1e-4 s, which is 4.41 samples at 44100 Hz.
    auto shaper = [](kvox_lf_rparams*, float* offset, void* user, kvox_container*) {
        auto* c = static_cast<counter*>(user);
        if (c->calls++ == 1) *offset = 1e-4f;
    };
    std::vector<float> plain_times;
    std::vector<float> moved_times;
    for (bool with_shaper : {false, true}) {
        set_ptr set = make_set(4);
        set_source_filter(set->frames[2], 1000.0f, 1.0f, {0.0f});
        set_pulse_mode(set->frames[2]);
        counter count;
        if (with_shaper) {
            // Only the shaper and user fields are given values here. control lives until the end
            // of this loop pass, after trace_of has used it.
            kvox_pulse_control control{shaper, 0.0f, 0.0f, 0.0f, &count};
            kvox_frame_set_pulse_control(set->frames[2], &control);
        }
        const kvox_synth_trace trace = trace_of(set.get(), 2000);
        (with_shaper ? moved_times : plain_times) = trace.frames.at(0).times;
    }
    ASSERT_EQ(plain_times.size(), moved_times.size());
    // Only pulse 1 moves, by 4.41 samples; every other pulse time stays where it was.
    for (size_t j = 0; j < plain_times.size(); ++j)
        EXPECT_NEAR(moved_times[j] - plain_times[j], j == 1 ? 4.41f : 0.0f, 1e-3f) << j;
}

TEST(KvoxSynthSourceFilter, PulseModeKeyTakesOnlyAnIntBoxOfOne) {
    // A fresh frame with no synth_switch reads as 0.
    container_ptr f(kvox_frame_new(0, 1, 0, 4));
    EXPECT_EQ(kvox_frame_pulse_mode(f.get()), 0);
    kvox_container_set_int(f.get(), kvox_frame_synth_switch, 1);
    EXPECT_EQ(kvox_frame_pulse_mode(f.get()), 1);
    // Only an int with value 1 turns pulse mode on. An int 2, a float 1.0 and a one-element array
    // holding int 1 all read as 0.
    kvox_container_set_int(f.get(), kvox_frame_synth_switch, 2);
    EXPECT_EQ(kvox_frame_pulse_mode(f.get()), 0);
    kvox_container_set_float(f.get(), kvox_frame_synth_switch, 1.0f);
    EXPECT_EQ(kvox_frame_pulse_mode(f.get()), 0);
    float* one = kvox_array_new(1);
    kvox_scalar_set_int(one, 1);
    kvox_container_set_array(f.get(), kvox_frame_synth_switch, one);
    EXPECT_EQ(kvox_frame_pulse_mode(f.get()), 0);
}

TEST(KvoxSynthSourceFilter, UnusableF0LeavesNoTrace) {
    // Every frame is in pulse mode at 300 Hz except frame 2, which gets the f0 under test.
    auto run = [](float bad) {
        set_ptr set = make_set(6);
        for (int i = 0; i < 6; ++i) {
            set_source_filter(set->frames[i], i == 2 ? bad : 300.0f, 1.0f, {0.4f});
            set_pulse_mode(set->frames[i]);
        }
        return trace_of(set.get(), 1600);
    };
    // The reference run uses f0 0 for frame 2.
    const kvox_synth_trace reference = run(0.0f);
    // A NaN, a negative and a near-zero f0 must each give exactly the same trace records and
    // weight as f0 0.
    for (float bad : {std::nanf(""), -150.0f, 1e-12f}) {
        const kvox_synth_trace t = run(bad);
        ASSERT_EQ(t.frames.size(), reference.frames.size()) << bad;
        for (size_t k = 0; k < t.frames.size(); ++k) {
            EXPECT_EQ(t.frames[k].index, reference.frames[k].index);
            EXPECT_EQ(t.frames[k].c, reference.frames[k].c);
            EXPECT_EQ(t.frames[k].pulse_count, reference.frames[k].pulse_count);
            EXPECT_EQ(t.frames[k].mix, reference.frames[k].mix);
        }
        EXPECT_EQ(t.weight, reference.weight);
    }
}

TEST(KvoxSynthSourceFilter, ShortOutputIsNeverWrittenPast) {
    // Real pulse trains and models over 40 frames into 100 samples (ASan).
    set_ptr set = make_set(40);
    for (int i = 0; i < 40; ++i) {
        set_model(set->frames[i], 150.0f, {1.0f, 0.5f}, {0.0f, 0.0f});
        set_source_filter(set->frames[i], 150.0f, 1.0f, std::vector<float>(20, 0.1f));
        // Pulse mode is on for six frames in each ten and off for four, so the weight keeps rising
        // and falling.
        if (i % 10 < 6) set_pulse_mode(set->frames[i]);
    }
    for (float v : synth(1, set.get(), 100)) EXPECT_TRUE(std::isfinite(v));
    for (float v : synth(0, set.get(), 100)) EXPECT_TRUE(std::isfinite(v));
}
