/*
 * These tests cover the noise half of synthesis and the kvox_synthesize driver.
 * kvox_synth_excitation_with turns per-channel levels or envelopes into a band-noise excitation.
 * Here its noise source is replaced by ones_noise, which records each band it is asked for and
 * returns ones. kvox_noise_sizes and kvox_noise_frame shape one segment's spectrum toward a
 * frame's PSD, and kvox_synth_noise applies that over a whole frameset. The driver tests check the
 * output record (samples = harmonic + noise, its length), transient segments laid into the noise,
 * and a null result for inputs that cannot be rendered. make_set gives unvoiced frames with a -120
 * dB PSD, so the noise stays zero unless a test raises it.
 */
#include "speech/kvox_synthesize.h"

#include "kvox_noise_internal.h"
#include "kvox_synthesize_internal.h"
#include "kvox_test_frames.h"
#include "speech/kvox_noise.h"

#include "dsp/dsp_numeric.h"
#include "dsp/dsp_transforms.h"
#include "dsp/dsp_window.h"
#include "dsp/kvox_conf.h"
#include "dsp/kvox_keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace kvox_test;

namespace {

// Frees the frameset when the unique_ptr goes out of scope.
struct set_deleter {
    void operator()(kvox_frameset* s) const { kvox_frameset_free(s); }
};
using set_ptr = std::unique_ptr<kvox_frameset, set_deleter>;
// Frees the stream options the same way.
struct options_deleter {
    void operator()(kvox_stream_options* o) const { kvox_stream_options_free(o); }
};
using options_ptr = std::unique_ptr<kvox_stream_options, options_deleter>;
// Frees the driver's output record; the LengthAndRecord test shows that kvox_output_free also
// accepts null.
struct output_deleter {
    void operator()(kvox_output* o) const { kvox_output_free(o); }
};
using output_ptr = std::unique_ptr<kvox_output, output_deleter>;

// nfrm unvoiced frames (PSD -120 dB), nchannel noise channels on the given
// edges, npsd bins, fnyq = rate / 2.
set_ptr make_set(int32_t nfrm, float rate = 44100.0f, int32_t nchannel = 4,
                 std::vector<float> edges = {2000.0f, 4000.0f, 8000.0f}, int32_t npsd = 16) {
    kvox_conf_options* o = kvox_conf_options_new();
    o->nchannel = nchannel;
    o->npsd = npsd;
    // Frees the default chanfreq before putting the test's edges in its place. The array is sized
    // to edges, so an empty edges list leaves an empty array.
    std::free(o->chanfreq);
    o->chanfreq = dsp_alloc_array<float>(static_cast<int32_t>(edges.size()));
    for (size_t k = 0; k < edges.size(); ++k) o->chanfreq[k] = edges[k];
    // The conf is given half the rate, the Nyquist frequency.
    container_ptr conf(kvox_conf_new(o, rate * 0.5f));
    kvox_conf_options_free(o);
    kvox_container_set_int(conf.get(), kvox_conf_nfrm, nfrm);
    return set_ptr(kvox_frameset_new(conf.get(), 1));
}

options_ptr options(float rate = 44100.0f) {
    return options_ptr(kvox_stream_options_new(rate));
}

// Records the arguments of one request for band noise.
struct band_call {
    int32_t n;
    float lo;
    float hi;
};
// Shared by ones_noise and excitation; excitation clears it before each run.
std::vector<band_call> band_calls;

// Constant ones make each channel's excitation depend only on its envelope.
float* ones_noise(int32_t n, float lo, float hi) {
    band_calls.push_back({n, lo, hi});
    float* x = dsp_alloc_array<float>(n);
    for (int32_t i = 0; i < n; ++i) x[i] = 1.0f;
    return x;
}

std::vector<float> excitation(const kvox_frameset* set, const std::vector<float>& f0, float rate,
                              int32_t n, float thop = 0.005f) {
    // Clears the recorded bands so each call reports only its own requests.
    band_calls.clear();
    const options_ptr o = options(rate);
    float_block e(kvox_synth_excitation_with(
        o.get(), set, f0.data(), static_cast<int32_t>(f0.size()), thop, rate, n, ones_noise));
    return std::vector<float>(e.get(), e.get() + n);
}

// Sets every PSD bin of the frame's noise model to db.
void fill_psd(kvox_container* f, float db) {
    kvox_nm* nm = nm_of(f);
    for (int32_t k = 0; k < nm->npsd; ++k) nm->psd[k] = db;
}

} // namespace

