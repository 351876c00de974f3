/*
 * Tests for the harmonic/noise split: the per-bin resplit, the first stage, the second stage's
 * conjugate symmetry, and the walk that picks frames and periods from an f0 track. In the first
 * stage, every fourth bin is a harmonic bin, and the noise floor comes from neighbouring powers.
 * split_work keeps all twelve work buffers in one vector. Its first_stage puts the windowed
 * segment into wspec_re before calling kvox_split_first_stage, so second-stage tests call
 * first_stage first. walk wraps the traced entry point, records each step the trace callback
 * reports and hands back the noise and harmonic outputs on request.
 */
#include "kvox_harmonic_split_internal.h"
#include "speech/kvox_harmonic_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <random>
#include <vector>

namespace {

// The twelve work buffers, zeroed, as the routine allocates them.
struct split_work {
    // All twelve buffers live in this one zero-initialised vector, buffer i starting at i *
    // kvox_split_buffer_size, so every segment length L used below must not exceed
    // kvox_split_buffer_size.
    std::vector<float> store = std::vector<float>(12 * kvox_split_buffer_size, 0.0f);
    kvox_split_buffers b{};
    split_work() {
        float* p[12];
        for (int i = 0; i < 12; ++i) p[i] = store.data() + i * kvox_split_buffer_size;
        // The pointers fill kvox_split_buffers in its member declaration order, so the i-th slice
        // of store backs the i-th field.
        b = {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11]};
    }
    // Runs the first stage on seg with the routine's window.
    void first_stage(const std::vector<float>& seg) {
        const int32_t L = static_cast<int32_t>(seg.size());
        // The window is kept in win so the pointer passed to the routine stays valid for the call.
        win = hann(L);
        // wspec_re holds the windowed samples on entry, matching the routine's own preparation of
        // its input.
        for (int32_t i = 0; i < L; ++i) b.wspec_re[i] = seg[i] * win[i];
        kvox_split_first_stage(L, seg.data(), win.data(), b);
    }
    // Symmetric Hann with L − 1 in the denominator: both ends are 0, and the L samples sum to (L −
    // 1) / 2, because the cosines for i = 0 .. L − 2 cancel and i = L − 1 adds cos 2π = 1. For L =
    // 4 the window is 0, 0.75, 0.75, 0 with sum 1.5. L must be at least 2.
    static std::vector<float> hann(int32_t L) {
        std::vector<float> w(L);
        for (int32_t i = 0; i < L; ++i)
            w[i] = static_cast<float>(
                (1.0 - std::cos(static_cast<double>(i) * 6.283185307179586 / (L - 1))) * 0.5);
        return w;
    }
    std::vector<float> win;
};

// Uniform samples in [−1, 1) from a fixed seed, so every run sees the same signal.
std::vector<float> random_signal(int32_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (auto& v : x) v = d(gen);
    return x;
}

// Raw bit pattern of a float, for comparisons that must also tell −0 from +0.
uint32_t bits(float v) {
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// One call of the trace callback: the sample position reached, the frame index looked up for it,
// the period used and whether that frame counted as voiced.
struct walk_step {
    int64_t pos;
    int32_t frame;
    int32_t period;
    bool voiced;
};

std::vector<walk_step> walk(const std::vector<float>& x, const std::vector<int32_t>& positions,
                            const std::vector<float>& f0, std::vector<float>* noise = nullptr,
                            std::vector<float>* harm = nullptr) {
    std::vector<walk_step> steps;
    // The callback appends the steps in call order; steps outlives the call because the lambda
    // captures it by reference.
    const kvox_split_trace trace = [&](int64_t pos, int32_t frame, int32_t period, bool voiced) {
        steps.push_back({pos, frame, period, voiced});
    };
    std::vector<float> n(x.size()), h(x.size());
    // The frame count passed is f0.size(), so callers keep positions and f0 the same length.
    kvox_harmonic_noise_split_traced(x.data(), static_cast<int32_t>(x.size()), positions.data(),
                                     f0.data(), static_cast<int32_t>(f0.size()), n.data(), h.data(),
                                     &trace);
    // Outputs are copied out only for callers that asked for them.
    if (noise != nullptr) *noise = n;
    if (harm != nullptr) *harm = h;
    return steps;
}

} // namespace

