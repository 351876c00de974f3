#include "speech/kvox_analyze.h"

#include "dsp/dsp_filter.h"
#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include "kvox_test_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using kvox_test::options_ptr;
using kvox_test::set_ptr;

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

constexpr double k_2pi = 6.283185307179586;

// Harmonics 1 .. count of f0 with amplitude scale / k, n samples at fs.
std::vector<float> vowel(int n, float fs, float f0, int count, float scale, int first = 1) {
    std::vector<float> freq, amp, phase;
    for (int k = first; k < first + count; ++k) {
        freq.push_back(f0 * static_cast<float>(k));
        amp.push_back(scale / static_cast<float>(k));
        phase.push_back(static_cast<float>(std::fmod(0.7 * k * k, k_2pi)));
    }
    float_block s(
        dsp_sum_sinusoids(freq.data(), amp.data(), phase.data(), count, static_cast<int>(fs), n));
    return std::vector<float>(s.get(), s.get() + n);
}

const kvox_hm* frame_hm(const kvox_frameset* s, int i) {
    return static_cast<const kvox_hm*>(kvox_container_get(s->frames[i], kvox_frame_hm));
}
float frame_f0(const kvox_frameset* s, int i) {
    return kvox_scalar_float(kvox_container_get(s->frames[i], kvox_frame_f0));
}
int32_t conf_int(const kvox_frameset* s, int32_t key) {
    return kvox_scalar_int(kvox_container_get(s->conf, key));
}

struct run_result {
    set_ptr set;
    float_block harm;
    float_block residual;
};

run_result analyze(const kvox_conf_options* o, const std::vector<float>& x, float fs,
                   std::vector<float>& f0) {
    run_result r;
    float* harm = nullptr;
    float* residual = nullptr;
    r.set.reset(kvox_analyze(o, x.data(), static_cast<int32_t>(x.size()), fs, f0.data(), nullptr,
                             static_cast<int32_t>(f0.size()), &harm, &residual));
    r.harm.reset(harm);
    r.residual.reset(residual);
    return r;
}

} // namespace

TEST(KvoxAnalyze, FrameSetAndConf) {
    options_ptr o(kvox_conf_options_new());
    const std::vector<float> x = vowel(4410, 44100.0f, 200.0f, 10, 0.3f);
    std::vector<float> f0(20, 200.0f);
    run_result r = analyze(o.get(), x, 44100.0f, f0);
    ASSERT_NE(r.set, nullptr);
    for (int32_t key : {0, 1, 2, 3, 4, 6, 7, 8, 11})
        EXPECT_NE(kvox_container_get(r.set->conf, key), nullptr) << key;
    for (int32_t key : {5, 9, 10}) EXPECT_EQ(kvox_container_get(r.set->conf, key), nullptr) << key;
    EXPECT_EQ(conf_int(r.set.get(), kvox_conf_nfrm), 20);
    EXPECT_EQ(kvox_scalar_float(kvox_container_get(r.set->conf, kvox_conf_fnyq)), 22050.0f);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(frame_hm(r.set.get(), i)->count, 100) << i;

    // No frames: a set without frames, the residual still x.
    std::vector<float> none;
    run_result e = analyze(o.get(), x, 44100.0f, none);
    ASSERT_NE(e.set, nullptr);
    EXPECT_EQ(conf_int(e.set.get(), kvox_conf_nfrm), 0);
    EXPECT_EQ(std::memcmp(e.residual.get(), x.data(), x.size() * sizeof(float)), 0);
}