// ---- Excitation ----

TEST(KvoxSynthExcitation, ChannelBands) {
    struct Case {
        float rate;
        int32_t nchannel;
        std::vector<float> edges;
        std::vector<std::pair<float, float>> bands;
    };
    // The band edges are fractions of the rate: 2000 / 10000 = 0.2 and 8000 / 10000 = 0.8. No band
    // is drawn from a lower edge of 0.5 or more, so 8000 Hz yields 2 bands and 10000 Hz yields 3.
    const std::vector<Case> cases = {
        {44100.0f, 0, {}, {}},
        {44100.0f, 1, {}, {{0.0f, 0.5f}}},
        {8000.0f, 4, {2000.0f, 4000.0f, 8000.0f}, {{0.0f, 0.25f}, {0.25f, 0.5f}}},
        {10000.0f, 4, {2000.0f, 4000.0f, 8000.0f}, {{0.0f, 0.2f}, {0.2f, 0.4f}, {0.4f, 0.8f}}},
    };
    for (const Case& c : cases) {
        // make_set gets at least one channel. The real channel count, which may be 0, is set on
        // the conf afterwards.
        set_ptr set = make_set(3, c.rate, std::max(c.nchannel, 1), c.edges);
        kvox_container_set_int(set->conf, kvox_conf_nchannel, c.nchannel);
        excitation(set.get(), {0.0f, 0.0f, 0.0f}, c.rate, 500);
        ASSERT_EQ(band_calls.size(), c.bands.size()) << c.rate;
        for (size_t k = 0; k < c.bands.size(); ++k) {
            EXPECT_FLOAT_EQ(band_calls[k].lo, c.bands[k].first) << c.rate << " " << k;
            EXPECT_FLOAT_EQ(band_calls[k].hi, c.bands[k].second) << c.rate << " " << k;
        }
    }
    // Without frames the envelope is 0, though every channel's noise is drawn.
    set_ptr none = make_set(0);
    for (float v : excitation(none.get(), {}, 44100.0f, 300)) EXPECT_EQ(v, 0.0f);
    // The default 44100 Hz set draws 4 bands.
    EXPECT_EQ(band_calls.size(), 4u);
}

TEST(KvoxSynthExcitation, UnvoicedLevelsAndClampUnderTheWindow) {
    // One channel, noise of ones: the result is the square root of the
    // envelope. Frame 1 (starting at sample 0) alone, unvoiced, level c.
    const std::vector<float> w = [] {
        float_block b(dsp_window("hanning", 441, 3));
        return std::vector<float>(b.get(), b.get() + 441);
    }();
    // 0.25 is used as it is; -5 is raised to the 1e-8 floor before windowing.
    for (float level : {0.25f, -5.0f}) {
        set_ptr set = make_set(2, 44100.0f, 1, {});
        kvox_container_set_int(set->conf, kvox_conf_nchannel, 1);
        // Frame 0 covers samples up to 220, so disabling it leaves frame 1 as the only contributor
        // over samples 0 to 440.
        nm_of(set->frames[0])->nchannel = 0; // frame 0 lacks the channel: adds nothing
        nm_of(set->frames[1])->channel_levels[0] = level;
        const std::vector<float> e = excitation(set.get(), {0.0f, 0.0f}, 44100.0f, 600);
        const float floor = std::max(level, 1e-8f);
        for (int k = 0; k < 441; k += 20)
            EXPECT_NEAR(e[k], std::sqrt(floor * w[k]), 1e-6f + 1e-5f * std::sqrt(floor)) << k;
        // Restores the channel count that was cleared above before the set is reused.
        nm_of(set->frames[0])->nchannel = 1;
    }
    // A voiced envelope dipping below zero is clamped to 1e-8 before windowing.
    set_ptr voiced = make_set(2, 44100.0f, 1, {});
    kvox_container_set_int(voiced->conf, kvox_conf_nchannel, 1);
    kvox_nm* nm = nm_of(voiced->frames[1]);
    kvox_hm_free(nm->envelopes[0]);
    // One harmonic of amplitude 1 with channel level 0.
    nm->envelopes[0] = kvox_hm_new(1);
    nm->envelopes[0]->amplitudes[0] = 1.0f;
    nm->channel_levels[0] = 0.0f;
    nm_of(voiced->frames[0])->nchannel = 0;
    // Frame 1's f0 is 441 Hz.
    const std::vector<float> e = excitation(voiced.get(), {0.0f, 441.0f}, 44100.0f, 600);
    // 441 Hz: one period per 100 samples, the cosine peaking at sample 220.
    EXPECT_NEAR(e[220], std::sqrt(w[220]), 1e-4f);
    // Half a period after the peak, the cosine is -1, so the envelope there is clamped to 1e-8.
    EXPECT_NEAR(e[270], std::sqrt(1e-8f * w[270]), 1e-7f);
    nm_of(voiced->frames[0])->nchannel = 1;
}