// Each row feeds bin 0 of a length-4 spectrum: the windowed value wre + i·wim, the floor q, and
// the harmonic and noise real parts; rows with tol 0 demand exact results. In the first row the
// harmonic value 6 becomes 3.6 (×0.6) and the noise, starting at 0, becomes 2.88 (0.8 × 3.6). In
// the second row 2 becomes about 1.4142 (×0.7071) and the noise becomes 1.0.
TEST(HarmonicSplitResplit, SharesOfTheNoiseFloorAtOneHarmonicBin) {
    struct row {
        float wre, wim, q, hre, nre;
        float want_hre, want_nre;
        float tol;
    };
    const row rows[] = {
        {3.0f, 0.0f, 4.0f, 6.0f, 0.0f, 3.6f, 2.88f, 1e-6f},
        {1.0f, 0.0f, 1.0f, 2.0f, 0.0f, 1.4142137f, 1.0f, 1e-6f},
        // No floor: both bins keep their values exactly.
        {1.5f, -0.5f, 0.0f, 3.0f, 0.25f, 3.0f, 0.25f, 0.0f},
        // Nothing at all: S = 0, r = 0, no division by zero.
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        // Windowed 0, floor 1: r is exactly 1, so g = 0 clears any harmonic value.
        {0.0f, 0.0f, 1.0f, 2.0f, 0.5f, 0.0f, 0.5f, 0.0f},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "wspec " << r.wre << " Q " << r.q);
        // L = 4: only bin 0 is a harmonic bin; the others carry sentinels.
        float wre[4] = {r.wre, 7.0f, 7.0f, 7.0f};
        float wim[4] = {r.wim, 7.0f, 7.0f, 7.0f};
        float q[4] = {r.q, 9.0f, 9.0f, 9.0f};
        float hre[4] = {r.hre, 1.0f, 2.0f, 3.0f};
        float him[4] = {0.0f, 1.0f, 2.0f, 3.0f};
        float nre[4] = {r.nre, 4.0f, 5.0f, 6.0f};
        float nim[4] = {0.0f, 4.0f, 5.0f, 6.0f};
        // Sentinels 7 and 9 in the windowed and floor inputs, and the distinct values k and k + 3
        // in the outputs, show that bins 1 to 3 are neither read into bin 0 nor written.
        kvox_split_resplit_bins(4, wre, wim, q, hre, him, nre, nim);
        EXPECT_NEAR(hre[0], r.want_hre, r.tol);
        EXPECT_NEAR(nre[0], r.want_nre, r.tol);
        // The imaginary parts at the harmonic bin start at 0 and must still be 0, even in the row
        // with wim = −0.5.
        EXPECT_EQ(him[0], 0.0f);
        EXPECT_EQ(nim[0], 0.0f);
        for (int k = 1; k < 4; ++k) {
            EXPECT_EQ(hre[k], static_cast<float>(k));
            EXPECT_EQ(nre[k], static_cast<float>(k + 3));
        }
    }
}

