/*
 * Checks the frontend's per-frame edits: pitch and Rd transforms on encoding and kvox frames,
 * harmonic and noise gains, spectral curves given as frequency and decibel pairs, added deltas,
 * log envelopes, and phase smoothing across a block. Voiced kvox frames start from a flat -30
 * magnitude, so each change is read as a difference from -30, from the PSD's starting level, or
 * from a reference frame that went through the same call.
 */
#include "speech/vocoder_frontend.h"

#include "kvox_test_frames.h"

#include "dsp/kvox_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

using namespace kvox_test;
using tovek::vocoder::frontend;
using tovek::vocoder::transform_not_implemented;
namespace vocstruct = tovek::vocstruct;
namespace acoustic = tovek::acoustic;

namespace {

// Unvoiced frames get empty spectral and phase arrays, voiced ones 1025 values of -30 and nphase
// phases of 0.5.
std::unique_ptr<vocstruct::kvox_frame> spectral(float f0, float rd = 1.0f, int nphase = 12) {
    container_ptr c = spectral_frame(
        f0, rd, 4, 128, f0 > 0.0f ? std::vector<float>(1025, -30.0f) : std::vector<float>{},
        f0 > 0.0f ? std::vector<float>(static_cast<size_t>(nphase), 0.5f) : std::vector<float>{});
    return std::make_unique<vocstruct::kvox_frame>(c.release());
}

// The segment keeps the given samples, so gain scaling can be checked on them directly.
void add_segment(vocstruct::kvox_frame& f, std::vector<float> samples, float gain = 1.0f) {
    kvox_trs* trs = kvox_trs_new(samples.data(), static_cast<int32_t>(samples.size()), 44100.0f);
    trs->gain = gain;
    kvox_container_set(f.container.get(), kvox_frame_trs, trs, kvox_trs_free,
                       static_cast<kvox_copy_fn>(kvox_trs_copy));
}

const kvox_trs* segment(const vocstruct::frame* f) {
    return static_cast<const kvox_trs*>(kvox_container_get(
        dynamic_cast<const vocstruct::kvox_frame&>(*f).container.get(), kvox_frame_trs));
}

tovek::analysis_settings with_rd_lift(double f0) {
    tovek::analysis_settings s;
    s.rd_lift_f0 = f0;
    return s;
}

} // namespace

TEST(FrontendTransform, EncodingFramesTakePitchAndRdShift) {
    frontend fe{tovek::analysis_settings{}};
    for (auto [t, rd] :
         {std::pair{0.5, 2.0f}, {-0.5, 0.55f}, {1.0, 3.0f}, {-1.0, 0.1f}, {0.0, 1.0f}}) {
        vocstruct::encoding_frame e({1, 200, 1.0f, 7}, 1, 0);
        // The pitch feature takes the target 330 whatever t is, and feature 3 passes through as 7.
        fe.transform_frame(&e, 99.0, 330.0, t, 0.5, 0.5, 1.3);
        EXPECT_EQ(e.features[1], 330.0f);
        EXPECT_NEAR(e.features[2], rd, 1e-6f) << t;
        EXPECT_EQ(e.features[3], 7.0f);
    }
    auto layered = spectral(200.0f);
    layered->layer_flag = true;
    auto before = layered->get_vtmagn();
    // A layered frame is refused with transform_not_implemented, and its pitch and magnitudes are
    // expected to stay as they were.
    EXPECT_THROW(fe.transform_frame(layered.get(), 0, 100, 0.5, 0.5, 0.5, 1.0),
                 transform_not_implemented);
    EXPECT_EQ(layered->get_f0(), 200.0f);
    EXPECT_EQ(layered->get_vtmagn(), before);
}

