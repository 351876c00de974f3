/*
 * Tests the spectral-envelope helpers on frames from the shared test builders. One group resamples
 * vtmagn at thirds of the pitch into vtharmagn and rebuilds a bin envelope from such samples.
 * Another builds the mel grid, adds a mel envelope to vtmagn and the noise PSD, and reads a curve
 * back onto that grid. The last warps vtmagn and the PSD for pitch and formant changes. The warp
 * tests fill each array with its own bin frequencies, so every warped value reads as the source
 * frequency it came from. Local helpers compute the expected piecewise-linear maps.
 */
#include "speech/kvox_envelope.h"

#include "kvox_test_frames.h"

#include "dsp/kvox_keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kvox_test;

namespace {

constexpr float k_fnyq = 22050.0f;
constexpr int32_t k_nspec = 1025;

// Bin k sits at k * fnyq / n; for n 1025 that is a step of 22050 / 1025 ≈ 21.512 Hz, the axis the
// sampling expectations use.
std::vector<float> bin_frequencies(int32_t n) {
    std::vector<float> f(n);
    for (int32_t k = 0; k < n; ++k) f[k] = (static_cast<float>(k) * k_fnyq) / static_cast<float>(n);
    return f;
}

// A voiced frame with the given pitch and vtmagn and a harmonic array of `harmonics` entries of
// 0.5; the other builder arguments stay fixed.
container_ptr voiced_frame(float f0, int32_t harmonics, const std::vector<float>& vtmagn) {
    return spectral_frame(f0, 1.0f, 2, 8, vtmagn, std::vector<float>(harmonics, 0.5f));
}

} // namespace

TEST(KvoxEnvelope, SamplingAtThirdsOfThePitch) {
    std::vector<float> ramp(k_nspec);
    for (int32_t j = 0; j < k_nspec; ++j) ramp[j] = static_cast<float>(j);
    container_ptr f = voiced_frame(100.0f, 300, ramp);
    // At f0 100 the sample step fharext is 100 / 3 ≈ 33.333 Hz, and 300 harmonics give 3 * 300 =
    // 900 samples that replace vtmagn.
    kvox_frame_vtmagn_to_vtharmagn(f.get(), k_fnyq, k_nspec);

    EXPECT_EQ(kvox_container_get(f.get(), kvox_frame_vtmagn), nullptr);
    EXPECT_FLOAT_EQ(get_float(f.get(), kvox_frame_fharext), 33.333332f);
    // Sample 0 sits at 33.333 Hz, which is bin 33.333 / 21.512 ≈ 1.5495; interpolating the ramp
    // there gives 1.5495.
    const std::vector<float> v = get_array(f.get(), kvox_frame_vtharmagn);
    ASSERT_EQ(v.size(), 900u);
    // Sample 0 lies between bins 1 and 2 at weight 0.5495.
    EXPECT_NEAR(v[0], 1.5495f, 1e-4f);
    // Samples beyond the last bin hold its value.
    for (size_t i = 700; i < v.size(); ++i) ASSERT_EQ(v[i], 1024.0f) << i;
}

TEST(KvoxEnvelope, SamplingLeavesUnvoicedFramesAndReadsShortEnvelopesOnlyAsFarAsTheyGo) {
    // f0 0, negative or NaN counts as unvoiced: vtmagn stays in place and neither vtharmagn nor
    // fharext is written.
    for (float f0 : {0.0f, -50.0f, NAN}) {
        container_ptr f = spectral_frame(f0, 1.0f, 2, 8, {1, 2, 3}, {0.1f});
        kvox_frame_vtmagn_to_vtharmagn(f.get(), k_fnyq, k_nspec);
        EXPECT_EQ(get_array(f.get(), kvox_frame_vtmagn), (std::vector<float>{1, 2, 3}));
        EXPECT_EQ(kvox_container_get(f.get(), kvox_frame_vtharmagn), nullptr);
        EXPECT_EQ(kvox_container_get(f.get(), kvox_frame_fharext), nullptr);
    }
    // Ten levels against a 1025-bin grid: everything above them is level 9.
    std::vector<float> shortv(10);
    for (int j = 0; j < 10; ++j) shortv[j] = static_cast<float>(j);
    // 200 Hz with 40 harmonics gives 3 * 40 = 120 samples at 66.67 Hz steps.
    container_ptr f = voiced_frame(200.0f, 40, shortv);
    kvox_frame_vtmagn_to_vtharmagn(f.get(), k_fnyq, k_nspec);
    const std::vector<float> v = get_array(f.get(), kvox_frame_vtharmagn);
    ASSERT_EQ(v.size(), 120u);
    EXPECT_EQ(v.back(), 9.0f);
}