TEST(KvoxAnalyze, ResynthesisAndResidual) {
    options_ptr o(kvox_conf_options_new());
    const float fs = 44100.0f;
    const std::vector<float> x = vowel(4410, fs, 200.0f, 20, 0.3f);
    // All unvoiced: empty models, residual equal to x, no resynthesis.
    {
        std::vector<float> f0(20, 0.0f);
        run_result r = analyze(o.get(), x, fs, f0);
        for (int i = 0; i < 20; ++i) EXPECT_EQ(frame_hm(r.set.get(), i)->count, 0);
        EXPECT_EQ(std::memcmp(r.residual.get(), x.data(), x.size() * sizeof(float)), 0);
        for (size_t t = 0; t < x.size(); ++t) EXPECT_EQ(r.harm[t], 0.0f);
    }
    // Voiced: harmonic part plus residual gives x back.
    {
        std::vector<float> f0(20, 200.0f);
        run_result r = analyze(o.get(), x, fs, f0);
        double energy = 0.0;
        for (size_t t = 0; t < x.size(); ++t) {
            EXPECT_NEAR(r.harm[t] + r.residual[t], x[t], 1e-6 * (1.0 + std::fabs(x[t]))) << t;
            energy += static_cast<double>(r.harm[t]) * r.harm[t];
        }
        EXPECT_GT(energy, 1.0);
    }
    // A hop below half a sample renders nothing.
    {
        options_ptr tiny(kvox_conf_options_new());
        tiny->thop = 1e-5f;
        std::vector<float> f0(40, 200.0f);
        run_result r = analyze(tiny.get(), x, fs, f0);
        ASSERT_NE(r.set, nullptr);
        EXPECT_GT(frame_hm(r.set.get(), 20)->count, 0);
        for (size_t t = 0; t < x.size(); ++t) EXPECT_EQ(r.harm[t], 0.0f);
    }
    // With the caller's residual the harmonic part is still made, and the
    // caller's array is neither changed nor replaced.
    {
        std::vector<float> mine(x.size(), 0.25f);
        const std::vector<float> copy = mine;
        float* io = mine.data();
        float* harm = nullptr;
        std::vector<float> f0(20, 200.0f);
        set_ptr set(kvox_analyze(o.get(), x.data(), 4410, fs, f0.data(), nullptr, 20, &harm, &io));
        float_block h(harm);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(io, mine.data());
        EXPECT_EQ(mine, copy);
        ASSERT_NE(harm, nullptr);
        EXPECT_NE(h[2205], 0.0f);
        EXPECT_EQ(frame_hm(set.get(), 10)->count, 100);
    }
}

TEST(KvoxAnalyze, ResynthesisStopsAt2048Harmonics) {
    // f0 10 Hz at 44100 Hz: 2205 harmonics. A tone at harmonic 2100 is
    // measured but lies past the 2048 the resynthesis renders.
    options_ptr o(kvox_conf_options_new());
    o->maxnhar = 3000;
    o->refine_f0 = 0;
    const float fs = 44100.0f;
    const std::vector<float> x = vowel(22050, fs, 10.0f, 1, 2100.0f * 0.5f, 2100);
    std::vector<float> f0(100, 10.0f);
    run_result r = analyze(o.get(), x, fs, f0);
    const kvox_hm* hm = frame_hm(r.set.get(), 50);
    ASSERT_EQ(hm->count, 2205);
    EXPECT_NEAR(hm->amplitudes[2099], 0.5f, 0.01f);
    double ex = 0.0, eh = 0.0;
    for (int t = 8820; t < 13230; ++t) {
        ex += static_cast<double>(x[t]) * x[t];
        eh += static_cast<double>(r.harm[t]) * r.harm[t];
    }
    EXPECT_LT(eh, 1e-4 * ex);
}

