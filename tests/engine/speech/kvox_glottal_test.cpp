/*
 * Tests the glottal envelope record. Capture stores a frame's bin frequency axis and a level curve
 * for its f0 and rd. After f0 or rd changes, compensate takes out of vtmagn the rise of the new
 * level curve over the captured one, weighted by a ramp from 5000 to 8000 Hz. Compensate also
 * releases the record, so each capture here is followed by one compensate call.
 */
#include "speech/kvox_glottal.h"

#include "kvox_test_frames.h"

#include "dsp/kvox_keys.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kvox_test;

namespace {

constexpr float k_fnyq = 22050.0f;

// A straight line falling 0.05 per bin over 1025 bins, a known baseline for the differences.
std::vector<float> sloped_envelope() {
    std::vector<float> v(1025);
    for (int i = 0; i < 1025; ++i) v[i] = -0.05f * static_cast<float>(i);
    return v;
}

// Capture at (f0, rd), set the new values, compensate; returns the change of
// vtmagn per bin.
std::vector<float> compensation(float f0, float rd, float new_f0, float new_rd) {
    const std::vector<float> before = sloped_envelope();
    container_ptr f = spectral_frame(f0, rd, 2, 8, before, {0.0f});
    kvox_glottal_envelope* r = kvox_frame_capture_glottal_envelope(f.get(), k_fnyq);
    kvox_container_set_float(f.get(), kvox_frame_f0, new_f0);
    kvox_container_set_float(f.get(), kvox_frame_rd, new_rd);
    kvox_frame_compensate_glottal_envelope(f.get(), r);
    const std::vector<float> after = get_array(f.get(), kvox_frame_vtmagn);
    std::vector<float> d(after.size());
    for (size_t i = 0; i < d.size(); ++i) d[i] = after[i] - before[i];
    return d;
}

} // namespace

TEST(KvoxGlottal, CaptureRecordsTheBinAxisAndTheLevelCurve) {
    container_ptr f = spectral_frame(220.0f, 1.0f, 2, 8, sloped_envelope(), {0.0f});
    kvox_glottal_envelope* r = kvox_frame_capture_glottal_envelope(f.get(), k_fnyq);
    ASSERT_EQ(r->nbins, 1025);
    // Bin 232 lies just below 5000 Hz, 233 just above, and 372 just past 8000 Hz: these are the
    // ends of the ramp in the next test.
    EXPECT_NEAR(r->bin_freq[232], 4990.829f, 1e-3f);
    EXPECT_NEAR(r->bin_freq[233], 5012.341f, 1e-3f);
    EXPECT_NEAR(r->bin_freq[372], 8002.537f, 1e-3f);
    ASSERT_NE(r->level, nullptr);
    // Bins at or below f0 carry 0 dB; the top bins take harmonic 100's level.
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(r->level[i], 0.0f) << i;
    EXPECT_EQ(r->level[1024], r->level[1023]);
    EXPECT_LT(r->level[1024], -40.0f);
    kvox_frame_compensate_glottal_envelope(f.get(), r); // releases the record
}

TEST(KvoxGlottal, TenserSourceIsTakenOutAboveFiveKilohertzOnARamp) {
    // A lower Rd raises the high harmonics: the excess comes out of vtmagn.
    const std::vector<float> d = compensation(200.0f, 1.0f, 200.0f, 0.5f);
    container_ptr probe = spectral_frame(200.0f, 1.0f, 2, 8, sloped_envelope(), {0.0f});
    kvox_glottal_envelope* r = kvox_frame_capture_glottal_envelope(probe.get(), k_fnyq);
    float_block now(kvox_glottal_level_curve(200.0f, 0.5f, k_fnyq, r->bin_freq, r->nbins));
    for (int k = 0; k < 232; ++k) ASSERT_EQ(d[k], 0.0f) << k;
    // Bin 232 lies a little below 5000 Hz: its weight is slightly negative.
    ASSERT_GT(now[232], r->level[232]);
    // The weight is (bin_freq - 5000) / 3000, so at 4990.829 Hz it is -9.171 / 3000 = -0.003057;
    // with the level risen, the bin moves up a little.
    EXPECT_NEAR(d[232], (r->level[232] - now[232]) * -0.003057f, 1e-5f);
    EXPECT_GT(d[232], 0.0f);
    EXPECT_NEAR(d[300], (r->level[300] - now[300]) * ((r->bin_freq[300] - 5000.0f) / 3000.0f),
                1e-4f);
    // Past 8000 Hz the weight is 1; only bins whose level rose are checked.
    for (int k = 372; k < 1025; ++k)
        if (now[k] > r->level[k]) ASSERT_NEAR(d[k], r->level[k] - now[k], 1e-3f) << k;
    kvox_frame_compensate_glottal_envelope(probe.get(), r);
}

TEST(KvoxGlottal, CasesThatLeaveTheEnvelopeUnchanged) {
    struct same_case {
        const char* what;
        float f0, rd, new_f0, new_rd;
    };
    // A higher rd leaves no rise in level to remove, and pitches above fnyq / 2 or a capture at f0
    // 0 make compensation change nothing.
    for (const same_case& c : {same_case{"nothing changed", 180.0f, 1.2f, 180.0f, 1.2f},
                               same_case{"source only softer", 180.0f, 1.0f, 180.0f, 2.5f},
                               same_case{"pitch above fnyq / 2", 12000.0f, 1.0f, 12000.0f, 0.5f},
                               same_case{"new pitch above fnyq / 2", 200.0f, 1.0f, 15000.0f, 0.5f},
                               same_case{"unvoiced capture", 0.0f, 1.0f, 200.0f, 0.5f}}) {
        const std::vector<float> d = compensation(c.f0, c.rd, c.new_f0, c.new_rd);
        for (size_t k = 0; k < d.size(); ++k) ASSERT_EQ(d[k], 0.0f) << c.what << " bin " << k;
    }
}