TEST(KvoxEnvelope, RebuildFollowsTheSamplesThenFallsOneDecibelPerBin) {
    const float fh = 33.333332f;
    const int32_t count = 300;
    const std::vector<float> freq = bin_frequencies(k_nspec);
    // Constant samples give exactly that level up to the last segment's end,
    // bin 463.
    std::vector<float> flat(count, -20.0f);
    // 300 samples at 33.333 Hz each. From bin 463 on, the level falls 1 per bin below the last
    // level and stops at -100.
    float_block out(kvox_vtharmagn_to_vtmagn(fh, flat.data(), count, k_fnyq, k_nspec));
    for (int32_t j = 0; j < 463; ++j) ASSERT_EQ(out[j], -20.0f) << j;
    for (int32_t j = 463; j < k_nspec; ++j)
        ASSERT_EQ(out[j], std::max(-100.0f, -20.0f - static_cast<float>(j - 462))) << j;

    // Samples on a line (sample i = i): interior segments reproduce the line,
    // segment 0 (bins 0-2) bends because its first support is sample 0 again.
    std::vector<float> line(count);
    // Sample i sits at (i + 1) * fh, so each interior bin is expected at freq / fh - 1.
    for (int32_t i = 0; i < count; ++i) line[i] = static_cast<float>(i);
    out.reset(kvox_vtharmagn_to_vtmagn(fh, line.data(), count, k_fnyq, k_nspec));
    EXPECT_NEAR(out[0], 0.0f, 1e-5f);
    EXPECT_NEAR(out[2], 0.2319f, 1e-3f);
    for (int32_t j = 3; j < 463; ++j) ASSERT_NEAR(out[j], freq[j] / fh - 1.0f, 2e-3f) << j;
    EXPECT_NEAR(out[463], out[462] - 1.0f, 1e-4f);
}

TEST(KvoxEnvelope, RebuildCapsOvershootAtTheLocalPeakAndSurvivesTooFewSamples) {
    std::vector<float> peak(30, 0.0f);
    peak[10] = 10.0f;
    // One peak of 10 among zeros: interpolation may not rise above the peak, but it may dip below
    // 0 beside it.
    float_block out(kvox_vtharmagn_to_vtmagn(66.666664f, peak.data(), 30, k_fnyq, k_nspec));
    float top = -1e9f, bottom = 1e9f;
    for (int32_t j = 0; j < k_nspec; ++j) {
        top = std::max(top, out[j]);
        bottom = std::min(bottom, out[j]);
    }
    EXPECT_LE(top, 10.0f);
    EXPECT_LT(bottom, 0.0f); // no lower cap

    struct short_case {
        std::vector<float> samples;
        float fill;
    };
    for (const short_case& c :
         std::vector<short_case>{{{}, -100.0f}, {{-7.0f}, -7.0f}, {{-3.0f, 5.0f}, -3.0f}}) {
        float_block s(kvox_vtharmagn_to_vtmagn(33.3f, c.samples.data(),
                                               static_cast<int32_t>(c.samples.size()), k_fnyq, 16));
        for (int j = 0; j < 16; ++j) ASSERT_EQ(s[j], c.fill);
    }
}

TEST(KvoxMel, GridPointsFromFiftyHertzUpToOneStepBelowTheTop) {
    // Grid steps widen with frequency: about 1010, 2370 and 5563 Hz between the four points.
    float_block g(kvox_mel_grid(22050.0f, 4));
    const float expected[4] = {49.892f, 1059.955f, 3430.444f, 8993.104f};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(g[k], expected[k], 2e-3f) << k;
    // A one-point grid still starts near 49.89 Hz.
    float_block one(kvox_mel_grid(22050.0f, 1));
    EXPECT_NEAR(one[0], 49.89f, 0.01f);
}

