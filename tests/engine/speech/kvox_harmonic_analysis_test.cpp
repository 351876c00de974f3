/*
 * Drives the harmonic analysis stage by stage, then as a whole. kvox_harmonic_measure_stage fills
 * a kvox_harmonic_work with the f0 contour, observation rows padded to the largest harmonic count,
 * and the split residual. kvox_harmonic_detrend_stage then takes a local trend out of those rows,
 * and kvox_harmonic_first_pass forms estimates that copy_out writes to caller tables. The free
 * functions for running phase, rotation, local means, windowed moments, noise correction and
 * fusion are checked against worked numbers. kvox_harmonic_analysis with npass 1 must equal the
 * hand-run stages followed by resynthesis, bit for bit.
 */
#include "kvox_harmonic_analysis_internal.h"
#include "speech/kvox_harmonic_engine.h"

#include "kvox_test_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using kvox_test::k_2pi;
using kvox_test::table;

// memcpy of the float's bytes, so checks compare patterns and see last-bit changes.
uint32_t bits(float v) {
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// Harmonics 1 .. count of f0 Hz with amplitudes 1/k, at rate fs.
std::vector<float> harmonic_signal(int n, double f0, int count, int fs) {
    // Each sample is summed in double and rounded once; harmonic k has phase offset 0.4·k.
    std::vector<float> x(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t) {
        double v = 0.0;
        for (int k = 1; k <= count; ++k) v += std::cos(k_2pi * k * f0 * t / fs + 0.4 * k) / k;
        x[t] = static_cast<float>(v);
    }
    return x;
}

// Parallel per-frame arrays: sample position, f0 in Hz and harmonic count.
struct frames {
    std::vector<int32_t> pos;
    std::vector<float> f0;
    std::vector<int32_t> nhar;
};

// Frames at 0, hop, 2·hop and so on, each with the same f0 and count; tests overwrite fields
// afterwards.
frames even_frames(int nfrm, int hop, float f0, int nhar) {
    frames f;
    for (int i = 0; i < nfrm; ++i) {
        f.pos.push_back(i * hop);
        f.f0.push_back(f0);
        f.nhar.push_back(nhar);
    }
    return f;
}

// Default options with only interharmonic changed; the tests pass 0 or 1.
kvox_harmonic_analysis_options options(int32_t inter) {
    kvox_harmonic_analysis_options o = kvox_harmonic_analysis_options_default();
    o.interharmonic = inter;
    return o;
}

// The frame count comes from f0.size(), so pos and nhar must keep the same length as f0.
void measure(kvox_harmonic_work& w, const std::vector<float>& x, const frames& f, int32_t fs,
             const kvox_harmonic_analysis_options& o) {
    kvox_harmonic_measure_stage(w, x.data(), static_cast<int32_t>(x.size()), f.pos.data(),
                                f.f0.data(), f.nhar.data(), static_cast<int32_t>(f.f0.size()), fs,
                                o);
}

} // namespace