// After both stages on a 48-sample random segment, the harmonic and noise spectra must each
// satisfy X[k] = conj X[L − k], the condition for a real inverse transform. The harmonic real part
// must be exactly zero off the multiples of 4.
TEST(HarmonicSplitResplit, EveryFourthBinAndTheMirrorsStayConjugate) {
    const int32_t L = 48;
    split_work w;
    w.first_stage(random_signal(L, 3));
    kvox_split_second_stage(L, w.b);
    for (int32_t k = 1; k < L; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(w.b.harm_re[k], w.b.harm_re[L - k], 1e-4f);
        EXPECT_NEAR(w.b.harm_im[k], -w.b.harm_im[L - k], 1e-4f);
        EXPECT_NEAR(w.b.noise_re[k], w.b.noise_re[L - k], 1e-4f);
        EXPECT_NEAR(w.b.noise_im[k], -w.b.noise_im[L - k], 1e-4f);
        if (k % 4 != 0) {
            EXPECT_EQ(w.b.harm_re[k], 0.0f);
        }
    }
    // The dropped imaginary parts are zero within rounding: the full inverse
    // of the harmonic spectrum has a vanishing imaginary part.
    for (int32_t n = 0; n < L; ++n) {
        // Imaginary part of the inverse DFT at sample n: Im Σ (re + i·im)(cos a + i·sin a) = Σ
        // re·sin a + im·cos a, then divided by L.
        double im = 0.0;
        for (int32_t k = 0; k < L; ++k) {
            const double a = 6.283185307179586 * n * k / L;
            im += w.b.harm_re[k] * std::sin(a) + w.b.harm_im[k] * std::cos(a);
        }
        EXPECT_NEAR(im / L, 0.0, 1e-5);
    }
}

// With L = 40, bins 0, 4, …, 36 hold a harmonic part of exactly twice the windowed spectrum. Every
// other bin must pass the raw spectrum into the noise unchanged, compared by bit pattern, and
// leave the harmonic bin at zero.
TEST(HarmonicSplitFirstStage, NonHarmonicBinsAreTheRawSpectrumBitForBit) {
    const int32_t L = 40;
    split_work w;
    w.first_stage(random_signal(L, 7));
    for (int32_t k = 0; k < L; ++k) {
        if (k % 4 == 0) {
            EXPECT_EQ(w.b.harm_re[k], 2.0f * w.b.wspec_re[k]);
            continue;
        }
        EXPECT_EQ(w.b.harm_re[k], 0.0f);
        EXPECT_EQ(w.b.harm_im[k], 0.0f);
        EXPECT_EQ(bits(w.b.noise_re[k]), bits(w.b.raw_re[k]));
        EXPECT_EQ(bits(w.b.noise_im[k]), bits(w.b.raw_im[k]));
    }
}

// A constant c sums to c·L in raw bin 0 and the symmetric Hann sums to (L − 1) / 2, so twice the
// windowed bin 0 is c·(L − 1). For L = 4 and c = 0.5 that is 1.5 against a raw 2.0, while noise
// bin 0 is c. The tolerance grows with L because rounding accumulates over L terms.
TEST(HarmonicSplitFirstStage, ConstantSegmentAtBinZero) {
    const float c = 0.5f;
    for (int32_t L : {4, 16, 400}) {
        SCOPED_TRACE(L);
        split_work w;
        w.first_stage(std::vector<float>(L, c));
        const float tol = 1e-5f * L;
        EXPECT_NEAR(w.b.harm_re[0], c * (L - 1), tol);
        EXPECT_NEAR(w.b.raw_re[0], c * L, tol);
        EXPECT_NEAR(w.b.noise_re[0], c, tol);
    }
}

