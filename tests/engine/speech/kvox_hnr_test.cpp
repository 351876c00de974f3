/*
 * Tests for three helpers and for kvox_frame_hnr. The helpers are the warped frequency grid,
 * triangular band averaging over a spectrum, and kvox_hnr_from_envelope, which compares envelope
 * band power with a noise PSD per bin. kvox_frame_hnr derives that envelope from a frame's
 * harmonic amplitudes and returns one value per PSD bin: the ratio in dB with flag 0 or the noise
 * share with flag 1. The grid and bands helpers copy library blocks into vectors. voiced_frame and
 * hnr_conf build inputs, and the null cases list every input that leaves the ratio undefined.
 */
#include "speech/kvox_hnr.h"

#include "kvox_hnr_internal.h"
#include "kvox_test_frames.h"

#include "speech/kvox_envelope.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace kvox_test;

namespace {

// A count of 0 or less yields an empty vector instead of a negative length.
std::vector<float> grid(float lo, float hi, int32_t count, float brk) {
    float_block g(kvox_warped_frequency_grid(lo, hi, count, brk));
    return std::vector<float>(g.get(), g.get() + (count > 0 ? count : 0));
}

// One average per centre, over spectrum bins that span 0 .. top.
std::vector<float> bands(const std::vector<float>& spectrum, float top,
                         const std::vector<float>& centres) {
    const auto n = static_cast<int32_t>(centres.size());
    float_block b(kvox_triangular_band_average(
        spectrum.data(), static_cast<int32_t>(spectrum.size()), top, centres.data(), n));
    return std::vector<float>(b.get(), b.get() + n);
}

// A voiced frame of count harmonics falling 1 / (k + 1) over a noise model
// of npsd bins at -120 dB, and a conf with fnyq 22050 and the knee at 700 Hz.
container_ptr voiced_frame(float f0, int32_t count, int32_t npsd = 32) {
    container_ptr f(kvox_frame_new(count, 4, 0, npsd));
    kvox_container_set_float(f.get(), kvox_frame_f0, f0);
    auto* hm = static_cast<kvox_hm*>(kvox_container_get(f.get(), kvox_frame_hm));
    // Amplitudes 1, 1/2, 1/3, … give an envelope falling with frequency.
    for (int32_t k = 0; k < count; ++k) hm->amplitudes[k] = 1.0f / static_cast<float>(k + 1);
    return f;
}

container_ptr hnr_conf(bool with_knee = true) {
    kvox_conf_options* o = kvox_conf_options_new();
    container_ptr conf(kvox_conf_new(o, 22050.0f));
    kvox_conf_options_free(o);
    // Without the knee kvox_frame_hnr returns null, which one case below relies on.
    if (with_knee) kvox_container_set_float(conf.get(), kvox_conf_hnr_knee, 700.0f);
    return conf;
}

// A null result becomes an empty vector; otherwise its length is the frame's npsd.
std::vector<float> hnr(const kvox_container* f, const kvox_container* conf, int32_t flag) {
    float_block r(kvox_frame_hnr(f, conf, flag));
    if (!r) return {};
    return std::vector<float>(r.get(), r.get() + nm_of(f)->npsd);
}

} // namespace

