/*
 * Checks the three per-frame analysis stages one at a time: harmonic measurement
 * (kvox_analyze_harmonics), noise power spectra (kvox_analyze_noise_psd and its size helper), and
 * band levels and envelopes (kvox_analyze_bands). Each test builds a frame set with make_set, one
 * frame per track value, with centres a hop apart (220.5 samples at 44.1 kHz with the default
 * hop). It runs a stage on synthetic signals and reads members back through frame_hm and frame_nm.
 * A test shares one options object across its runs and changes fields between them, so some fields
 * are put back before later steps. The counting free callbacks and g_destroyed check that a stage
 * releases a replaced member through the callback it was stored with.
 */
#include "speech/kvox_analysis_stages.h"

#include "kvox_analysis_internal.h"

#include "speech/kvox_analysis_measures.h"
#include "speech/kvox_harmonic_estimate.h"
#include "speech/kvox_noise.h"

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

using kvox_test::harmonic_sum;
using kvox_test::k_2pi;
using kvox_test::options_ptr;
using kvox_test::set_ptr;
using kvox_test::wrap;

// Frees float blocks returned by library calls such as kvox_band_filter_squared with std::free, so
// float_block owns them for the test's scope.
struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

// Each call gives new default options; tests change fields such as method, thop, npsd, nchannel
// and chanfreq on their own object and restore those a later step reads.
options_ptr default_options() {
    return options_ptr(kvox_conf_options_new());
}

// A frame set as the analysis driver makes it, f0 stored under key 0.
set_ptr make_set(const kvox_conf_options* o, float fs, const std::vector<float>& f0) {
    // The conf gets half the sample rate (22050 for 44100), and nfrm is set to the track length
    // before kvox_frameset_new, so the set has one frame per track value; for {c.f0} that is a
    // single frame.
    kvox_container* conf = kvox_conf_new(o, 0.5f * fs);
    kvox_container_set_int(conf, kvox_conf_nfrm, static_cast<int32_t>(f0.size()));
    set_ptr set(kvox_frameset_new(conf, 1));
    kvox_container_free(conf);
    // The stages are also passed the track array, so the tests keep it and the f0 stored in the
    // frames identical.
    for (size_t i = 0; i < f0.size(); ++i)
        kvox_container_set_float(set->frames[i], kvox_frame_f0, f0[i]);
    return set;
}

std::vector<float> white_noise(int n, double sigma, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, sigma);
    std::vector<float> x(n);
    for (float& v : x) v = static_cast<float>(g(rng));
    return x;
}

const kvox_hm* frame_hm(const kvox_frameset* s, int i) {
    return static_cast<const kvox_hm*>(kvox_container_get(s->frames[i], kvox_frame_hm));
}
// Non-const so that a test can reach into a frame's noise model, as BandLevelsAndEnvelopes does
// with its envelopes.
kvox_nm* frame_nm(const kvox_frameset* s, int i) {
    return static_cast<kvox_nm*>(kvox_container_get(s->frames[i], kvox_frame_nm));
}

// Counts calls of the two callbacks below, each of which still frees its member with the usual
// routine. Tests zero it just before a stage call and expect 1, meaning the stage released the one
// member stored with such a callback.
int g_destroyed = 0;
void counting_hm_free(void* p) {
    ++g_destroyed;
    kvox_hm_free(p);
}
void counting_array_free(void* p) {
    ++g_destroyed;
    kvox_array_free(p);
}

} // namespace