// A single power of 8 at bin j must give a floor of 2 at j − 1 and j + 1 and 0 everywhere else, j
// included. j runs from 2 to L − 3 so the spike never sits next to an edge bin, and the floor
// starts at −1 to show every bin is written.
TEST(HarmonicSplitFirstStage, FloorFromNeighbourPowers) {
    for (int32_t L : {8, 12, 400}) {
        for (int32_t j : {2, L / 2, L - 3}) {
            SCOPED_TRACE(testing::Message() << "L " << L << " j " << j);
            std::vector<float> pow(L, 0.0f), floor(L, -1.0f);
            pow[j] = 8.0f;
            kvox_split_floor_from_powers(L, pow.data(), floor.data());
            for (int32_t k = 0; k < L; ++k)
                EXPECT_EQ(floor[k], (k == j - 1 || k == j + 1) ? 2.0f : 0.0f) << k;
        }
    }
    // L = 4: bins 1 and 2 from their neighbours, 0 and 3 from their own power.
    const float pow[4] = {4.0f, 9.0f, 16.0f, 25.0f};
    float floor[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    kvox_split_floor_from_powers(4, pow, floor);
    // The expected edge values are the square roots of their own powers (√4, √25). The inner ones
    // are the square root of the mean of the two neighbour powers: √((4 + 16) / 2) = √10 and √((9
    // + 25) / 2) = √17.
    EXPECT_EQ(floor[0], 2.0f);
    EXPECT_EQ(floor[1], std::sqrt(10.0f));
    EXPECT_EQ(floor[2], std::sqrt(17.0f));
    EXPECT_EQ(floor[3], 5.0f);
}

// A zero segment must leave the first L entries of all twelve buffers at exactly 0 after both
// stages, even though every buffer was filled with NaN first.
TEST(HarmonicSplitFirstStage, ZeroSegmentGivesZerosEverywhere) {
    for (int32_t L : {4, 64}) {
        split_work w;
        // Stale values from an earlier segment must not leak into this one.
        std::fill(w.store.begin(), w.store.end(), std::numeric_limits<float>::quiet_NaN());
        w.first_stage(std::vector<float>(L, 0.0f));
        kvox_split_second_stage(L, w.b);
        const float* all[] = {w.b.raw_re,    w.b.raw_im,      w.b.wspec_re,  w.b.wspec_im,
                              w.b.noise_re,  w.b.noise_im,    w.b.harm_re,   w.b.harm_im,
                              w.b.noise_pow, w.b.noise_floor, w.b.noise_seg, w.b.harm_seg};
        for (const float* a : all)
            for (int32_t i = 0; i < L; ++i) EXPECT_EQ(a[i], 0.0f) << "L " << L << " i " << i;
    }
}

// A positive finite t gives 1 / t bounded to 1 .. 2048: 0.01 → 100, 1 / 2048 → 2048, 0.0004 → 2048
// and 2 or 3 → 1. Zero of either sign, negative, infinite and NaN values give 2048, and 1e−30
// reaches 2048 through the bound.
TEST(HarmonicSplitWalk, PeriodFromTrackValue) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float t;
        int32_t p;
    } rows[] = {
        {0.01f, 100},
        {0.001f, 1000},
        {0.0004f, 2048},
        {2.0f, 1},
        {0.0f, 2048},
        {-0.0f, 2048},
        {3.0f, 1},
        {-0.01f, 2048},
        {1e-30f, 2048},
        {inf, 2048},
        {-inf, 2048},
        {std::numeric_limits<float>::quiet_NaN(), 2048},
        {1.0f / 2048.0f, 2048},
    };
    for (const auto& r : rows) EXPECT_EQ(kvox_split_period(r.t), r.p) << r.t;
}