TEST(FrontendTransform, PitchLiftsRdBelowTheLiftPitch) {
    struct Case {
        double lift;
        float rd;
    };
    // A lift pitch of 0, or one below the target of 100, leaves Rd at 1, while a lift pitch of 150
    // raises it to about 4/3.
    for (const Case& c : {Case{0.0, 1.0f}, Case{150.0, 1.3333333f}, Case{90.0, 1.0f}}) {
        frontend fe{with_rd_lift(c.lift)};
        auto f = spectral(200.0f, 1.0f);
        // The companion's second value, 200, is expected to follow the target to 100.
        f->bound = std::make_unique<acoustic::frame>(std::vector<float>{1, 200, 1, 0}, 1, 0);
        fe.transform_frame(f.get(), 0, 100.0, 0.0, 1.0, 1.0, 1.0);
        EXPECT_EQ(f->get_f0(), 100.0f);
        EXPECT_NEAR(f->get_rd(), c.rd, 1e-5f) << c.lift;
        EXPECT_EQ(dynamic_cast<acoustic::frame&>(*f->bound).values[1], 100.0f);
    }
    // An unvoiced frame keeps f0 0 and its Rd; its companion still takes the target.
    frontend fe{with_rd_lift(150.0)};
    auto u = spectral(0.0f, 0.7f);
    u->bound = std::make_unique<acoustic::frame>(std::vector<float>{0, 0, 1, 0}, 1, 0);
    // Even with t at 0.8, the unvoiced frame keeps its 0.7 Rd.
    fe.transform_frame(u.get(), 0, 100.0, 0.8, 1.0, 1.0, 1.5);
    EXPECT_EQ(u->get_f0(), 0.0f);
    EXPECT_EQ(u->get_rd(), 0.7f);
    EXPECT_EQ(dynamic_cast<acoustic::frame&>(*u->bound).values[1], 100.0f);
}

TEST(FrontendTransform, HarmonicAndNoiseGains) {
    frontend fe{tovek::analysis_settings{}};
    struct Case {
        double gain;
        float db;
    };
    for (const Case& c :
         {Case{0.5, -6.0195f}, Case{0.0005, -100.0f}, Case{2.0, 6.0195f}, Case{1.0, 0.0f}}) {
        // The same transform at gain 1 is the reference: pitch and Rd stay, so
        // only the gains move the levels.
        auto ref = spectral(200.0f);
        auto f = spectral(200.0f);
        add_segment(*ref, {0.25f, -0.5f});
        add_segment(*f, {0.25f, -0.5f});
        fe.transform_frame(ref.get(), 0, 200.0, 0.0, 1.0, 1.0, 1.0);
        fe.transform_frame(f.get(), 0, 200.0, 0.0, c.gain, c.gain, 1.0);
        const auto vr = ref->get_vtmagn(), vf = f->get_vtmagn();
        ASSERT_EQ(vr.size(), vf.size());
        for (size_t i = 0; i < vr.size(); i += 100)
            EXPECT_NEAR(vf[i] - vr[i], c.db, 2e-3f) << c.gain << " " << i;
        const auto pr = ref->get_noise_psd(), pf = f->get_noise_psd();
        for (size_t i = 0; i < pr.size(); i += 17)
            EXPECT_NEAR(pf[i] - pr[i], c.db, 2e-3f) << c.gain;
        const kvox_trs* trs = segment(f.get());
        // Segment samples scale linearly by the gain, while the segment's own gain field stays 1.
        EXPECT_FLOAT_EQ(trs->samples[0], static_cast<float>(0.25 * c.gain));
        EXPECT_FLOAT_EQ(trs->samples[1], static_cast<float>(-0.5 * c.gain));
        EXPECT_EQ(trs->gain, 1.0f);
    }
}

TEST(FrontendTransform, SpectralCurvesAddByBins) {
    frontend fe{tovek::analysis_settings{}};
    struct Case {
        std::vector<double> pairs;
        std::function<float(int)> added;
    };
    // Bins are 22050 / 1024 ≈ 21.5 Hz apart, so 1000 Hz lies near bin 46.4 and a single pair acts
    // as a step reaching 3 dB from bin 46; 11025 Hz is bin 512, where the 0-to-6 ramp ends and
    // then holds.
    const std::vector<Case> cases{
        {{1000, 3}, [](int j) { return j >= 46 ? 3.0f : 0.0f; }},
        {{1000, 3, 5000}, [](int j) { return j >= 46 ? 3.0f : 0.0f; }}, // half pair ignored
        {{0, 0, 11025, 6},
         [](int j) { return j < 512 ? static_cast<float>(j) * 6.0f / 512.0f : 6.0f; }},
        {{}, [](int) { return 0.0f; }},
        {{30000, 5}, [](int) { return 0.0f; }}, // beyond fnyq: nothing
    };
    for (const Case& c : cases) {
        auto f = spectral(200.0f);
        // The same list goes to both the magnitude and the PSD.
        fe.apply_spectral_curve(f.get(), {c.pairs, c.pairs});
        const auto v = f->get_vtmagn();
        for (int j : {0, 45, 46, 100, 511, 512, 1024})
            EXPECT_NEAR(v[static_cast<size_t>(j)] + 30.0f, c.added(j), 1e-4f)
                << c.pairs.size() << " bin " << j;
    }
    // The PSD takes its own list over its own bins.
    auto f = spectral(200.0f);
    fe.apply_spectral_curve(f.get(), {{}, {11025, 2}});
    const auto psd = f->get_noise_psd();
    // The PSD starts at -120 and steps up by 2 dB at bin 64.
    EXPECT_EQ(psd[63], -120.0f);
    EXPECT_EQ(psd[64], -118.0f);
}