TEST(KvoxAnalysisStages, HarmonicStepMeasuresStationaryHarmonics) {
    // Frames centred on 0, 221, 441, 662, 882, 1103, ...: the phases refer to
    // those samples.
    const float fs = 44100.0f;
    const double f0 = 200.0;
    std::vector<double> amps, phases;
    for (int k = 1; k <= 20; ++k) {
        amps.push_back(0.5 / k);
        phases.push_back(wrap(1.3 * k + 0.2 * k * k));
    }
    // 8820 samples hold 40 frame centres 220.5 apart; only frames whose 882-sample span around the
    // centre lies inside the signal are compared.
    const int n = 8820;
    const std::vector<float> x = harmonic_sum(n, f0, fs, amps, phases);
    const std::vector<float> track(40, 200.0f);
    options_ptr o = default_options();
    set_ptr set = make_set(o.get(), fs, track);
    kvox_analyze_harmonics(o.get(), x.data(), n, fs, track.data(), nullptr, 40, set.get());
    const int centres[] = {0, 221, 441, 662, 882, 1103};
    int checked = 0;
    for (int i = 0; i < 40; ++i) {
        const kvox_hm* hm = frame_hm(set.get(), i);
        // 22050 / 200 = 110.25 harmonics fit below Nyquist, and the default maxnhar caps the count
        // at 100, so harmonics 21 to 100 are measured but not checked here.
        ASSERT_EQ(hm->count, 100) << i;
        // std::round sends halves away from zero: frame 1 at 220.5 goes to 221 and frame 3 at
        // 661.5 to 662, as the centres table expects.
        const int c = static_cast<int>(std::round(i * 220.5f));
        if (i < 6) {
            EXPECT_EQ(c, centres[i]);
        }
        // With n 8820 this keeps frames 2 (c 441) to 38 (c 8379, whose span ends at exactly 8820),
        // 37 frames in all; frame 39 at 8600 runs past the end.
        if (c - 441 < 0 || c + 441 > n) continue;
        ++checked;
        for (int k = 1; k <= 20; ++k) {
            EXPECT_NEAR(hm->amplitudes[k - 1], amps[k - 1], 1e-3 * amps[k - 1]) << i << " " << k;
            // Harmonic k advances by 2 pi k f0 c / fs between sample 0 and the centre; wrapping
            // the difference lets phases near plus and minus pi compare as close.
            const double expected = wrap(k_2pi * k * f0 * c / fs + phases[k - 1]);
            EXPECT_NEAR(wrap(hm->phases[k - 1] - expected), 0.0, 1e-3) << i << " " << k;
        }
    }
    EXPECT_GE(checked, 30);
}

TEST(KvoxAnalysisStages, HarmonicStepCountsAndWindows) {
    const float fs = 44100.0f;
    struct count_case {
        float f0;
        int count;
    };
    // 220 Hz gives floor(22050 / 220) = 100. At 100 Hz, 220 harmonics fit and are capped to 100.
    // 22051 Hz lies above Nyquist, so there are none; 22050 Hz sits on it and still counts as one.
    const count_case cases[] = {{220.0f, 100}, {100.0f, 100}, {22051.0f, 0}, {22050.0f, 1}};
    options_ptr o = default_options();
    for (const count_case& c : cases) {
        const std::vector<float> x(4000, 0.25f);
        set_ptr set = make_set(o.get(), fs, {c.f0});
        kvox_analyze_harmonics(o.get(), x.data(), 4000, fs, &c.f0, nullptr, 1, set.get());
        EXPECT_EQ(frame_hm(set.get(), 0)->count, c.count) << c.f0;
    }
    // A 220 Hz frame reads 2 round(400.909...) = 802 samples: 401 before
    // its centre (frame 10, sample 2205) and 400 after.
    struct impulse_case {
        int at;
        bool seen;
    };
    // The first two impulses sit on the window's outermost samples (1804 and 2605) and must
    // register; one sample further out on either side (1803 and 2606) must leave harmonic 1 at
    // zero.
    for (const impulse_case& c :
         {impulse_case{2205 - 401, true}, impulse_case{2205 + 400, true},
          impulse_case{2205 - 402, false}, impulse_case{2205 + 401, false}}) {
        std::vector<float> x(5000, 0.0f);
        x[c.at] = 1.0f;
        // Every other frame is unvoiced, so only frame 10 is measured.
        std::vector<float> track(11, 0.0f);
        track[10] = 220.0f;
        set_ptr set = make_set(o.get(), fs, track);
        kvox_analyze_harmonics(o.get(), x.data(), 5000, fs, track.data(), nullptr, 11, set.get());
        EXPECT_EQ(frame_hm(set.get(), 10)->amplitudes[0] > 0.0f, c.seen) << c.at;
    }
}