TEST(HarmonicAnalysisArrays, LargestCountAndRowShape) {
    const struct {
        std::vector<int32_t> nhar;
        int32_t want;
    } rows[] = {{{3, 0, 7, 2}, 7}, {{4, -2, 1}, 4}, {{0, 0, 0}, 0}, {{-1, -5}, 0}, {{}, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(kvox_harmonic_count_max(r.nhar.data(), static_cast<int32_t>(r.nhar.size())),
                  r.want);

    const std::vector<float> x = harmonic_signal(800, 200.0, 8, 16000);
    frames f = even_frames(4, 80, 200.0f, 0);
    // Positions from 300 keep every frame away from the signal's edges.
    f.pos = {300, 380, 460, 540};
    f.nhar = {3, 0, 7, 2};
    kvox_harmonic_work w;
    measure(w, x, f, 16000, options(0));
    // Rows are padded to 7. Cells past a frame's own count hold 0, so frame 1, with count 0, is
    // all zeros, while frame 2 fills all 7.
    EXPECT_EQ(w.nhar_max, 7);
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(w.obs_re[1][k], 0.0f);
        if (k >= 3) {
            EXPECT_EQ(w.obs_re[0][k], 0.0f);
        }
        if (k >= 2) {
            EXPECT_EQ(w.obs_re[3][k], 0.0f);
            EXPECT_EQ(w.obs_im[3][k], 0.0f);
        }
        EXPECT_NE(w.obs_re[2][k], 0.0f) << k;
    }
}

TEST(HarmonicAnalysisArrays, NoFramesAndNoCounts) {
    const std::vector<float> x = harmonic_signal(400, 200.0, 4, 16000);
    for (int nfrm : {0, 3}) {
        SCOPED_TRACE(nfrm);
        frames f = even_frames(nfrm, 80, 200.0f, 0);
        kvox_harmonic_work w;
        measure(w, x, f, 16000, options(0));
        // Detrend runs on the work that measure filled, with the same positions.
        kvox_harmonic_detrend_stage(w, f.pos.data());
        EXPECT_EQ(w.nhar_max, 0);
        // Every array exists, empty where there is nothing to hold.
        EXPECT_TRUE(w.est_re.exists() && w.local_var_im.exists() && w.noise_gain.exists());
        ASSERT_NE(w.halfwidth_obs, nullptr);
        ASSERT_NE(w.halfwidth_var, nullptr);
        for (int i = 0; i < nfrm; ++i) {
            // With interharmonic 0 the half-widths are 5 and 1, even when no harmonic is measured.
            EXPECT_EQ(w.halfwidth_obs[i], 5);
            EXPECT_EQ(w.halfwidth_var[i], 1);
        }
        // With no frame the split reaches no sample.
        if (nfrm == 0) {
            // This differs from the full analysis, which returns x itself when there are no
            // frames.
            for (size_t t = 0; t < x.size(); ++t) EXPECT_EQ(w.residual[t], 0.0f);
        }
    }
}

TEST(HarmonicAnalysisArrays, CopyOutNeedsBothTables) {
    const std::vector<float> x = harmonic_signal(800, 200.0, 4, 16000);
    frames f = even_frames(5, 80, 200.0f, 3);
    f.nhar[2] = 0;
    kvox_harmonic_work w;
    measure(w, x, f, 16000, options(0));
    kvox_harmonic_detrend_stage(w, f.pos.data());
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 3; ++k) {
            w.est_re[i][k] = static_cast<float>(i + 1);
            w.est_im[i][k] = static_cast<float>(-k - 1);
        }
    // Both tables start at 9, and a call with either table null writes nothing, so every cell
    // still sums to 18.
    table re(5, 4, 9.0f), im(5, 4, 9.0f);
    w.copy_out(f.nhar.data(), re.out(), nullptr);
    w.copy_out(f.nhar.data(), nullptr, im.out());
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(re.rows[i][k] + im.rows[i][k], 18.0f);
    w.copy_out(f.nhar.data(), re.out(), im.out());
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < 4; ++k) {
            // Frame 2 has count 0 and column 3 lies past count 3, so those cells keep 9.
            const bool copied = i != 2 && k < 3;
            EXPECT_EQ(re.rows[i][k], copied ? i + 1.0f : 9.0f);
            EXPECT_EQ(im.rows[i][k], copied ? -k - 1.0f : 9.0f);
        }
    }
}

TEST(HarmonicAnalysisPreparation, ContourSpanAndScreening) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Zeros are bridged linearly by frame index with the ends held flat: 100 at frame 2 and 140 at
    // frame 6 give 110, 120 and 130 between.
    const struct {
        std::vector<float> f0;
        std::vector<float> contour;
    } rows[] = {
        {{0, 0, 100, 0, 0, 0, 140, 0}, {100, 100, 100, 110, 120, 130, 140, 140}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{123.4f, 0, 0}, {123.4f, 123.4f, 123.4f}},
        // Values that are not finite or negative count as unvoiced.
        {{nan, 100, -100, 140, std::numeric_limits<float>::infinity()}, {100, 100, 120, 140, 140}},
    };
    const std::vector<float> x(2000, 0.0f);
    for (const auto& r : rows) {
        const int n = static_cast<int>(r.f0.size());
        // A silent signal at fs 1000; only the contour arrays are checked.
        frames f = even_frames(n, 200, 0.0f, 0);
        f.f0 = r.f0;
        kvox_harmonic_work w;
        measure(w, x, f, 1000, options(0));
        for (int i = 0; i < n; ++i) {
            // f0_norm is the bridged contour over fs; f0_raw keeps voiced values over fs and holds
            // 0 elsewhere.
            EXPECT_EQ(w.f0_norm[i], r.contour[i] / 1000.0f) << i;
            const bool voiced = std::isfinite(r.f0[i]) && r.f0[i] > 0.0f;
            EXPECT_EQ(w.f0_raw[i], voiced ? r.f0[i] / 1000.0f : 0.0f) << i;
        }
    }
    kvox_harmonic_work w;
    frames f = even_frames(3, 200, 100.0f, 1);
    kvox_harmonic_analysis_options o = options(0);
    measure(w, x, f, 44100, o);
    // The span is pinned for f0 100 Hz at fs 44100.
    EXPECT_EQ(w.span_samples, 1147);
}

TEST(HarmonicAnalysisPreparation, ModeKeepsOneOutputOfTheSplit) {
    const std::vector<float> x = harmonic_signal(1600, 200.0, 6, 16000);
    const frames f = even_frames(20, 80, 200.0f, 6);
    for (int inter : {0, 1}) {
        kvox_harmonic_work w;
        measure(w, x, f, 16000, options(inter));
        std::vector<float> norm(f.f0.size());
        for (size_t i = 0; i < norm.size(); ++i) norm[i] = f.f0[i] / 16000.0f;
        std::vector<float> first(x.size()), second(x.size());
        // Running the split directly on f0 / fs gives two outputs; the stage keeps the first with
        // interharmonic 0 and the second with 1.
        kvox_harmonic_noise_split(x.data(), 1600, f.pos.data(), norm.data(), 20, first.data(),
                                  second.data());
        const std::vector<float>& kept = inter == 0 ? first : second;
        for (size_t t = 0; t < x.size(); ++t) ASSERT_EQ(bits(w.residual[t]), bits(kept[t])) << t;
    }
}

