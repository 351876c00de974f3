/*
 * Checks the peripheral DSP routines against hand-computed values and edge arguments: inverse
 * STFT, filterbanks, FIR design and filtering, Levinson recursion, root finding, complex
 * polynomial roots, small matrix operations and a direct DCT. The routines return buffers that the
 * caller releases with std::free. The take helper copies such a buffer into a vector and frees it.
 * The spectra helper builds per-frame magnitude and phase rows with the pointer arrays dsp_istft
 * reads. Many cases pass degenerate sizes or arguments and check that the result is zeros, an
 * empty result, or a pointer that can still be freed.
 */
#include "dsp/dsp_dct.h"
#include "dsp/dsp_fast_math.h"
#include "dsp/dsp_filter.h"
#include "dsp/dsp_filterbank.h"
#include "dsp/dsp_solve.h"
#include "dsp/dsp_spectral.h"
#include "dsp_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

// Copies n floats out of a returned buffer and frees it. A negative n yields an empty vector, and
// the pointer is freed either way.
std::vector<float> take(float* p, int n) {
    std::vector<float> v(p, p + (n > 0 ? n : 0));
    std::free(p);
    return v;
}

// Holds frames rows of bins zeros for magnitude and phase, plus one pointer per row in mp and pp.
// Tests write single bins through mag and pha and pass mp.data() and pp.data().
struct spectra {
    spectra(int frames, int bins)
        : mag(static_cast<size_t>(frames), std::vector<float>(static_cast<size_t>(bins), 0.0f)),
          pha(mag), mp(static_cast<size_t>(frames)), pp(static_cast<size_t>(frames)) {
        for (int i = 0; i < frames; ++i) {
            mp[i] = mag[i].data();
            pp[i] = pha[i].data();
        }
    }
    // pha(mag) in the constructor copies mag, which works only because mag is declared first. mp
    // and pp point into the rows and stay valid only while no row is resized.
    std::vector<std::vector<float>> mag, pha;
    std::vector<const float*> mp, pp;
};

} // namespace

TEST(DspIstft, LengthsTaperAndNyquistBin) {
    int len = -1;
    // With no frames and null rows, the call still reports length 6 and returns six zeros.
    std::vector<float> y = take(dsp_istft(nullptr, nullptr, 4, 0, 6, 2, 1, 0, 1.0f, &len), 6);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(y, std::vector<float>(6, 0.0f));

    // One frame, N = 8, a tone at bin 1: (2A/N) cos(2 pi tau / 8 + phi) around the centre.
    spectra s(1, 5);
    s.mag[0][1] = 4.0f;
    s.pha[0][1] = 0.3f;
    y = take(dsp_istft(s.mp.data(), s.pp.data(), 8, 1, 8, 1, 1, 0, 1.0f, &len), 16);
    ASSERT_EQ(len, 16);
    // tau = m - 4 runs from -4 to 3 and output index 4 + m = 8 + tau, so the frame occupies
    // y[4..11] centred on sample 8. The amplitude 2A / N is 2 * 4 / 8 = 1.
    for (int m = 0; m < 8; ++m) {
        const double tau = m - 4;
        EXPECT_NEAR(y[4 + m], 2.0 * 4.0 / 8.0 * std::cos(2.0 * std::numbers::pi * tau / 8.0 + 0.3),
                    1e-4)
            << m;
    }
    // T = 1 zeroes positions 0 and N - 1 of the frame.
    y = take(dsp_istft(s.mp.data(), s.pp.data(), 8, 1, 8, 1, 1, 1, 1.0f, &len), 16);
    // Frame positions 0 and 7 land at outputs 4 and 11. Position 1, at output 5, keeps its value.
    EXPECT_EQ(y[4], 0.0f);
    EXPECT_EQ(y[11], 0.0f);
    EXPECT_NE(y[5], 0.0f);

    // A tone just below the Nyquist bin also lends that bin its value.
    spectra below(1, 5);
    below.mag[0][3] = 4.0f;
    below.pha[0][3] = 0.3f;
    y = take(dsp_istft(below.mp.data(), below.pp.data(), 8, 1, 8, 1, 1, 0, 1.0f, &len), 16);
    for (int m = 0; m < 8; ++m) {
        const double tau = m - 4;
        const double tone =
            2.0 * 4.0 / 8.0 * std::cos(2.0 * std::numbers::pi * 3.0 * tau / 8.0 + 0.3);
        // Besides the bin-3 tone, the output carries a term A cos(phi) / N with sign (-1)^m, here
        // 4 cos(0.3) / 8, alternating from sample to sample.
        const double nyquist = 4.0 * std::cos(0.3) / 8.0 * (m % 2 == 0 ? 1.0 : -1.0);
        EXPECT_NEAR(y[4 + m], tone + nyquist, 1e-4) << m;
    }

    // Magnitude placed only in the last bin, 4 of 5, produces silence.
    spectra nyq(1, 5);
    nyq.mag[0][4] = 3.0f;
    y = take(dsp_istft(nyq.mp.data(), nyq.pp.data(), 8, 1, 8, 1, 1, 0, 1.0f, &len), 16);
    EXPECT_EQ(y, std::vector<float>(16, 0.0f));
}