TEST(KvoxMel, EnvelopeIsAddedOnEachArraysOwnBinAxis) {
    const std::vector<float> env = {1.0f, 2.0f, 4.0f, 8.0f};
    // 11 zero vtmagn bins and a 3-point PSD, so added values show directly.
    container_ptr f = spectral_frame(0.0f, 1.0f, 2, 3, std::vector<float>(11, 0.0f), {});
    kvox_frame_add_mel_envelope(f.get(), env.data(), 22050.0f, 4);
    const std::vector<float> vt = get_array(f.get(), kvox_frame_vtmagn);
    float_block g(kvox_mel_grid(22050.0f, 4));
    // Bin 0, at 0 Hz, lies below the first grid point near 49.89 Hz and takes env[0].
    EXPECT_EQ(vt[0], 1.0f);
    // Bin 1 lies at 2205 Hz, between grid points 1 and 2.
    EXPECT_NEAR(vt[1], 2.0f + (2205.0f - g[1]) * 2.0f / (g[2] - g[1]), 1e-4f);
    // Bins 5..10, at 11025 Hz and above on this 2205 Hz axis, lie past the last grid point near
    // 8993 Hz and hold env[3] = 8.
    for (int i = 5; i < 11; ++i) EXPECT_EQ(vt[i], 8.0f) << i;
    // PSD bins 0, 11025 and 22050 Hz.
    const kvox_nm* nm = nm_of(f.get());
    // The 7 between -119 and -112 equals env[3] - env[0], the same edge values that vtmagn takes.
    EXPECT_EQ(nm->psd[0], -119.0f);
    EXPECT_EQ(nm->psd[1], -112.0f);
    EXPECT_EQ(nm->psd[2], -112.0f);
}

TEST(KvoxMel, SingleValuesAndMissingMembers) {
    const float env1[1] = {3.0f};
    container_ptr f = spectral_frame(0.0f, 1.0f, 2, 6, std::vector<float>(1, 0.0f), {});
    // A one-value envelope adds 3 everywhere: to the single vtmagn bin and to all six PSD points.
    kvox_frame_add_mel_envelope(f.get(), env1, 22050.0f, 1);
    EXPECT_EQ(get_array(f.get(), kvox_frame_vtmagn), std::vector<float>{3.0f});
    for (int i = 0; i < 6; ++i) EXPECT_EQ(nm_of(f.get())->psd[i], -117.0f);

    // Only vtmagn: only vtmagn changes.
    container_ptr vt_only = spectral_frame(0.0f, 1.0f, 2, 6, std::vector<float>(4, 0.0f), {});
    // Removing the noise model must not stop vtmagn from being updated.
    kvox_container_remove(vt_only.get(), kvox_frame_nm);
    kvox_frame_add_mel_envelope(vt_only.get(), env1, 22050.0f, 1);
    EXPECT_EQ(get_array(vt_only.get(), kvox_frame_vtmagn), std::vector<float>(4, 3.0f));
    // Only the noise model: only the PSD changes.
    container_ptr nm_only = spectral_frame(0.0f, 1.0f, 2, 6, {}, {});
    kvox_frame_add_mel_envelope(nm_only.get(), env1, 22050.0f, 1);
    EXPECT_EQ(nm_of(nm_only.get())->psd[5], -117.0f);
    EXPECT_EQ(kvox_container_get(nm_only.get(), kvox_frame_vtmagn), nullptr);
}

TEST(KvoxMel, CurveReadAtGridPointsAsNaturalLogAmplitude) {
    const int32_t ncurve = 1025;
    std::vector<float> curve(ncurve);
    for (int32_t j = 0; j < ncurve; ++j) curve[j] = static_cast<float>(j) * 22050.0f / ncurve;
    // Each curve value equals its frequency in Hz. Reading it at grid point g and turning dB into
    // natural-log amplitude gives g * ln(10) / 20 ≈ g * 0.11513.
    float_block r(kvox_mel_envelope_from_curve(curve.data(), ncurve, 22050.0f, 16));
    float_block g(kvox_mel_grid(22050.0f, 16));
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(r[k], g[k] * 0.11515f, 2e-3f) << k;
    // Zero grid points must still return a non-null block.
    float_block none(kvox_mel_envelope_from_curve(curve.data(), ncurve, 22050.0f, 0));
    EXPECT_NE(none.get(), nullptr);
}

