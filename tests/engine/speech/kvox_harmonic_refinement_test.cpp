/*
 * Checks the multi-pass harmonic analysis on a synthetic vowel of ten 200 Hz harmonics, run
 * through kvox_harmonic_run and kvox_harmonic_analysis. The tests compare the noise measurement
 * count with the pass count and check that observations stay fixed across passes while estimates
 * move. They also check that the residual equals the signal minus the resynthesis of the final
 * estimates, and that the optional estimate tables leave the residual unchanged. Further cases
 * cover kvox_fuse_component with a negative prior variance, Nyquist harmonic counts, the two
 * engine-call builders, method-2 analysis into a frame set, and std::bad_alloc on absurd counts.
 */
#include "kvox_engine_callers_internal.h"
#include "kvox_harmonic_analysis_internal.h"
#include "speech/kvox_analysis_stages.h"
#include "speech/kvox_analyze.h"
#include "speech/kvox_harmonic_engine.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include "kvox_test_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <vector>

namespace {

using kvox_test::k_2pi;
using kvox_test::options_ptr;
using kvox_test::set_ptr;
using kvox_test::table;

// Copies the float's bytes into an integer so results can be compared bit for bit; a float
// comparison would call NaN unequal to itself and treat -0 as equal to 0.
uint32_t bits(float v) {
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// 0.3 s at 16 kHz: harmonics 1 .. 10 of 200 Hz (amplitudes 1/k, phases
// 0.3 k), optionally with Gaussian noise; frames every 80 samples.
struct vowel_case {
    // The 80-sample hop equals one period of 200 Hz at 16 kHz, and 60 frames at that hop place
    // centres from 0 to 4720, inside the 4800 samples.
    static constexpr int fs = 16000, nx = 4800, nfrm = 60, K = 10;
    std::vector<float> x = std::vector<float>(nx);
    std::vector<int32_t> pos, nhar;
    std::vector<float> f0;
    explicit vowel_case(double noise = 0.0) {
        std::mt19937 gen(99);
        // normal_distribution needs a positive deviation, so 1.0 is used when noise is 0; in that
        // case the generator is never sampled.
        std::normal_distribution<double> g(0.0, noise > 0.0 ? noise : 1.0);
        for (int t = 0; t < nx; ++t) {
            double v = 0.0;
            for (int k = 1; k <= K; ++k) v += std::cos(k_2pi * k * 200.0 * t / fs + 0.3 * k) / k;
            if (noise > 0.0) v += g(gen);
            x[t] = static_cast<float>(v);
        }
        for (int i = 0; i < nfrm; ++i) {
            pos.push_back(80 * i);
            f0.push_back(200.0f);
            nhar.push_back(K);
        }
    }
    // Starts from the default options and overrides only the pass count and the inter-harmonic
    // mode, leaving observations, estimates, residual and counters in w for inspection.
    void run(kvox_harmonic_work& w, int32_t npass, int32_t inter = 0) const {
        kvox_harmonic_analysis_options o = kvox_harmonic_analysis_options_default();
        o.npass = npass;
        o.interharmonic = inter;
        kvox_harmonic_run(w, x.data(), nx, pos.data(), f0.data(), nhar.data(), nfrm, fs, o);
    }
};

} // namespace

TEST(HarmonicRefinement, PassCountAndWhatTheLoopKeeps) {
    vowel_case v;
    // A frame with no harmonics, whose noise gains must come out as 0 on every pass count.
    v.nhar[20] = 0;
    const struct {
        int32_t npass, measurements;
    } rows[] = {{1, 1}, {0, 1}, {-3, 1}, {2, 2}, {5, 5}};
    // The one-pass run is the reference for the observations of every other pass count.
    kvox_harmonic_work first;
    v.run(first, 1);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.npass);
        kvox_harmonic_work w;
        v.run(w, r.npass);
        // The first measurement plus one per refinement pass.
        EXPECT_EQ(w.noise_measurements, r.measurements);
        for (int i = 0; i < v.nfrm; ++i) {
            for (int k = 0; k < v.K; ++k) {
                // The observations leave the loop as they entered it.
                EXPECT_NEAR(w.obs_re[i][k], first.obs_re[i][k], 2e-6f);
                EXPECT_NEAR(w.obs_im[i][k], first.obs_im[i][k], 2e-6f);
                if (i == 20) {
                    EXPECT_EQ(w.noise_gain[i][k], 0.0f);
                }
            }
        }
        // The residual is x minus the resynthesis of the final estimates.
        std::vector<float> track(v.nfrm, 200.0f / 16000.0f);
        kvox_float_block y(kvox_resynth_harmonics(w.est_re.rows(), w.est_im.rows(), v.nhar.data(),
                                                  v.nfrm, v.pos.data(), track.data(), 0, v.nx));
        // Bit equality holds only if the residual is formed as x[t] - y[t] in float from this same
        // resynthesis.
        for (int t = 0; t < v.nx; ++t) ASSERT_EQ(bits(w.residual[t]), bits(v.x[t] - y[t])) << t;
    }
}

