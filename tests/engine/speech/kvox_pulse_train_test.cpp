#include "speech/kvox_lip.h"
#include "speech/kvox_pulse.h"

#include "dsp/kvox_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

namespace {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;
struct frame_deleter {
    void operator()(kvox_container* c) const { kvox_container_free(c); }
};
using frame_ptr = std::unique_ptr<kvox_container, frame_deleter>;

uint32_t bits(float v) {
    return std::bit_cast<uint32_t>(v);
}

constexpr float k_fs = 44100.0f;
constexpr float k_fnyq = 22050.0f;

float* array_of(const std::vector<float>& v) {
    float* a = kvox_array_new(static_cast<int32_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) a[i] = v[i];
    return a;
}

// A voiced frame with a flat 0 dB envelope of nspec points and zero phases.
frame_ptr make_frame(float f0, int nspec = 1025, int harmonics = 20) {
    frame_ptr frame(kvox_frame_new(0, 1, 0, 4));
    kvox_container_set_float(frame.get(), kvox_frame_f0, f0);
    kvox_container_set_float(frame.get(), kvox_frame_rd, 1.0f);
    if (nspec > 0)
        kvox_container_set_array(frame.get(), kvox_frame_vtmagn,
                                 array_of(std::vector<float>(nspec, 0.0f)));
    if (harmonics > 0)
        kvox_container_set_array(frame.get(), kvox_frame_vsphse,
                                 array_of(std::vector<float>(harmonics, 0.0f)));
    return frame;
}

// Renders one pulse (the frame's own LF record) at position pos.
float_block synth(const kvox_container* frame, float pos, int lead, int n, float fs = k_fs,
                  float fnyq = k_fnyq, float lip = 1.5f) {
    const float f0 = kvox_scalar_float(kvox_container_get(frame, kvox_frame_f0));
    const kvox_lf_params lf = kvox_lf_from_rd(1.0f, 1.0f / f0, 1.0f);
    return float_block(kvox_pulse_train_synthesize(frame, &lf, &pos, 1, lead, n, fnyq, lip, fs));
}

// The block's spectrum at bin k, after dividing out the fade-out of the
// last 256 samples (the callers render with lead 0: no fade-in).
std::complex<double> unfaded_bin(const float* x, int n, int k) {
    const int f = std::min(n, 256);
    std::complex<double> acc = 0.0;
    for (int i = 0; i < n; ++i) {
        double v = x[i];
        if (i >= n - f) v = v / (static_cast<double>(f - (i - (n - f))) / f);
        acc += v * std::polar(1.0, -2.0 * M_PI * k * i / n);
    }
    return acc;
}

} // namespace

TEST(KvoxPulseControl, OnlyRecordsStoredAsSuchAreRead) {
    frame_ptr frame = make_frame(200.0f);
    EXPECT_EQ(kvox_frame_pulse_control(frame.get()), nullptr);
    // A plain int box under the same key is not a record.
    kvox_container_set_int(frame.get(), kvox_frame_synth_hook, 7);
    EXPECT_EQ(kvox_frame_pulse_control(frame.get()), nullptr);

    int token = 0;
    const kvox_pulse_control record{nullptr, 200.0f, 6.0f, 0.5f, &token};
    kvox_pulse_control* stored = kvox_frame_set_pulse_control(frame.get(), &record);
    const kvox_pulse_control* read = kvox_frame_pulse_control(frame.get());
    ASSERT_EQ(read, stored);
    EXPECT_EQ(read->cutoff, 200.0f);
    EXPECT_EQ(read->slope, 6.0f);
    EXPECT_EQ(read->weight, 0.5f);
    EXPECT_EQ(read->user_data, &token);

    // Copies of the frame carry their own record.
    frame_ptr copy(kvox_container_copy(frame.get()));
    const kvox_pulse_control* copied = kvox_frame_pulse_control(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, read);
    EXPECT_EQ(copied->user_data, &token);
}