TEST(KvoxSynthExcitation, FramePlacementAtHalfSampleHops) {
    // L = 441, h = 220.5: frame 0's sample 220 lands at -1 (dropped) and
    // sample 221 at position 1; position 0 holds only frame 1's sample 0,
    // whose weight is 0.
    set_ptr set = make_set(2, 44100.0f, 1, {});
    kvox_container_set_int(set->conf, kvox_conf_nchannel, 1);
    nm_of(set->frames[0])->channel_levels[0] = 1.0f;
    nm_of(set->frames[1])->channel_levels[0] = 1.0f;
    const std::vector<float> e = excitation(set.get(), {0.0f, 0.0f}, 44100.0f, 700);
    float_block w(dsp_window("hanning", 441, 3));
    // Frame 1's sample 0 carries window weight 0.
    EXPECT_EQ(e[0], 0.0f);
    EXPECT_NEAR(e[1], std::sqrt(w[221] + w[1]), 1e-6f);
    // Position 2: frame 0's sample 222 (222 - 220.5 = 1.5 rounds to 2).
    EXPECT_NEAR(e[2], std::sqrt(w[222] + w[2]), 1e-6f);
}

// ---- Noise stage ----

TEST(KvoxSynthNoise, Sizes) {
    struct Case {
        float rate;
        int32_t nseg;
        int32_t nfft;
        float hop;
    };
    // hop is 0.005 * rate, not rounded (220.5, 110.25), and nseg is twice the hop rounded: 441,
    // 480, 221, 160.
    for (const Case& c : {Case{44100.0f, 441, 1024, 220.5f}, Case{48000.0f, 480, 1024, 240.0f},
                          Case{22050.0f, 221, 512, 110.25f}, Case{16000.0f, 160, 256, 80.0f}}) {
        int32_t nseg = 0, nfft = 0;
        float hop = 0.0f;
        kvox_noise_sizes(0.005f, c.rate, &nseg, &nfft, &hop);
        EXPECT_EQ(nseg, c.nseg) << c.rate;
        EXPECT_EQ(nfft, c.nfft) << c.rate;
        EXPECT_EQ(hop, c.hop) << c.rate;
    }
}

namespace {

// A 1024-point buffer holding one impulse of amplitude a at the middle: a
// flat spectrum of power a^2 / winpow in every bin.
struct noise_frame {
    std::vector<float> buffer = std::vector<float>(4 * 1024, 0.0f);
    std::vector<float> spec = std::vector<float>(513, 0.0f);
    std::vector<float> psdbuf;
    std::vector<float> gains = std::vector<float>(512, 0.0f);
    std::vector<float> re = std::vector<float>(1024, 0.0f);
    std::vector<float> im = std::vector<float>(1024, 0.0f);
    std::vector<float> out;

