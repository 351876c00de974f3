/*
 * Checks kvox_pulse_spectrum_add, which adds one frame's pulse spectrum into real and imaginary
 * accumulators over a frequency grid, and also checks kvox_wrap_phase. The grid helper holds the
 * bin frequencies of an n-point transform at 44.1 kHz and the accumulators. Each add passes the
 * frame, the minimum phases, the pulse shape, a shift and a harmonic count, and angle and
 * magnitude read bins back. Expected values come from kvox_lf_spectrum and dsp_fast_sin/cos. Some
 * checks are bit-exact, so they fix the order of the float arithmetic inside the spectrum code.
 */
#include "speech/kvox_fast.h"
#include "speech/kvox_pulse.h"

#include "kvox_pulse_internal.h"

#include "dsp/kvox_frame.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>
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

// Expected phases subtract this quarter turn from the LF phase, in double precision.
constexpr double k_half_pi = 1.5707963267948966;

frame_ptr make_frame(float f0, float rd, const std::optional<std::vector<float>>& vsphse) {
    frame_ptr frame(kvox_frame_new(0, 1, 0, 4));
    kvox_container_set_float(frame.get(), kvox_frame_f0, f0);
    kvox_container_set_float(frame.get(), kvox_frame_rd, rd);
    if (vsphse) {
        float* a = kvox_array_new(static_cast<int32_t>(vsphse->size()));
        for (size_t i = 0; i < vsphse->size(); ++i) a[i] = (*vsphse)[i];
        kvox_container_set_array(frame.get(), kvox_frame_vsphse, a);
    }
    return frame;
}

// An n-point grid at 44.1 kHz with its zeroed accumulators.
struct grid {
    // Only bins 0..n/2 are kept, with bin j at j*44100/n: for n=256 the spacing is about 172.27
    // Hz.
    explicit grid(int n) : n(n), freq(n / 2 + 1), re(n / 2 + 1, 0.0f), im(n / 2 + 1, 0.0f) {
        for (int j = 0; j <= n / 2; ++j)
            freq[j] = static_cast<float>(j) * (44100.0f / static_cast<float>(n));
    }
    void add(const kvox_container* frame, const float* min_phase, kvox_lf_params pulse, float shift,
             int nhar) {
        kvox_pulse_spectrum_add(frame, n, min_phase, pulse, shift, 22050.0f, nhar, freq.data(),
                                re.data(), im.data());
    }
    double angle(int j) const { return std::atan2(im[j], re[j]); }
    double magnitude(int j) const { return std::hypot(re[j], im[j]); }
    int n;
    std::vector<float> freq, re, im;
};

// Maps a phase difference into [-pi, pi], so comparisons ignore whole turns.
double wrapped(double x) {
    return std::remainder(x, 2.0 * M_PI);
}

} // namespace

TEST(KvoxPulseSpectrum, WrapsResidualsIntoPlusMinusPi) {
    // The float nearest pi lies just above pi, so it wraps to the negative side, and the negative
    // case mirrors this.
    EXPECT_EQ(bits(kvox_wrap_phase(3.1415927f)), bits(-3.1415925f));
    EXPECT_EQ(bits(kvox_wrap_phase(-3.1415927f)), bits(3.1415925f));
    // 7 lies outside the range and loses one turn, giving about 0.7168.
    EXPECT_NEAR(kvox_wrap_phase(7.0f), 7.0 - 2.0 * M_PI, 1e-6);
    EXPECT_EQ(kvox_wrap_phase(0.5f), 0.5f);
}

