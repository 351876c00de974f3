/*
 * Tests for kvox_frame_to_harmonic, which builds a kvox_hm harmonic model in a frame from its f0,
 * rd, vtmagn envelope and vsphse array under a conf. make_conf sets nspec and optionally maxnhar,
 * and make_frame builds a frame without a model, with a per-bin envelope level in dB. The tests
 * fix how many harmonics are made and that each amplitude is the envelope factor times an LF
 * source ratio times the lip radiation. They also check that a phase equals the radiation phase,
 * that an existing model is replaced, and that bad inputs leave the old model in place.
 */
#include "speech/kvox_harmonic.h"
#include "speech/kvox_lf.h"
#include "speech/kvox_lip.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Arrays returned by the library, such as kvox_lf_spectrum results, are released with std::free
// through float_block.
struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;
struct container_deleter {
    void operator()(kvox_container* c) const { kvox_container_free(c); }
};
using container_ptr = std::unique_ptr<kvox_container, container_deleter>;

// Copies v into an array from kvox_array_new; callers pass it straight to kvox_container_set_array
// and never free it here.
float* array_of(const std::vector<float>& v) {
    float* a = kvox_array_new(static_cast<int32_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) a[i] = v[i];
    return a;
}

// The front end's conf at 44.1 kHz with nspec set by hand.
container_ptr make_conf(int nspec = 1025, int maxnhar = -1) {
    // The options object is only needed to build the conf and is freed at once.
    kvox_conf_options* o = kvox_conf_options_new();
    container_ptr conf(kvox_conf_new(o, 22050.0f));
    kvox_conf_options_free(o);
    kvox_container_set_int(conf.get(), kvox_conf_nspec, nspec);
    // A negative argument removes the key, so only the Nyquist limit and the vsphse length bound
    // the count.
    if (maxnhar >= 0)
        kvox_container_set_int(conf.get(), kvox_conf_maxnhar, maxnhar);
    else
        kvox_container_remove(conf.get(), kvox_conf_maxnhar);
    return conf;
}

container_ptr make_frame(
    float f0, int nphase = 300, int nspec = 1025,
    std::function<float(int)> level = [](int) { return 0.0f; }) {
    // The new frame's model is removed so each test starts with none and kvox_frame_to_harmonic
    // has to create it.
    container_ptr frame(kvox_frame_new(0, 1, 0, 4));
    kvox_container_remove(frame.get(), kvox_frame_hm);
    kvox_container_set_float(frame.get(), kvox_frame_f0, f0);
    kvox_container_set_float(frame.get(), kvox_frame_rd, 1.0f);
    std::vector<float> vt(nspec);
    // level gives the envelope in dB per bin; the default 0 dB is a factor of 1 everywhere.
    for (int i = 0; i < nspec; ++i) vt[i] = level(i);
    // The length of the zero vsphse array, nphase, is one of the bounds on the harmonic count.
    kvox_container_set_array(frame.get(), kvox_frame_vtmagn, array_of(vt));
    kvox_container_set_array(frame.get(), kvox_frame_vsphse,
                             array_of(std::vector<float>(nphase, 0.0f)));
    return frame;
}

// Reads the model pointer without taking ownership; the result is null when the frame has none.
const kvox_hm* hm_of(const kvox_container* frame) {
    return static_cast<const kvox_hm*>(kvox_container_get(frame, kvox_frame_hm));
}

} // namespace

// The count follows floor(22050 / f0), bounded by the vsphse length and by maxnhar when present.
// 100 Hz gives 220 (from 220.5), or 150 with 150 phases, or 100 with maxnhar 100. 441 Hz gives
// exactly 50, 12000 Hz gives 1, 23000 Hz gives 0, and maxnhar 0 gives 0.
TEST(KvoxHarmonic, HarmonicCount) {
    struct count_case {
        float f0;
        int maxnhar; // -1: not in the conf
        int nphase;
        int count;
    };
    const count_case cases[] = {
        {100.0f, 100, 300, 100}, {100.0f, -1, 300, 220}, {100.0f, -1, 150, 150},
        {441.0f, -1, 300, 50},   {12000.0f, -1, 300, 1}, {23000.0f, -1, 300, 0},
        {100.0f, 0, 300, 0},
    };
    for (const count_case& c : cases) {
        const container_ptr conf = make_conf(1025, c.maxnhar);
        const container_ptr frame = make_frame(c.f0, c.nphase);
        kvox_frame_to_harmonic(frame.get(), conf.get());
        const kvox_hm* hm = hm_of(frame.get());
        ASSERT_NE(hm, nullptr) << c.f0;
        EXPECT_EQ(hm->count, c.count) << c.f0 << " " << c.maxnhar;
    }
}