    void run(float a, float psd_db, float rate, const std::vector<float>* psdoff, int32_t n = 3000,
             int32_t centre = 1500) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        // The impulse sits at index 512, the middle of the 1024 points.
        buffer[512] = a;
        // A three-point PSD, flat at psd_db from 0 Hz to rate / 2.
        const std::vector<float> faxis = {0.0f, rate * 0.25f, rate * 0.5f};
        const std::vector<float> psd(3, psd_db);
        psdbuf.assign(3, 0.0f);
        out.assign(static_cast<size_t>(n), 0.0f);
        kvox_noise_frame(buffer.data(), 1024, 100.0f, faxis.data(), psd.data(), 3,
                         psdoff ? psdoff->data() : nullptr,
                         psdoff ? static_cast<int32_t>(psdoff->size()) : 0, rate, centre,
                         out.data(), n, spec.data(), psdbuf.data(), gains.data(), re.data(),
                         im.data());
    }
};

} // namespace

TEST(KvoxSynthNoise, GainsMatchTheTargetPower) {
    // winpow 100, impulse amplitude 10: S = 1 in every bin.
    const float T = static_cast<float>(std::log(1.0 + 1e-8) / 2.3025851 * 10.0);
    struct Case {
        float a;
        float rate;
        bool zero_offsets;
        float gain;
    };
    for (const Case& c :
         {Case{10.0f, 44100.0f, false, 1.0f}, Case{20.0f, 44100.0f, false, 0.5f},
          Case{10.0f, 22050.0f, false, 0.70710677f}, Case{10.0f, 44100.0f, true, 0.82903f}}) {
        noise_frame f;
        const std::vector<float> zeros(3, 0.0f);
        f.run(c.a, T, c.rate, c.zero_offsets ? &zeros : nullptr);
        for (int k = 0; k < 512; k += 37) EXPECT_NEAR(f.gains[k], c.gain, 2e-5f) << c.a << " " << k;
    }
}

TEST(KvoxSynthNoise, CorrectedSpectrumIsConjugateSymmetricAndFadedAtItsEnds) {
    noise_frame f;
    // A segment of several samples, so the spectrum is not flat.
    f.run(10.0f, -20.0f, 44100.0f, nullptr);
    std::fill(f.buffer.begin(), f.buffer.end(), 0.0f);
    // A 40-sample burst gives a spectrum that varies across bins.
    for (int j = 0; j < 40; ++j) f.buffer[500 + j] = std::sin(0.3f * j) * (1.0f + 0.1f * j);
    const std::vector<float> faxis = {0.0f, 11025.0f, 22050.0f};
    const std::vector<float> psd = {-10.0f, -30.0f, -25.0f};
    std::vector<float> psdbuf(3);
    std::vector<float> out(3000, 0.0f);
    kvox_noise_frame(f.buffer.data(), 1024, 100.0f, faxis.data(), psd.data(), 3, nullptr, 0,
                     44100.0f, 1500, out.data(), 3000, f.spec.data(), psdbuf.data(), f.gains.data(),
                     f.re.data(), f.im.data());
    // The Nyquist bin copies bin 511.
    EXPECT_EQ(f.re[512], f.re[511]);
    EXPECT_EQ(f.im[512], f.im[511]);
    for (int k = 1; k < 512; ++k) {
        ASSERT_EQ(f.re[1024 - k], f.re[k]) << k;
        ASSERT_EQ(f.im[1024 - k], -f.im[k]) << k;
    }
    // The block before its fades, from the corrected spectrum.
    std::vector<float> y(1024), work(2048);
    // Turns the corrected spectrum back into a 1024-point block.
    dsp_fft_split(f.re.data(), f.im.data(), y.data(), nullptr, 1024, work.data(), 1.0f);
    // The block is placed so that its middle lands on centre 1500, beginning at 988.
    const int first = 1500 - 512;
    EXPECT_EQ(out[first], 0.0f);
    EXPECT_EQ(out[first + 1023], 0.0f);
    // A 16-sample fade on each end: sample 1 is scaled by 1 / 16, sample 15 by 15 / 16, and from
    // 16 on there is no scaling; the end samples are 0.
    EXPECT_FLOAT_EQ(out[first + 1], y[1] * 0.0625f);
    EXPECT_FLOAT_EQ(out[first + 1022], y[1022] * 0.0625f);
    EXPECT_FLOAT_EQ(out[first + 15], y[15] * 0.9375f);
    EXPECT_FLOAT_EQ(out[first + 1008], y[1008] * 0.9375f);
    EXPECT_FLOAT_EQ(out[first + 16], y[16]);
    // A silent segment adds nothing.
    std::fill(f.buffer.begin(), f.buffer.end(), 0.0f);
    const std::vector<float> before = out;
    // With a silent buffer, the scratch pointers can be null: the output is left unchanged.
    kvox_noise_frame(f.buffer.data(), 1024, 100.0f, faxis.data(), psd.data(), 3, nullptr, 0,
                     44100.0f, 1500, out.data(), 3000, f.spec.data(), psdbuf.data(), nullptr,
                     nullptr, nullptr);
    EXPECT_EQ(out, before);
}