TEST(KvoxAnalyze, UnsafeInputsGiveNull) {
    const std::vector<float> x(2000, 0.1f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct null_case {
        const char* what;
        void (*change)(kvox_conf_options*);
        float fs;
        bool null_x, null_f0;
    };
    const null_case cases[] = {
        {"fs 0", nullptr, 0.0f, false, false},
        {"fs NaN", nullptr, nan, false, false},
        {"fs inf", nullptr, inf, false, false},
        {"fs negative", nullptr, -44100.0f, false, false},
        {"x null", nullptr, 44100.0f, true, false},
        {"f0 null", nullptr, 44100.0f, false, true},
        {"thop 0", [](kvox_conf_options* o) { o->thop = 0.0f; }, 44100.0f, false, false},
        {"thop NaN", [](kvox_conf_options* o) { o->thop = std::nanf(""); }, 44100.0f, false, false},
        {"nchannel 0", [](kvox_conf_options* o) { o->nchannel = 0; }, 44100.0f, false, false},
        {"npsd 1", [](kvox_conf_options* o) { o->npsd = 1; }, 44100.0f, false, false},
        {"maxnhar -1", [](kvox_conf_options* o) { o->maxnhar = -1; }, 44100.0f, false, false},
        {"maxnhare -1", [](kvox_conf_options* o) { o->maxnhare = -1; }, 44100.0f, false, false},
    };
    for (const null_case& c : cases) {
        options_ptr o(kvox_conf_options_new());
        if (c.change != nullptr) c.change(o.get());
        std::vector<float> f0 = {200.0f, nan, -5.0f};
        float* harm = nullptr;
        float* residual = nullptr;
        kvox_frameset* set =
            kvox_analyze(o.get(), c.null_x ? nullptr : x.data(), 2000, c.fs,
                         c.null_f0 ? nullptr : f0.data(), nullptr, 3, &harm, &residual);
        EXPECT_EQ(set, nullptr) << c.what;
        EXPECT_EQ(harm, nullptr) << c.what;
        EXPECT_EQ(residual, nullptr) << c.what;
        EXPECT_TRUE(std::isnan(f0[1])) << c.what;
        EXPECT_EQ(f0[2], -5.0f) << c.what;
    }
    std::vector<float> f0 = {200.0f};
    EXPECT_EQ(
        kvox_analyze(nullptr, x.data(), 2000, 44100.0f, f0.data(), nullptr, 1, nullptr, nullptr),
        nullptr);

    // Unusable f0 entries arrive as 0; negative counts and nx, nfrm below 0.
    options_ptr o(kvox_conf_options_new());
    std::vector<float> bad = {200.0f, nan, inf, -5.0f, 200.0f};
    std::vector<int32_t> limits = {-3, 5, 500, 7, 50};
    set_ptr set(kvox_analyze(o.get(), x.data(), 2000, 44100.0f, bad.data(), limits.data(), 5,
                             nullptr, nullptr));
    ASSERT_NE(set, nullptr);
    for (int i : {1, 2, 3}) {
        EXPECT_EQ(bad[i], 0.0f) << i;
        EXPECT_EQ(frame_f0(set.get(), i), 0.0f) << i;
    }
    EXPECT_EQ(limits, (std::vector<int32_t>{0, 5, 100, 7, 50}));
    set_ptr empty(
        kvox_analyze(o.get(), x.data(), -4, 44100.0f, bad.data(), nullptr, -2, nullptr, nullptr));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(conf_int(empty.get(), kvox_conf_nfrm), 0);
}

TEST(KvoxAnalyze, EngineStepsRun) {
    const float fs = 44100.0f;
    const std::vector<float> x = vowel(4410, fs, 200.0f, 10, 0.5f);
    const std::vector<float> x0 = x;
    // Residual refinement without a caller residual: a new residual of nx
    // samples, different from the unrefined one; the caller's signal stays.
    options_ptr o(kvox_conf_options_new());
    std::vector<float> f0(20, 200.0f);
    const run_result plain = analyze(o.get(), x, fs, f0);
    o->reanalyse = 1;
    f0.assign(20, 200.0f);
    const run_result refined = analyze(o.get(), x, fs, f0);
    ASSERT_NE(refined.set, nullptr);
    ASSERT_NE(refined.residual, nullptr);
    EXPECT_EQ(x, x0);
    bool differs = false;
    for (int t = 0; t < 4410; ++t) differs = differs || refined.residual[t] != plain.residual[t];
    EXPECT_TRUE(differs);
    for (int t = 0; t < 4410; ++t) ASSERT_EQ(refined.harm[t], plain.harm[t]) << t;
    // With the caller's residual no refinement runs and that array stays.
    std::vector<float> mine(4410, 0.25f);
    float* io = mine.data();
    f0.assign(20, 200.0f);
    set_ptr set(kvox_analyze(o.get(), x.data(), 4410, fs, f0.data(), nullptr, 20, nullptr, &io));
    EXPECT_NE(set, nullptr);
    EXPECT_EQ(io, mine.data());
    EXPECT_EQ(mine, std::vector<float>(4410, 0.25f));
    // Method 2 gives every voiced frame a model of up to maxnhar harmonics.
    o->reanalyse = 0;
    o->method = 2;
    f0.assign(20, 200.0f);
    const run_result engine = analyze(o.get(), x, fs, f0);
    ASSERT_NE(engine.set, nullptr);
    const kvox_hm* hm =
        static_cast<const kvox_hm*>(kvox_container_get(engine.set->frames[10], kvox_frame_hm));
    ASSERT_NE(hm, nullptr);
    EXPECT_EQ(hm->count, 100);
    EXPECT_NEAR(hm->amplitudes[0], 0.5f, 0.01f);
}

TEST(KvoxAnalyze, EndToEndVowelWithNoiseAndClick) {
    const float fs = 44100.0f;
    const int nx = 22050, nfrm = 100;
    std::vector<float> x = vowel(nx, fs, 200.0f, 20, 0.5f);
    std::mt19937 rng(2026);
    std::normal_distribution<double> g(0.0, 0.001);
    for (float& v : x) v += static_cast<float>(g(rng));
    x[11025] += 0.5f;
    options_ptr o(kvox_conf_options_new());
    std::vector<float> f0(nfrm, 200.0f);
    run_result r = analyze(o.get(), x, fs, f0);
    ASSERT_NE(r.set, nullptr);

    for (int i = 0; i < nfrm; ++i) {
        const kvox_hm* hm = frame_hm(r.set.get(), i);
        ASSERT_EQ(hm->count, 100) << i;
        if (i < 3 || i > 96 || (i >= 47 && i <= 53)) continue;
        EXPECT_NEAR(frame_f0(r.set.get(), i), 200.0f, 0.1f) << i;
        for (int k = 1; k <= 20; ++k)
            EXPECT_NEAR(hm->amplitudes[k - 1], 0.5f / k, 0.02f * 0.5f / k) << i << " " << k;
    }

    // The residual over frames 5 .. 40: the noise and what the resynthesis
    // misses. The resynthesis moves each model's phases from the exact frame
    // time to the frame's sample, while the measurement already refers them
    // to that sample, so frames at half-sample positions are rendered half a
    // sample off; that leaves about 1e-3 of the vowel's energy.
    double ex = 0.0, er = 0.0;
    for (int t = 5 * 220; t < 40 * 221; ++t) {
        ex += static_cast<double>(x[t]) * x[t];
        er += static_cast<double>(r.residual[t]) * r.residual[t];
    }
    EXPECT_LT(er, 2e-3 * ex);

    // Noise levels above 6 kHz near -60 dB there (bins whose envelope does
    // not move keep frame 0's observation, half of whose window lies before
    // the signal: about 3 dB low).
    for (int i = 5; i <= 40; ++i) {
        const kvox_nm* nm =
            static_cast<const kvox_nm*>(kvox_container_get(r.set->frames[i], kvox_frame_nm));
        double mean = 0.0;
        int count = 0;
        for (int l = 0; l < nm->npsd; ++l) {
            if (l * 22050.0 / (nm->npsd - 1) <= 6000.0) continue;
            mean += nm->psd[l];
            ++count;
        }
        EXPECT_NEAR(mean / count, -61.5, 2.5) << i;
    }

    // The click's segment sits on the frame nearest it, and nowhere else up
    // to frame 96. (The vowel goes on for half a hop after the last frame's
    // centre, where only the fading half of that frame's window renders it:
    // the residual there is a burst of the vowel itself.)
    int found = -1;
    for (int i = 0; i <= 96; ++i) {
        const kvox_trs* trs =
            static_cast<const kvox_trs*>(kvox_container_get(r.set->frames[i], kvox_frame_trs));
        if (trs == nullptr) continue;
        EXPECT_LE(std::abs(i - 50), 3) << i;
        if (std::abs(i - 50) > 1) continue;
        found = i;
        const float first = trs->start * fs + static_cast<float>(i) * 220.5f;
        const int at = 11025 - static_cast<int>(std::lround(first));
        ASSERT_GE(at, 0);
        ASSERT_LT(at, trs->count);
        float sharpest = 0.0f;
        for (int k = 0; k < trs->count; ++k)
            sharpest = std::max(sharpest, std::fabs(trs->samples[k]));
        EXPECT_EQ(std::fabs(trs->samples[at]), sharpest);
    }
    EXPECT_GE(found, 0);
}