// With every count 0, or with no frames, the analysis returns the input samples unchanged; a run
// over 0 samples still performs the default five measurements.
TEST(HarmonicRefinement, NoCellsAndNoSamples) {
    vowel_case v;
    const std::vector<int32_t> zero(v.nfrm, 0);
    kvox_harmonic_analysis_options o = kvox_harmonic_analysis_options_default();
    for (int32_t nfrm : {0, vowel_case::nfrm}) {
        kvox_float_block r(kvox_harmonic_analysis(v.x.data(), v.nx, v.pos.data(), v.f0.data(),
                                                  zero.data(), nfrm, v.fs, o, nullptr, nullptr));
        for (int t = 0; t < v.nx; ++t) ASSERT_EQ(bits(r[t]), bits(v.x[t]));
    }
    kvox_harmonic_work w;
    kvox_harmonic_run(w, v.x.data(), 0, v.pos.data(), v.f0.data(), v.nhar.data(), v.nfrm, v.fs, o);
    EXPECT_EQ(w.noise_measurements, 5);
}

TEST(HarmonicRefinement, NegativePriorVarianceIsHeldAtZero) {
    // P = 1, O = 3, V = -1e-6, observation variance 1e-6 - 2e-12: without the
    // floor the two weights nearly cancel and the quotient runs away.
    table P(1, 1, 1.0f), V(1, 1, -1e-6f), O(1, 1, 3.0f), G(1, 1, 2.0f * (1e-6f - 2e-12f)),
        out(1, 1);
    const float scale = 1.0f;
    kvox_fuse_component(P.out(), V.out(), O.out(), G.out(), &scale, 1, 1, out.out());
    // A fused value must lie between the prior 1 and the observation 3; a runaway quotient would
    // leave that range.
    EXPECT_GE(out.rows[0][0], 1.0f);
    EXPECT_LE(out.rows[0][0], 3.0f);
}