// A voiced step advances by the period but by at most 256 samples: period 100 steps by 100, 1000
// and 2048 step by 256, and 1 steps by 1.
TEST(HarmonicSplitWalk, StepsAfterVoicedAndUnvoicedPositions) {
    const struct {
        float f0;
        int32_t period, step;
    } rows[] = {
        {0.01f, 100, 100},
        {0.001f, 1000, 256},
        {0.0004f, 2048, 256},
        {2.0f, 1, 1},
    };
    const std::vector<float> x = random_signal(3000, 11);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.f0);
        // Voiced throughout.
        auto steps = walk(x, {0}, {r.f0});
        ASSERT_GE(steps.size(), 2u);
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].period, r.period);
            EXPECT_TRUE(steps[i].voiced);
            // Positions are exact multiples of the step from 0, so every voiced step has the same
            // length.
            EXPECT_EQ(steps[i].pos, static_cast<int64_t>(i) * r.step);
        }
        // An unvoiced frame takes its period from the track and steps by it.
        steps = walk(x, {0, 10000}, {0.0f, r.f0});
        ASSERT_GE(steps.size(), 2u);
        // Frame 0 has f0 0 yet reports the period of the later value r.f0, and its step is the
        // whole period with no 256 cap: for 0.001 the second position is 1000.
        EXPECT_EQ(steps[0].period, r.period);
        EXPECT_FALSE(steps[0].voiced);
        EXPECT_EQ(steps[1].pos, r.period);
    }
    // No voiced frame: P 2048 everywhere, step 2048.
    auto steps = walk(std::vector<float>(5000, 1.0f), {0, 2000, 4000}, {0.0f, 0.0f, 0.0f});
    // With every frame unvoiced the period is 2048, so 5000 samples are visited at 0, 2048 and
    // 4096 only.
    ASSERT_EQ(steps.size(), 3u);
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].pos, static_cast<int64_t>(2048 * i));
        EXPECT_EQ(steps[i].period, 2048);
        EXPECT_FALSE(steps[i].voiced);
    }
}

// Knots at 0, 150 and 300 with periods 100, 50 and 25: a step at position p uses frame 0 only at p
// = 0, frame 1 for 0 < p ≤ 150 and frame 2 after that.
TEST(HarmonicSplitWalk, FrameLookupMovesForwardAndClamps) {
    const std::vector<float> x = random_signal(1000, 5);
    // Periods 100, 50 and 25 tell the frames apart.
    auto steps = walk(x, {0, 150, 300}, {0.01f, 0.02f, 0.04f});
    for (const walk_step& s : steps) {
        const int32_t want = s.pos <= 0 ? 0 : s.pos <= 150 ? 1 : 2;
        EXPECT_EQ(s.frame, want) << s.pos;
        EXPECT_EQ(s.period, want == 0 ? 100 : want == 1 ? 50 : 25);
    }
    // The first step uses frame 0's period 100 and so lands on 100.
    EXPECT_EQ(steps[1].pos, 100); // between 0 and 150: the later frame
    EXPECT_EQ(steps[1].frame, 1);
    // Positions that fall back are passed, never revisited.
    steps = walk(x, {500, 0, 100}, {0.01f, 0.02f, 0.04f});
    // Frame indices along the walk never decrease, even with the knots listed out of order.
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i].frame, steps[i - 1].frame);
    // A single frame: its own f0 everywhere (the 0/0 query takes the first knot).
    steps = walk(x, {400}, {0.04f});
    // With one knot at 400, every step, including those before 400, uses frame 0 and period 25.
    for (const walk_step& s : steps) {
        EXPECT_EQ(s.frame, 0);
        EXPECT_EQ(s.period, 25);
    }
}

// With an all-zero track no harmonic part is produced, and the noise output reproduces the input
// to within 1e−6.
TEST(HarmonicSplitWalk, UnvoicedSignalPassesThroughTheNoiseOutput) {
    const std::vector<float> x = random_signal(6000, 9);
    std::vector<float> noise, harm;
    walk(x, {0, 3000}, {0.0f, 0.0f}, &noise, &harm);
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(harm[i], 0.0f);
        EXPECT_NEAR(noise[i], x[i], 1e-6f) << i;
    }
}