TEST(KvoxPulseTrain, BadFramesAndNoPulsesGiveSilence) {
    struct silent_case {
        const char* what;
        frame_ptr frame;
        int count;
    };
    frame_ptr one_value = make_frame(200.0f, 1);
    silent_case cases[] = {
        {"no pulses", make_frame(200.0f), 0},
        {"no vtmagn", make_frame(200.0f, 0), 1},
        {"one vtmagn value", std::move(one_value), 1},
        {"no vsphse", make_frame(200.0f, 1025, 0), 1},
        {"f0 0", make_frame(0.0f), 1},
        {"f0 negative", make_frame(-100.0f), 1},
    };
    frame_ptr no_rd = make_frame(200.0f);
    kvox_container_remove(no_rd.get(), kvox_frame_rd);
    const kvox_lf_params lf = kvox_lf_from_rd(1.0f, 0.005f, 1.0f);
    const float pos = 10.0f;
    for (const silent_case& c : cases) {
        float_block b(kvox_pulse_train_synthesize(c.frame.get(), &lf, &pos, c.count, 100, 512,
                                                  k_fnyq, 1.5f, k_fs));
        for (int i = 0; i < 512; ++i) ASSERT_EQ(b[i], 0.0f) << c.what << " " << i;
    }
    float_block b(
        kvox_pulse_train_synthesize(no_rd.get(), &lf, &pos, 1, 100, 512, k_fnyq, 1.5f, k_fs));
    for (int i = 0; i < 512; ++i) ASSERT_EQ(b[i], 0.0f) << "no rd";
}

TEST(KvoxPulseTrain, BlockHasZeroMeanAndMovesWithThePulse) {
    const frame_ptr frame = make_frame(200.0f);
    const int n = 1024;
    float_block r = synth(frame.get(), 0.0f, 300, n);
    double peak = 0.0;
    for (int i = 0; i < n; ++i) peak = std::max(peak, std::fabs(static_cast<double>(r[i])));
    ASSERT_GT(peak, 0.0);
    // Bin 0 never receives anything: the unfaded block has no mean.
    float_block unfaded_start = synth(frame.get(), 300.0f, 0, n);
    EXPECT_LT(std::abs(unfaded_bin(unfaded_start.get(), n, 0)), 1e-4 * peak);
    // Only position + lead places the pulse: 0 with lead 300 and 100 with
    // lead 200 give the same block (both fade in over their own lead, so
    // compare past the longer fade).
    float_block same = synth(frame.get(), 100.0f, 200, n);
    float_block later = synth(frame.get(), 100.0f, 300, n);
    for (int i = 300; i < n - 256 - 100; ++i) { // clear of both fades
        // Large delays round the per-bin phase to single precision.
        EXPECT_NEAR(same[i], r[i], 1e-3 * peak) << i;
        EXPECT_NEAR(later[i + 100], r[i], 1e-3 * peak) << i;
    }
}

TEST(KvoxPulseTrain, FadeInCoversAtMost256Samples) {
    // Position -700 with lead 1000 and position 300 with lead 0 share one
    // unfaded block; only the first fades in, over 256 samples.
    const frame_ptr frame = make_frame(200.0f);
    const int n = 2048;
    float_block faded = synth(frame.get(), -700.0f, 1000, n);
    float_block plain = synth(frame.get(), 300.0f, 0, n);
    for (int j = 0; j < 256; ++j)
        EXPECT_NEAR(faded[j], plain[j] * (static_cast<float>(j) / 256.0f), 1e-6f) << j;
    for (int j = 256; j < n; ++j) EXPECT_NEAR(faded[j], plain[j], 1e-6f) << j;
}

TEST(KvoxPulseTrain, FadeOutOfAShortBlockEndsAtOneOver256) {
    // On the circular grid, sample t of a pulse one sample later is sample
    // t - 1 of this one; sample 0 of a lead-0 block is unfaded.
    const frame_ptr frame = make_frame(300.0f);
    const int n = 256;
    const float pos = 40.0f;
    float_block block = synth(frame.get(), pos, 0, n);
    float_block one_later = synth(frame.get(), pos + 1.0f, 0, n);
    float_block half_later = synth(frame.get(), pos + 128.0f, 0, n);
    EXPECT_NEAR(block[255] * 256.0f, one_later[0], 1e-3f * std::fabs(one_later[0]));
    EXPECT_NEAR(block[128] * 2.0f, half_later[0], 1e-3f * std::fabs(half_later[0]));
    EXPECT_NE(block[255], 0.0f);
}

