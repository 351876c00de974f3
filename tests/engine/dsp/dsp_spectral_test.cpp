/*
 * Tests dsp_spectral_envelope and dsp_stft using hand-built spectra, a slow double-precision
 * reference and guarded buffers. The helpers copy the envelope block into a vector and free it,
 * and build a smooth spectrum that ripples every f0·n bins. Results are compared bit for bit
 * through float_bits. The envelope tests pin down each stage that the reference spells out:
 * folding the low bins, the moving mean, holding the top bins, the logarithm, the cepstral lifter
 * and the inverse cosine sum. The STFT tests cover phase, window sum, overlap gain,
 * constant-signal magnitude and writes that must stay inside each row.
 */
#include "dsp/dsp_fast_math.h"
#include "dsp/dsp_spectral.h"
#include "dsp_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <vector>

namespace {

// Copies n floats out of the block that dsp_spectral_envelope returns and releases it with
// std::free. The spectrum holds n/2+1 bins, and the optional cepstrum pointer is passed straight
// through.
std::vector<float> envelope(const std::vector<float>& spectrum, int n, float f0, int harmonics,
                            float* cepstrum = nullptr) {
    float* e = dsp_spectral_envelope(spectrum.data(), n, f0, harmonics, cepstrum);
    std::vector<float> v(e, e + n);
    std::free(e);
    return v;
}

// h = k/(f0 n) counts harmonics, so the cosine peaks at every multiple of f0·n bins and decays by
// exp(-0.3h) above a 0.05 floor. For example, n = 64 and f0 = 5/64 put peaks at bins 0, 5, 10, and
// so on, with bin 0 at 2.05.
std::vector<float> harmonic_spectrum(int n, float f0) {
    std::vector<float> s(static_cast<size_t>(n / 2 + 1));
    for (size_t k = 0; k < s.size(); ++k) {
        const double h = static_cast<double>(k) / (f0 * n);
        s[k] = static_cast<float>(0.05 + std::exp(-0.3 * h) *
                                             (1.0 + std::cos(2.0 * std::numbers::pi * h)));
    }
    return s;
}

// Stops at the first bin whose bit pattern differs, so -0 against +0, or NaNs with different
// payloads, count as mismatches.
void expect_same(const std::vector<float>& a, const std::vector<float>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(float_bits(a[i]), float_bits(b[i])) << what << " " << i;
}

// Expects b to be at least as long as a, and returns true at the first bitwise mismatch.
bool differs(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (float_bits(a[i]) != float_bits(b[i])) return true;
    return false;
}

} // namespace

TEST(DspSpectralEnvelope, FoldReplacesBinsBelowHalfTheFundamental) {
    const int n = 64;
    const float f0 = 5.0f / 64.0f; // P = 5, T = 5: bins 0 and 1 take bins 5 and 4
    const std::vector<float> base = harmonic_spectrum(n, f0);
    const std::vector<float> ref = envelope(base, n, f0, 100);
    // In the reference, bins k < T/2 take bin T - k, with T = ceil(P) = 5. So 5/2 = 2 bins are
    // overwritten, and arbitrary values placed there must leave the envelope bit-identical.
    std::vector<float> low = base;
    low[0] = 40.0f;
    low[1] = 0.0f;
    expect_same(envelope(low, n, f0, 100), ref, "bins 0 and 1 are overwritten");
    // Bin 2 is the first bin past the fold, because 5/2 truncates to 2, so changing it must change
    // the envelope.
    std::vector<float> two = base;
    two[2] = 40.0f;
    EXPECT_TRUE(differs(envelope(two, n, f0, 100), ref)) << "bin 2 keeps its own value";
}

// The reference sets R = floor(P (harmonics - 2)) and holds bins R..H at bin R - 1. With P = 4,
// harmonics 11 gives R = 36 > H, so nothing is held.
TEST(DspSpectralEnvelope, HoldFromTwoHarmonicsBelowTheTop) {
    const int n = 64;
    const float f0 = 4.0f / 64.0f; // P = 4; harmonic_count 10 gives R = 32 = H
    const std::vector<float> s = harmonic_spectrum(n, f0);
    // R = H changes only S[H], which the log step overwrites with bin H - 1.
    expect_same(envelope(s, n, f0, 10), envelope(s, n, f0, 11), "R = H");
    // Harmonics 9 gives R = 28, which holds bins 28..32 at bin 27, so the result must differ from
    // the unheld one.
    EXPECT_TRUE(differs(envelope(s, n, f0, 9), envelope(s, n, f0, 11)));
    // With R = 12 the bins past R + w + 1 no longer reach the result.
    std::vector<float> top = s;
    // Harmonics 5 gives R = 20 - 8 = 12, so bins 12..32 copy bin 11, and raising bins 16 to 32 to
    // 7 must not alter a single bit.
    for (int k = 16; k <= 32; ++k) top[k] = 7.0f;
    expect_same(envelope(top, n, f0, 5), envelope(s, n, f0, 5), "held bins");
}