TEST(KvoxPulseSpectrum, WithoutHarmonicsThePhaseCurveIsTheFastCosineOffset) {
    // Only the 0 Hz entry: every bin carries atan2(fast_sin(0), fast_cos(0)),
    // about -2.94e-7. Neither vsphse nor min_phase is read.
    const frame_ptr frame = make_frame(200.0f, 1.0f, std::nullopt);
    const kvox_lf_params lf = kvox_lf_from_rd(1.0f, 1.0f / 200.0f, 1.0f);
    grid g(256);
    g.add(frame.get(), nullptr, lf, 0.0f, 0);

    const float phi = std::atan2(dsp_fast_sin(0.0f), dsp_fast_cos(0.0f));
    EXPECT_NEAR(phi, -2.94e-7f, 1e-9f);
    const float f0 = 200.0f;
    // The LF magnitude at f0 normalises every bin's amplitude, which is (22050/f)/norm times the
    // LF magnitude at that bin.
    float_block norm(kvox_lf_spectrum(lf, &f0, 1, nullptr));
    std::vector<float> theta(g.freq.size());
    float_block amp(
        kvox_lf_spectrum(lf, g.freq.data(), static_cast<int>(g.freq.size()), theta.data()));
    // Bin 0 is left out of the checks.
    for (int j = 1; j <= 128; ++j) {
        const float a = ((22050.0f / g.freq[j]) / norm[0]) * amp[j];
        // Each step rounds to float in the order the bit-exact checks below depend on.
        float t = static_cast<float>(static_cast<double>(theta[j]) + 0.0);
        t = static_cast<float>((static_cast<double>(t) - k_half_pi) + static_cast<double>(phi));
        EXPECT_EQ(bits(g.re[j]), bits(dsp_fast_cos(t) * a)) << j;
        EXPECT_EQ(bits(g.im[j]), bits(dsp_fast_sin(t) * a)) << j;
    }
}

TEST(KvoxPulseSpectrum, FrameCarryingItsOwnFlowPhaseAddsTheFlowSpectrum) {
    const int n = 1024;
    grid g(n);
    // Bin 5 of 1024 points is 5*44100/1024, about 215.33 Hz.
    const float f0 = g.freq[5]; // a bin lies exactly on f0
    const int H = 20;
    const kvox_lf_params lf = kvox_lf_from_rd(1.0f, 1.0f / f0, 1.0f);
    std::vector<float> hf(H), flow(H);
    for (int k = 1; k <= H; ++k) hf[k - 1] = static_cast<float>(k) * f0;
    // Only the phases written into flow are needed; the magnitudes are discarded.
    float_block unused(kvox_lf_spectrum(lf, hf.data(), H, flow.data()));
    // The stored phases are the LF phases less a quarter turn, so the harmonics carry the flow
    // spectrum's own phase.
    for (float& p : flow) p = static_cast<float>(p - k_half_pi);
    const frame_ptr frame = make_frame(f0, 1.0f, flow);
    const std::vector<float> zero(H, 0.0f);
    g.add(frame.get(), zero.data(), lf, 0.0f, H);

    float phase;
    float_block mag(kvox_lf_spectrum(lf, &f0, 1, &phase));
    // The f0 bin's magnitude should be about 22050/215.33, that is about 102.4.
    EXPECT_NEAR(g.magnitude(5), 22050.0 / f0, 1e-4 * 22050.0 / f0);
    EXPECT_NEAR(wrapped(g.angle(5) - (phase - k_half_pi)), 0.0, 1e-4);
    // Every bin up to the last harmonic carries the flow phase alone.
    std::vector<float> theta(g.freq.size());
    float_block amp(kvox_lf_spectrum(lf, g.freq.data(), n / 2 + 1, theta.data()));
    // 5*H bins reach 100*43.07 Hz, which is the twentieth harmonic.
    for (int j = 1; j < 5 * H; ++j)
        EXPECT_NEAR(wrapped(g.angle(j) - (theta[j] - k_half_pi)), 0.0, 1e-3) << j;
}

TEST(KvoxPulseSpectrum, FirstHarmonicTakesTheMinimumPhaseWhateverItsStoredPhase) {
    const float f0 = 300.0f;
    const kvox_lf_params lf = kvox_lf_from_rd(1.2f, 1.0f / f0, 1.0f);
    const frame_ptr plain = make_frame(f0, 1.2f, std::nullopt);
    // A frame with no harmonics gives the reference curve that the harmonic case is measured
    // against.
    grid reference(512);
    reference.add(plain.get(), nullptr, lf, 0.0f, 0);
    const float min_phase[] = {0.7f};
    // Stored phases in range, out of range and far out of range must all give the same result.
    for (float stored : {0.3f, -2.0f, 5.0f, 40.0f}) {
        const frame_ptr frame = make_frame(f0, 1.2f, std::vector<float>{stored});
        grid g(512);
        g.add(frame.get(), min_phase, lf, 0.0f, 1);
        // Bins above the only harmonic carry its phase.
        for (int j = 4; j <= 256; ++j)
            EXPECT_NEAR(wrapped(g.angle(j) - reference.angle(j)), 0.7, 1e-4) << stored << " " << j;
    }
}