// The expected points are 1000·(9^(i/4) − 1): 9^(1/4) ≈ 1.732 gives 732.05, 9^(1/2) gives 2000 and
// 9^(3/4) gives 4196.15. These are even steps in log(1 + f / 1000) from 0 toward 8000, which is
// not itself included.
TEST(KvoxWarpedGrid, EvenlySpacedOnTheWarpedScale) {
    const std::vector<float> g = grid(0.0f, 8000.0f, 4, 1000.0f);
    const float want[] = {0.0f, 732.05f, 2000.0f, 4196.15f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(g[i], want[i], want[i] * 1e-5f + 1e-6f) << i;
    EXPECT_EQ(g[0], 0.0f);
    // lo = hi makes every point 440.
    for (float v : grid(440.0f, 440.0f, 5, 300.0f)) EXPECT_NEAR(v, 440.0f, 440.0f * 1e-5f);
    // A knee far above the top is nearly linear.
    const std::vector<float> linear = grid(0.0f, 22050.0f, 4, 1e7f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(linear[i], i * 22050.0f / 4.0f, 15.0f) << i;
}

// A knee that is zero, negative, NaN or infinite, or a negative lo or hi, fills the grid with
// zeros; a count of 0 still returns a non-null block.
TEST(KvoxWarpedGrid, OutsideTheDomainGivesZerosOrNothing) {
    for (float brk : {0.0f, -100.0f, std::nanf(""), std::numeric_limits<float>::infinity()})
        for (float v : grid(0.0f, 8000.0f, 3, brk)) EXPECT_EQ(v, 0.0f) << brk;
    for (float v : grid(-1000.0f, 8000.0f, 3, 1000.0f)) EXPECT_EQ(v, 0.0f);
    for (float v : grid(0.0f, -2000.0f, 3, 1000.0f)) EXPECT_EQ(v, 0.0f);
    float_block empty(kvox_warped_frequency_grid(0.0f, 8000.0f, 0, 1000.0f));
    EXPECT_NE(empty.get(), nullptr);
}

TEST(KvoxBandAverage, RampUsesThePublishedBands) {
    // Value b in bin b: each band's mean is its centre bin.
    std::vector<float> ramp(10);
    for (int b = 0; b < 10; ++b) ramp[b] = static_cast<float>(b);
    // Centres past the last bin, 9.5 and 12 with top 10, both give 7 rather than a value beyond
    // the ramp.
    const std::vector<float> got = bands(ramp, 10.0f, {2.0f, 4.0f, 6.0f, 9.5f, 12.0f});
    const float want[] = {2.0f, 4.0f, 6.0f, 7.0f, 7.0f};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << i;
}

TEST(KvoxBandAverage, WeightsAndCentres) {
    // A constant stays constant.
    for (float v : bands(std::vector<float>(40, 3.25f), 8000.0f, {0.0f, 500.0f, 1700.0f, 6000.0f}))
        EXPECT_FLOAT_EQ(v, 3.25f);
    // A narrow band (lo 4, hi 6 in a 20-bin grid with top 20): weights 1/4, 1/2, 1/4
    // around bin 5.
    std::vector<float> spike(20, 0.0f);
    spike[4] = 4.0f;
    spike[5] = 8.0f;
    spike[6] = 16.0f;
    // With centres 4, 5, 5 the middle band weights bins 4, 5 and 6 by 1/4, 1/2 and 1/4: 4/4 + 8/2
    // + 16/4 = 9.
    EXPECT_FLOAT_EQ(bands(spike, 20.0f, {4.0f, 5.0f, 5.0f})[1], 1.0f + 4.0f + 4.0f);
    // A band within bins 0 and 1 is centred on bin 1 and averages bins 0 .. 2.
    std::vector<float> low = {4.0f, 8.0f, 16.0f, 100.0f, 100.0f};
    // Top 100 over 5 bins puts 0.1 and 0.2 inside bins 0 and 1, yet the band still spans bins 0 ..
    // 2 with the same weights, giving 9 again.
    EXPECT_FLOAT_EQ(bands(low, 100.0f, {0.1f, 0.2f})[0], 1.0f + 4.0f + 4.0f);
}

TEST(KvoxBandAverage, EdgesReadNothingOutsideTheArrays) {
    // Run under ASan: one centre, descending centres, centres past the top.
    const std::vector<float> s = {1.0f, 2.0f, 3.0f, 4.0f};
    EXPECT_TRUE(std::isfinite(bands(s, 4.0f, {1.5f})[0]));
    for (float v : bands(s, 4.0f, {3.9f, 2.0f, 0.5f, 0.1f})) EXPECT_TRUE(std::isfinite(v));
    for (float v : bands(s, 4.0f, {10.0f, 20.0f, 40.0f})) EXPECT_TRUE(std::isfinite(v));
    // A spectrum of only two bins gives 0 for every band.
    for (float v : bands({1.0f, 2.0f}, 4.0f, {1.0f, 2.0f})) EXPECT_EQ(v, 0.0f);
    // No centres still returns a non-null block.
    float_block empty(kvox_triangular_band_average(s.data(), 4, 4.0f, nullptr, 0));
    EXPECT_NE(empty.get(), nullptr);
}

// In case 1 the PSD equals the band power, so the ratio is 0 dB and the share 0.5. Case 2 is 10 dB
// below it: ratio 10 dB, share 1/(10 + 1). Case 3 sets a −120 dB PSD against 0.5: ratio 120 −
// 3.0103 = 116.9897 dB, share about 1/(5·10^11) = 2·10^−12.
TEST(KvoxHnr, RatioAndShareFromTheEnvelope) {
    // A flat envelope of D dB is a power of 0.5 10^(D / 10) in every band.
    struct Case {
        float envelope_db;
        float psd_db;
        float ratio_db;
        float share;
    };
    const float half_power_db = static_cast<float>(10.0 * std::log10(0.5));
    for (const Case& c : {Case{20.0f, 20.0f + half_power_db, 0.0f, 0.5f},
                          Case{20.0f, 10.0f + half_power_db, 10.0f, 1.0f / 11.0f},
                          Case{0.0f, -120.0f, 116.9897f, 2.0e-12f}}) {
        for (int32_t flag : {0, 1}) {
            std::vector<float> e(65, c.envelope_db);
            std::vector<float> psd(8, c.psd_db);
            float_block r(
                kvox_hnr_from_envelope(e.data(), 128, psd.data(), 8, 22050.0f, 700.0f, flag));
            for (int i = 0; i < 8; ++i) {
                if (flag == 0)
                    EXPECT_NEAR(r[i], c.ratio_db, 1e-3f) << c.psd_db << " " << i;
                else
                    EXPECT_NEAR(r[i], c.share, c.share * 1e-4f) << c.psd_db << " " << i;
            }
        }
    }
}

// For every harmonic and PSD count, the share must equal 1 / (10^(ratio / 10) + 1), tying flag 1
// to flag 0.
TEST(KvoxHnr, FrameResultsHaveOneValuePerPsdBin) {
    const container_ptr conf = hnr_conf();
    for (int32_t count : {1, 16, 17, 100}) {
        for (int32_t npsd : {2, 5, 128}) {
            container_ptr f = voiced_frame(150.0f, count, npsd);
            const std::vector<float> ratio = hnr(f.get(), conf.get(), 0);
            const std::vector<float> share = hnr(f.get(), conf.get(), 1);
            ASSERT_EQ(ratio.size(), static_cast<size_t>(npsd)) << count;
            ASSERT_EQ(share.size(), static_cast<size_t>(npsd)) << count;
            for (int32_t i = 0; i < npsd; ++i) {
                const float from_ratio =
                    static_cast<float>(1.0 / (std::pow(10.0, ratio[i] / 10.0) + 1.0));
                EXPECT_NEAR(share[i], from_ratio, 1e-6f + from_ratio * 1e-5f) << count << " " << i;
            }
        }
    }
}

// Each expected size is the smallest power of two at least 4 × count: 64, then 68 → 128, 400 → 512
// and 516 → 1024.
TEST(KvoxHnr, FftSizeFollowsTheHarmonicCount) {
    // The frame's ratio equals the one drawn on the expected grid size.
    const container_ptr conf = hnr_conf();
    struct Case {
        int32_t count;
        int32_t nfft;
    };
    for (const Case& c : {Case{16, 64}, Case{17, 128}, Case{100, 512}, Case{129, 1024}}) {
        container_ptr f = voiced_frame(100.0f, c.count);
        const kvox_hm* hm = static_cast<const kvox_hm*>(kvox_container_get(f.get(), kvox_frame_hm));
        // The fundamental is normalised as (f0 / 22050) · 0.5 for kvox_harmonic_envelope_db.
        const float f0n = (100.0f / 22050.0f) * 0.5f;
        float_block e(kvox_harmonic_envelope_db(hm->amplitudes, c.count, f0n, c.nfft));
        const kvox_nm* nm = nm_of(f.get());
        float_block want(
            kvox_hnr_from_envelope(e.get(), c.nfft, nm->psd, nm->npsd, 22050.0f, 700.0f, 0));
        const std::vector<float> got = hnr(f.get(), conf.get(), 0);
        // Exact equality: the frame path must reach the same envelope and ratio as this direct
        // computation.
        for (int32_t i = 0; i < nm->npsd; ++i) EXPECT_EQ(got[i], want[i]) << c.count << " " << i;
    }
}

// With all amplitudes zero, the ratio is −∞ dB in every bin and the share is exactly 1.
TEST(KvoxHnr, ZeroAmplitudesGiveMinusInfinityAndAllNoise) {
    const container_ptr conf = hnr_conf();
    container_ptr f = voiced_frame(150.0f, 20);
    auto* hm = static_cast<kvox_hm*>(kvox_container_get(f.get(), kvox_frame_hm));
    for (int32_t k = 0; k < 20; ++k) hm->amplitudes[k] = 0.0f;
    for (float v : hnr(f.get(), conf.get(), 0))
        EXPECT_EQ(v, -std::numeric_limits<float>::infinity());
    for (float v : hnr(f.get(), conf.get(), 1)) EXPECT_EQ(v, 1.0f);
}

// A null result comes from a missing or non-positive knee, an f0 that is zero, NaN, negative,
// infinite or above 22050 Hz, zero harmonics, or a single PSD bin. A missing model, noise model or
// f0 key, or any NaN amplitude, does the same.
TEST(KvoxHnr, FramesWithoutADefinedRatioGiveNull) {
    const container_ptr conf = hnr_conf();
    const container_ptr no_knee = hnr_conf(false);
    EXPECT_EQ(kvox_frame_hnr(voiced_frame(150.0f, 20).get(), no_knee.get(), 0), nullptr);
    for (float f0 :
         {0.0f, std::nanf(""), -150.0f, 30000.0f, std::numeric_limits<float>::infinity()})
        EXPECT_EQ(kvox_frame_hnr(voiced_frame(f0, 20).get(), conf.get(), 0), nullptr) << f0;
    EXPECT_EQ(kvox_frame_hnr(voiced_frame(150.0f, 0).get(), conf.get(), 0), nullptr);
    EXPECT_EQ(kvox_frame_hnr(voiced_frame(150.0f, 20, 1).get(), conf.get(), 0), nullptr);
    for (int32_t key : {kvox_frame_hm, kvox_frame_nm, kvox_frame_f0}) {
        container_ptr f = voiced_frame(150.0f, 20);
        kvox_container_remove(f.get(), key);
        EXPECT_EQ(kvox_frame_hnr(f.get(), conf.get(), 0), nullptr) << key;
    }
    container_ptr nan_amp = voiced_frame(150.0f, 20);
    static_cast<kvox_hm*>(kvox_container_get(nan_amp.get(), kvox_frame_hm))->amplitudes[3] =
        std::nanf("");
    EXPECT_EQ(kvox_frame_hnr(nan_amp.get(), conf.get(), 0), nullptr);
    for (float knee : {0.0f, -5.0f, std::nanf("")}) {
        container_ptr c = hnr_conf();
        kvox_container_set_float(c.get(), kvox_conf_hnr_knee, knee);
        EXPECT_EQ(kvox_frame_hnr(voiced_frame(150.0f, 20).get(), c.get(), 0), nullptr) << knee;
    }
}

TEST(KvoxHnr, WarpedGridOfTheReferenceConf) {
    const std::vector<float> g = grid(0.0f, 22050.0f, 4, 700.0f);
    const float want[] = {0.0f, 971.4f, 3290.6f, 8828.2f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(g[i], want[i], 0.1f) << i;
}