TEST(HarmonicAnalysisPhase, RunningPhaseOfTheFundamental) {
    // Each hop of 80 adds 2π·0.00625·80 = π with interharmonic 0, and half of that, π/2, with 1.
    const float f = 0.00625f;
    const struct {
        std::vector<int32_t> pos;
        int inter;
        std::vector<float> phi;
    } rows[] = {
        {{0, 80, 160, 240}, 0, {3.1415927f, 6.2831855f, 9.424778f, 12.566371f}},
        {{0, 80}, 1, {1.5707964f, 3.1415927f}},
        {{0}, 0, {0.0f}},
        // Equal positions add nothing.
        {{0, 80, 80}, 0, {3.1415927f, 6.2831855f, 6.2831855f}},
    };
    // Frame 0's phase is its own f0 over the first hop, so a lone frame, with no hop, stays at 0.
    // Each later frame adds its own f0 over the step from the previous position.
    for (const auto& r : rows) {
        const int n = static_cast<int>(r.pos.size());
        const std::vector<float> f0(n, f);
        std::vector<float> c(n), s(n);
        kvox_running_phase(r.pos.data(), f0.data(), n, r.inter, c.data(), s.data());
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(bits(c[i]), bits(std::cos(r.phi[i]))) << i;
            EXPECT_EQ(bits(s[i]), bits(std::sin(r.phi[i]))) << i;
        }
    }
    // The worked values: cosines -1, 1, -1, 1 and sines small but not zero.
    const std::vector<int32_t> pos = {0, 80, 160, 240};
    const std::vector<float> f0(4, f);
    std::vector<float> c(4), s(4);
    kvox_running_phase(pos.data(), f0.data(), 4, 0, c.data(), s.data());
    EXPECT_EQ(c[0], -1.0f);
    EXPECT_EQ(c[1], 1.0f);
    // The float nearest π has a sine of about -8.74e-8, so no sine here is exactly 0.
    EXPECT_NEAR(s[0], -8.74e-8f, 0.01e-8f);
    for (float v : s) EXPECT_NE(v, 0.0f);
    // Two frames share the first hop, each with its own f0.
    const std::vector<float> two = {0.00625f, 0.003125f};
    kvox_running_phase(pos.data(), two.data(), 2, 0, c.data(), s.data());
    // Frame 1 adds 0.003125·π·80·2 = π/2 to frame 0's π, using its own f0.
    EXPECT_EQ(bits(c[1]), bits(std::cos(static_cast<float>(
                              3.1415927410125732 + 0.003125f * 3.141592653589793 * 80 * 2))));
    // A smaller position turns the phase back.
    const std::vector<int32_t> back = {0, 80, 0};
    kvox_running_phase(back.data(), f0.data(), 3, 0, c.data(), s.data());
    // The step from 80 back to 0 takes π off 2π, leaving π.
    EXPECT_EQ(c[2], -1.0f);
    EXPECT_NEAR(s[2], 0.0f, 1e-6f);
}

TEST(HarmonicAnalysisPhase, DemodulationRecurrence) {
    // c 0 and s 1 make a quarter turn. Backward turns column k, counted from 1, by -k quarter
    // turns, and forward by +k. With interharmonic 1 the multiple is 2k - 1, so the columns
    // alternate between -i and +i.
    const struct {
        float c, s;
        int inter;
        kvox_turn dir;
        float want[4][2];
    } rows[] = {
        {0.0f, 1.0f, 0, kvox_turn::backward, {{0, -1}, {-1, 0}, {0, 1}, {1, 0}}},
        {0.0f, 1.0f, 1, kvox_turn::backward, {{0, -1}, {0, 1}, {0, -1}, {0, 1}}},
        {0.0f, 1.0f, 0, kvox_turn::forward, {{0, 1}, {-1, 0}, {0, -1}, {1, 0}}},
        {0.0f, 1.0f, 1, kvox_turn::forward, {{0, 1}, {0, -1}, {0, 1}, {0, -1}}},
    };
    for (const auto& r : rows) {
        table re(1, 4, 1.0f), im(1, 4, 0.0f);
        kvox_rotate_harmonics(re.out(), im.out(), &r.c, &r.s, 1, 4, r.inter, r.dir);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(re.rows[0][k], r.want[k][0]) << k;
            EXPECT_EQ(im.rows[0][k], r.want[k][1]) << k;
        }
    }
    // Phase exactly 0 keeps every value; zero cells stay zero.
    std::mt19937 gen(4);
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    for (int turn = 0; turn < 4; ++turn) {
        const int inter = turn % 2;
        const kvox_turn dir = turn < 2 ? kvox_turn::backward : kvox_turn::forward;
        table re(2, 9), im(2, 9);
        for (int k = 0; k < 6; ++k) {
            re.rows[0][k] = d(gen);
            im.rows[0][k] = d(gen);
        }
        const table before = re;
        const table before_im = im;
        // Frame 0 has phase 0 and must stay bit for bit; frame 1 has a non-zero phase but only
        // zero cells.
        const float c[2] = {1.0f, 0.3f}, s[2] = {0.0f, 0.9539392f};
        kvox_rotate_harmonics(re.out(), im.out(), c, s, 2, 9, inter, dir);
        for (int k = 0; k < 9; ++k) {
            EXPECT_EQ(re.rows[0][k], before.rows[0][k]);
            EXPECT_EQ(im.rows[0][k], before_im.rows[0][k]);
            EXPECT_EQ(re.rows[1][k], 0.0f);
            EXPECT_EQ(im.rows[1][k], 0.0f);
        }
    }
}