TEST(HarmonicRefinement, OptionsOutputAndPassResults) {
    options_ptr conf(kvox_conf_options_new());
    // Negative parameters fall back to the defaults of 5 passes, half-width 5 and span 0.026 s.
    conf->analysis_param1 = -1;
    conf->analysis_param2 = -1;
    conf->analysis_param3 = -1.0f;
    for (int inter : {0, 1}) {
        const kvox_harmonic_analysis_options o =
            kvox_harmonic_analysis_options_from(conf.get(), inter);
        EXPECT_EQ(o.npass, 5);
        EXPECT_EQ(o.halfwidth, 5);
        EXPECT_EQ(o.span, 0.026f);
        vowel_case v;
        kvox_harmonic_work w;
        kvox_harmonic_run(w, v.x.data(), v.nx, v.pos.data(), v.f0.data(), v.nhar.data(), v.nfrm,
                          44100, o);
        // 0.026 s at 44100 Hz is 1146.6 samples, which rounds to 1147.
        EXPECT_EQ(w.span_samples, 1147);
        // The inter-harmonic mode gives half-widths of 10 for observations and 4 for variances,
        // against 5 and 1 in the harmonic mode.
        EXPECT_EQ(w.halfwidth_obs[0], inter == 0 ? 5 : 10);
        EXPECT_EQ(w.halfwidth_var[0], inter == 0 ? 1 : 4);
    }
    // The tables change nothing else, and hold the values of the last pass.
    vowel_case v;
    // For each pass count: the residual is the same with or without the tables, the tables hold
    // the engine's final estimates, and one more pass changes frame 30's first estimate.
    for (int32_t npass : {1, 2, 3}) {
        kvox_harmonic_analysis_options o = kvox_harmonic_analysis_options_default();
        o.npass = npass;
        table re(v.nfrm, v.K), im(v.nfrm, v.K);
        kvox_float_block with(kvox_harmonic_analysis(v.x.data(), v.nx, v.pos.data(), v.f0.data(),
                                                     v.nhar.data(), v.nfrm, v.fs, o, re.out(),
                                                     im.out()));
        kvox_float_block without(kvox_harmonic_analysis(v.x.data(), v.nx, v.pos.data(), v.f0.data(),
                                                        v.nhar.data(), v.nfrm, v.fs, o, nullptr,
                                                        nullptr));
        for (int t = 0; t < v.nx; ++t) ASSERT_EQ(bits(with[t]), bits(without[t]));
        kvox_harmonic_work w;
        v.run(w, npass);
        for (int i = 0; i < v.nfrm; ++i)
            for (int k = 0; k < v.K; ++k) {
                ASSERT_EQ(bits(re.rows[i][k]), bits(w.est_re[i][k]));
                ASSERT_EQ(bits(im.rows[i][k]), bits(w.est_im[i][k]));
            }
        if (npass > 1) {
            kvox_harmonic_work before;
            v.run(before, npass - 1);
            // Shows that each added pass still changes the estimates rather than repeating the
            // previous pass.
            EXPECT_NE(bits(before.est_re[30][0]), bits(w.est_re[30][0]));
        }
    }
}

// With noise of sd 0.001, the default five passes must recover amplitudes 1/k within 1 % and leave
// residual energy below 0.1 % of the signal energy.
TEST(HarmonicRefinement, FivePassesOnANoisyVowel) {
    const vowel_case v(0.001);
    table re(v.nfrm, v.K), im(v.nfrm, v.K);
    kvox_harmonic_analysis_options o = kvox_harmonic_analysis_options_default();
    kvox_float_block residual(kvox_harmonic_analysis(v.x.data(), v.nx, v.pos.data(), v.f0.data(),
                                                     v.nhar.data(), v.nfrm, v.fs, o, re.out(),
                                                     im.out()));
    // Frames 5 .. 8 carry the bias of the half-outside frames 0 and 1 (see
    // the one-pass test); from frame 9 on the 1 % holds.
    for (int i = 9; i <= 54; ++i)
        for (int k = 1; k <= v.K; ++k)
            EXPECT_NEAR(std::hypot(re.rows[i][k - 1], im.rows[i][k - 1]), 1.0 / k, 0.01 / k)
                << "frame " << i << " harmonic " << k;
    double rest = 0.0, energy = 0.0;
    // Sums from pos[5] = 400 to pos[54] = 4320, skipping frames near either edge.
    for (int t = v.pos[5]; t <= v.pos[54]; ++t) {
        rest += static_cast<double>(residual[t]) * residual[t];
        energy += static_cast<double>(v.x[t]) * v.x[t];
    }
    EXPECT_LT(rest, 1e-3 * energy);
}

// The expected counts are 0.5 / f0 rounded down: 0.3 gives 1.67 → 1, -0.3 gives -1.67 → -2 and
// 100/44100 gives 220.5 → 220. Zero, -0 and NaN give 0, and tiny magnitudes saturate at the int32
// limits.
TEST(HarmonicRefinement, NyquistCounts) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float v;
        int32_t want;
    } rows[] = {{0.25f, 2},
                {0.3f, 1},
                {0.5f, 1},
                {0.6f, 0},
                {0.01f, 50},
                {-0.3f, -2},
                {100.0f / 44100.0f, 220},
                {0.0f, 0},
                {-0.0f, 0},
                {nan, 0},
                {1e-12f, INT32_MAX},
                {-1e-12f, INT32_MIN}};
    std::vector<float> f0n;
    for (const auto& r : rows) f0n.push_back(r.v);
    kvox_owned<int32_t> counts(
        kvox_nyquist_harmonic_counts(f0n.data(), static_cast<int32_t>(f0n.size())));
    for (size_t i = 0; i < f0n.size(); ++i) EXPECT_EQ(counts[i], rows[i].want) << f0n[i];
    // A request for zero frames still returns a non-null block.
    kvox_owned<int32_t> none(kvox_nyquist_harmonic_counts(f0n.data(), 0));
    EXPECT_NE(none, nullptr);
}

