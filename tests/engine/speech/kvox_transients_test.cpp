/*
 * Tests the transient detector stage by stage: the per-bin measure over windowed frames with a
 * random dither, the dither's radius and cosine factors, the sizes chosen from the sample rate,
 * and the per-frame flag from counting strong bins. It also tests the run scan, which cuts
 * segments of the residual and stores each one on a single frame of a frameset. make_set gives
 * each run-scan test a fresh set, and frame_trs reads back what a frame holds. The last test runs
 * the whole extraction on quiet noise with one click.
 */
#include "speech/kvox_transients.h"

#include "kvox_transients_internal.h"

#include "speech/kvox_fast.h"
#include "speech/kvox_harmonic_estimate.h"

#include "dsp/dsp_numeric.h"
#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include "kvox_test_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

using kvox_test::options_ptr;
using kvox_test::set_ptr;

// The measure's table, freed row by row.
struct table {
    // The row array and every row are released with std::free. count must equal the number of bins
    // the call produced, for example 513 for N 1024.
    float** rows;
    int count;
    table(float** r, int n) : rows(r), count(n) {}
    ~table() {
        for (int k = 0; k < count; ++k) std::free(rows[k]);
        std::free(rows);
    }
    table(const table&) = delete;
    table& operator=(const table&) = delete;
};

// Builds a frameset with nfrm frames from the options, and frees the configuration once the set
// exists.
set_ptr make_set(const kvox_conf_options* o, float rate, int nfrm) {
    kvox_container* conf = kvox_conf_new(o, 0.5f * rate);
    kvox_container_set_int(conf, kvox_conf_nfrm, nfrm);
    set_ptr set(kvox_frameset_new(conf, 1));
    kvox_container_free(conf);
    return set;
}

const kvox_trs* frame_trs(const kvox_frameset* s, int i) {
    // Borrowed pointer to the segment on frame i, or null when that frame holds none.
    return static_cast<const kvox_trs*>(kvox_container_get(s->frames[i], kvox_frame_trs));
}

int g_draws = 0;
// Replacement draw function that counts its calls and always returns 16384, so the number of draws
// the measure makes can be checked exactly.
int counting_draw() {
    ++g_draws;
    return 16384;
}

int g_destroyed = 0;
// Destroy callback that counts the segments a container frees, then frees each one normally.
void counting_trs_free(void* p) {
    ++g_destroyed;
    kvox_trs_free(p);
}

} // namespace

TEST(KvoxTransients, MeasureShapeAndDraws) {
    options_ptr o(kvox_conf_options_new());
    // The window is heap-allocated, so it is released with std::free. The checks pin its first
    // value and its centre value.
    std::unique_ptr<float[], void (*)(void*)> w(kvox_periodic_blackman(1024), std::free);
    EXPECT_EQ(w[0], -1.4901161193847656e-08f);
    EXPECT_EQ(w[512], 1.0f);

    // No frames: 513 empty rows and no draw from the thread's generator.
    int next = -1;
    int rows = -1;
    // Runs in a new thread, so dsp_rand reads that thread's own generator, which no other test has
    // drawn from.
    std::thread([&] {
        const std::vector<float> x(100, 1.0f);
        table t(kvox_transient_measure(o.get(), x.data(), 100, 44100.0f, 0, 1024, 11), 513);
        rows = t.count;
        next = dsp_rand();
    }).join();
    EXPECT_EQ(rows, 513);
    EXPECT_EQ(next, 41);

    // Two draws per sample of every frame.
    const std::vector<float> x(2000, 0.0f);
    g_draws = 0;
    table t(
        kvox_transient_measure_with(o.get(), x.data(), 2000, 44100.0f, 3, 256, 3, counting_draw),
        129);
    // Three frames of N 256, with two draws per sample, give 2 * 256 * 3 = 1536 draws.
    EXPECT_EQ(g_draws, 2 * 256 * 3);
    // Zeros: the dither keeps every bin finite.
    table z(kvox_transient_measure(o.get(), x.data(), 2000, 44100.0f, 6, 1024, 11), 513);
    // Every one of the 513 bins is checked in each of the 6 frames.
    for (int k = 0; k < 513; ++k)
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(std::isfinite(z.rows[k][i])) << k << " " << i;
            EXPECT_GE(z.rows[k][i], 0.0f);
        }
}