TEST(HarmonicAnalysisPhase, BackwardThenForwardReturnsTheValues) {
    std::mt19937 gen(8);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    // Six frames by twelve harmonics of random values, each frame with its own phase 0.7·i + 0.2.
    const int n = 6, K = 12;
    table re(n, K), im(n, K);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < K; ++k) {
            re.rows[i][k] = d(gen);
            im.rows[i][k] = d(gen);
        }
    const table re0 = re, im0 = im;
    std::vector<float> c(n), s(n);
    for (int i = 0; i < n; ++i) {
        c[i] = std::cos(0.7f * i + 0.2f);
        s[i] = std::sin(0.7f * i + 0.2f);
    }
    // Both interharmonic modes run on the same tables in turn, and each round trip is compared
    // with the starting values.
    for (int inter : {0, 1}) {
        kvox_rotate_harmonics(re.out(), im.out(), c.data(), s.data(), n, K, inter,
                              kvox_turn::backward);
        kvox_rotate_harmonics(re.out(), im.out(), c.data(), s.data(), n, K, inter,
                              kvox_turn::forward);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < K; ++k) {
                EXPECT_NEAR(re.rows[i][k], re0.rows[i][k], 1e-5f);
                EXPECT_NEAR(im.rows[i][k], im0.rows[i][k], 1e-5f);
            }
    }
}

TEST(HarmonicAnalysisLocalMean, WindowsAndRounding) {
    // Column 0 holds the frame index, the others mark one frame each, so a
    // mean gives the window's centre and count.
    const int n = 30;
    table src(n, 4), mean(n, 4);
    for (int j = 0; j < n; ++j) {
        src.rows[j][0] = static_cast<float>(j);
        src.rows[j][1] = j == 0 ? 1.0f : 0.0f;
        src.rows[j][2] = j == 5 ? 1.0f : 0.0f;
        src.rows[j][3] = j == n - 1 ? 1.0f : 0.0f;
    }
    // Windows clip at the ends. With h 5, frame 0 takes frames 0..5 (centre 2.5, count 6), frame 3
    // takes 0..8, and frame 29 takes 24..29; with h 10, frame 15 takes 5..25, 21 frames.
    const struct {
        int h, frame, marker;
        float centre, count;
    } rows[] = {
        {5, 0, 1, 2.5f, 6},   {5, 3, 1, 4.0f, 9},     {5, 10, 2, 10.0f, 11},
        {5, 29, 3, 26.5f, 6}, {10, 15, 2, 15.0f, 21},
    };
    for (const auto& r : rows) {
        const std::vector<int32_t> h(n, r.h);
        kvox_local_mean(src.out(), 4, n, h.data(), mean.out());
        EXPECT_EQ(mean.rows[r.frame][0], r.centre) << r.frame;
        EXPECT_EQ(mean.rows[r.frame][r.marker], 1.0f / r.count) << r.frame;
    }
    // The half-widths the stage gives: 5 and 1, or 10 and 4 between harmonics.
    const std::vector<float> x = harmonic_signal(800, 200.0, 4, 16000);
    for (int inter : {0, 1}) {
        const frames f = even_frames(4, 80, 200.0f, 0);
        kvox_harmonic_work w;
        measure(w, x, f, 16000, options(inter));
        kvox_harmonic_detrend_stage(w, f.pos.data());
        EXPECT_EQ(w.halfwidth_obs[3], inter == 0 ? 5 : 10);
        EXPECT_EQ(w.halfwidth_var[3], inter == 0 ? 1 : 4);
    }
    // Eleven frames of 0.1f do not average to 0.1f; three do. A sliding sum
    // would round differently.
    for (int m : {11, 3}) {
        // Half-width m / 2 lets the middle frame average all m values.
        table tenth(m, 1, 0.1f), avg(m, 1);
        const std::vector<int32_t> h(m, m / 2);
        kvox_local_mean(tenth.out(), 1, m, h.data(), avg.out());
        EXPECT_EQ(static_cast<double>(avg.rows[m / 2][0]), m == 11 ? 0.10000001639127731 : 0.1f);
    }
    // Negative half-widths: NaN everywhere; a half-width of n - 1 or more:
    // every frame the same mean.
    const std::vector<int32_t> neg(n, -1), wide(n, n - 1);
    kvox_local_mean(src.out(), 4, n, neg.data(), mean.out());
    for (int i = 0; i < n; ++i) EXPECT_TRUE(std::isnan(mean.rows[i][0]));
    kvox_local_mean(src.out(), 4, n, wide.data(), mean.out());
    // Half-width n - 1 covers all 30 frames from every frame.
    for (int i = 0; i < n; ++i) EXPECT_EQ(mean.rows[i][0], mean.rows[0][0]);
}