TEST(HarmonicRefinement, HarmonicStepEngineCall) {
    options_ptr o(kvox_conf_options_new());
    // A 5 ms hop at 44.1 kHz is 220.5 samples, so positions are round(i * 220.5): 0, 221, 441,
    // 662.
    o->thop = 0.005f;
    const std::vector<float> f0 = {220.0f, 100.0f, 0.0f, 30000.0f};
    kvox_engine_call c = kvox_harmonic_step_engine_call(o.get(), 44100.0f, f0.data(), nullptr, 4);
    EXPECT_EQ(c.positions, (std::vector<int32_t>{0, 221, 441, 662}));
    // Without limits, each count is the Nyquist count capped at 100. 220 Hz gives 100.2 → 100 and
    // 100 Hz gives 220.5 → capped at 100; f0 0 and 30000 Hz, which is above half the rate, give 0.
    EXPECT_EQ(c.counts, (std::vector<int32_t>{100, 100, 0, 0}));
    EXPECT_EQ(c.fs, 44100);
    EXPECT_EQ(c.options.interharmonic, 0);
    EXPECT_EQ(c.options.npass, 5);
    EXPECT_EQ(c.options.halfwidth, 5);
    EXPECT_EQ(c.options.span, 0.026f);
    const std::vector<int32_t> limits = {7, 150, 3, 0};
    c = kvox_harmonic_step_engine_call(o.get(), 44100.0f, f0.data(), limits.data(), 4);
    // With limits, a count is the smaller of the limit and the Nyquist count: 7 against 100 gives
    // 7, and 150 against 220 gives 150, so the cap of 100 no longer applies.
    EXPECT_EQ(c.counts, (std::vector<int32_t>{7, 150, 0, 0}));
    // Zero, negative and NaN parameters all fall back to the same defaults.
    o->analysis_param1 = 0;
    o->analysis_param2 = -4;
    o->analysis_param3 = std::numeric_limits<float>::quiet_NaN();
    c = kvox_harmonic_step_engine_call(o.get(), 44100.0f, f0.data(), nullptr, 4);
    EXPECT_EQ(c.options.npass, 5);
    EXPECT_EQ(c.options.halfwidth, 5);
    EXPECT_EQ(c.options.span, 0.026f);
}

TEST(HarmonicRefinement, DriverEngineCall) {
    options_ptr o(kvox_conf_options_new());
    o->thop = 0.005f;
    const std::vector<float> f0(4, 100.0f);
    const kvox_engine_call c = kvox_refinement_engine_call(o.get(), 44100.0f, f0.data(), 4);
    // 100 Hz at 44.1 kHz gives 220.5 harmonics below half the rate, rounded down to 220.
    EXPECT_EQ(c.counts, (std::vector<int32_t>(4, 220))); // not capped at maxnhar 100
    EXPECT_EQ(c.positions, (std::vector<int32_t>{0, 221, 441, 662}));
    EXPECT_EQ(c.options.interharmonic, 1);
    EXPECT_EQ(c.fs, 44100);
    const std::vector<float> odd = {0.0f, 1e-30f};
    const kvox_engine_call t = kvox_refinement_engine_call(o.get(), 44100.0f, odd.data(), 2);
    // f0 0 gives no harmonics, while 1e-30 Hz saturates at INT32_MAX.
    EXPECT_EQ(t.counts, (std::vector<int32_t>{0, INT32_MAX}));
}

namespace {

// Builds a frame set of nfrm frames from a temporary configuration, which is freed once the set
// holds what it needs; the set is returned under set_ptr ownership.
set_ptr make_set(const kvox_conf_options* o, float fs, int nfrm) {
    kvox_container* conf = kvox_conf_new(o, 0.5f * fs);
    kvox_container_set_int(conf, kvox_conf_nfrm, nfrm);
    set_ptr set(kvox_frameset_new(conf, 1));
    kvox_container_free(conf);
    return set;
}

// Reads the hm member of frame i.
const kvox_hm* frame_hm(const kvox_frameset* s, int i) {
    return static_cast<const kvox_hm*>(kvox_container_get(s->frames[i], kvox_frame_hm));
}

} // namespace