TEST(KvoxAnalysisStages, HarmonicStepStoresAndLeavesMembers) {
    const float fs = 44100.0f;
    const std::vector<float> x = harmonic_sum(4410, 200.0, fs, {0.5, 0.25}, {0.0, 1.0});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Frame 1 is unvoiced; frames 3 and 4 carry a NaN and a negative f0, which must yield empty
    // models.
    const std::vector<float> track = {200.0f, 0.0f, 200.0f, nan, -5.0f};
    options_ptr o = default_options();
    set_ptr set = make_set(o.get(), fs, track);
    // Frame 0 holds an old model with a counting callback; frame 1 is
    // unvoiced and keeps its member.
    kvox_container_set(set->frames[0], kvox_frame_hm, kvox_hm_new(3), counting_hm_free,
                       static_cast<kvox_copy_fn>(kvox_hm_copy));
    // The pointer is read before the call so that the check after it can show the unvoiced frame's
    // model object was kept.
    const kvox_hm* unvoiced = frame_hm(set.get(), 1);
    g_destroyed = 0;
    kvox_analyze_harmonics(o.get(), x.data(), 4410, fs, track.data(), nullptr, 5, set.get());
    // Exactly one call: frame 0's old model was released once, through the callback it was stored
    // with.
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(frame_hm(set.get(), 0)->count, 100);
    EXPECT_EQ(frame_hm(set.get(), 1), unvoiced);
    EXPECT_EQ(unvoiced->count, 0);
    // Unusable f0 values give an empty model, not a measured one.
    EXPECT_EQ(frame_hm(set.get(), 3)->count, 0);
    EXPECT_EQ(frame_hm(set.get(), 4)->count, 0);
    // The set's own frame count bounds the loop; null slots are skipped.
    kvox_container_free(set->frames[2]);
    set->frames[2] = nullptr;
    // The call passes 50 for a set of 5 frames, with frame 2 removed; it must stay within the set
    // and skip the null slot, and frame 0 is still measured.
    kvox_analyze_harmonics(o.get(), x.data(), 4410, fs, track.data(), nullptr, 50, set.get());
    EXPECT_EQ(frame_hm(set.get(), 0)->count, 100);
}

TEST(KvoxAnalysisStages, HarmonicStepMethods) {
    const float fs = 44100.0f;
    const std::vector<float> x = harmonic_sum(4410, 200.0, fs, {0.5, 0.25, 0.1}, {0.3, 1.0, -2.0});
    const std::vector<float> track(15, 200.0f);
    options_ptr o = default_options();
    // run changes the shared options, builds a new set each time and returns frame 8's amplitudes,
    // so the results of different methods can be compared directly.
    auto run = [&](int method) {
        o->method = method;
        set_ptr set = make_set(o.get(), fs, track);
        kvox_analyze_harmonics(o.get(), x.data(), 4410, fs, track.data(), nullptr, 15, set.get());
        const kvox_hm* hm = frame_hm(set.get(), 8);
        return std::vector<float>(hm->amplitudes, hm->amplitudes + hm->count);
    };
    const std::vector<float> one = run(1);
    // Methods 3 and -1 give exactly the amplitudes of method 1.
    EXPECT_EQ(run(3), one);
    EXPECT_EQ(run(-1), one);
    // Method 0 keeps the count but gives different values; harmonic 1 still lands within 3 percent
    // of 0.5.
    const std::vector<float> peaks = run(0);
    ASSERT_EQ(peaks.size(), one.size());
    EXPECT_NE(peaks, one);
    EXPECT_NEAR(peaks[0], 0.5f, 0.015f);

    // Method 2 takes the engine's models: counts below the Nyquist frequency
    // lowered to maxnhar (floor(110.25) = 110 -> 100).
    const std::vector<float> engine = run(2);
    ASSERT_EQ(engine.size(), 100u);
    EXPECT_NEAR(engine[0], 0.5f, 0.01f);
    EXPECT_NEAR(engine[1], 0.25f, 0.01f);
    // nfrm 0 changes nothing.
    set_ptr set = make_set(o.get(), fs, track);
    const kvox_hm* before = frame_hm(set.get(), 3);
    o->method = 1;
    kvox_analyze_harmonics(o.get(), x.data(), 4410, fs, track.data(), nullptr, 0, set.get());
    EXPECT_EQ(frame_hm(set.get(), 3), before);
    EXPECT_EQ(before->count, 0);
}