TEST(KvoxTransients, MeasureOfAnImpulse) {
    // Frame 10 at 44100 Hz is centred on sample 2205; its window spans
    // 1693 .. 2716. An impulse N/8 = 128 samples after the centre reads
    // (1/8)^4 in every bin, one 128 before reads 0.
    options_ptr o(kvox_conf_options_new());
    struct impulse_case {
        int offset;
        double expected;
    };
    // The tolerance is one thousandth of (1/8)^4 in both cases, so the impulse placed before the
    // centre must also read almost exactly zero.
    for (const impulse_case& c : {impulse_case{128, 0.000244140625}, impulse_case{-128, 0.0}}) {
        std::vector<float> x(6000, 0.0f);
        x[2205 + c.offset] = 1.0f;
        table t(kvox_transient_measure(o.get(), x.data(), 6000, 44100.0f, 11, 1024, 11), 513);
        for (int k = 0; k < 513; ++k)
            EXPECT_NEAR(t.rows[k][10], c.expected, 1e-3 * 0.000244140625) << c.offset << " " << k;
    }
}

TEST(KvoxTransients, DitherFactors) {
    EXPECT_NEAR(kvox_transient_radius(0), 13.268737, 1e-5);
    EXPECT_NEAR(kvox_transient_radius(32767), 0.0018180, 1e-6);
    EXPECT_NEAR(kvox_transient_cos(0), 0.9999864f, 1e-7);
    EXPECT_NEAR(kvox_transient_cos(16384), -0.9999865f, 1e-7);
    EXPECT_NEAR(fast_log(16384.0f / 32767.0f), -0.6931185f, 1e-7);
    // Both ends of the draw range are checked, along with the point next to each end and the
    // middle.
    for (int r : {0, 1, 16384, 32766, 32767}) {
        EXPECT_TRUE(std::isfinite(kvox_transient_radius(r))) << r;
        EXPECT_TRUE(std::isfinite(kvox_transient_cos(r))) << r;
    }
}

TEST(KvoxTransients, ExtractionSizes) {
    struct size_case {
        float rate;
        int n, width, delay;
    };
    // Each row gives a rate and the expected n, width and delay for a 0.005 s hop. bins is always
    // n / 2 + 1.
    const size_case cases[] = {{8000.0f, 256, 3, 3},    {16000.0f, 512, 6, 3},
                               {22050.0f, 512, 6, 2},   {24000.0f, 512, 6, 2},
                               {32000.0f, 1024, 11, 3}, {44100.0f, 1024, 11, 2},
                               {48000.0f, 1024, 11, 2}, {96000.0f, 2048, 21, 2}};
    for (const size_case& c : cases) {
        kvox_transient_sizes s{};
        ASSERT_TRUE(kvox_transient_sizes_for(c.rate, 0.005f, &s)) << c.rate;
        EXPECT_EQ(s.n, c.n) << c.rate;
        EXPECT_EQ(s.bins, c.n / 2 + 1) << c.rate;
        EXPECT_EQ(s.width, c.width) << c.rate;
        EXPECT_EQ(s.smoothing, 1.0f) << c.rate;
        EXPECT_EQ(s.delay, c.delay) << c.rate;
    }
    kvox_transient_sizes s{};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A zero or NaN rate is refused, and so is a zero or negative hop.
    EXPECT_FALSE(kvox_transient_sizes_for(0.0f, 0.005f, &s));
    EXPECT_FALSE(kvox_transient_sizes_for(nan, 0.005f, &s));
    EXPECT_FALSE(kvox_transient_sizes_for(44100.0f, 0.0f, &s));
    EXPECT_FALSE(kvox_transient_sizes_for(44100.0f, -1.0f, &s));
}

TEST(KvoxTransients, FlagThresholds) {
    // 44100 Hz, N 1024: bins of 43.07 Hz; voiced frames need 93 bins above
    // 0.1, unvoiced ones 47 above 0.05.
    const int bins = 513;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct flag_case {
        float f0;
        int above;
        float value;
        int flag;
    };
    // Read together, the cases show that both the count and the level are compared strictly: 200
    // bins at exactly 0.1 still give 0. They also show that zero, negative and NaN f0 all take the
    // unvoiced rule.
    const flag_case cases[] = {
        {200.0f, 93, 0.11f, 1}, {200.0f, 92, 0.11f, 0},  {200.0f, 200, 0.1f, 0},
        {200.0f, 93, 0.06f, 0}, {0.0f, 47, 0.06f, 1},    {0.0f, 46, 0.06f, 0},
        {0.0f, 100, 0.05f, 0},  {-100.0f, 47, 0.06f, 1}, {nan, 47, 0.06f, 1},
        {nan, 46, 0.06f, 0},
    };
    for (const flag_case& c : cases) {
        std::vector<std::vector<float>> rows(bins, std::vector<float>(1, 0.0f));
        // 5 and 513 share no factor, so b * 5 mod 513 lands on a different bin for each b, and
        // exactly c.above bins get the value.
        for (int b = 0; b < c.above; ++b) rows[(b * 5) % bins][0] = c.value;
        std::vector<const float*> ptrs(bins);
        for (int b = 0; b < bins; ++b) ptrs[b] = rows[b].data();
        // Only one column is tested, frame 0, with N 1024 at 44100 Hz.
        EXPECT_EQ(kvox_transient_flag(ptrs.data(), bins, 0, c.f0, 44100.0f, 1024), c.flag)
            << c.f0 << " " << c.above << " " << c.value;
    }
}