TEST(HarmonicAnalysisRemoval, ObservationsLoseTheirTrend) {
    const std::vector<float> x = harmonic_signal(1600, 200.0, 6, 16000);
    // A single frame: its window is itself, so every finite value becomes 0.
    {
        frames f = even_frames(1, 80, 200.0f, 5);
        f.pos = {800};
        kvox_harmonic_work w;
        measure(w, x, f, 16000, options(0));
        kvox_harmonic_detrend_stage(w, f.pos.data());
        for (int k = 0; k < 5; ++k) {
            // With one frame the trend is the row itself, so the subtraction leaves exact zeros
            // while the trend is not 0.
            EXPECT_NE(w.trend_re[0][k], 0.0f);
            EXPECT_EQ(w.obs_re[0][k], 0.0f);
            EXPECT_EQ(w.obs_im[0][k], 0.0f);
        }
    }
    // A slot that held 0 holds the negated mean afterwards.
    frames f = even_frames(12, 80, 200.0f, 6);
    f.nhar[4] = 2;
    kvox_harmonic_work w;
    measure(w, x, f, 16000, options(0));
    kvox_harmonic_detrend_stage(w, f.pos.data());
    for (int k = 2; k < 6; ++k) {
        EXPECT_NE(w.trend_re[4][k], 0.0f);
        // Frame 4 has 2 harmonics, but its neighbours give a trend in slots 2..5, and the
        // subtraction covers every padded slot.
        EXPECT_EQ(w.obs_re[4][k], -w.trend_re[4][k]);
        EXPECT_EQ(w.obs_im[4][k], -w.trend_im[4][k]);
    }
}

TEST(HarmonicAnalysisRemoval, ElementWiseAtAnyWidthAndAlignment) {
    std::mt19937 gen(12);
    std::uniform_real_distribution<float> d(-3.0f, 3.0f);
    for (int K = 1; K <= 9; ++K) {
        for (int offset = 0; offset < 4; ++offset) {
            const int n = 3;
            // Offsets run opposite ways in a and b, pairing every misalignment from 0 to 3 with
            // widths 1 to 9; a becomes a - b, and b must not change.
            std::vector<float> store_a(n * (K + 4)), store_b(n * (K + 4));
            std::vector<float*> a(n), b(n);
            for (int i = 0; i < n; ++i) {
                a[i] = store_a.data() + i * (K + 4) + offset;
                b[i] = store_b.data() + i * (K + 4) + (3 - offset);
                for (int k = 0; k < K; ++k) {
                    a[i][k] = d(gen);
                    b[i][k] = d(gen);
                }
            }
            const std::vector<float> a0 = store_a, b0 = store_b;
            kvox_matrix_subtract(a.data(), b.data(), n, K);
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < K; ++k) {
                    const size_t ia = a[i] - store_a.data() + k;
                    const size_t ib = b[i] - store_b.data() + k;
                    ASSERT_EQ(bits(store_a[ia]), bits(a0[ia] - b0[ib]));
                }
            ASSERT_EQ(store_b, b0);
        }
    }
}