namespace {

// Mean Blackman periodogram of x in dB, 1024-point segments.
double periodogram_db(const std::vector<float>& x, int from, int to) {
    float_block w(dsp_window("blackman", 1024, 3));
    double wpow = 0.0;
    for (int k = 0; k < 1024; ++k) wpow += static_cast<double>(w[k]) * w[k];
    std::vector<float> re(1024), im(1024), work(2048);
    double sum = 0.0;
    int count = 0;
    // 1024-point Blackman segments overlapping by half. Bins 1 to 511 are averaged, leaving out DC
    // and Nyquist, and divided by the window's power.
    for (int start = from; start + 1024 <= to; start += 512) {
        for (int k = 0; k < 1024; ++k) re[k] = x[start + k] * w[k];
        dsp_fft_split(re.data(), nullptr, re.data(), im.data(), 1024, work.data(), -1.0f);
        for (int k = 1; k < 512; ++k, ++count)
            sum += (static_cast<double>(re[k]) * re[k] + static_cast<double>(im[k]) * im[k]) / wpow;
    }
    return 10.0 * std::log10(sum / count);
}

} // namespace

TEST(KvoxSynthNoise, WhiteExcitationTakesTheFramesLevel) {
    // -20 dB everywhere; a PSD at -120 dB is skipped, one peaking at exactly
    // -100 dB is processed.
    struct Case {
        float rate;
        double want_db;
    };
    // At 22050 Hz the expected level is about 3 dB lower, a halved power.
    for (const Case& c : {Case{44100.0f, -20.0}, Case{22050.0f, -23.0}}) {
        const int nfrm = 200;
        set_ptr set = make_set(nfrm, c.rate);
        for (int i = 0; i < nfrm; ++i) fill_psd(set->frames[i], -20.0f);
        // round(0.005 * rate * 201) samples, which is 44321 at 44100 Hz.
        const int32_t n = dsp_round_i32(0.005f * c.rate * static_cast<float>(nfrm + 1));
        std::vector<float> white(static_cast<size_t>(n));
        float_block g(kvox_gauss_noise_new(n));
        for (int32_t i = 0; i < n; ++i) white[i] = g[i];
        float_block out(kvox_synth_noise(set.get(), nfrm, 0.005f, c.rate, white.data(), n));
        const std::vector<float> y(out.get(), out.get() + n);
        // The first and last tenth are left out of the measurement.
        EXPECT_NEAR(periodogram_db(y, n / 10, n - n / 10), c.want_db, 2.0) << c.rate;
    }
    set_ptr quiet = make_set(10);
    // 2426 is round(11 * 220.5), the length for 10 frames.
    std::vector<float> white(2426, 1.0f);
    float_block silent(kvox_synth_noise(quiet.get(), 10, 0.005f, 44100.0f, white.data(), 2426));
    for (int i = 0; i < 2426; ++i) ASSERT_EQ(silent[i], 0.0f);
    // One bin raised to -100 dB makes frame 4 non-silent, which is enough to give output.
    nm_of(quiet->frames[4])->psd[3] = -100.0f;
    float_block heard(kvox_synth_noise(quiet.get(), 10, 0.005f, 44100.0f, white.data(), 2426));
    float peak = 0.0f;
    for (int i = 0; i < 2426; ++i) peak = std::max(peak, std::fabs(heard[i]));
    EXPECT_GT(peak, 0.0f);
}

