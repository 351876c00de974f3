// A synthetic vowel through the whole analysis, then back: decomposed into
// source and tract and rebuilt, and synthesised in batch.
#include "speech/kvox_analyze.h"
#include "speech/kvox_source_filter.h"
#include "speech/kvox_synthesize.h"

#include "dsp/dsp_filter.h"
#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"
#include "dsp/kvox_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;
struct conf_options_deleter {
    void operator()(kvox_conf_options* o) const { kvox_conf_options_free(o); }
};
struct stream_options_deleter {
    void operator()(kvox_stream_options* o) const { kvox_stream_options_free(o); }
};
struct set_deleter {
    void operator()(kvox_frameset* s) const { kvox_frameset_free(s); }
};
using set_ptr = std::unique_ptr<kvox_frameset, set_deleter>;
struct output_deleter {
    void operator()(kvox_output* o) const { kvox_output_free(o); }
};

constexpr double k_pi = 3.141592653589793;
constexpr float k_fs = 44100.0f;
constexpr int k_nx = 22050;
constexpr int k_nfrm = 100;
constexpr int k_harmonics = 20;

// Half a second of a 200 Hz vowel (harmonics 1 .. count, harmonic k at
// 0.5 / k) with a little noise and one click in the middle.
std::vector<float> noisy_vowel(int count = k_harmonics) {
    std::vector<float> freq, amp, phase;
    for (int k = 1; k <= count; ++k) {
        freq.push_back(200.0f * static_cast<float>(k));
        amp.push_back(0.5f / static_cast<float>(k));
        phase.push_back(static_cast<float>(std::fmod(0.7 * k * k, 2.0 * k_pi)));
    }
    float_block s(dsp_sum_sinusoids(freq.data(), amp.data(), phase.data(), count,
                                    static_cast<int>(k_fs), k_nx));
    std::vector<float> x(s.get(), s.get() + k_nx);
    std::mt19937 rng(2026);
    std::normal_distribution<double> g(0.0, 0.001);
    for (float& v : x) v += static_cast<float>(g(rng));
    x[11025] += 0.5f;
    return x;
}

struct analysis {
    set_ptr set;
    float_block harmonic;
};

analysis analyse(const std::vector<float>& x) {
    std::unique_ptr<kvox_conf_options, conf_options_deleter> o(kvox_conf_options_new());
    std::vector<float> f0(k_nfrm, 200.0f);
    float* harmonic = nullptr;
    analysis a;
    a.set.reset(kvox_analyze(o.get(), x.data(), k_nx, k_fs, f0.data(), nullptr, k_nfrm, &harmonic,
                             nullptr));
    a.harmonic.reset(harmonic);
    return a;
}

const kvox_hm* hm_of(const kvox_container* f) {
    return static_cast<const kvox_hm*>(kvox_container_get(f, kvox_frame_hm));
}

// Frames whose window holds only the steady vowel: away from both ends and
// from the click.
bool steady(int i) {
    return i >= 3 && i <= 96 && (i < 47 || i > 53);
}

double energy(const float* x, int n) {
    double e = 0.0;
    for (int i = 0; i < n; ++i) e += static_cast<double>(x[i]) * x[i];
    return e;
}

} // namespace

TEST(KvoxAnalysisRoundTrip, AnalysedFramesSplitIntoSourceAndTractAndRebuild) {
    struct vowel_case {
        int harmonics; // of the vowel
        int compared;  // harmonics whose rebuild is checked
    };
    // The driver's vowel stops at 4 kHz, a cliff of about 28 dB down to the
    // noise; the tract envelope is smoothed across it, which bends the
    // rebuilt harmonics within about 1.6 kHz below it. Its harmonics are
    // compared up to 2.2 kHz, and those of a vowel reaching 12 kHz up to
    // 8 kHz. The analysed harmonics carry the noise, which roughens the
    // envelope: the rebuilt phases stay within about 0.11 rad of them (0.05
    // for clean frames), the levels within 1 dB.
    for (const vowel_case& c : {vowel_case{k_harmonics, 11}, vowel_case{60, 40}}) {
        analysis a = analyse(noisy_vowel(c.harmonics));
        ASSERT_NE(a.set, nullptr);
        std::vector<std::vector<float>> amplitudes(k_nfrm), phases(k_nfrm);
        for (int i = 0; i < k_nfrm; ++i) {
            const kvox_hm* hm = hm_of(a.set->frames[i]);
            ASSERT_NE(hm, nullptr) << i;
            ASSERT_GE(hm->count, c.compared) << i;
            amplitudes[i].assign(hm->amplitudes, hm->amplitudes + c.compared);
            phases[i].assign(hm->phases, hm->phases + c.compared);
        }

        kvox_frameset_to_source_filter(a.set.get(), 2048);
        for (int i = 0; i < k_nfrm; ++i) {
            EXPECT_TRUE(kvox_frame_has_layer1(a.set->frames[i])) << c.harmonics << " " << i;
            kvox_container_remove(a.set->frames[i], kvox_frame_hm);
        }
        kvox_frameset_to_harmonic(a.set.get());

        for (int i = 0; i < k_nfrm; ++i) {
            if (!steady(i)) continue;
            const kvox_hm* hm = hm_of(a.set->frames[i]);
            ASSERT_NE(hm, nullptr) << i;
            ASSERT_GE(hm->count, c.compared) << i;
            std::vector<double> diff(static_cast<std::size_t>(c.compared));
            double mean = 0.0;
            for (int k = 0; k < c.compared; ++k) {
                diff[k] =
                    20.0 * std::log10(static_cast<double>(hm->amplitudes[k]) / amplitudes[i][k]);
                mean += diff[k] / c.compared;
                const double turn =
                    std::remainder(static_cast<double>(hm->phases[k]) - phases[i][k], 2.0 * k_pi);
                EXPECT_LE(std::fabs(turn), 0.15) << c.harmonics << " " << i << " " << k;
            }
            for (int k = 0; k < c.compared; ++k)
                EXPECT_LE(std::fabs(diff[k] - mean), 1.0) << c.harmonics << " " << i << " " << k;
        }
    }
}

TEST(KvoxAnalysisRoundTrip, BatchSynthesisRendersWhatTheAnalysisResynthesised) {
    const std::vector<float> x = noisy_vowel();
    analysis a = analyse(x);
    ASSERT_NE(a.set, nullptr);
    ASSERT_NE(a.harmonic, nullptr);
    std::unique_ptr<kvox_stream_options, stream_options_deleter> o(kvox_stream_options_new(k_fs));
    o->source_filter = 0;
    std::unique_ptr<kvox_output, output_deleter> out(kvox_synthesize(o.get(), a.set.get()));
    ASSERT_NE(out, nullptr);
    ASSERT_GE(out->length, k_nx);

    float peak = 0.0f;
    for (int t = 0; t < k_nx; ++t) peak = std::max(peak, std::fabs(a.harmonic[t]));
    ASSERT_GT(peak, 0.0f);
    float worst = 0.0f;
    for (int t = 0; t < k_nx; ++t)
        worst = std::max(worst, std::fabs(out->harmonic[t] - a.harmonic[t]));
    EXPECT_LE(worst, 1e-3f * peak);

    const double level =
        10.0 * std::log10(energy(out->samples, out->length) / energy(x.data(), k_nx));
    EXPECT_LE(std::fabs(level), 1.0);
}