TEST(DspIstft, GuardedArguments) {
    spectra s(2, 5);
    s.mag[0][0] = 1.0f;
    int len = -1;
    // T beyond N is clamped; N = 12 is no power of two and gives zeros.
    float* y = dsp_istft(s.mp.data(), s.pp.data(), 4, 2, 0, 2, 1, 100, 1.0f, &len);
    // A taper of 100 does not change the output length.
    EXPECT_EQ(len, 8);
    std::free(y);
    y = dsp_istft(s.mp.data(), s.pp.data(), 4, 2, 0, 3, 1, 0, 1.0f, &len);
    EXPECT_EQ(take(y, len), std::vector<float>(8, 0.0f));
    // A negative fifth argument gives length 0 but still a non-null pointer to free.
    y = dsp_istft(s.mp.data(), s.pp.data(), 4, 1, -20, 2, 1, 0, 1.0f, &len);
    EXPECT_EQ(len, 0);
    EXPECT_NE(y, nullptr);
    std::free(y);
}

TEST(DspFilterbank, EmptyBankAndRelease) {
    // A new bank gives every band the full bin range 0..nbin with zero weights.
    dsp_filterbank* fb = dsp_filterbank_new(4, 8000.0f, 3);
    ASSERT_EQ(fb->nband, 3);
    EXPECT_EQ(fb->nbin, 4);
    EXPECT_EQ(fb->fnyq, 8000.0f);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(fb->lower[j], 0);
        EXPECT_EQ(fb->upper[j], 4);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(fb->weights[j][k], 0.0f);
    }
    const float spectrum[4] = {1, 2, 3, 4};
    // With flag 1 an all-zero band gives 0. With flag 0 every band gives the same floor value,
    // compared bit for bit.
    std::vector<float> v = take(dsp_filterbank_apply(fb, spectrum, 0, 0, 1), 3);
    EXPECT_EQ(v, std::vector<float>(3, 0.0f));
    v = take(dsp_filterbank_apply(fb, spectrum, 0, 0, 0), 3);
    for (float x : v) EXPECT_EQ(float_bits(x), float_bits(-34.53887f));
    dsp_filterbank_free(fb);
    // Freeing null is accepted, and so is freeing a mel bank built with zero bands.
    dsp_filterbank_free(nullptr);
    dsp_filterbank_free(dsp_filterbank_mel(10, 8000, 0, 100, 3000, 1, 0));
}