namespace {

// Piecewise-linear image of f through the knots (for the expectations).
float through(const std::vector<float>& xs, const std::vector<float>& ys, float f) {
    // Uses the first segment whose right knot is at or above f, skipping zero-width segments. Past
    // the last knot it returns the last y.
    for (size_t i = 0; i + 1 < xs.size(); ++i)
        if (f <= xs[i + 1] && xs[i + 1] > xs[i])
            return ys[i] + (f - xs[i]) * (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]);
    return ys.back();
}

// A bin within one bin step below a knot belongs to the segment above it (the
// segment starts at the truncated bin), so it is left out of the line checks.
bool near_knot(const std::vector<float>& xs, float f, float step) {
    for (float x : xs)
        if (f < x && x - f < step) return true;
    return false;
}

// A frame plus the bin frequencies of its vtmagn and PSD axes, kept for computing expectations.
struct warp_frame {
    container_ptr frame;
    std::vector<float> freq_vt, freq_psd;
};

// vtmagn and PSD both hold their own bin frequencies, so that a warped level
// reads as the source frequency it came from.
warp_frame frequency_frame(int32_t nvt, int32_t npsd) {
    warp_frame w;
    w.freq_vt = bin_frequencies(nvt);
    w.freq_psd = bin_frequencies(npsd);
    w.frame = spectral_frame(100.0f, 1.0f, 2, npsd, w.freq_vt, {0.0f});
    for (int32_t k = 0; k < npsd; ++k) nm_of(w.frame.get())->psd[k] = w.freq_psd[k];
    return w;
}

} // namespace

TEST(KvoxWarp, PitchWarpMovesWhatLayBelowTheOldPitch) {
    struct pitch_case {
        float from, to;
    };
    for (const pitch_case& c : {pitch_case{100.0f, 200.0f}, pitch_case{200.0f, 100.0f}}) {
        warp_frame w = frequency_frame(k_nspec, 128);
        // The knots are (0, 0), (to, from), (m, m) and (fnyq, fnyq), with m = max(from, to) + 500.
        // The level at frequency to is taken from from, and nothing above m moves.
        kvox_frame_warp_envelopes(w.frame.get(), c.from, c.to, 1.0f, k_fnyq);
        const float m = std::max(c.from, c.to) + 500.0f; // 700 Hz
        const std::vector<float> xs = {0.0f, c.to, m, k_fnyq}, ys = {0.0f, c.from, m, k_fnyq};
        const std::vector<float> vt = get_array(w.frame.get(), kvox_frame_vtmagn);
        // The last bin is checked apart, at 542: it copies the bin below it.
        for (int32_t k = 0; k + 1 < k_nspec; ++k)
            if (!near_knot(xs, w.freq_vt[k], w.freq_vt[1]))
                ASSERT_NEAR(vt[k], through(xs, ys, w.freq_vt[k]), 0.05f) << k;
        EXPECT_EQ(vt[k_nspec - 1], vt[k_nspec - 2]);
        const kvox_nm* nm = nm_of(w.frame.get());
        for (int32_t k = 0; k + 1 < 128; ++k)
            if (!near_knot(xs, w.freq_psd[k], w.freq_psd[1]))
                ASSERT_NEAR(nm->psd[k], through(xs, ys, w.freq_psd[k]), 0.05f) << k;
    }
}

TEST(KvoxWarp, SamePitchWithoutFormantShiftKeepsTheEnvelopeButHoldsTheTopBin) {
    for (float f0 : {150.0f, 0.0f}) {
        warp_frame w = frequency_frame(k_nspec, 128);
        // Same pitch with factor 1 keeps each value within 0.01 of its own frequency, also for f0
        // 0.
        kvox_frame_warp_envelopes(w.frame.get(), f0, f0, 1.0f, k_fnyq);
        const std::vector<float> vt = get_array(w.frame.get(), kvox_frame_vtmagn);
        for (int32_t k = 0; k + 1 < k_nspec; ++k) ASSERT_NEAR(vt[k], w.freq_vt[k], 0.01f) << k;
        EXPECT_EQ(vt[k_nspec - 1], vt[k_nspec - 2]);
    }
}

