/*
 * Tests a pulse model that is built from a shape value rd, a period T0 and an amplitude Ee.
 * kvox_lf_from_rd gives te, tp and ta as fractions of T0, and kvox_lf_solve turns those into shape
 * constants. kvox_lf_spectrum gives magnitudes, and phases when asked, at chosen frequencies, and
 * kvox_lf_pulse samples one period. Results are checked against reference numbers, against each
 * other and against a direct DFT, with library blocks released through free. A ratio form
 * round-trips the timing values.
 */
#include "speech/kvox_lf.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numeric>

namespace {

// The spectrum and pulse calls return blocks that are released with free, so unique_ptr needs this
// deleter.
struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using float_block = std::unique_ptr<float[], free_deleter>;

// Raw bits let tests tell -0 from 0 and keep NaN payloads distinct.
uint32_t bits(float v) {
    return std::bit_cast<uint32_t>(v);
}

// Golden values pass through glibc's exp, expf and sincosf, whose last bit
// may vary with the machine: compare relatively.
void expect_rel(double actual, double expected, double tol, const char* what) {
    EXPECT_NEAR(actual / expected, 1.0, tol) << what << ": " << actual << " vs " << expected;
}

} // namespace

// One row per rd value. For rd 0.1, ta is left unchecked.
TEST(KvoxLf, TimingFromRd) {
    struct rd_case {
        float rd;
        double te;
        double tp;
        double ta; // 0: not checked
    };
    const rd_case cases[] = {
        {1.0f, 0.650015, 0.484363, 0.038},
        {0.5f, 0.467025, 0.364010, 0.014},
        {3.0f, 0.824106, 0.520652, 0.107667},
        {0.1f, 0.147250, 0.119154, 0.0},
    };
    for (const rd_case& c : cases) {
        const kvox_lf_params p = kvox_lf_from_rd(c.rd, 0.01f, 1.0f);
        expect_rel(p.te, c.te, 5e-6, "te");
        expect_rel(p.tp, c.tp, 5e-6, "tp");
        if (c.ta != 0.0) expect_rel(p.ta, c.ta, 5e-6, "ta");
        // T0 and Ee come back unchanged.
        EXPECT_EQ(p.T0, 0.01f);
        EXPECT_EQ(p.Ee, 1.0f);
    }
}

// The range limits 0.21 and 2.7 are compared with rd widened to double, so the exact float value
// decides which side it falls on. At 2.7, te jumps from 0.787 to 0.807 and tp from 0.510 to 0.523,
// while ta stays near 0.323 / 2.7 = 0.1196.
TEST(KvoxLf, RangeBoundariesCompareInDouble) {
    // The float nearest 0.21 lies below 0.21: lowest range.
    const kvox_lf_params low = kvox_lf_from_rd(0.21f, 0.01f, 1.0f);
    EXPECT_EQ(low.ta, 0.000001f);
    // The float nearest 2.7 lies above 2.7: upper range, with a jump in te
    // and tp against the float just below.
    const float above = 2.7f;
    const float below = std::nextafter(above, 0.0f);
    const kvox_lf_params hi = kvox_lf_from_rd(above, 0.01f, 1.0f);
    const kvox_lf_params lo = kvox_lf_from_rd(below, 0.01f, 1.0f);
    EXPECT_EQ(hi.ta, static_cast<float>(0.323 / static_cast<double>(above)));
    EXPECT_NEAR(lo.te, 0.78699, 1e-5);
    EXPECT_NEAR(hi.te, 0.80692, 1e-5);
    EXPECT_NEAR(lo.tp, 0.51017, 1e-5);
    EXPECT_NEAR(hi.tp, 0.52346, 1e-5);
    EXPECT_NEAR(lo.ta, 0.1196, 1e-4);
    EXPECT_NEAR(hi.ta, 0.1196, 1e-4);
}

TEST(KvoxLf, SolveReferenceModel) {
    const kvox_lf_shape s = kvox_lf_solve(kvox_lf_from_rd(1.0f, 0.01f, 1.0f));
    expect_rel(s.epsilon, 2631.3, 2e-5, "epsilon");
    expect_rel(s.alpha, 280.65, 2e-5, "alpha");
    expect_rel(s.E0, 0.18348, 2e-5, "E0");
    expect_rel(s.return_area, 0.00037969, 2e-5, "A2");
    // The period is not short here, so no frequency scaling is applied.
    EXPECT_EQ(s.freq_scale, 1.0f);
    EXPECT_EQ(s.T0, 0.01f);
    // The decay rate is a root of the return residual.
    EXPECT_LT(std::fabs(kvox_lf_return_residual(s.epsilon, s)), 1e-5f);
}