TEST(KvoxTransients, RunScanCutsAndPlacesSegments) {
    // 16000 Hz, 0.005 s: 80 samples a frame.
    options_ptr o(kvox_conf_options_new());
    const float rate = 16000.0f;
    std::vector<float> residual(2400);
    // A slow ramp makes every sample distinct, so a stored segment can be matched to its position
    // in the source.
    for (int k = 0; k < 2400; ++k) residual[k] = 1e-6f * static_cast<float>(k);
    struct peak_case {
        int spike;
        int frame;
        float start;
    };
    // The spike picks the receiving frame within the run 10..13. Sample 820 is at frame 10.25 and
    // goes to frame 10; sample 1020 is at 12.75 and goes to 13. start is the segment's first
    // sample minus that frame's centre i * 80, in seconds: (720 - 800) / 16000 = -0.005 and (720 -
    // 1040) / 16000 = -0.020.
    for (const peak_case& c : {peak_case{820, 10, -0.005f}, peak_case{1020, 13, -0.020f}}) {
        std::vector<float> r = residual;
        r[c.spike] = 1.0f;
        std::vector<int32_t> flags(30, 0);
        for (int t = 10; t <= 13; ++t) flags[t] = 1;
        set_ptr set = make_set(o.get(), rate, 30);
        kvox_transient_runs(o.get(), r.data(), 2400, rate, flags.data(), 30, set.get());
        for (int i = 0; i < 30; ++i) {
            const kvox_trs* trs = frame_trs(set.get(), i);
            if (i != c.frame) {
                EXPECT_EQ(trs, nullptr) << i;
                continue;
            }
            ASSERT_NE(trs, nullptr);
            // Four flagged frames of 80 samples give 320 samples, starting at sample 720.
            ASSERT_EQ(trs->count, 320);
            for (int k = 0; k < 320; ++k) EXPECT_EQ(trs->samples[k], r[720 + k]) << k;
            EXPECT_NEAR(trs->start, c.start, 1e-6);
            EXPECT_EQ(trs->rate, rate);
            EXPECT_EQ(trs->gain, 1.0f);
        }
    }

    // One frame i: 80 samples centred on it; a run reaching the last frame
    // ends there; frames flagged from frame 0 on start no run.
    struct run_case {
        std::vector<int> flagged;
        int spike;
        int frame;
        int count;
        int first_sample;
    };
    // Traced cases: frame 7 alone gives 80 samples from 520. The run 28..29 ends at the last
    // frame, and its spike at 2300 lands on frame 29, with 160 samples from 2160. In the last case
    // the run 0..2 is skipped, and the run 4..5 takes the spike at 330, with 160 samples from 240.
    const run_case runs[] = {{{7}, 560, 7, 80, 520},
                             {{28, 29}, 2300, 29, 160, 2160},
                             {{0, 1, 2, 4, 5}, 330, 4, 160, 240}};
    for (const run_case& c : runs) {
        std::vector<float> r = residual;
        r[c.spike] = 1.0f;
        std::vector<int32_t> flags(30, 0);
        for (int t : c.flagged) flags[t] = 1;
        set_ptr set = make_set(o.get(), rate, 30);
        kvox_transient_runs(o.get(), r.data(), 2400, rate, flags.data(), 30, set.get());
        int stored = 0;
        for (int i = 0; i < 30; ++i)
            if (frame_trs(set.get(), i) != nullptr) ++stored;
        // Exactly one frame in the whole set holds a segment.
        EXPECT_EQ(stored, 1) << c.frame;
        const kvox_trs* trs = frame_trs(set.get(), c.frame);
        ASSERT_NE(trs, nullptr) << c.frame;
        EXPECT_EQ(trs->count, c.count);
        EXPECT_EQ(trs->samples[0], r[c.first_sample]);
    }
}