TEST(KvoxPulseTrain, LowCutTiltBelowTheCorner) {
    // 12.8 kHz and 256 points: bins every 50 Hz.
    const float fs = 12800.0f;
    const float fnyq = 6400.0f;
    const int n = 256;
    frame_ptr plain = make_frame(100.0f, 129, 30);
    frame_ptr tilted = make_frame(100.0f, 129, 30);
    frame_ptr off = make_frame(100.0f, 129, 30);
    const kvox_pulse_control tilt{nullptr, 200.0f, 6.0f, 1.0f, nullptr};
    const kvox_pulse_control none{nullptr, 0.0f, 6.0f, 1.0f, nullptr};
    kvox_frame_set_pulse_control(tilted.get(), &tilt);
    kvox_frame_set_pulse_control(off.get(), &none);
    float_block a = synth(plain.get(), 3.0f, 0, n, fs, fnyq);
    float_block b = synth(tilted.get(), 3.0f, 0, n, fs, fnyq);
    float_block c = synth(off.get(), 3.0f, 0, n, fs, fnyq);
    for (int i = 0; i < n; ++i) ASSERT_EQ(bits(c[i]), bits(a[i])) << i;
    struct tilt_case {
        int bin;
        double factor;
    };
    const tilt_case cases[] = {{1, 0.2512}, {2, 0.5012}, {4, 1.0}, {5, 1.0}, {40, 1.0}};
    for (const tilt_case& t : cases) {
        const double ratio =
            std::abs(unfaded_bin(b.get(), n, t.bin)) / std::abs(unfaded_bin(a.get(), n, t.bin));
        EXPECT_NEAR(ratio, t.factor, 2e-3) << t.bin;
    }
}

TEST(KvoxPulseTrain, BinTakesTheLipResponseOneBinHigher) {
    // Bin 46 of 2048 points at 44.1 kHz (990.53 Hz) gets the response at
    // 1012.06 Hz. Two radii differ in their frequency dependence, so the
    // ratio of the two blocks at that bin tells which frequency was used.
    const frame_ptr frame = make_frame(200.0f);
    const int n = 2048;
    float_block small = synth(frame.get(), 5.0f, 0, n, k_fs, k_fnyq, 1.5f);
    float_block large = synth(frame.get(), 5.0f, 0, n, k_fs, k_fnyq, 6.0f);
    const std::complex<double> ratio =
        unfaded_bin(small.get(), n, 46) / unfaded_bin(large.get(), n, 46);
    auto response_ratio = [](float f) {
        float re1 = 1.0f, im1 = 0.0f, re2 = 1.0f, im2 = 0.0f;
        kvox_lip_radiation_complex(1.5f, f, 1, &re1, &im1, 0);
        kvox_lip_radiation_complex(6.0f, f, 1, &re2, &im2, 0);
        return std::complex<double>(re1, im1) / std::complex<double>(re2, im2);
    };
    const float df = k_fs / static_cast<float>(n);
    const std::complex<double> above = response_ratio(47.0f * df);
    const std::complex<double> own = response_ratio(46.0f * df);
    EXPECT_NEAR(47.0f * df, 1012.06f, 0.01f);
    EXPECT_LT(std::abs(ratio - above), 1e-4 * std::abs(above));
    EXPECT_GT(std::abs(ratio - own), 1e-3 * std::abs(own));
}

TEST(KvoxPulseTrain, TopBinCopiesTheOneBelow) {
    // A pulse a quarter block in turns each bin by -pi/2 against the one
    // below, so the computed top bin and its lower neighbour differ in
    // their real parts. The alternating component of a real block carries
    // the real part of the top bin: it must be that of the neighbour.
    frame_ptr frame = make_frame(200.0f);
    std::vector<float> rising(1025);
    for (int i = 0; i < 1025; ++i) rising[i] = 60.0f * static_cast<float>(i) / 1024.0f;
    kvox_container_set_array(frame.get(), kvox_frame_vtmagn, array_of(rising));
    const int n = 512;
    float_block b = synth(frame.get(), 128.0f, 0, n);
    const std::complex<double> top = unfaded_bin(b.get(), n, n / 2);
    const std::complex<double> below = unfaded_bin(b.get(), n, n / 2 - 1);
    ASSERT_GT(std::fabs(std::fabs(below.real()) - std::fabs(below.imag())), 0.3 * std::abs(below));
    EXPECT_NEAR(top.real(), below.real(), 0.02 * std::abs(below));
}