TEST(HarmonicAnalysisStatistics, WindowedMomentsAndNoiseCorrection) {
    // Column 1, 2, 3 with half-width 1, and three noise levels.
    const struct {
        float noise; // noise_gain * noise_scale
        float var[3];
    } rows[] = {{0.0f, {0.5f, 1.0f, 0.5f}}, {1.0f, {0.0f, 0.5f, 0.0f}}, {3.0f, {1.0f, 0.5f, 1.0f}}};
    for (const auto& r : rows) {
        table m(3, 1), mean(3, 1), var(3, 1), var_im(3, 1), gain(3, 1, r.noise);
        for (int i = 0; i < 3; ++i) m.rows[i][0] = i + 1.0f;
        const std::vector<int32_t> h(3, 1);
        const std::vector<float> scale(3, 1.0f);
        // Half-width 1 over three frames: the ends average two values, the middle three.
        kvox_windowed_moments(m.out(), h.data(), 3, 1, mean.out(), var.out());
        EXPECT_EQ(mean.rows[0][0], 1.5f);
        EXPECT_EQ(mean.rows[1][0], 2.0f);
        EXPECT_EQ(mean.rows[2][0], 2.5f);
        kvox_noise_correct(var.out(), var_im.out(), gain.out(), scale.data(), 3, 1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(var.rows[i][0], r.var[i]) << i;
            EXPECT_EQ(var_im.rows[i][0], 0.5f * r.noise) << i; // |0 - sigma^2|
        }
    }
    // A constant column: variance 0, then sigma^2 after the correction; two
    // frames a and b: mean (a + b) / 2, variance (a - b)^2 / 2.
    {
        // Column 0 is constant at 1, so its variance is 0 at every frame.
        table m(4, 2, 1.0f), mean(4, 2), var(4, 2), other(4, 2), gain(4, 2, 0.25f);
        m.rows[0][1] = 0.5f;
        m.rows[1][1] = 2.0f;
        const std::vector<int32_t> h(4, 2);
        const std::vector<float> scale(4, 2.0f);
        kvox_windowed_moments(m.out(), h.data(), 4, 2, mean.out(), var.out());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(var.rows[i][0], 0.0f);
        table two(2, 1), mean2(2, 1), var2(2, 1);
        two.rows[0][0] = 0.5f;
        two.rows[1][0] = 2.0f;
        kvox_windowed_moments(two.out(), h.data(), 2, 1, mean2.out(), var2.out());
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(mean2.rows[i][0], 1.25f);
            EXPECT_EQ(var2.rows[i][0], 1.125f);
        }
        kvox_noise_correct(var.out(), other.out(), gain.out(), scale.data(), 4, 2);
        // σ² = 0.25·2 / 2 = 0.25, so each zero variance becomes 0.25.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(var.rows[i][0], 0.25f);
    }
    // A cell without noise keeps the absolute value of a negative variance.
    {
        table v(1, 1, -1e-7f), v2(1, 1), gain(1, 1, 0.0f);
        const float scale = 5.0f;
        kvox_noise_correct(v.out(), v2.out(), gain.out(), &scale, 1, 1);
        EXPECT_EQ(v.rows[0][0], 1e-7f);
    }
}

TEST(HarmonicAnalysisStatistics, MeansAgreeWithTheLocalMean) {
    std::mt19937 gen(21);
    std::uniform_real_distribution<float> d(-5.0f, 5.0f);
    for (int n : {1, 7, 40}) {
        for (int hw : {1, 4, 10}) {
            table m(n, 13), a(n, 13), b(n, 13), var(n, 13);
            for (auto& row : m.rows)
                for (float& v : row) v = d(gen) * std::pow(10.0f, static_cast<float>(gen() % 5));
            const std::vector<int32_t> h(n, hw);
            kvox_local_mean(m.out(), 13, n, h.data(), a.out());
            kvox_windowed_moments(m.out(), h.data(), n, 13, b.out(), var.out());
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < 13; ++k) ASSERT_EQ(bits(a.rows[i][k]), bits(b.rows[i][k]));
        }
    }
}

TEST(HarmonicAnalysisFusion, WeightsAndSmoothing) {
    const struct {
        float P, V, O, gain, scale, want;
    } cells[] = {
        {1.0f, 0.25f, 2.0f, 0.5f, 1.0f, 1.5f},
        {0.0f, 1.0f, 1.0f, 0.5f, 1.0f, 0.8f},
        {3.0f, 0.0f, 1.0f, 0.0f, 1.0f, 2.0f}, // both weights 1e12
    };
    for (const auto& c : cells) {
        table P(1, 1, c.P), V(1, 1, c.V), O(1, 1, c.O), G(1, 1, c.gain), out(1, 1);
        // This is inverse-variance weighting of P, with variance V, and of O, with σ² = gain·scale
        // / 2. Cell 1 weighs 4 and 4 and gives 1.5; cell 2 weighs 1 and 4 and gives 0.8.
        kvox_fuse_component(P.out(), V.out(), O.out(), G.out(), &c.scale, 1, 1, out.out());
        EXPECT_EQ(out.rows[0][0], c.want);
        // The inputs are left as they were.
        EXPECT_EQ(P.rows[0][0], c.P);
        EXPECT_EQ(V.rows[0][0], c.V);
        EXPECT_EQ(O.rows[0][0], c.O);
        EXPECT_EQ(G.rows[0][0], c.gain);
    }
    const struct {
        int n, h;
        std::vector<float> want;
    } smooth[] = {
        {6, 1, {1.5f, 2, 3, 4, 5, 5.5f}},
        {10, 4, {3, 3.5f, 4, 4.5f, 5, 6, 6.5f, 7, 7.5f, 8}},
        {1, 4, {1}},
    };
    for (const auto& s : smooth) {
        table v(s.n, 1), mean(s.n, 1);
        for (int i = 0; i < s.n; ++i) v.rows[i][0] = i + 1.0f;
        const std::vector<int32_t> h(s.n, s.h);
        // With a null variance table only means are written. The ends clip, so n 6, h 1 gives (1 +
        // 2) / 2 and (5 + 6) / 2.
        kvox_windowed_moments(v.out(), h.data(), s.n, 1, mean.out(), nullptr);
        for (int i = 0; i < s.n; ++i) EXPECT_EQ(mean.rows[i][0], s.want[i]) << i;
    }
}