TEST(KvoxTransients, RunScanStoreAndLimits) {
    options_ptr o(kvox_conf_options_new());
    const float rate = 16000.0f;
    std::vector<float> r(2400, 0.0f);
    r[820] = 1.0f;
    std::vector<int32_t> flags(30, 0);
    for (int t = 10; t <= 13; ++t) flags[t] = 1;
    // A segment already on the receiving frame is destroyed and replaced;
    // one on another frame stays.
    set_ptr set = make_set(o.get(), rate, 30);
    const float old_samples[] = {1.0f, 2.0f};
    // Segments are planted with a counting destroy callback, so the test can see which old
    // segments the scan frees.
    kvox_container_set(set->frames[10], kvox_frame_trs, kvox_trs_new(old_samples, 2, rate),
                       counting_trs_free, static_cast<kvox_copy_fn>(kvox_trs_copy));
    kvox_container_set(set->frames[20], kvox_frame_trs, kvox_trs_new(old_samples, 2, rate),
                       counting_trs_free, static_cast<kvox_copy_fn>(kvox_trs_copy));
    g_destroyed = 0;
    kvox_transient_runs(o.get(), r.data(), 2400, rate, flags.data(), 30, set.get());
    // Only the segment on frame 10, the receiving frame, is freed.
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(frame_trs(set.get(), 10)->count, 320);
    EXPECT_EQ(frame_trs(set.get(), 20)->count, 2);
    // A null receiving slot stores nothing (the segment is freed: ASan).
    kvox_container_free(set->frames[10]);
    // The slot is cleared after its container is freed, so the scan finds null there.
    set->frames[10] = nullptr;
    kvox_transient_runs(o.get(), r.data(), 2400, rate, flags.data(), 30, set.get());
    // nfrm 0 and 1, and a set shorter than nfrm.
    for (int n : {0, 1}) {
        set_ptr s = make_set(o.get(), rate, 30);
        std::vector<int32_t> all(30, 1);
        // Frame 0 is unflagged and every later frame is flagged, so with a larger nfrm a run would
        // start at frame 1. With nfrm 0 or 1, nothing may be stored.
        all[0] = 0;
        kvox_transient_runs(o.get(), r.data(), 2400, rate, all.data(), n, s.get());
        // The full extraction, given all-zero f0, is held to the same limits.
        kvox_extract_transients(o.get(), r.data(), 2400, rate, std::vector<float>(30, 0.0f).data(),
                                n, s.get());
        for (int i = 0; i < 30; ++i) EXPECT_EQ(frame_trs(s.get(), i), nullptr) << n;
    }
    // The set has 12 frames while the scan is told 30, so the run 10..13 is cut at frame 11.
    set_ptr shorter = make_set(o.get(), rate, 12);
    kvox_transient_runs(o.get(), r.data(), 2400, rate, flags.data(), 30, shorter.get());
    ASSERT_NE(frame_trs(shorter.get(), 10), nullptr);
    EXPECT_EQ(frame_trs(shorter.get(), 10)->count, 160); // the run ends at the set's frame 11
}

TEST(KvoxTransients, ExtractionFindsAClick) {
    // Quiet noise with one click at 44100 Hz: the frame nearest the click
    // takes a segment whose sharpest sample is the click.
    options_ptr o(kvox_conf_options_new());
    const float rate = 44100.0f;
    // 13230 samples at 44100 Hz make 0.3 s. With a hop of 220.5 samples, frame 30 is centred on
    // sample 6615.
    const int nx = 13230, nfrm = 60;
    std::vector<float> r(nx);
    // A fixed linear congruential sequence, scaled to about ±5e-5, gives quiet noise that is the
    // same on every run.
    unsigned state = 1;
    for (float& v : r) {
        state = state * 1103515245u + 12345u;
        v = 1e-4f * (static_cast<float>((state >> 16) & 0x7fff) / 32767.0f - 0.5f);
    }
    r[6615] = 0.5f; // frame 30
    set_ptr set = make_set(o.get(), rate, nfrm);
    // Every frame is marked voiced at 200 Hz.
    kvox_extract_transients(o.get(), r.data(), nx, rate, std::vector<float>(nfrm, 200.0f).data(),
                            nfrm, set.get());
    int found = -1;
    for (int i = 0; i < nfrm; ++i) {
        const kvox_trs* trs = frame_trs(set.get(), i);
        if (trs == nullptr) continue;
        // Any stored segment must lie within 3 frames of the click. One within 1 frame counts as
        // found.
        EXPECT_LE(std::abs(i - 30), 3) << i;
        if (std::abs(i - 30) <= 1) found = i;
    }
    ASSERT_GE(found, 0);
    const kvox_trs* trs = frame_trs(set.get(), found);
    // Turns start back into the segment's first sample, as start * rate plus the frame centre
    // found * 220.5. The click's offset from that point must index the 0.5 sample.
    const float s0 = trs->start * rate + static_cast<float>(found) * 220.5f;
    const int at = 6615 - static_cast<int>(std::lround(s0));
    ASSERT_GE(at, 0);
    ASSERT_LT(at, trs->count);
    EXPECT_EQ(trs->samples[at], 0.5f);
}