TEST(DspFilterbank, BarkBand) {
    // In a 20-band bark bank over 256 bins, band 0 is all zero. Band 10 is positive only on bins
    // 31..61, and its largest weight equals E exactly.
    dsp_filterbank* fb = dsp_filterbank_bark(256, 8000.0f, 20);
    for (int k = 0; k < 256; ++k) EXPECT_EQ(fb->weights[0][k], 0.0f);
    const float e = 0.27752006f;
    float peak = 0.0f;
    for (int k = 0; k < 256; ++k) {
        const float w = fb->weights[10][k];
        if (k < 31 || k > 61)
            EXPECT_EQ(w, 0.0f) << k;
        else
            EXPECT_GT(w, 0.0f) << k;
        peak = std::max(peak, w);
    }
    EXPECT_EQ(float_bits(peak), float_bits(e)); // the flat top carries E itself
    for (int j = 0; j < 20; ++j) {
        EXPECT_EQ(fb->lower[j], 0);
        EXPECT_EQ(fb->upper[j], 256);
    }
    dsp_filterbank_free(fb);
}

TEST(DspFilterbank, MelTriangles) {
    // Band 0 covers bins 0 up to 9 exclusive, with the listed rise, flat top and fall. Band 1
    // starts at bin 3, so neighbouring bands overlap.
    dsp_filterbank* fb = dsp_filterbank_mel(257, 8000.0f, 12, 100.0f, 7800.0f, 1.0f, 0.0f);
    EXPECT_EQ(fb->lower[0], 0);
    EXPECT_EQ(fb->upper[0], 9);
    const float band0[9] = {1.0f / 3, 2.0f / 3, 1, 1, 5.0f / 6, 2.0f / 3, 0.5f, 1.0f / 3, 1.0f / 6};
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(fb->weights[0][k], band0[k], 1e-6) << k;
    EXPECT_EQ(fb->lower[1], 3);
    EXPECT_EQ(fb->upper[1], 16);
    dsp_filterbank_free(fb);

    // A last argument of 200 instead of 0 extends band 0 to bin 10 and moves band 1's start to bin
    // 2.
    fb = dsp_filterbank_mel(257, 8000.0f, 12, 100.0f, 7800.0f, 1.0f, 200.0f);
    EXPECT_EQ(fb->lower[0], 0);
    EXPECT_EQ(fb->upper[0], 10);
    EXPECT_EQ(fb->lower[1], 2);
    EXPECT_EQ(fb->upper[1], 16);
    dsp_filterbank_free(fb);

    // flo = 0 and tiny banks keep every band inside its row
    for (int nbin : {257, 1, 0}) {
        fb = dsp_filterbank_mel(nbin, 8000.0f, 4, 0.0f, 4000.0f, 1.0f, 0.0f);
        for (int j = 0; j < 4; ++j) {
            EXPECT_GE(fb->lower[j], 0) << nbin;
            EXPECT_LE(fb->upper[j], nbin) << nbin;
        }
        EXPECT_EQ(fb->lower[0], 0);
        dsp_filterbank_free(fb);
    }
}