TEST(KvoxPulseSpectrum, ShiftIsALinearPhase) {
    const float f0 = 180.0f;
    const frame_ptr frame = make_frame(f0, 1.0f, std::vector<float>{0.1f, 0.4f, -1.0f});
    const float min_phase[] = {0.0f, -0.2f, -0.3f};
    const kvox_lf_params lf = kvox_lf_from_rd(1.0f, 1.0f / f0, 1.0f);
    const int n = 512;
    grid still(n);
    grid half(n);
    grid three(n);
    still.add(frame.get(), min_phase, lf, 0.0f, 3);
    // A delay of n/2 samples turns bin j by -pi*j, and a delay of 3 turns it by -2*pi*j*3/n.
    // Magnitudes stay the same.
    half.add(frame.get(), min_phase, lf, -static_cast<float>(n / 2), 3);
    three.add(frame.get(), min_phase, lf, -3.0f, 3);
    for (int j = 1; j <= n / 2; ++j) {
        EXPECT_NEAR(wrapped(half.angle(j) - still.angle(j) + M_PI * j), 0.0, 2e-4) << j;
        EXPECT_NEAR(wrapped(three.angle(j) - still.angle(j) + 2.0 * M_PI * j * 3.0 / n), 0.0, 2e-4)
            << j;
        EXPECT_NEAR(half.magnitude(j), still.magnitude(j), 1e-4 * still.magnitude(j)) << j;
    }
}

TEST(KvoxPulseSpectrum, AccumulatesAndNeverWritesBinZero) {
    const float f0 = 150.0f;
    const frame_ptr frame = make_frame(f0, 0.8f, std::vector<float>{0.5f, 1.0f});
    const float min_phase[] = {-0.1f, -0.4f};
    // A pulse with its own period and shape.
    const kvox_lf_params pulse = kvox_lf_from_rd(1.4f, 1.0f / 160.0f, 1.0f);
    grid once(256);
    grid twice(256);
    // Nonzero values in bin 0 show that the add leaves it alone.
    twice.re[0] = 123.0f;
    twice.im[0] = -7.0f;
    once.add(frame.get(), min_phase, pulse, -10.0f, 2);
    twice.add(frame.get(), min_phase, pulse, -10.0f, 2);
    twice.add(frame.get(), min_phase, pulse, -10.0f, 2);
    EXPECT_EQ(twice.re[0], 123.0f);
    EXPECT_EQ(twice.im[0], -7.0f);
    for (int j = 1; j <= 128; ++j) {
        // The accumulators start at zero, so one add stores x exactly, and a second identical add
        // gives x+x with no extra rounding.
        EXPECT_EQ(bits(twice.re[j]), bits(once.re[j] + once.re[j])) << j;
        EXPECT_EQ(bits(twice.im[j]), bits(once.im[j] + once.im[j])) << j;
        EXPECT_NE(once.re[j], 0.0f) << j;
    }
}

TEST(KvoxPulseSpectrum, SizeZeroOrOneAddsNothing) {
    const frame_ptr frame = make_frame(150.0f, 1.0f, std::vector<float>{0.5f});
    const float min_phase[] = {0.0f};
    const kvox_lf_params lf = kvox_lf_from_rd(1.0f, 1.0f / 150.0f, 1.0f);
    // The one-element arrays must stay untouched for sizes 0 and 1.
    for (int n : {0, 1}) {
        float freq[1] = {0.0f};
        float re[1] = {2.0f};
        float im[1] = {3.0f};
        kvox_pulse_spectrum_add(frame.get(), n, min_phase, lf, 0.0f, 22050.0f, 1, freq, re, im);
        EXPECT_EQ(re[0], 2.0f);
        EXPECT_EQ(im[0], 3.0f);
    }
}