// ---- Driver ----

namespace {

// Builds options for the rate and path and runs the whole driver.
output_ptr synthesize(kvox_frameset* set, float rate = 44100.0f, int source_filter = 0) {
    options_ptr o = options(rate);
    o->source_filter = source_filter;
    return output_ptr(kvox_synthesize(o.get(), set));
}

// start is in seconds, relative to the frame's position; the tests use 0 or a negative start.
void add_segment(kvox_container* f, const std::vector<float>& samples, float rate, float start,
                 float gain) {
    kvox_trs* trs = kvox_trs_new(samples.data(), static_cast<int32_t>(samples.size()), rate);
    trs->start = start;
    trs->gain = gain;
    kvox_container_set(f, kvox_frame_trs, trs, kvox_trs_free,
                       static_cast<kvox_copy_fn>(kvox_trs_copy));
}

std::vector<float> noise_of(const kvox_output* o) {
    return std::vector<float>(o->noise, o->noise + o->length);
}

} // namespace

// 100 frames give round(101 * 220.5) = 22271 samples.
TEST(KvoxSynthesize, LengthAndRecord) {
    set_ptr set = make_set(100);
    output_ptr out = synthesize(set.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->length, 22271);
    EXPECT_EQ(out->sample_rate, 44100.0f);
    for (int32_t k = 0; k < out->length; ++k)
        ASSERT_EQ(out->samples[k], out->harmonic[k] + out->noise[k]) << k;
    set_ptr empty = make_set(0);
    output_ptr none = synthesize(empty.get());
    ASSERT_NE(none, nullptr);
    // An empty set still gives round(220.5) = 221 samples.
    EXPECT_EQ(none->length, 221);
    kvox_output_free(nullptr);
}

TEST(KvoxSynthesize, SamplesAreHarmonicPlusNoise) {
    set_ptr set = make_set(30);
    for (int i = 0; i < 30; ++i) {
        fill_psd(set->frames[i], -30.0f);
        kvox_container_set_float(set->frames[i], kvox_frame_f0, 150.0f);
        kvox_hm* hm = kvox_hm_new(3);
        // Amplitudes 0.2, 0.1 and about 0.067 at 150 Hz, and every phase is 0.
        for (int k = 0; k < 3; ++k) hm->amplitudes[k] = 0.2f / static_cast<float>(k + 1);
        kvox_container_set(set->frames[i], kvox_frame_hm, hm, kvox_hm_free,
                           static_cast<kvox_copy_fn>(kvox_hm_copy));
    }
    output_ptr out = synthesize(set.get());
    ASSERT_NE(out, nullptr);
    float hpeak = 0.0f, npeak = 0.0f;
    for (int32_t k = 0; k < out->length; ++k) {
        ASSERT_EQ(out->samples[k], out->harmonic[k] + out->noise[k]) << k;
        hpeak = std::max(hpeak, std::fabs(out->harmonic[k]));
        npeak = std::max(npeak, std::fabs(out->noise[k]));
    }
    EXPECT_GT(hpeak, 0.1f);
    EXPECT_GT(npeak, 0.0f);
}