TEST(HarmonicSplitWalk, EmptyCounts) {
    std::vector<float> x = random_signal(300, 1), noise(300, 5.0f), harm(300, 5.0f);
    const int32_t pos = 0;
    const float f0 = 0.01f;
    // A sample count of 0 writes nothing, so the sentinel 5.0 survives.
    kvox_harmonic_noise_split(x.data(), 0, &pos, &f0, 1, noise.data(), harm.data());
    EXPECT_EQ(noise[0], 5.0f);
    EXPECT_EQ(harm[0], 5.0f);
    // A frame count of 0 or −3 with 300 samples clears both outputs to zero over their whole
    // length.
    for (int32_t nfrm : {0, -3}) {
        kvox_harmonic_noise_split(x.data(), 300, &pos, &f0, nfrm, noise.data(), harm.data());
        for (int i = 0; i < 300; ++i) {
            EXPECT_EQ(noise[i], 0.0f);
            EXPECT_EQ(harm[i], 0.0f);
        }
    }
}

// Harmonics 1, 2 and 5 of a period-80 tone, with a matching track knot every 80 samples; 400
// samples at each end are left out of the checks.
TEST(HarmonicSplitWalk, SteadyPeriodicSignalGoesToTheHarmonicOutput) {
    const int32_t period = 80, n = 4000;
    std::vector<float> x(n);
    for (int32_t t = 0; t < n; ++t) {
        const double a = 6.283185307179586 * t / period;
        x[t] = static_cast<float>(0.6 * std::cos(a + 0.3) + 0.3 * std::cos(2 * a - 1.0) +
                                  0.1 * std::cos(5 * a + 2.0));
    }
    std::vector<int32_t> positions;
    std::vector<float> f0;
    for (int32_t p = 0; p < n; p += 80) {
        positions.push_back(p);
        f0.push_back(1.0f / period);
    }
    std::vector<float> noise, harm;
    walk(x, positions, f0, &noise, &harm);
    // The harmonic output is expected to be x scaled by 319 / 320. This is the (L − 1) / L ratio
    // seen at bin 0 in the constant-segment test, here with L = 4 × 80 = 320.
    const float scale = (4.0f * period - 1.0f) / (4.0f * period);
    double err = 0.0, rest = 0.0, energy = 0.0;
    for (int32_t t = 400; t < n - 400; ++t) {
        err = std::max(err, std::fabs(static_cast<double>(harm[t]) - scale * x[t]));
        rest += static_cast<double>(noise[t]) * noise[t];
        energy += static_cast<double>(x[t]) * x[t];
    }
    EXPECT_LT(err, 2e-3);
    // The noise may keep at most 1e−4 of the signal energy.
    EXPECT_LT(rest, 1e-4 * energy);
}

// Out-of-range track values, alone or between zeros or 0.01 values, must still let the walk finish
// and leave only finite outputs. Knots are spaced 2000 samples apart.
TEST(HarmonicSplitWalk, BadTrackValuesFinishInsideTheArrays) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> bad = {3.0f, -0.01f, 1e-30f, nan, inf};
    const std::vector<float> x = random_signal(5000, 13);
    // The walk runs on another thread, so a hang becomes a failure after 120 seconds instead of
    // blocking the run.
    auto run = std::async(std::launch::async, [&] {
        for (float v : bad) {
            for (const std::vector<float>& f0 :
                 {std::vector<float>{v}, std::vector<float>{0.0f, v, 0.0f},
                  std::vector<float>{v, 0.01f, v}}) {
                std::vector<int32_t> positions;
                for (size_t i = 0; i < f0.size(); ++i)
                    positions.push_back(static_cast<int32_t>(i * 2000));
                std::vector<float> noise, harm;
                walk(x, positions, f0, &noise, &harm);
                for (size_t i = 0; i < x.size(); ++i) {
                    // The debug-build NaN fill must never reach an output.
                    ASSERT_TRUE(std::isfinite(noise[i])) << v << " at " << i;
                    ASSERT_TRUE(std::isfinite(harm[i])) << v << " at " << i;
                }
            }
        }
    });
    if (run.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        ADD_FAILURE() << "the walk does not finish";
        // std::_Exit ends the process without destructors, because destroying a std::async future
        // waits for its task and would hang here.
        std::_Exit(1);
    }
    // get() rethrows any exception the task raised.
    run.get();
}