TEST(DspFilterbank, Compression) {
    dsp_filterbank* fb = dsp_filterbank_new(3, 8000.0f, 4);
    // The weighted band sums are 1 and 2, then an empty band (lower = upper = 1), then 1 for band
    // 3.
    fb->weights[0][0] = 1.0f;
    fb->weights[1][0] = 2.0f;
    fb->weights[2][1] = 5.0f;
    fb->lower[2] = 1;
    fb->upper[2] = 1; // empty band
    fb->weights[3][2] = 1.0f;
    fb->lower[3] = 2;
    const float spectrum[3] = {1, 7, 1};
    struct row {
        int flag;
        float v0, v1, v2;
    };
    // Flags 1 and -1 give the same values. Flag 0 maps a sum of 1 to a tiny negative value, 2 to
    // about 0.693, and the empty band to the same floor as an all-zero band.
    for (const row r : {row{1, 1.0f, 1.2570133f, 0.0f}, row{-1, 1.0f, 1.2570133f, 0.0f},
                        row{0, -1.6525917e-6f, 0.6931455f, -34.53887f}}) {
        const std::vector<float> v = take(dsp_filterbank_apply(fb, spectrum, 0, 0, r.flag), 4);
        EXPECT_EQ(float_bits(v[0]), float_bits(r.v0)) << r.flag;
        EXPECT_NEAR(v[1], r.v1, 1e-6) << r.flag;
        EXPECT_EQ(float_bits(v[2]), float_bits(r.v2)) << r.flag;
        const float* frames[2] = {spectrum, spectrum};
        // The frame form, run on two identical frames, must match the single-frame result bit for
        // bit.
        float** rows = dsp_filterbank_apply_frames(fb, frames, 2, 0, 0, r.flag);
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 4; ++j) EXPECT_EQ(float_bits(rows[i][j]), float_bits(v[j]));
            std::free(rows[i]);
        }
        std::free(rows);
    }
    // Zero frames with null input still returns a pointer to free.
    float** none = dsp_filterbank_apply_frames(fb, nullptr, 0, 0, 0, 1);
    std::free(none);
    dsp_filterbank_free(fb);
}

namespace {

// Magnitude response at bin k of the taps, by a direct DFT.
std::vector<double> response(const std::vector<float>& taps) {
    // Accumulates in double, summing taps[t] e^{-2 pi i k t / n} directly for each bin, an O(n^2)
    // loop that is cheap at 16 or 18 taps.
    const int n = static_cast<int>(taps.size());
    std::vector<double> r(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        std::complex<double> s = 0.0;
        for (int t = 0; t < n; ++t)
            s +=
                static_cast<double>(taps[t]) * std::polar(1.0, -2.0 * std::numbers::pi * k * t / n);
        r[k] = std::abs(s);
    }
    return r;
}

// A rectangular window leaves the taps without any taper.
std::vector<float> design(int n, float f1, float f2, const char* kind) {
    return take(dsp_fir_design(n, f1, f2, kind, "rectangular"), n);
}

} // namespace

TEST(DspFirDesign, MasksRecoveredByTheTransform) {
    struct row {
        int n;
        float f1, f2;
        const char* kind;
        std::vector<double> mask;
    };
    // Each mask lists magnitudes at DFT bins 0..n-1 and mirrors about n / 2. 0.25 * 16 = 4 keeps
    // bins 0..3 and 13..15. 0.25 * 18 = 4.5 puts 0.5 at bin 5 and its mirror 13. For the band
    // edges, 0.1 * 16 = 1.6 and 0.3 * 16 = 4.8 give the partial values 0.4 and 0.8. Bandstop is
    // the complement of that bandpass, and a notch with these arguments gives all zeros.
    const row rows[] = {
        {16, 0.25f, 0, "lowpass", {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}},
        {18, 0.25f, 0, "lowpass", {1, 1, 1, 1, 1, 0.5, 0, 0, 0, 0, 0, 0, 0, 0.5, 1, 1, 1, 1}},
        {16, 0.25f, 0, "highpass", {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0}},
        {16, 0.125f, 0.25f, "bandpass", {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0}},
        {16, 0.1f, 0.3f, "bandpass", {0, 0.4, 1, 1, 1, 0.8, 0, 0, 0, 0, 0, 0.8, 1, 1, 1, 0.4}},
        {16, 0.1f, 0.3f, "bandstop", {1, 0.6, 0, 0, 0, 0.2, 1, 1, 1, 1, 1, 0.2, 0, 0, 0, 0.6}},
        {16, 0.25f, 0, "notch", std::vector<double>(16, 0.0)},
    };
    for (const row& r : rows) {
        const std::vector<double> got = response(design(r.n, r.f1, r.f2, r.kind));
        for (int k = 0; k < r.n; ++k)
            EXPECT_NEAR(got[k], r.mask[k], 2e-5) << r.kind << " " << r.n << " bin " << k;
    }
    // A cutoff of 0.5 passes every bin, so the taps form a unit impulse at tap 8 of 16.
    const std::vector<float> impulse = design(16, 0.5f, 0, "lowpass");
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(impulse[i], i == 8 ? 1.0f : 0.0f, 1e-6) << i;
    // Odd-length taps are symmetric and peak at the middle tap, 3.
    const std::vector<float> seven = design(7, 0.2f, 0, "lowpass");
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(seven[i], seven[6 - i], 1e-6);
        EXPECT_LT(seven[i], seven[3]);
    }
}