// An all-zero spectrum reaches only the 1e-15 floor, so cepstrum bin 0 equals the floored log and
// every envelope bin sits near it. The guard zones catch any write outside the n/2+1 cepstrum
// bins.
TEST(DspSpectralEnvelope, ZeroSpectrumCepstrumAndSymmetry) {
    const int n = 32;
    guarded_buffer cep(n / 2 + 1);
    const std::vector<float> zero(n / 2 + 1, 0.0f);
    const std::vector<float> env = envelope(zero, n, 0.1f, 50, cep.data());
    // Repeats the fast-log2 route to the log of the 1e-15 floor and pins its exact bit pattern.
    const float floor_log = 0.6931472f * dsp_fast_log2(static_cast<float>(1e-15));
    EXPECT_EQ(float_bits(floor_log), float_bits(-34.53887f));
    EXPECT_EQ(float_bits(cep.data()[0]), float_bits(floor_log));
    EXPECT_TRUE(cep.guards_intact());
    for (float v : env) EXPECT_NEAR(v, -34.53887f, 1e-4);

    // For a real spectrum the cepstrum's last bin must copy bin 127, as c[h] = c[h-1] does in the
    // reference. The n envelope values must also mirror around n/2.
    const std::vector<float> s = harmonic_spectrum(256, 0.03f);
    guarded_buffer c2(129);
    const std::vector<float> e = envelope(s, 256, 0.03f, 12, c2.data());
    EXPECT_TRUE(c2.guards_intact());
    EXPECT_EQ(c2.data()[128], c2.data()[127]);
    for (int k = 1; k < 128; ++k) EXPECT_NEAR(e[k], e[256 - k], 1e-5) << k;
}

// A flat spectrum passes through the fold, mean and hold unchanged, so its log is constant and
// only cepstral bin 0 is nonzero. The lifter leaves bin 0 alone, so all n outputs should read log
// 2.5.
TEST(DspSpectralEnvelope, ConstantSpectrumGivesItsLogarithm) {
    const int n = 128;
    const std::vector<float> s(n / 2 + 1, 2.5f);
    const float f0 = 6.0f / 128.0f; // w = 2 bins exactly
    const std::vector<float> e = envelope(s, n, f0, 100);
    for (int k = 0; k < n; ++k) EXPECT_NEAR(e[k], std::log(2.5), 2e-4) << k;
}

namespace {

// The envelope in double precision with exact functions, for a whole-number
// half width w = N f / 3 (the smoothing is then a plain mean of 2w bins).
std::vector<double> envelope_reference(const std::vector<float>& spectrum, int n, double f, int b) {
    // h is the Nyquist bin and m = h + 1 the number of input bins. The spectrum is widened to
    // double before any stage.
    const int h = n / 2, m = h + 1;
    std::vector<double> a(spectrum.begin(), spectrum.end());
    const double p = f * n;
    // Fold: bins below T/2, with T = ceil(f n), are mirrored from above. For example, P = 4.5
    // gives T = 5, so bins 0 and 1 take bins 5 and 4.
    const int t = static_cast<int>(std::ceil(p));
    for (int k = 0; k < t / 2; ++k) a[k] = a[t - k];
    // w = round(n f / 3). The rows in AgreesWithExactEvaluation keep it whole, e.g. n = 256 with f
    // = 12/256 gives w = 4.
    const int w = static_cast<int>(std::lround(n * f / 3.0));
    std::vector<double> s(static_cast<size_t>(m));
    for (int k = 0; k < m; ++k) {
        double sum = 0.0;
        // The window runs from k - w + 1 to k + w, which is 2w bins, and indices are clamped to
        // 0..h so the edges repeat the first and last bin.
        for (int i = k - w + 1; i <= k + w; ++i) sum += a[std::clamp(i, 0, h)];
        s[k] = sum / (2.0 * w);
    }
    // r = floor(P (b - 2)). Bins r..h are held at bin r - 1, and no hold happens when r falls
    // outside 1..h. For example, P = 12 and b = 6 give r = 48.
    const int r = static_cast<int>(std::floor(p * (b - 2)));
    if (r >= 1 && r <= h)
        for (int k = r; k <= h; ++k) s[k] = s[r - 1];
    std::vector<double> l(static_cast<size_t>(n));
    // Log with a 1e-15 floor. The Nyquist value is then replaced by its neighbour, and bins m..n-1
    // mirror bins h-1 down to 1, so the sequence is even.
    for (int k = 0; k < m; ++k) l[k] = std::log(s[k] + 1e-15);
    l[h] = l[h - 1];
    for (int k = m; k < n; ++k) l[k] = l[n - k];
    std::vector<double> c(static_cast<size_t>(n));
    // A plain O(n^2) cosine sum scaled by 1/n gives the real cepstrum, because l is real and even.
    for (int q = 0; q < n; ++q) {
        double sum = 0.0;
        for (int k = 0; k < n; ++k) sum += l[k] * std::cos(2.0 * std::numbers::pi * q * k / n);
        c[q] = sum / n;
    }
    // Lifter: bin q is scaled by sin(x)/x · (1.18 - 0.18 cos 2x) with x = pi q f. Bin 0 is
    // skipped, so the mean log level is kept.
    for (int q = 1; q <= h; ++q) {
        const double x = std::numbers::pi * q * f;
        c[q] *= std::sin(x) / x * (1.18 - 0.18 * std::cos(2.0 * x));
    }
    // The top bin again copies its neighbour and the upper half mirrors. The unscaled cosine sum
    // below then returns the log envelope at all n bins.
    c[h] = c[h - 1];
    for (int k = m; k < n; ++k) c[k] = c[n - k];
    std::vector<double> e(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        double sum = 0.0;
        for (int q = 0; q < n; ++q) sum += c[q] * std::cos(2.0 * std::numbers::pi * q * k / n);
        e[k] = sum;
    }
    return e;
}

} // namespace