TEST(HarmonicRefinement, HarmonicStepMethodTwo) {
    // 0.25 s at 44.1 kHz of 20 harmonics of 220 Hz with noise of sd 0.001.
    const float fs = 44100.0f;
    const int nx = 11025, nfrm = 50;
    std::mt19937 gen(5);
    std::normal_distribution<double> g(0.0, 0.001);
    std::vector<float> x(nx);
    for (int t = 0; t < nx; ++t) {
        double v = g(gen);
        for (int k = 1; k <= 20; ++k) v += 0.5 / k * std::cos(k_2pi * k * 220.0 * t / fs + 0.5 * k);
        x[t] = static_cast<float>(v);
    }
    options_ptr o(kvox_conf_options_new());
    o->method = 2;
    std::vector<float> f0(nfrm, 220.0f);
    f0[3] = 0.0f;     // unvoiced: keeps its member
    f0[4] = 30000.0f; // above rate / 2: an empty model
    std::vector<int32_t> limits(nfrm, 100);
    limits[5] = 0; // a limit of 0: an empty model
    set_ptr set = make_set(o.get(), fs, nfrm);
    // Keeps the pointer so the test can show that the unvoiced frame still holds the same object
    // after analysis.
    const kvox_hm* unvoiced = frame_hm(set.get(), 3);
    kvox_analyze_harmonics(o.get(), x.data(), nx, fs, f0.data(), limits.data(), nfrm, set.get());
    EXPECT_EQ(frame_hm(set.get(), 3), unvoiced);
    EXPECT_EQ(frame_hm(set.get(), 4)->count, 0);
    EXPECT_EQ(frame_hm(set.get(), 5)->count, 0);
    for (int i = 15; i <= 40; ++i) {
        const kvox_hm* hm = frame_hm(set.get(), i);
        ASSERT_EQ(hm->count, 100);
        // The frame's centre sample on the 220.5-sample hop; phases are compared with the
        // synthesis phase at that sample.
        const double centre = std::round(i * 220.5);
        for (int k = 1; k <= 20; ++k) {
            EXPECT_NEAR(hm->amplitudes[k - 1], 0.5 / k, 0.005 / k) << i << " " << k;
            const double want = k_2pi * k * 220.0 * centre / fs + 0.5 * k;
            // remainder wraps the phase difference into [-π, π], so a full turn of 2π counts as a
            // match.
            EXPECT_NEAR(std::remainder(hm->phases[k - 1] - want, k_2pi), 0.0, 0.01)
                << i << " " << k;
        }
    }
}

TEST(HarmonicRefinement, AbsurdCountsAreAClearError) {
    // A tiny positive f0 gives counts near INT32_MAX: the driver's refinement
    // and the engine refuse the tables with std::bad_alloc, leaking nothing.
    const vowel_case v;
    std::vector<int32_t> huge(v.nfrm, 10);
    // A single absurd count among ordinary ones must still make the whole call throw.
    huge[7] = INT32_MAX;
    const kvox_harmonic_analysis_options o = kvox_harmonic_analysis_options_default();
    EXPECT_THROW(kvox_harmonic_analysis(v.x.data(), v.nx, v.pos.data(), v.f0.data(), huge.data(),
                                        v.nfrm, v.fs, o, nullptr, nullptr),
                 std::bad_alloc);
    options_ptr conf(kvox_conf_options_new());
    conf->reanalyse = 1;
    std::vector<float> f0(v.nfrm, 200.0f);
    // As in the driver test, 1e-30 Hz gives a count of INT32_MAX; with reanalyse set, that count
    // reaches the refinement.
    f0[7] = 1e-30f;
    float* residual = nullptr;
    EXPECT_THROW(kvox_analyze(conf.get(), v.x.data(), v.nx, 16000.0f, f0.data(), nullptr, v.nfrm,
                              nullptr, &residual),
                 std::bad_alloc);
    // The residual output is left untouched when the call throws.
    EXPECT_EQ(residual, nullptr);
}