TEST(KvoxSynthesize, SegmentWeights) {
    // Over a zero noise component (every PSD at -120 dB), a segment of ones
    // at the output rate with gain 1 shows its weights directly.
    struct Case {
        int32_t m;
        std::function<float(int32_t)> weight;
    };
    // Expected weight per sample j of an m-sample segment. For m = 200 it rises over 64 samples,
    // holds at 1 and falls over the last 64; shorter segments never reach 1.
    const std::vector<Case> cases = {
        {200, [](int32_t j) { return j < 64 ? j / 64.0f : (j <= 136 ? 1.0f : (200 - j) / 64.0f); }},
        {100, [](int32_t j) { return j <= 36 ? j / 64.0f : (100 - j) / 64.0f; }},
        {64, [](int32_t j) { return j == 0 ? 0.0f : (64 - j) / 64.0f; }},
        {10, [](int32_t j) { return (10 - j) / 64.0f; }},
    };
    for (const Case& c : cases) {
        set_ptr set = make_set(10);
        add_segment(set->frames[4], std::vector<float>(c.m, 1.0f), 44100.0f, 0.0f, 1.0f);
        output_ptr out = synthesize(set.get());
        const std::vector<float> noise = noise_of(out.get());
        // Frame 4 sits at round(4 * 220.5) = 882.
        const int32_t pos = 882; // round(4 * 220.5)
        for (int32_t j = 0; j < c.m; ++j)
            ASSERT_FLOAT_EQ(noise[pos + j], c.weight(j)) << c.m << " " << j;
        // Nothing is laid before or after the segment.
        EXPECT_EQ(noise[pos + c.m], 0.0f);
        EXPECT_EQ(noise[pos - 1], 0.0f);
    }
}

TEST(KvoxSynthesize, FramesSitAtTheirRoundedSamples) {
    // One-sample segments of 64 have the weight 1/64: they mark their frame's
    // sample with 1. Frame 1 sits at 220.5 rounded away from zero, frame 3 at
    // 661.5 likewise.
    set_ptr set = make_set(5);
    // A single sample of 64 times its weight of 1/64 gives exactly 1.
    add_segment(set->frames[1], {64.0f}, 44100.0f, 0.0f, 1.0f);
    add_segment(set->frames[3], {64.0f}, 44100.0f, 0.0f, 1.0f);
    output_ptr out = synthesize(set.get());
    const std::vector<float> noise = noise_of(out.get());
    for (int32_t k = 0; k < out->length; ++k)
        ASSERT_EQ(noise[k], (k == 221 || k == 662) ? 1.0f : 0.0f) << k;
}

TEST(KvoxSynthesize, SegmentsAreCutAtTheEdgesAndLaidInFrameOrder) {
    set_ptr set = make_set(10);
    // Frame 0's segment starts 100 samples before the output.
    add_segment(set->frames[0], std::vector<float>(300, 1.0f), 44100.0f, -100.0f / 44100.0f, 1.0f);
    // Frames 5 and 6 overlap: the later one is blended over the earlier.
    add_segment(set->frames[5], std::vector<float>(400, 1.0f), 44100.0f, 0.0f, 1.0f);
    // Frame 6 starts at 1323 and frame 5 at 1103, so frame 6's first 180 samples fall on frame
    // 5's.
    add_segment(set->frames[6], std::vector<float>(400, 3.0f), 44100.0f, 0.0f, 0.5f);
    // Segments with a sample rate of 0 or NaN, and one longer than the output, are skipped.
    add_segment(set->frames[8], std::vector<float>(50, 9.0f), 0.0f, 0.0f, 1.0f);
    add_segment(set->frames[9], std::vector<float>(50, 9.0f), std::nanf(""), 0.0f, 1.0f);
    // 5000 samples are more than the 2426-sample output for 10 frames.
    add_segment(set->frames[3], std::vector<float>(5000, 9.0f), 44100.0f, 0.0f, 1.0f);
    output_ptr out = synthesize(set.get());
    ASSERT_NE(out, nullptr);
    const std::vector<float> noise = noise_of(out.get());
    // Frame 0: sample j lands at j - 100 (samples 0 .. 99 are dropped).
    EXPECT_FLOAT_EQ(noise[0], 1.0f);
    EXPECT_FLOAT_EQ(noise[150], 50.0f / 64.0f);
    EXPECT_FLOAT_EQ(noise[199], 1.0f / 64.0f);
    EXPECT_EQ(noise[200], 0.0f);
    // Frame 6 (pos 1323) over frame 5 (pos 1103) at sample 1400: frame 5 at
    // weight 1 gave 1; frame 6's j = 77 has a = 0.5: 3 * 0.5 + 0.5 * 1.
    EXPECT_FLOAT_EQ(noise[1400], 2.0f);
    // Past frame 6's segment nothing was laid.
    for (int k = 1723; k < out->length; ++k) ASSERT_EQ(noise[k], 0.0f) << k;
}