namespace {

// 0.3 s at 16 kHz: harmonics 1 .. 10 of 200 Hz, amplitudes 1/k, phases 0.3 k.
struct vowel_case {
    // 60 frames 80 apart put the last at 4720, 80 samples before the end of the 4800.
    static constexpr int fs = 16000, nx = 4800, nfrm = 60, K = 10;
    std::vector<float> x;
    frames f = even_frames(nfrm, 80, 200.0f, K);
    vowel_case() {
        x.resize(nx);
        for (int t = 0; t < nx; ++t) {
            double v = 0.0;
            for (int k = 1; k <= K; ++k) v += std::cos(k_2pi * k * 200.0 * t / fs + 0.3 * k) / k;
            x[t] = static_cast<float>(v);
        }
    }
    float* run(float* const* re, float* const* im, int32_t inter = 0) const {
        kvox_harmonic_analysis_options o = options(inter);
        // npass 1 matches the single first pass run by hand in CopiedEstimatesAndTheResidual.
        o.npass = 1;
        return kvox_harmonic_analysis(x.data(), nx, f.pos.data(), f.f0.data(), f.nhar.data(), nfrm,
                                      fs, o, re, im);
    }
};

// Brings a phase difference into [-π, π], so an error near a whole turn counts as small.
double wrap(double a) {
    return std::remainder(a, k_2pi);
}

} // namespace

TEST(HarmonicAnalysisEngine, OnePassOnASteadyVowel) {
    const vowel_case v;
    table re(v.nfrm, v.K), im(v.nfrm, v.K);
    // The returned residual is owned by kvox_float_block.
    kvox_float_block residual(v.run(re.out(), im.out()));
    // Frames 0 and 1 see half their window outside the signal; through the
    // trend over +-5 frames and the band-power smoothing over +-6 frames
    // their bias reaches frames 5 to 8 by up to about 4 %; the 1 % holds from 9.
    for (int i = 9; i <= 54; ++i) {
        for (int k = 1; k <= v.K; ++k) {
            const double amp = std::hypot(re.rows[i][k - 1], im.rows[i][k - 1]);
            EXPECT_NEAR(amp, 1.0 / k, 0.01 / k) << "frame " << i << " harmonic " << k;
            // Harmonic k of the test signal has phase 2π·k·200·pos/fs + 0.3·k at the frame
            // position, so each estimate's phase is taken at its own frame's position.
            const double want = k_2pi * k * 200.0 * v.f.pos[i] / v.fs + 0.3 * k;
            const double got = std::atan2(im.rows[i][k - 1], re.rows[i][k - 1]);
            EXPECT_NEAR(wrap(got - want), 0.0, 0.01) << "frame " << i << " harmonic " << k;
        }
    }
    for (int i = 5; i <= 8; ++i)
        for (int k = 1; k <= v.K; ++k)
            EXPECT_NEAR(std::hypot(re.rows[i][k - 1], im.rows[i][k - 1]), 1.0 / k, 0.05 / k);
    double rest = 0.0, energy = 0.0;
    for (int t = v.f.pos[5]; t <= v.f.pos[54]; ++t) {
        rest += static_cast<double>(residual[t]) * residual[t];
        energy += static_cast<double>(v.x[t]) * v.x[t];
    }
    // From frame 5 to 54 the residual keeps under 0.1 % of the signal energy.
    EXPECT_LT(rest, 1e-3 * energy);

    // One table alone: nothing written, the same residual.
    table lone(v.nfrm, v.K, 7.0f);
    // With im null the analysis still runs and returns the same residual, but writes no estimate.
    kvox_float_block again(v.run(lone.out(), nullptr));
    for (int t = 0; t < v.nx; ++t) ASSERT_EQ(bits(again[t]), bits(residual[t]));
    for (const auto& row : lone.rows)
        for (float c : row) ASSERT_EQ(c, 7.0f);
}