TEST(KvoxWarp, FormantWarpMovesFourKilohertzToTheClampedTarget) {
    struct formant_case {
        float f0, factor, target;
    };
    for (const formant_case& c :
         {formant_case{150.0f, 2.0f, 7000.0f}, formant_case{0.0f, 0.02f, 100.0f},
          formant_case{120.0f, 1.25f, 5000.0f}, formant_case{120.0f, 0.8f, 3200.0f}}) {
        warp_frame w = frequency_frame(k_nspec, 128);
        // A pitch-only copy supplies the top-bin value that the formant warp must leave alone.
        warp_frame pitch_only = frequency_frame(k_nspec, 128);
        kvox_frame_warp_envelopes(pitch_only.frame.get(), c.f0, c.f0, 1.0f, k_fnyq);
        const float top_before = get_array(pitch_only.frame.get(), kvox_frame_vtmagn)[k_nspec - 1];
        kvox_frame_warp_envelopes(w.frame.get(), c.f0, c.f0, c.factor, k_fnyq);
        const std::vector<float> vt = get_array(w.frame.get(), kvox_frame_vtmagn);
        const std::vector<float> xs = {0.0f, c.f0, c.target, 8000.0f, 22050.0f};
        const std::vector<float> ys = {0.0f, c.f0, 4000.0f, 8000.0f, 22050.0f};
        // The pitch warp's hold may cover the last two bins.
        for (int32_t k = 0; k + 2 < k_nspec; ++k)
            ASSERT_NEAR(vt[k], through(xs, ys, w.freq_vt[k]), 0.1f) << c.factor << " bin " << k;
        // The top bin keeps what the pitch warp's hold gave it.
        EXPECT_EQ(vt[k_nspec - 1], top_before);
    }
}

TEST(KvoxWarp, BrokenPreconditionsLeaveTheFrameUnchanged) {
    struct bad_case {
        float from, to, factor, fnyq;
        bool drop_nm;
    };
    // Each case breaks one precondition: from is 0, negative or NaN; to is infinite; fnyq is 650,
    // below the 700 Hz knot max(from, to) + 500; or the noise model is missing. Both arrays must
    // stay as built.
    for (const bad_case& c :
         {bad_case{0.0f, 100.0f, 1.5f, k_fnyq, false},
          bad_case{-10.0f, 100.0f, 1.5f, k_fnyq, false}, bad_case{NAN, 100.0f, 1.5f, k_fnyq, false},
          bad_case{100.0f, INFINITY, 1.5f, k_fnyq, false},
          bad_case{100.0f, 200.0f, 1.5f, 650.0f, false},
          bad_case{100.0f, 200.0f, 1.5f, k_fnyq, true}}) {
        warp_frame w = frequency_frame(64, 16);
        if (c.drop_nm) kvox_container_remove(w.frame.get(), kvox_frame_nm);
        kvox_frame_warp_envelopes(w.frame.get(), c.from, c.to, c.factor, c.fnyq);
        EXPECT_EQ(get_array(w.frame.get(), kvox_frame_vtmagn), w.freq_vt);
        if (!c.drop_nm)
            EXPECT_EQ(std::vector<float>(nm_of(w.frame.get())->psd, nm_of(w.frame.get())->psd + 16),
                      w.freq_psd);
    }
    // No vtmagn and factor 1: nothing to do, the PSD stays as it is.
    warp_frame w = frequency_frame(64, 16);
    kvox_container_remove(w.frame.get(), kvox_frame_vtmagn);
    kvox_frame_warp_envelopes(w.frame.get(), 100.0f, 200.0f, 1.0f, k_fnyq);
    EXPECT_EQ(std::vector<float>(nm_of(w.frame.get())->psd, nm_of(w.frame.get())->psd + 16),
              w.freq_psd);
}