TEST(KvoxSynthesize, InputsThatCannotBeRenderedGiveNull) {
    // Each change alone must make kvox_synthesize return null.
    const std::vector<std::function<void(kvox_frameset*)>> breaks = {
        [](kvox_frameset* s) { kvox_container_remove(s->conf, kvox_conf_chanfreq); },
        [](kvox_frameset* s) { kvox_container_remove(s->conf, kvox_conf_npsd); },
        [](kvox_frameset* s) { kvox_container_remove(s->conf, kvox_conf_fnyq); },
        [](kvox_frameset* s) { kvox_container_remove(s->conf, kvox_conf_nchannel); },
        [](kvox_frameset* s) { kvox_container_remove(s->conf, kvox_conf_thop); },
        [](kvox_frameset* s) { kvox_container_set_float(s->conf, kvox_conf_thop, -0.005f); },
        [](kvox_frameset* s) { kvox_container_set_float(s->conf, kvox_conf_thop, std::nanf("")); },
        [](kvox_frameset* s) { kvox_container_set_float(s->conf, kvox_conf_thop, 1e-5f); },
        [](kvox_frameset* s) { kvox_container_set_float(s->conf, kvox_conf_thop, 1e6f); },
        [](kvox_frameset* s) { kvox_container_set_int(s->conf, kvox_conf_npsd, 1); },
        [](kvox_frameset* s) { kvox_container_set_int(s->conf, kvox_conf_nchannel, 6); },
        [](kvox_frameset* s) { kvox_container_set_int(s->conf, kvox_conf_npsd, 32); },
        [](kvox_frameset* s) {
            // The slot is set to null after freeing so the set's own free does not see a freed
            // frame.
            kvox_container_free(s->frames[2]);
            s->frames[2] = nullptr;
        },
        [](kvox_frameset* s) {
            // Voiced with rd and a noise model, but neither hm nor vtmagn/vsphse.
            kvox_container_set_float(s->frames[1], kvox_frame_f0, 150.0f);
            kvox_container_set_float(s->frames[1], kvox_frame_rd, 1.0f);
            kvox_container_remove(s->frames[1], kvox_frame_hm);
        },
        [](kvox_frameset* s) { nm_of(s->frames[3])->nchannel = 2; },
    };
    for (size_t b = 0; b < breaks.size(); ++b) {
        set_ptr set = make_set(4);
        breaks[b](set.get());
        EXPECT_EQ(synthesize(set.get()), nullptr) << b;
        // Puts the frame's channel count back to 4 before the set is freed; frame 3 is used unless
        // its slot is null.
        nm_of(set->frames[3] ? set->frames[3] : set->frames[0])->nchannel = 4;
    }
    // The source-filter path needs the lip radius.
    set_ptr no_lip = make_set(4);
    kvox_container_remove(no_lip->conf, kvox_conf_lipradius);
    EXPECT_NE(synthesize(no_lip.get()), nullptr);
    // Removing the lip radius only breaks source_filter 1.
    EXPECT_EQ(synthesize(no_lip.get(), 44100.0f, 1), nullptr);
    // Null inputs and a negative frame count.
    set_ptr ok = make_set(2);
    EXPECT_EQ(kvox_synthesize(nullptr, ok.get()), nullptr);
    options_ptr o = options();
    EXPECT_EQ(kvox_synthesize(o.get(), nullptr), nullptr);
    // A rate of 0 is rejected even when the frameset is valid.
    o->rate = 0.0f;
    EXPECT_EQ(kvox_synthesize(o.get(), ok.get()), nullptr);
}