// Each row keeps n f0 / 3 whole so the reference's 2w-bin mean applies: 512 with f0 = 9/512 gives
// w = 3. The six-harmonic row holds from bin floor(12·4) = 48.
TEST(DspSpectralEnvelope, AgreesWithExactEvaluation) {
    struct row {
        int n;
        float f0; // N f0 / 3 whole
        int harmonics;
    };
    for (const row r : {row{256, 12.0f / 256, 50}, row{256, 12.0f / 256, 6},
                        row{512, 9.0f / 512, 20}, row{64, 6.0f / 64, 100}}) {
        const std::vector<float> s = harmonic_spectrum(r.n, r.f0);
        const std::vector<float> got = envelope(s, r.n, r.f0, r.harmonics);
        const std::vector<double> want = envelope_reference(s, r.n, r.f0, r.harmonics);
        for (int k = 0; k < r.n; ++k)
            ASSERT_NEAR(got[k], want[k], 1e-3)
                << "n " << r.n << " harmonics " << r.harmonics << " bin " << k;
    }
}

// Covers harmonic counts from -7 to two billion and fundamentals that are zero, negative, NaN or
// past one half. Each case only has to keep the 33-float cepstrum guards intact and return 64
// values.
TEST(DspSpectralEnvelope, OutOfContractArgumentsStayInside) {
    const std::vector<float> s = harmonic_spectrum(64, 0.05f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct row {
        float f0;
        int harmonics;
    };
    for (const row r : {row{0.05f, 1}, row{0.05f, 2}, row{0.05f, 0}, row{0.05f, -7}, row{0.0f, 30},
                        row{-0.2f, 30}, row{nan, 30}, row{0.9f, 30}, row{0.05f, 2000000000}}) {
        guarded_buffer cep(33);
        const std::vector<float> e = envelope(s, 64, r.f0, r.harmonics, cep.data());
        EXPECT_TRUE(cep.guards_intact()) << r.f0 << " " << r.harmonics;
        EXPECT_EQ(e.size(), 64u);
    }
    // For n = 48 the test expects every returned value to be zero, and the block is still freed
    // with std::free.
    float* bad = dsp_spectral_envelope(s.data(), 48, 0.05f, 10, nullptr);
    for (int k = 0; k < 48; ++k) EXPECT_EQ(bad[k], 0.0f);
    std::free(bad);
}

namespace {

// Owns frames × bins magnitude and phase rows filled with -1 and exposes them as float* arrays for
// dsp_stft. pha is copied from mag, which works because mag is declared first.
struct stft_rows {
    explicit stft_rows(int frames, int bins)
        : mag(static_cast<size_t>(frames), std::vector<float>(static_cast<size_t>(bins), -1.0f)),
          pha(mag), mp(static_cast<size_t>(frames)), pp(static_cast<size_t>(frames)) {
        // The row pointers are taken once all vectors exist. The rows are not resized later, so
        // the pointers stay valid.
        for (int i = 0; i < frames; ++i) {
            mp[i] = mag[i].data();
            pp[i] = pha[i].data();
        }
    }
    std::vector<std::vector<float>> mag, pha;
    std::vector<float*> mp, pp;
};

} // namespace

// An impulse at sample 10 seen from a frame centred on 10 must give unit magnitude and zero phase
// in all 5 bins of the 8-point transform. Centred on 9, the impulse sits one sample late, so bin k
// has phase -2 pi k/8.
TEST(DspStft, ImpulsePhaseIsMeasuredFromTheCentre) {
    std::vector<float> x(32, 0.0f);
    x[10] = 1.0f;
    const int centres[2] = {10, 9};
    const int lengths[2] = {8, 8};
    stft_rows rows(2, 5);
    dsp_stft(x.data(), 32, centres, lengths, 2, 8, "rect", 0, 3, nullptr, nullptr, rows.mp.data(),
             rows.pp.data());
    for (int k = 0; k <= 4; ++k) {
        EXPECT_NEAR(rows.mag[0][k], 1.0f, 1e-6);
        EXPECT_NEAR(rows.pha[0][k], 0.0f, 1e-6);
        EXPECT_NEAR(rows.mag[1][k], 1.0f, 1e-6);
        // phase -2 pi k / 8, compared modulo 2 pi (bin 4 may read pi or -pi)
        const double diff = std::remainder(rows.pha[1][k] + 2.0 * std::numbers::pi * k / 8.0,
                                           2.0 * std::numbers::pi);
        EXPECT_NEAR(diff, 0.0, 1e-5) << k;
        EXPECT_LE(std::fabs(rows.pha[1][k]), std::numbers::pi_v<float>);
    }
}

// For a hanning frame of length 4 the test expects a window sum of 1.5 and, with centres 2 apart,
// an overlap gain of 0.75.
TEST(DspStft, WindowSumAndOverlapGain) {
    const std::vector<float> x(16, 1.0f);
    const int centres[2] = {0, 2};
    const int lengths[2] = {4, 4};
    float gain = -1.0f, sum = -1.0f;
    dsp_stft(x.data(), 16, centres, lengths, 2, 8, "hanning", 0, 3, &gain, &sum, nullptr, nullptr);
    EXPECT_FLOAT_EQ(sum, 1.5f);
    EXPECT_FLOAT_EQ(gain, 0.75f);
    gain = -1.0f;
    // An unknown window name gives ones, as DspWindow.UnknownNamesGiveOnes checks, so the sum
    // equals the length 4.
    dsp_stft(x.data(), 16, centres, lengths, 1, 8, "other", 0, 2, &gain, &sum, nullptr, nullptr);
    EXPECT_EQ(sum, 4.0f);
    EXPECT_EQ(gain, 0.0f); // fewer than two frames: no hop
    const int back[2] = {5, 3};
    dsp_stft(x.data(), 16, back, lengths, 2, 8, "hanning", 0, 3, &gain, nullptr, nullptr, nullptr);
    EXPECT_EQ(gain, 0.0f); // hop <= 0
    sum = -1.0f;
    dsp_stft(x.data(), 16, centres, lengths, 0, 8, "hanning", 0, 3, nullptr, &sum, nullptr,
             nullptr);
    // With zero frames the sum is still reported from the frame length.
    EXPECT_FLOAT_EQ(sum, 1.5f);
}

// With the 1 flag set, a constant signal must give zero magnitude in frame 0. Frame 1 is twice the
// 16-point size, frame 2 is empty and centred far outside the signal, and no row may be written
// past its 9 bins.
TEST(DspStft, MeanRemovalAndOversizedFrames) {
    const std::vector<float> x(64, 3.0f);
    const int centres[3] = {32, 0, 500};
    const int lengths[3] = {16, 32, 0}; // 2N, and an empty frame
    guarded_buffer m0(9), m1(9), m2(9), p0(9), p1(9), p2(9);
    float* mags[3] = {m0.data(), m1.data(), m2.data()};
    float* phases[3] = {p0.data(), p1.data(), p2.data()};
    dsp_stft(x.data(), 64, centres, lengths, 3, 16, "rect", 1, 2, nullptr, nullptr, mags, phases);
    for (int k = 0; k <= 8; ++k) {
        EXPECT_NEAR(m0.data()[k], 0.0f, 1e-5) << k;
        EXPECT_EQ(m2.data()[k], 0.0f);
    }
    for (guarded_buffer* b : {&m0, &m1, &m2, &p0, &p1, &p2}) EXPECT_TRUE(b->guards_intact());

    // A 12-point request is expected to leave the row untouched, so its first bin still holds the
    // canary.
    guarded_buffer untouched(9);
    float* rows[1] = {untouched.data()};
    dsp_stft(x.data(), 64, centres, lengths, 1, 12, "rect", 0, 2, nullptr, nullptr, rows, nullptr);
    EXPECT_EQ(float_bits(untouched.data()[0]), float_bits(guarded_buffer::canary));
}