// At 441 Hz the 50th harmonic lands on 22050 Hz, the last of the 1025 envelope points, which alone
// is set to 12 dB.
TEST(KvoxHarmonic, LastHarmonicOnTheLastEnvelopePoint) {
    const container_ptr conf = make_conf();
    const container_ptr frame =
        make_frame(441.0f, 300, 1025, [](int i) { return i == 1024 ? 12.0f : -3.0f; });
    kvox_frame_to_harmonic(frame.get(), conf.get());
    const kvox_hm* hm = hm_of(frame.get());
    ASSERT_EQ(hm->count, 50);
    // Undo the radiation and the source to read the envelope value back.
    std::vector<float> amp(hm->amplitudes, hm->amplitudes + 50);
    // After the radiation is removed, the amplitude is divided by the source ratio: the LF
    // spectrum at 22050 Hz over 50 times its value at 441 Hz. What remains must be 10^(12/20),
    // since 2.3025851 is ln 10.
    kvox_lip_radiation(1.5f, 441.0f, 50, amp.data(), nullptr, 1);
    const kvox_lf_params lf = kvox_lf_from_rd(1.0f, 1.0f / 441.0f, 1.0f);
    const float freq[] = {441.0f, 22050.0f};
    float_block s(kvox_lf_spectrum(lf, freq, 2, nullptr));
    const double relative = s[1] / (50.0 * s[0]);
    EXPECT_NEAR(amp[49] / relative, std::exp(12.0 * 2.3025851 / 20.0), 1e-3);
}

TEST(KvoxHarmonic, SingleHarmonicCarriesEnvelopeAndRadiationOnly) {
    const container_ptr conf = make_conf();
    const container_ptr frame = make_frame(15000.0f, 300, 1025, [](int) { return 6.0f; });
    kvox_frame_to_harmonic(frame.get(), conf.get());
    const kvox_hm* hm = hm_of(frame.get());
    // Only one harmonic fits below 22050 Hz at 15000 Hz, and for the fundamental the source ratio
    // is 1. The amplitude is therefore the 6 dB envelope factor times the radiation magnitude, and
    // the phase is the radiation phase.
    ASSERT_EQ(hm->count, 1);
    float m = 1.0f;
    float ph = 0.0f;
    kvox_lip_radiation(1.5f, 15000.0f, 1, &m, &ph, 0);
    EXPECT_NEAR(hm->amplitudes[0], static_cast<float>(std::exp(6.0 * 2.3025851 / 20.0)) * m, 1e-5f);
    EXPECT_NEAR(hm->phases[0], ph, 1e-5f);
}

// With a 0 dB envelope and zero vsphse phases, each phase must be the radiation phase. Each
// amplitude must be the radiation magnitude times the LF spectrum at (k + 1)·200 Hz over (k + 1)
// times its value at 200 Hz.
TEST(KvoxHarmonic, FlatEnvelopeGivesRadiationPhasesAndRelativeSource) {
    const container_ptr conf = make_conf(1025, 100);
    const container_ptr frame = make_frame(200.0f);
    kvox_frame_to_harmonic(frame.get(), conf.get());
    const kvox_hm* hm = hm_of(frame.get());
    ASSERT_EQ(hm->count, 100);
    std::vector<float> m(100, 1.0f), ph(100, 0.0f), f(100);
    kvox_lip_radiation(1.5f, 200.0f, 100, m.data(), ph.data(), 0);
    for (int k = 0; k < 100; ++k) f[k] = 200.0f * static_cast<float>(k + 1);
    float_block s(
        kvox_lf_spectrum(kvox_lf_from_rd(1.0f, 1.0f / 200.0f, 1.0f), f.data(), 100, nullptr));
    for (int k = 0; k < 100; ++k) {
        EXPECT_NEAR(hm->phases[k], ph[k], 1e-5f) << k;
        const double source = k == 0 ? 1.0 : s[k] / ((k + 1.0) * s[0]);
        // The tolerance is relative, with 1e−12 added so that very small high-harmonic amplitudes
        // still compare.
        EXPECT_NEAR(hm->amplitudes[k], source * m[k], 1e-5 * source * m[k] + 1e-12) << k;
    }
    EXPECT_EQ(hm->amplitudes[0], m[0]); // source factor exactly 1
}

// A three-harmonic model already in the frame gives way to one of 110 harmonics (22050 / 200 =
// 110.25), and the vtmagn envelope stays in the frame.
TEST(KvoxHarmonic, ReplacesAnExistingModel) {
    const container_ptr conf = make_conf();
    const container_ptr frame = make_frame(200.0f);
    kvox_container_set(frame.get(), kvox_frame_hm, kvox_hm_new(3), kvox_hm_free,
                       static_cast<kvox_copy_fn>(kvox_hm_copy));
    kvox_frame_to_harmonic(frame.get(), conf.get());
    EXPECT_EQ(hm_of(frame.get())->count, 110);
    EXPECT_NE(kvox_container_get(frame.get(), kvox_frame_vtmagn), nullptr);
}