TEST(DspFirDesign, GuardedArgumentsAndFiltering) {
    // One tap gives a single zero, and a null kind gives all zeros. Negative, too-large or NaN
    // cutoffs still return n taps.
    EXPECT_TRUE(design(1, 0.2f, 0, "lowpass") == std::vector<float>(1, 0.0f));
    std::free(dsp_fir_design(0, 0.2f, 0, "lowpass", "hamming"));
    EXPECT_EQ(take(dsp_fir_design(8, 0.2f, 0, nullptr, "hamming"), 8), std::vector<float>(8, 0.0f));
    for (float f : {-1.0f, 0.9f, std::nanf("")}) {
        const std::vector<float> taps = design(16, f, f, "bandpass");
        EXPECT_EQ(taps.size(), 16u);
    }
    const float x[3] = {1, 2, 3}, h[2] = {1, 1};
    // The full convolution of n + m - 1 samples: {1, 2, 3} * {1, 1} = {1, 3, 5, 3}. An empty x
    // with two taps gives one zero.
    EXPECT_EQ(take(dsp_fir_filter(x, h, 3, 2), 4), (std::vector<float>{1, 3, 5, 3}));
    EXPECT_EQ(take(dsp_fir_filter(x, h, 3, 1), 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(take(dsp_fir_filter(x, h, 0, 2), 1), (std::vector<float>{0}));
    std::free(dsp_fir_filter(x, h, 3, 0));
}

TEST(DspLevinson, Coefficients) {
    const float r2[2] = {1.0f, 0.5f};
    std::vector<float> a = take(dsp_levinson(r2, 2), 2);
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_FLOAT_EQ(a[1], -0.4999995f);
    // r = 1, 0.5, 0.25 is an exact first-order autocorrelation, so the second-order coefficient
    // vanishes.
    const float r3[3] = {1.0f, 0.5f, 0.25f};
    a = take(dsp_levinson(r3, 3), 3);
    EXPECT_NEAR(a[1], -0.5f, 1e-6);
    EXPECT_NEAR(a[2], 0.0f, 1e-6);
    // With only a zero-lag value the predictor is 1 followed by zeros, and order 0 still returns a
    // pointer to free.
    const float r4[4] = {2.0f, 0, 0, 0};
    EXPECT_EQ(take(dsp_levinson(r4, 4), 4), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(take(dsp_levinson(r4, 1), 1), (std::vector<float>{1}));
    std::free(dsp_levinson(r4, 0));
}

namespace {

// Counts calls made through the user pointer.
struct counted {
    int calls = 0;
};
float square_minus_two(float x, void* u) {
    ++static_cast<counted*>(u)->calls;
    return x * x - 2.0f;
}
float minus_one(float x, void* u) {
    ++static_cast<counted*>(u)->calls;
    return x - 1.0f;
}
float cos_minus_x(float x, void* u) {
    ++static_cast<counted*>(u)->calls;
    return std::cos(x) - x;
}

} // namespace

TEST(DspFindRoot, BrentCases) {
    counted c;
    // Either bracket order gives the float nearest sqrt 2.
    EXPECT_EQ(dsp_find_root(square_minus_two, 0.0f, 2.0f, &c), 1.4142135f);
    EXPECT_EQ(dsp_find_root(square_minus_two, 2.0f, 0.0f, &c), 1.4142135f);
    EXPECT_NEAR(dsp_find_root(cos_minus_x, 0.0f, 1.0f, &c), 0.7390851f, 1e-7);
    counted two;
    EXPECT_EQ(dsp_find_root(minus_one, 1.0f, 3.0f, &two), 2.0f);
    EXPECT_EQ(two.calls, 2);
}

TEST(DspCpoly, EvaluationAndRoots) {
    const dsp_complex zz1[3] = {{1, 0}, {0, 0}, {1, 0}};
    // Coefficients run from the highest power down, so {1, 0, 1} is z^2 + 1. It vanishes at i and
    // equals 5 at 2.
    dsp_complex v = dsp_cpoly_eval(zz1, 3, {0, 1});
    EXPECT_EQ(v.re, 0.0f);
    EXPECT_EQ(v.im, 0.0f);
    v = dsp_cpoly_eval(zz1, 3, {2, 0});
    EXPECT_EQ(v.re, 5.0f);

    struct row {
        std::vector<dsp_complex> coef;
        std::vector<std::complex<float>> roots;
    };
    const float h = 0.8660254f;
    // n coefficients yield n - 1 roots, compared in the order returned. Fewer than two
    // coefficients give null.
    const row rows[] = {
        {{{2, 0}, {-4, 0}}, {{2, 0}}},
        {{{1, 0}, {-3, 0}, {2, 0}}, {{1, 0}, {2, 0}}},
        {{{1, 0}, {0, 0}, {1, 0}}, {{0, -1}, {0, 1}}},
        {{{1, 0}, {0, 0}, {0, 0}, {-1, 0}}, {{1, 0}, {-0.5f, h}, {-0.5f, -h}}},
        {{{1, 0}, {0, 0}, {0, 0}, {0, 0}, {-1, 0}}, {{1, 0}, {0, 1}, {-1, 0}, {0, -1}}},
    };
    for (const row& r : rows) {
        const int n = static_cast<int>(r.coef.size());
        dsp_complex* roots = dsp_cpoly_roots(r.coef.data(), n);
        for (int k = 0; k < n - 1; ++k) {
            EXPECT_NEAR(roots[k].re, r.roots[k].real(), 1e-5) << n << " root " << k;
            EXPECT_NEAR(roots[k].im, r.roots[k].imag(), 1e-5) << n << " root " << k;
        }
        std::free(roots);
    }
    EXPECT_EQ(dsp_cpoly_roots(zz1, 1), nullptr);
    EXPECT_EQ(dsp_cpoly_roots(zz1, 0), nullptr);
}

TEST(DspMatrix, PivotFactorSolveAndProducts) {
    float a[4] = {4, 6, 3, 3};
    float b[2] = {10, 12};
    // Matrices are stored column by column. Columns (4, 6) and (3, 3) give 4x + 3y = 10 and 6x +
    // 3y = 12, solved by x = 1, y = 2.
    dsp_lu_decompose(a, 2);
    dsp_lu_solve(a, b, 2);
    EXPECT_NEAR(b[0], 1.0f, 1e-6);
    EXPECT_NEAR(b[1], 2.0f, 1e-6);

    float m3[9] = {0, -3, 3, 1, 2, 3, 4, 5, 6};
    // Element (r, c) sits at r + 3c, so column 0 is (0, -3, 3). Of the two magnitudes of 3, row 1
    // is the one recorded and swapped to the top, which puts -3 at m3[0].
    int* rec = dsp_matrix_pivot(m3, 3);
    EXPECT_EQ(rec[0], 1);
    EXPECT_EQ(m3[0], -3.0f);
    // column 1 is then pivoted on the interchanged matrix: row 2 (3) over row 1 (1)
    EXPECT_EQ(rec[1], 2);
    EXPECT_EQ(m3[1], 3.0f);
    EXPECT_EQ(m3[2], 0.0f);
    std::free(rec);
    float zero[4] = {0, 0, 0, 0};
    // An all-zero matrix records each row as its own pivot.
    rec = dsp_matrix_pivot(zero, 2);
    EXPECT_EQ(rec[0], 0);
    EXPECT_EQ(rec[1], 1);
    std::free(rec);

    float rows[9] = {0, 1, 2, 10, 11, 12, 20, 21, 22}; // row r holds r, 10 + r, 20 + r
    const int chain[2] = {1, 2};
    // Records apply in order, each swapping row i with row rec[i]. Swapping 0 with 1 and then 1
    // with 2 moves old row 1 to row 0 and old row 0 to row 2.
    dsp_matrix_swap_rows(rows, chain, 2, 3);
    EXPECT_EQ(rows[2], 0.0f); // old row 0 ends at row 2
    EXPECT_EQ(rows[0], 1.0f);

    const float ma[6] = {1, 2, 3, 4, 5, 6}; // 2 x 3
    const float mb[3] = {1, 0, -1};         // 3 x 1
    float mc[2] = {-7, -7};
    // In column-major order the rows of ma are (1, 3, 5) and (2, 4, 6), and each times (1, 0, -1)
    // gives -4.
    dsp_matrix_multiply(ma, mb, mc, 2, 3, 1);
    EXPECT_EQ(mc[0], -4.0f);
    EXPECT_EQ(mc[1], -4.0f);
    // An inner size of 0 writes 0 over the old output, both here and in the matrix-vector form
    // below.
    dsp_matrix_multiply(ma, mb, mc, 2, 0, 1);
    EXPECT_EQ(mc[0], 0.0f);
    float y[2] = {9, 9};
    dsp_matrix_vector_multiply(ma, mb, y, 2, 3);
    EXPECT_EQ(y[0], -4.0f);
    dsp_matrix_vector_multiply(ma, mb, y, 2, 0);
    EXPECT_EQ(y[1], 0.0f);
}

TEST(DspDctDirect, SingleValueAndBasisVectors) {
    const float one = 3.0f;
    std::vector<float> r = take(dsp_dct_direct(&one, 1), 1);
    EXPECT_EQ(r[0], 0.9999864f * 3.0f);
    const int n = 16;
    // Each input is the orthonormal DCT-II basis vector k, so the transform must return the unit
    // vector e_k within 3e-4.
    for (int k : {0, 3, 15}) {
        std::vector<float> basis(n);
        for (int j = 0; j < n; ++j)
            basis[j] = static_cast<float>((k == 0 ? std::sqrt(1.0 / n) : std::sqrt(2.0 / n)) *
                                          std::cos(std::numbers::pi * k * (j + 0.5) / n));
        r = take(dsp_dct_direct(basis.data(), n), n);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(r[i], i == k ? 1.0f : 0.0f, 3e-4) << k << " " << i;
    }
    std::free(dsp_dct_direct(&one, 0));
}

// A pivot record naming a row outside the matrix used to swap with memory
// beyond it; such a record is skipped and nothing around the matrix changes.
TEST(DspMatrixSwapRows, RecordOutsideTheMatrixIsSkipped) {
    // Record 0 is out of range and skipped. Record 1 swaps row 1 with row 0 and record 2 swaps row
    // 2 with itself, so each column reads old rows 1, 0, 2.
    for (const int bad : {-1, 3, 1000}) {
        float guarded[13] = {-9, 0, 1, 2, 10, 11, 12, 20, 21, 22, -9, -9, -9};
        float* rows = guarded + 1;
        const int records[3] = {bad, 0, 2};
        dsp_matrix_swap_rows(rows, records, 3, 3);
        const float expected[9] = {1, 0, 2, 11, 10, 12, 21, 20, 22};
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(rows[i], expected[i]) << "bad = " << bad << ", i = " << i;
        // The -9 sentinels on both sides of the nine elements must be unchanged.
        EXPECT_EQ(guarded[0], -9.0f);
        for (int i = 10; i < 13; ++i) EXPECT_EQ(guarded[i], -9.0f);
    }
}