TEST(KvoxAnalysisStages, NoiseSpectrumSizes) {
    struct size_case {
        float fs, thop;
        int n, n1, bins, n2;
    };
    // In these cases n is four hops (4 x 220.5 = 882 at 44.1 kHz, and 4 x 320 = 1280 at 32 kHz
    // with a 10 ms hop), n1 is the next power of two, and bins is n1 / 2 + 1; the 32 kHz case is
    // the only one where n1 exceeds n2.
    const size_case cases[] = {{44100.0f, 0.005f, 882, 1024, 513, 2048},
                               {48000.0f, 0.005f, 960, 1024, 513, 2048},
                               {22050.0f, 0.005f, 441, 512, 257, 1024},
                               {16000.0f, 0.005f, 320, 512, 257, 512},
                               {32000.0f, 0.01f, 1280, 2048, 1025, 1024}};
    for (const size_case& c : cases) {
        kvox_noise_psd_sizes s{};
        ASSERT_TRUE(kvox_noise_psd_sizes_for(c.thop, c.fs, &s)) << c.fs;
        EXPECT_EQ(s.n, c.n) << c.fs;
        EXPECT_EQ(s.n1, c.n1) << c.fs;
        EXPECT_EQ(s.bins, c.bins) << c.fs;
        EXPECT_EQ(s.n2, c.n2) << c.fs;
    }
    kvox_noise_psd_sizes s{};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Hops of zero, a negative value, NaN or 1e9 seconds are refused, as are sample rates of zero,
    // a negative value, NaN or 10 Hz.
    for (float thop : {0.0f, -0.005f, nan, 1e9f})
        EXPECT_FALSE(kvox_noise_psd_sizes_for(thop, 44100.0f, &s));
    for (float fs : {0.0f, -1.0f, nan, 10.0f})
        EXPECT_FALSE(kvox_noise_psd_sizes_for(0.005f, fs, &s));
}

TEST(KvoxAnalysisStages, NoiseSpectrumOfSilence) {
    const float fs = 44100.0f;
    const int nx = 4410;
    const std::vector<float> x = harmonic_sum(nx, 200.0, fs, {0.5, 0.2}, {0.0, 0.0});
    const std::vector<float> silent(nx, 0.0f);
    std::vector<float> track(20, 200.0f);
    // Frame 7 is unvoiced and must still get a full noise spectrum.
    track[7] = 0.0f;
    options_ptr o = default_options();
    set_ptr set = make_set(o.get(), fs, track);
    // An old key-3 member goes through its own callback.
    kvox_container_set(set->frames[4], kvox_frame_psd_offset, kvox_array_new(3),
                       counting_array_free, static_cast<kvox_copy_fn>(kvox_array_copy));
    g_destroyed = 0;
    kvox_analyze_noise_psd(o.get(), x.data(), silent.data(), nx, fs, 20, set.get());
    EXPECT_EQ(g_destroyed, 1);
    // A silent residual floors every power at 1e-10. Adding Euler's constant to its log gives
    // 1.781e-10, and the 1e-12 inside the logarithm lifts it to 1.791e-10, hence -97.47 dB rather
    // than -97.49.
    const double level =
        10.0 *
        std::log10(static_cast<double>(std::exp(static_cast<float>(
                       static_cast<double>(static_cast<float>(std::log(1e-10))) + 0.57721566))) +
                   1e-12);
    EXPECT_NEAR(level, -97.47, 0.01);
    for (int k = 0; k < 20; ++k) {
        const kvox_nm* nm = frame_nm(set.get(), k);
        const float* dev =
            static_cast<const float*>(kvox_container_get(set->frames[k], kvox_frame_psd_offset));
        ASSERT_NE(dev, nullptr);
        // Every frame also gets an offset array of 256 entries, all zero for a silent residual.
        ASSERT_EQ(kvox_array_length(dev), 256);
        for (int i = 0; i < 256; ++i) {
            EXPECT_NEAR(nm->psd[i], level, 1e-3) << k << " " << i;
            EXPECT_EQ(dev[i], 0.0f) << k << " " << i;
        }
    }
}