TEST(FrontendTransform, FrameDeltasKeepRdInRangeAndStayInsideTheArrays) {
    frontend fe{tovek::analysis_settings{}};
    for (auto [drd, lo, hi] :
         {std::tuple{0.0f, 0.7999f, 0.8001f}, {1e6f, 2.99f, 3.0f}, {-1e6f, 0.02f, 0.03f}}) {
        auto f = spectral(200.0f, 0.8f);
        fe.apply_frame_delta(f.get(), {}, {}, drd);
        EXPECT_GE(f->get_rd(), lo) << drd;
        EXPECT_LE(f->get_rd(), hi) << drd;
    }
    auto f = spectral(200.0f, 1.0f);
    f->bound = std::make_unique<acoustic::frame>(std::vector<float>(3 + 8, 0.0f), 8, 0);
    // Deltas shorter than their targets add to the start only (ASan).
    fe.apply_frame_delta(f.get(), std::vector<float>(10, 2.0f), std::vector<float>(3, 1.0f), 0.0f);
    const auto v = f->get_vtmagn();
    // The ten-value magnitude delta of 2 reaches only bins 0 to 9, and the three-value PSD delta
    // of 1 reaches only bins 0 to 2.
    EXPECT_EQ(v[9], -28.0f);
    EXPECT_EQ(v[10], -30.0f);
    EXPECT_EQ(f->get_noise_psd()[2], -119.0f);
    EXPECT_EQ(f->get_noise_psd()[3], -120.0f);
    // The companion's coefficients took the mel envelope of the vtmagn delta.
    const auto& a = dynamic_cast<acoustic::frame&>(*f->bound);
    EXPECT_NE(a.values[3], 0.0f);
}

TEST(FrontendTransform, LogEnvelopesAndPhaseSmoothing) {
    frontend fe{tovek::analysis_settings{}};
    vocstruct::encoding_frame e({1, 200, 1, 0, 0}, 2, 0);
    fe.apply_log_envelope(&e, {0.5f, -1.0f, 9.0f}); // the third value has no feature
    // The values overwrite the features from index 3 on, only as many as there are features.
    EXPECT_EQ(e.features, (std::vector<float>{1, 200, 1, 0.5f, -1.0f}));
    auto f = spectral(200.0f);
    // 2.303 / 10 * 3 is about 3 · ln(10) / 10, the natural-log value of 3 dB on a 10·log10 scale,
    // so bin 500 rises from -30 to -27.
    fe.apply_log_envelope(f.get(), std::vector<float>(4, 2.303f / 10.0f * 3.0f)); // 3 dB everywhere
    EXPECT_NEAR(f->get_vtmagn()[500], -27.0f, 1e-3f);

    auto block_of = [](std::vector<std::vector<float>> phases) {
        vocstruct::block b;
        b.representation = 2;
        for (const auto& p : phases) {
            auto f = spectral(200.0f, 1.0f, 1);
            if (p.empty())
                kvox_container_remove(f->container.get(), kvox_frame_vsphse);
            else
                set_array(f->container.get(), kvox_frame_vsphse, p);
            b.append_frame(std::move(f));
        }
        return b;
    };
    auto phases = [](const vocstruct::block& b, int i) {
        return dynamic_cast<vocstruct::kvox_frame&>(*b.get_frame(i)).get_vsphse();
    };
    // The middle frame's first phase, 3.0, stands far from the 0.1 on each side, while its second
    // phase matches its neighbours.
    vocstruct::block b = block_of({{0.1f, 0.2f}, {3.0f, 0.2f}, {0.1f, 0.2f}});
    fe.smooth_phases(&b, 0.15);
    EXPECT_NEAR(phases(b, 1)[0], 0.1f, 1e-4f); // the outlier takes its neighbours' direction
    EXPECT_EQ(phases(b, 1)[1], 0.2f);
    // With only two frames, or with a neighbour that has no phases, the outlier is expected to
    // stay as it is.
    for (const auto& p : {std::vector<std::vector<float>>{{0.1f}, {3.0f}}, {{0.1f}, {3.0f}, {}}}) {
        vocstruct::block spoiled = block_of(p);
        fe.smooth_phases(&spoiled, 0.15);
        EXPECT_EQ(phases(spoiled, 1)[0], 3.0f);
    }
}