// Each case spoils one input of an otherwise valid 200 Hz frame. Afterwards the frame must still
// hold the same model object, with count 2 and its marker amplitude 42.
TEST(KvoxHarmonic, FramesLeftUnchanged) {
    struct unchanged_case {
        const char* what;
        std::function<void(kvox_container* frame, kvox_container* conf)> spoil;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const unchanged_case cases[] = {
        {"conf without nspec",
         [](kvox_container*, kvox_container* c) { kvox_container_remove(c, kvox_conf_nspec); }},
        {"conf without fnyq",
         [](kvox_container*, kvox_container* c) { kvox_container_remove(c, kvox_conf_fnyq); }},
        {"conf without lipradius",
         [](kvox_container*, kvox_container* c) { kvox_container_remove(c, kvox_conf_lipradius); }},
        {"nspec 1",
         [](kvox_container*, kvox_container* c) { kvox_container_set_int(c, kvox_conf_nspec, 1); }},
        {"negative maxnhar",
         [](kvox_container*, kvox_container* c) {
             kvox_container_set_int(c, kvox_conf_maxnhar, -4);
         }},
        {"unvoiced", [](kvox_container* f,
                        kvox_container*) { kvox_container_set_float(f, kvox_frame_f0, 0.0f); }},
        {"unvoiced without layers",
         [](kvox_container* f, kvox_container*) {
             kvox_container_set_float(f, kvox_frame_f0, 0.0f);
             kvox_container_remove(f, kvox_frame_vtmagn);
             kvox_container_remove(f, kvox_frame_vsphse);
         }},
        {"no vsphse",
         [](kvox_container* f, kvox_container*) { kvox_container_remove(f, kvox_frame_vsphse); }},
        {"no vtmagn",
         [](kvox_container* f, kvox_container*) { kvox_container_remove(f, kvox_frame_vtmagn); }},
        {"no rd",
         [](kvox_container* f, kvox_container*) { kvox_container_remove(f, kvox_frame_rd); }},
        {"no nm",
         [](kvox_container* f, kvox_container*) { kvox_container_remove(f, kvox_frame_nm); }},
        {"f0 -100",
         [](kvox_container* f, kvox_container*) {
             kvox_container_set_float(f, kvox_frame_f0, -100.0f);
             kvox_container_remove(f, kvox_frame_vsphse);
         }},
        {"f0 NaN",
         [nan](kvox_container* f, kvox_container*) {
             kvox_container_set_float(f, kvox_frame_f0, nan);
             kvox_container_remove(f, kvox_frame_vtmagn);
         }},
        {"f0 infinite",
         [](kvox_container* f, kvox_container*) {
             kvox_container_set_float(f, kvox_frame_f0, std::numeric_limits<float>::infinity());
         }},
        {"short vtmagn",
         [](kvox_container* f, kvox_container*) {
             // Ten envelope points against nspec 1025.
             kvox_container_set_array(f, kvox_frame_vtmagn, array_of(std::vector<float>(10, 0.0f)));
         }},
    };
    for (const unchanged_case& c : cases) {
        container_ptr conf = make_conf(1025, 100);
        container_ptr frame = make_frame(200.0f);
        kvox_hm* old = kvox_hm_new(2);
        old->amplitudes[0] = 42.0f;
        kvox_container_set(frame.get(), kvox_frame_hm, old, kvox_hm_free,
                           static_cast<kvox_copy_fn>(kvox_hm_copy));
        c.spoil(frame.get(), conf.get());
        kvox_frame_to_harmonic(frame.get(), conf.get());
        // Pointer equality shows the old model object itself is still installed, not a copy.
        ASSERT_EQ(hm_of(frame.get()), old) << c.what;
        EXPECT_EQ(old->count, 2) << c.what;
        EXPECT_EQ(old->amplitudes[0], 42.0f) << c.what;
    }
}

TEST(KvoxHarmonic, TinyPitchStaysInRange) {
    // fnyq / f0 far beyond the int range is capped before the conversion;
    // the count then follows vsphse.
    const container_ptr conf = make_conf();
    // Forty phase values make the expected count 40.
    const container_ptr frame = make_frame(1e-30f, 40);
    kvox_frame_to_harmonic(frame.get(), conf.get());
    EXPECT_EQ(hm_of(frame.get())->count, 40);
}