TEST(KvoxAnalysisStages, NoiseSpectrumSingleFrameAndRateReference) {
    // One frame: q is at its floor and the smoothed value is the
    // observation, so the levels are the observation plus Euler's constant
    // on the 44.1 kHz scale. The hop is chosen so that every rate sees the
    // same 882-sample window on a 1024-point grid.
    const std::vector<float> residual(3000, 0.5f);
    const std::vector<float> x = harmonic_sum(3000, 150.0, 44100.0, {0.3}, {0.0});
    struct rate_case {
        float fs;
        double offset_db;
    };
    // The offsets are 10 log10(44100 / fs): 3.0103 dB at 22050, 4.4033 at 16000 and -0.3680 at
    // 48000. 44.1 kHz must come first, since its run sets the reference for the others.
    const rate_case rates[] = {
        {44100.0f, 0.0}, {22050.0f, 3.0103}, {16000.0f, 4.4033}, {48000.0f, -0.3680}};
    options_ptr o = default_options();
    // The observation at bin 0 and the Nyquist bin, from the window of 882
    // samples centred on sample 0 (zeros before it).
    std::vector<float> seg(882, 0.0f);
    // The window centred on sample 0 reaches 441 samples before the signal; those stay zero, and
    // the other 441 take the residual's constant 0.5.
    for (int i = 441; i < 882; ++i) seg[i] = 0.5f;
    std::vector<float> t(513);
    kvox_windowed_power_spectrum(seg.data(), 882, 1024, t.data());
    auto level_of = [](float v, float fs) {
        const float y = static_cast<float>(std::log(std::max(static_cast<double>(v), 1e-10)));
        const float a = static_cast<float>(static_cast<double>(y) + 0.57721566);
        // Takes the log of the power, floored at 1e-10, adds Euler's constant, and rescales by
        // 44100 / fs before converting to decibels.
        return 10.0 * std::log10(static_cast<double>(std::exp(a) * 44100.0f / fs) + 1e-12);
    };
    double reference = 0.0;
    for (const rate_case& r : rates) {
        // This gives 220.5 samples per hop at every rate, so each run reads the same 882-sample
        // window.
        o->thop = 220.5f / r.fs;
        set_ptr set = make_set(o.get(), r.fs, {0.0f});
        kvox_analyze_noise_psd(o.get(), x.data(), residual.data(), 3000, r.fs, 1, set.get());
        const kvox_nm* nm = frame_nm(set.get(), 0);
        const float* dev =
            static_cast<const float*>(kvox_container_get(set->frames[0], kvox_frame_psd_offset));
        for (int i = 0; i < 256; ++i) EXPECT_EQ(dev[i], 0.0f) << r.fs << " " << i;
        EXPECT_NEAR(nm->psd[0], level_of(t[0], r.fs), 1e-4) << r.fs;
        // psd[255] is the Nyquist level and maps to bin 512 of the 1024-point spectrum; it is
        // checked with a looser tolerance than bin 0.
        EXPECT_NEAR(nm->psd[255], level_of(t[512], r.fs), 1e-3) << r.fs;
        if (r.fs == 44100.0f) reference = nm->psd[0];
        EXPECT_NEAR(nm->psd[0] - reference, r.offset_db, 1e-3) << r.fs;
    }
}