TEST(HarmonicAnalysisEngine, CopiedEstimatesAndTheResidual) {
    for (int inter : {0, 1}) {
        SCOPED_TRACE(inter);
        vowel_case v;
        // Frame 3 has no harmonics and frame 7 only 4, so copying must stop at each frame's count.
        v.f.nhar[3] = 0;
        v.f.nhar[7] = 4;
        v.f.f0[9] = 0.0f; // unvoiced, still copied (the copy ignores f0)
        // Two columns past K catch any write beyond a frame's count.
        table re(v.nfrm, v.K + 2, 9.0f), im(v.nfrm, v.K + 2, 9.0f);
        kvox_float_block residual(v.run(re.out(), im.out(), inter));

        // The same stages by hand, to see the estimates themselves.
        kvox_harmonic_analysis_options o = options(inter);
        kvox_harmonic_work w;
        kvox_harmonic_measure_stage(w, v.x.data(), v.nx, v.f.pos.data(), v.f.f0.data(),
                                    v.f.nhar.data(), v.nfrm, v.fs, o);
        kvox_harmonic_detrend_stage(w, v.f.pos.data());
        // Measure, detrend and one first pass make up the npass 1 run, so its estimates must be
        // the copied values.
        kvox_harmonic_first_pass(w, v.x.data(), v.nx, v.f.pos.data(), v.f.nhar.data());
        for (int i = 0; i < v.nfrm; ++i) {
            for (int k = 0; k < v.K + 2; ++k) {
                if (k < v.f.nhar[i]) {
                    ASSERT_EQ(bits(re.rows[i][k]), bits(w.est_re[i][k]));
                    ASSERT_EQ(bits(im.rows[i][k]), bits(w.est_im[i][k]));
                } else {
                    ASSERT_EQ(re.rows[i][k], 9.0f);
                    ASSERT_EQ(im.rows[i][k], 9.0f);
                }
            }
        }
        EXPECT_NE(re.rows[9][0], 9.0f);

        // The residual is x minus the resynthesis of the copied values, on the
        // measured track between harmonics and the bridged one on harmonics.
        std::vector<float> track(v.nfrm);
        for (int i = 0; i < v.nfrm; ++i)
            track[i] = inter != 0 ? v.f.f0[i] / 16000.0f : 200.0f / 16000.0f;
        kvox_float_block y(kvox_resynth_harmonics(re.ptr.data(), im.ptr.data(), v.f.nhar.data(),
                                                  v.nfrm, v.f.pos.data(), track.data(), inter,
                                                  v.nx));
        // Bit equality shows the residual is built from exactly the values copied to the tables.
        for (int t = 0; t < v.nx; ++t) ASSERT_EQ(bits(residual[t]), bits(v.x[t] - y[t])) << t;
    }
}

TEST(HarmonicAnalysisEngine, EntryConditions) {
    const vowel_case v;
    kvox_harmonic_analysis_options o = options(0);
    o.npass = 1;
    // No frames, no counts, fs 0 and a single frame give x back.
    const std::vector<int32_t> zero(v.nfrm, 0);
    const struct {
        int32_t nfrm, fs;
        const int32_t* nhar;
    } rows[] = {{0, v.fs, v.f.nhar.data()},
                {v.nfrm, v.fs, zero.data()},
                {v.nfrm, 0, v.f.nhar.data()},
                {1, v.fs, v.f.nhar.data()}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "nfrm " << r.nfrm << " fs " << r.fs);
        table re(v.nfrm, v.K, 9.0f), im(v.nfrm, v.K, 9.0f);
        kvox_float_block y(kvox_harmonic_analysis(v.x.data(), v.nx, v.f.pos.data(), v.f.f0.data(),
                                                  r.nhar, r.nfrm, r.fs, o, re.out(), im.out()));
        for (int t = 0; t < v.nx; ++t) ASSERT_EQ(bits(y[t]), bits(v.x[t])) << t;
        if (r.fs == 0) {
            // With fs 0 not even frame 0's estimates are written.
            EXPECT_EQ(re.rows[0][0], 9.0f);
        }
        if (r.nfrm == 1) {
            // The measured coefficients at frame 0 (position 0, half a window outside).
            EXPECT_NE(re.rows[0][0], 9.0f);
            EXPECT_EQ(re.rows[1][0], 9.0f);
        }
    }
    // nx 0: an empty residual.
    kvox_float_block empty(kvox_harmonic_analysis(v.x.data(), 0, v.f.pos.data(), v.f.f0.data(),
                                                  v.f.nhar.data(), v.nfrm, v.fs, o, nullptr,
                                                  nullptr));
    // nx 0 still returns a block, not null.
    EXPECT_NE(empty, nullptr);
    // Frames only in the middle: samples no window reaches stay x exactly.
    frames mid = even_frames(5, 80, 200.0f, 4);
    // Frames at 2000..2320 leave stretches at both ends that no frame reaches.
    for (auto& p : mid.pos) p += 2000;
    kvox_float_block part(kvox_harmonic_analysis(v.x.data(), v.nx, mid.pos.data(), mid.f0.data(),
                                                 mid.nhar.data(), 5, v.fs, o, nullptr, nullptr));
    for (int t = 0; t < v.nx; ++t) {
        // Samples below 1920 or from 2400 on lie more than 80 samples from any frame and must
        // equal x.
        if (t < mid.pos[0] - 80 || t >= mid.pos[4] + 80) {
            ASSERT_EQ(part[t], v.x[t]) << t;
        }
    }
}
