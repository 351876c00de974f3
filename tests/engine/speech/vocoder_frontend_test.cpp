/*
 * Checks the vocoder frontend's conf built from default analysis settings, construction failing
 * when no coder can be made, the running phase that synthesize_frame advances, its handling of
 * huge or non-finite pitches, the two sample read calls, and warp_rd.
 */
#include "speech/vocoder_frontend.h"

#include "kvox_test_frames.h"

#include "dsp/kvox_keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <vector>

using namespace kvox_test;
using tovek::vocoder::frontend;

namespace {

constexpr double k_pi = 3.141592653589793;

// Voiced pitches get 1025 values of -30 and a single phase of 0, while a pitch of 0 gets empty
// arrays; the 4 and 128 equal the default conf's nchannel and npsd.
std::unique_ptr<tovek::vocstruct::kvox_frame> unvoiced_or_voiced(float f0) {
    container_ptr c = spectral_frame(
        f0, 1.0f, 4, 128, f0 > 0.0f ? std::vector<float>(1025, -30.0f) : std::vector<float>{},
        f0 > 0.0f ? std::vector<float>{0.0f} : std::vector<float>{});
    return std::make_unique<tovek::vocstruct::kvox_frame>(c.release());
}

} // namespace

TEST(VocoderFrontend, DefaultSettingsBuildTheConf) {
    frontend fe{tovek::analysis_settings{}};
    const kvox_container* conf = fe.conf();
    auto ival = [&](int32_t k) { return kvox_scalar_int(kvox_container_get(conf, k)); };
    auto fval = [&](int32_t k) { return kvox_scalar_float(kvox_container_get(conf, k)); };
    EXPECT_EQ(ival(kvox_conf_nfrm), 0);
    EXPECT_EQ(fval(kvox_conf_thop), 0.005f);
    EXPECT_EQ(ival(kvox_conf_maxnhar), 120);
    EXPECT_EQ(ival(kvox_conf_maxnhare), 5);
    EXPECT_EQ(ival(kvox_conf_npsd), 128);
    EXPECT_EQ(fval(kvox_conf_fnyq), 22050.0f);
    EXPECT_EQ(ival(kvox_conf_nchannel), 4);
    EXPECT_EQ(get_array(conf, kvox_conf_chanfreq), (std::vector<float>{2000, 4000, 8000}));
    EXPECT_EQ(ival(kvox_conf_nspec), 1025);
    EXPECT_EQ(fval(kvox_conf_lipradius), 1.5f);
    EXPECT_EQ(kvox_container_get(conf, 5), nullptr);
    EXPECT_EQ(kvox_container_get(conf, 9), nullptr);
    // 72 is 3 + 64 + 5, the feature layout of the hand-made frames in the end-to-end test.
    EXPECT_EQ(kvox_coder_feature_count(fe.coder()), 72);
}

TEST(VocoderFrontend, SettingsWithoutACoderThrow) {
    tovek::analysis_settings s;
    // With npsd set to 1 the constructor is expected to throw std::runtime_error.
    s.npsd = 1;
    EXPECT_THROW(frontend{s}, std::runtime_error);
}

TEST(VocoderFrontend, RunningPhaseAdvancesByPitchAndHop) {
    struct phase_case {
        float f0;
        std::vector<double> after; // phase after each frame, in units of pi
    };
    // With the 0.005 s hop, 100 Hz advances half a cycle per frame, so the phase alternates
    // between pi and 0; 440 Hz advances 2.2 cycles, giving 0.4 pi, 0.8 pi, then 1.2 pi wrapped to
    // -0.8 pi; 0 Hz leaves it at 0.
    for (const phase_case& c :
         {phase_case{100.0f, {1.0, 0.0, 1.0, 0.0}}, phase_case{440.0f, {0.4, 0.8, -0.8}},
          phase_case{0.0f, {0.0, 0.0}}}) {
        frontend fe{tovek::analysis_settings{}};
        for (double expected : c.after) {
            auto f = unvoiced_or_voiced(c.f0);
            fe.synthesize_frame(*f);
            EXPECT_NEAR(fe.phase(), expected * k_pi, 1e-9) << c.f0;
        }
    }
}

TEST(VocoderFrontend, AbsurdPitchesReturnPromptlyAndKeepThePhase) {
    for (float f0 : {1e30f, INFINITY, NAN}) {
        // Each run is on its own thread with a 20 s wait, so a pitch that makes synthesis hang
        // shows up as a not-ready status.
        auto done = std::async(std::launch::async, [f0] {
            frontend fe{tovek::analysis_settings{}};
            auto first = unvoiced_or_voiced(440.0f);
            fe.synthesize_frame(*first);
            const double before = fe.phase();
            auto f = unvoiced_or_voiced(0.0f);
            // The pitch is written over an unvoiced frame, which has no spectral or phase arrays.
            kvox_container_set_float(f->container.get(), kvox_frame_f0, f0);
            fe.synthesize_frame(*f);
            return std::isfinite(fe.phase()) && fe.phase() == before;
        });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << f0;
        EXPECT_TRUE(done.get()) << f0;
    }
}

TEST(VocoderFrontend, ReadsAndRdWarp) {
    frontend fe{tovek::analysis_settings{}};
    float a = 0.0f, b = 0.0f;
    // Before any synthesis both read calls report that no sample is waiting.
    EXPECT_FALSE(fe.read_sample(a));
    EXPECT_FALSE(fe.read_sample_parts(a, b));
    auto f = unvoiced_or_voiced(200.0f);
    fe.synthesize_frame(*f);
    const int32_t n = fe.samples_available();
    EXPECT_GT(n, 0);
    int32_t reads = 0;
    while (fe.read_sample(a)) ++reads;
    // read_sample yields exactly samples_available samples before returning false.
    EXPECT_EQ(reads, n);

    // warp_rd maps 1.5 to 0, and 3 and 0 to values of equal size and opposite sign.
    EXPECT_EQ(tovek::vocoder::warp_rd(1.5f), 0.0f);
    EXPECT_NEAR(tovek::vocoder::warp_rd(3.0f), 6.3138f, 1e-4f);
    EXPECT_NEAR(tovek::vocoder::warp_rd(0.0f), -6.3138f, 1e-4f);
}