TEST(KvoxAnalysisStages, NoiseSpectrumOfWhiteNoise) {
    const float fs = 44100.0f;
    const int nx = 22050;
    const std::vector<float> residual = white_noise(nx, 0.01, 77);
    // A steady vowel as the signal. The smoother follows each bin about as
    // fast as the vowel's envelope varies, so single levels keep some of
    // the periodogram's scatter (a bin whose envelope does not move keeps
    // frame 0's observation, the filter's initial state); their mean over
    // frequency is the noise power, the log-periodogram's bias taken out.
    std::vector<double> amps, phases;
    // 110 harmonics of 200 Hz reach 22000 Hz, so the vowel's envelope spans almost up to the 22050
    // Hz Nyquist frequency.
    for (int k = 1; k <= 110; ++k) {
        amps.push_back(0.5 / k);
        phases.push_back(0.1 * k * k);
    }
    const std::vector<float> x = harmonic_sum(nx, 200.0, fs, amps, phases);
    const int nfrm = 100;
    const std::vector<float> track(nfrm, 200.0f);
    options_ptr o = default_options();
    set_ptr set = make_set(o.get(), fs, track);
    kvox_analyze_noise_psd(o.get(), x.data(), residual.data(), nx, fs, nfrm, set.get());
    double all = 0.0;
    // Frames 10 to 89 leave out ten at each end. Each frame's mean over its 256 levels is checked,
    // and then the mean of these 80 means is checked more tightly.
    for (int k = 10; k < 90; ++k) {
        const kvox_nm* nm = frame_nm(set.get(), k);
        double mean = 0.0;
        for (int i = 0; i < 256; ++i) mean += nm->psd[i] / 256.0;
        EXPECT_NEAR(mean, -40.0, 1.0) << k;
        all += mean / 80.0;
    }
    EXPECT_NEAR(all, -40.0, 0.6);
}

TEST(KvoxAnalysisStages, NoiseSpectrumEdgeSizes) {
    const float fs = 44100.0f;
    const std::vector<float> x = white_noise(8000, 0.1, 3);
    options_ptr o = default_options();
    // 20 Hz: a three-period window longer than the envelope transform.
    {
        // At 20 Hz three periods are 3 x 2205 = 6615 samples; only the finiteness of frame 15's
        // levels is required.
        set_ptr set = make_set(o.get(), fs, std::vector<float>(30, 20.0f));
        kvox_analyze_noise_psd(o.get(), x.data(), x.data(), 8000, fs, 30, set.get());
        for (int i = 0; i < 256; ++i) EXPECT_TRUE(std::isfinite(frame_nm(set.get(), 15)->psd[i]));
    }
    // A hop whose periodogram grid is finer than the envelope's.
    {
        // At 32 kHz a 10 ms hop gives an n1 of 2048 against an n2 of 1024 (see the size table);
        // thop is put back afterwards because the blocks below share o.
        o->thop = 0.01f;
        set_ptr set = make_set(o.get(), 32000.0f, std::vector<float>(20, 150.0f));
        kvox_analyze_noise_psd(o.get(), x.data(), x.data(), 8000, 32000.0f, 20, set.get());
        for (int i = 0; i < 256; ++i) EXPECT_TRUE(std::isfinite(frame_nm(set.get(), 10)->psd[i]));
        o->thop = 0.005f;
    }
    // npsd 1, and a frame with too few levels: nothing changes.
    struct refusal_case {
        int npsd;
        int frame_npsd;
    };
    for (const refusal_case& c : {refusal_case{1, 256}, refusal_case{256, 255}}) {
        // The frames' models are sized by npsd when make_set runs, and then the options change. An
        // options npsd of 1 is refused, and so is asking for 256 levels of frames that hold 255.
        o->npsd = c.frame_npsd;
        set_ptr set = make_set(o.get(), fs, std::vector<float>(10, 150.0f));
        o->npsd = c.npsd;
        kvox_analyze_noise_psd(o.get(), x.data(), x.data(), 8000, fs, 10, set.get());
        for (int k = 0; k < 10; ++k) {
            EXPECT_EQ(kvox_container_get(set->frames[k], kvox_frame_psd_offset), nullptr);
            // No offset member appears, and psd[0] keeps the -120 that the frames start with.
            EXPECT_EQ(frame_nm(set.get(), k)->psd[0], -120.0f);
        }
        // Restores the default before the next case builds its set.
        o->npsd = 256;
    }
    // nfrm 0 changes nothing.
    set_ptr set = make_set(o.get(), fs, std::vector<float>(3, 150.0f));
    kvox_analyze_noise_psd(o.get(), x.data(), x.data(), 8000, fs, 0, set.get());
    EXPECT_EQ(frame_nm(set.get(), 0)->psd[0], -120.0f);
}