// A 1 ms period is modelled as 1.25 ms, giving freq_scale 0.00125 / 0.001 = 1.25, so harmonic h at
// 1000 Hz matches harmonic h at 800 Hz.
TEST(KvoxLf, ShortPeriodIsModelledAt800Hz) {
    const kvox_lf_params p = kvox_lf_from_rd(1.0f, 0.001f, 1.0f);
    const kvox_lf_shape s = kvox_lf_solve(p);
    EXPECT_EQ(s.T0, 0.00125f);
    EXPECT_FLOAT_EQ(s.freq_scale, 1.25f);
    // Harmonic h of the 1000 Hz pulse is harmonic h of the 800 Hz pulse.
    const float f1000[] = {1000.0f, 2000.0f, 3000.0f};
    const float f800[] = {800.0f, 1600.0f, 2400.0f};
    float ph_a[3];
    float ph_b[3];
    float_block a(kvox_lf_spectrum(p, f1000, 3, ph_a));
    float_block b(kvox_lf_spectrum(kvox_lf_from_rd(1.0f, 0.00125f, 1.0f), f800, 3, ph_b));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(a[i], b[i], 1e-6f * b[i]) << i;
        EXPECT_NEAR(ph_a[i], ph_b[i], 1e-5f) << i;
    }
    // The sampled pulse still covers the given period.
    float_block pulse(kvox_lf_pulse(p, 44100, 100));
    // 1 ms at 44100 Hz is 44.1 samples, so sample 43 still carries the pulse and 44 onward is
    // zero. The sampled pulse keeps the given period, not the 55 samples of 1.25 ms.
    EXPECT_NE(pulse[43], 0.0f);
    for (int i = 44; i < 100; ++i) EXPECT_EQ(pulse[i], 0.0f) << i;
}

TEST(KvoxLf, SpectrumReferenceValues) {
    const kvox_lf_params p = kvox_lf_from_rd(1.0f, 0.01f, 1.0f);
    const float freq[] = {100.0f, 200.0f, 0.0f};
    // Phases are seeded with 9 to show each one is overwritten.
    float phase[3] = {9.0f, 9.0f, 9.0f};
    float_block mag(kvox_lf_spectrum(p, freq, 3, phase));
    expect_rel(mag[0], 0.0018154, 5e-5, "|G(100)|");
    EXPECT_NEAR(phase[0], -1.2211, 1e-4);
    expect_rel(mag[1], 0.0011666, 5e-5, "|G(200)|");
    EXPECT_NEAR(phase[1], 1.9293, 1e-4);
    // 0 Hz divides by zero in the return-phase term: NaN is stored as 0.
    EXPECT_EQ(mag[2], 0.0f);
    EXPECT_EQ(phase[2], 0.0f);

    // Passing no phase array gives magnitudes that are bit-identical to those computed with
    // phases.
    float_block mag_only(kvox_lf_spectrum(p, freq, 3, nullptr));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bits(mag_only[i]), bits(mag[i]));
}

TEST(KvoxLf, SpectrumOfNothingTouchesNothing) {
    const float sentinel = -5.5f;
    float freq = sentinel;
    float phase = sentinel;
    // A count of zero or below still returns a non-null block and writes no phase.
    for (int n : {0, -3}) {
        float_block mag(kvox_lf_spectrum(kvox_lf_from_rd(1.0f, 0.01f, 1.0f), &freq, n, &phase));
        EXPECT_NE(mag.get(), nullptr);
        EXPECT_EQ(phase, sentinel);
    }
}

TEST(KvoxLf, SpectrumMatchesTheSampledPulse) {
    // Both branches of the return-phase term (q < 1 at Rd 1.0, q >= 1 at Rd
    // 1.5) against a direct DFT of a finely sampled period.
    const int fs = 400000;
    for (float rd : {1.0f, 1.5f}) {
        const kvox_lf_params p = kvox_lf_from_rd(rd, 0.01f, 1.0f);
        const int n = 4000;
        float_block pulse(kvox_lf_pulse(p, fs, n));
        for (int h = 1; h <= 5; ++h) {
            const double f = 100.0 * h;
            double re = 0.0;
            double im = 0.0;
            for (int i = 0; i < n; ++i) {
                const double t = static_cast<double>(i) / fs;
                re += pulse[i] * std::cos(2.0 * M_PI * f * t) / fs;
                im -= pulse[i] * std::sin(2.0 * M_PI * f * t) / fs;
            }
            const float ff = static_cast<float>(f);
            float ph;
            float_block mag(kvox_lf_spectrum(p, &ff, 1, &ph));
            EXPECT_NEAR(mag[0], std::hypot(re, im), 2e-3 * mag[0] + 2e-6) << rd << " " << h;
            EXPECT_NEAR(ph, std::atan2(im, re), 5e-3) << rd << " " << h;
        }
    }
}

TEST(KvoxLf, PulseShape) {
    const kvox_lf_params p = kvox_lf_from_rd(1.0f, 0.01f, 1.0f);
    const int fs = 44100;
    float_block pulse(kvox_lf_pulse(p, fs, 600));
    // The pulse's signed area is near zero: under 2% of its total absolute area.
    const double area = std::accumulate(pulse.get(), pulse.get() + 600, 0.0);
    double total = 0.0;
    for (int i = 0; i < 600; ++i) total += std::fabs(pulse[i]);
    EXPECT_LT(std::fabs(area), 0.02 * total);
    // te·T0·fs = 0.650·0.01·44100 ≈ 287 is the excitation instant, where the sample is about -Ee,
    // that is -1. Past 441 samples, one period, everything is zero.
    const int te = static_cast<int>(std::lround(fs * p.te * p.T0));
    EXPECT_NEAR(pulse[te], -1.0f, 0.05f);
    for (int i = 441; i < 600; ++i) EXPECT_EQ(pulse[i], 0.0f) << i;
}

TEST(KvoxLf, PulseOfBrokenModelStaysInBounds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN timing values must still yield a block, and so must a request for zero samples.
    const kvox_lf_params broken{0.01f, nan, nan, nan, 1.0f};
    float_block pulse(kvox_lf_pulse(broken, 44100, 50));
    EXPECT_NE(pulse.get(), nullptr);
    float_block none(kvox_lf_pulse(kvox_lf_from_rd(1.0f, 0.01f, 1.0f), 44100, 0));
    EXPECT_NE(none.get(), nullptr);
}

TEST(KvoxLf, RatioFormRoundTrip) {
    // ta_inv = 1/(ta·T0) = 1/(0.02·0.01) = 5000, rk = (te − tp)/tp = 0.2/0.4 = 0.5 and rg =
    // 1/(2·tp) = 1.25. Both conversions return their output pointer.
    const kvox_lf_params p{0.01f, 0.6f, 0.4f, 0.02f, 1.0f};
    kvox_lf_rparams r;
    EXPECT_EQ(kvox_lf_to_rparams(&r, p), &r);
    EXPECT_FLOAT_EQ(r.ta_inv, 5000.0f);
    EXPECT_FLOAT_EQ(r.rk, 0.5f);
    EXPECT_FLOAT_EQ(r.rg, 1.25f);
    EXPECT_EQ(r.t0, 0.01f);
    EXPECT_EQ(r.ee, 1.0f);
    kvox_lf_params back;
    EXPECT_EQ(kvox_lf_from_rparams(&back, r), &back);
    EXPECT_FLOAT_EQ(back.T0, 0.01f);
    EXPECT_FLOAT_EQ(back.te, 0.6f);
    EXPECT_FLOAT_EQ(back.tp, 0.4f);
    EXPECT_FLOAT_EQ(back.ta, 0.02f);
    EXPECT_EQ(back.Ee, 1.0f);

    // A hook that doubles rg halves tp and te.
    r.rg = r.rg * 2.0f;
    kvox_lf_from_rparams(&back, r);
    EXPECT_FLOAT_EQ(back.tp, 0.2f);
    EXPECT_FLOAT_EQ(back.te, 0.3f);
}

TEST(KvoxLf, RatioFormCarriesAmplitudeBitForBit) {
    const float payload_nan = std::bit_cast<float>(0x7fc12345u);
    // The amplitude passes both ways bit for bit, including -0 and a NaN that carries a payload.
    for (float ee : {-0.0f, payload_nan, 3.5f}) {
        kvox_lf_rparams r;
        kvox_lf_to_rparams(&r, kvox_lf_params{0.01f, 0.6f, 0.4f, 0.02f, ee});
        EXPECT_EQ(bits(r.ee), bits(ee));
        kvox_lf_params back;
        kvox_lf_from_rparams(&back, r);
        EXPECT_EQ(bits(back.Ee), bits(ee));
    }
}