TEST(KvoxAnalysisStages, BandsChooseTheirSource) {
    const float fs = 44100.0f;
    const int nx = 8820, nfrm = 30;
    const std::vector<float> silent(nx, 0.0f);
    const std::vector<float> tone9 = harmonic_sum(nx, 9000.0, fs, {0.5}, {0.0});
    const std::vector<float> tone5 = harmonic_sum(nx, 5000.0, fs, {0.5}, {0.0});
    const std::vector<float> track(nfrm, 200.0f);
    options_ptr o = default_options();
    auto levels = [&](const std::vector<float>& x, const std::vector<float>& r, int frame) {
        set_ptr set = make_set(o.get(), fs, track);
        kvox_analyze_bands(o.get(), x.data(), r.data(), nx, fs, track.data(), nfrm, set.get());
        const kvox_nm* nm = frame_nm(set.get(), frame);
        return std::vector<float>(nm->channel_levels, nm->channel_levels + nm->nchannel);
    };
    // Bands 0-2000, 2000-4000, 4000-8000 from the residual, 8000-fs/2 from x.
    const std::vector<float> high = levels(tone9, silent, 15);
    ASSERT_EQ(high.size(), 4u);
    EXPECT_EQ(high[0], 0.0f);
    EXPECT_EQ(high[1], 0.0f);
    EXPECT_EQ(high[2], 0.0f);
    EXPECT_NEAR(high[3], 0.125, 0.02); // mean of (0.5 cos)^2, less the edge ripple
    const std::vector<float> mid = levels(tone5, silent, 15);
    EXPECT_EQ(mid[0], 0.0f);
    EXPECT_EQ(mid[1], 0.0f);
    EXPECT_EQ(mid[2], 0.0f);
    // Only the high-pass's stop band reaches band 3 (about 48 dB down).
    EXPECT_LT(mid[3], 1e-4f * high[3]);
    // Moving the 5000 Hz tone into the residual puts it in band 2 (4000 to 8000 Hz) at about
    // 0.125.
    const std::vector<float> swapped = levels(silent, tone5, 15);
    EXPECT_NEAR(swapped[2], 0.125, 0.04);

    // A lower edge of exactly 6000 Hz reads the residual, 6001 Hz reads x.
    const std::vector<float> tone7 = harmonic_sum(nx, 7000.0, fs, {0.5}, {0.0});
    struct edge_case {
        float edge;
        bool from_x;
    };
    for (const edge_case& c : {edge_case{6000.0f, false}, edge_case{6001.0f, true}}) {
        // chanfreq[1] acts here as band 2's lower edge; a 7000 Hz tone in x reaches band 2 only
        // when that edge is above 6000 Hz, so that the band reads x.
        o->chanfreq[1] = c.edge;
        const std::vector<float> l = levels(tone7, silent, 15);
        EXPECT_EQ(l[2] > 0.1f, c.from_x) << c.edge;
    }
    // Set back to 4000 so that later steps use the default edges.
    o->chanfreq[1] = 4000.0f;

    // One band: 0 .. fs/2 from the residual.
    o->nchannel = 1;
    const std::vector<float> one = levels(tone9, tone5, 15);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_GT(one[0], 0.05f);
    // With one band, a tone present only in x gives zero, since that band reads the residual.
    const std::vector<float> none = levels(tone9, silent, 15);
    EXPECT_EQ(none[0], 0.0f);
}

TEST(KvoxAnalysisStages, BandLevelsAndEnvelopes) {
    const float fs = 44100.0f;
    const int nx = 4410, nfrm = 21;
    const std::vector<float> residual = white_noise(nx, 0.2, 11);
    const std::vector<float> x(nx, 0.0f);
    std::vector<float> track(nfrm, 300.0f);
    // Frames 0, 5 and 20 are unvoiced; frame 0 sits at sample 0 and frame 20 at 4410, the signal's
    // end, so both of their spans run over an edge.
    track[5] = 0.0f;
    track[0] = 0.0f;
    track[20] = 0.0f;
    options_ptr o = default_options();
    set_ptr set = make_set(o.get(), fs, track);
    // The unvoiced frame keeps the envelope it had.
    kvox_hm* kept = frame_nm(set.get(), 5)->envelopes[0];
    kvox_hm* marker = kvox_hm_new(2);
    marker->amplitudes[0] = 7.0f;
    kvox_hm_copy_into(kept, marker);
    kvox_hm_free(marker);
    kvox_analyze_bands(o.get(), x.data(), residual.data(), nx, fs, track.data(), nfrm, set.get());

    // Band 0's level is the mean of its squared band signal over two hops
    // (unvoiced, ends included) or two periods (voiced).
    float_block y(kvox_band_filter_squared(residual.data(), nx, 0.0f, 2000.0f / fs));
    for (int i : {0, 5, 9, 20}) {
        const int32_t c = static_cast<int32_t>(std::round(i * 220.5f));
        // Unvoiced spans are two hops, 2 x 220.5 = 441 samples; voiced ones are two periods at 300
        // Hz, 2 x 147 = 294.
        const int32_t len = track[i] == 0.0f ? 441 : 294;
        float expected = 0.0f;
        dsp_frame_means(y.get(), nx, &c, &len, 1, &expected);
        // Exact equality: the stage's level must match dsp_frame_means on the same filtered signal
        // bit for bit.
        EXPECT_EQ(frame_nm(set.get(), i)->channel_levels[0], expected) << i;
        EXPECT_GT(expected, 0.0f);
    }
    EXPECT_EQ(frame_nm(set.get(), 5)->envelopes[0], kept);
    EXPECT_EQ(kept->count, 2);
    EXPECT_EQ(kept->amplitudes[0], 7.0f);
    // The voiced frame gets a new 4-harmonic envelope for band 0 with a positive first amplitude.
    EXPECT_EQ(frame_nm(set.get(), 9)->envelopes[0]->count, 4);
    EXPECT_GT(frame_nm(set.get(), 9)->envelopes[0]->amplitudes[0], 0.0f);

    // A 4000 Hz frame at 16000 Hz: two envelope harmonics below fs/2.
    const std::vector<float> r16 = white_noise(1600, 0.2, 12);
    const std::vector<float> x16(1600, 0.0f);
    set_ptr s16 = make_set(o.get(), 16000.0f, std::vector<float>(10, 4000.0f));
    kvox_analyze_bands(o.get(), x16.data(), r16.data(), 1600, 16000.0f,
                       std::vector<float>(10, 4000.0f).data(), 10, s16.get());
    EXPECT_EQ(frame_nm(s16.get(), 5)->envelopes[1]->count, 2);

    // A frame with fewer channels than the options ask for: nothing changes.
    set_ptr few = make_set(o.get(), fs, track);
    // Frame 7 gets a model with 3 channels while the default options ask for 4; the call must then
    // leave the levels of every frame, not just frame 7, at their initial 1e-5.
    kvox_nm* small = kvox_nm_new(3, 0, 256);
    kvox_container_set(few->frames[7], kvox_frame_nm, small, kvox_nm_free,
                       static_cast<kvox_copy_fn>(kvox_nm_copy));
    kvox_analyze_bands(o.get(), x.data(), residual.data(), nx, fs, track.data(), nfrm, few.get());
    for (int i = 0; i < nfrm; ++i) {
        const kvox_nm* nm = frame_nm(few.get(), i);
        for (int b = 0; b < nm->nchannel; ++b) EXPECT_EQ(nm->channel_levels[b], 1e-5f) << i;
    }
}
