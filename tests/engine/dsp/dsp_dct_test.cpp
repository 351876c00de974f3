#include "dsp/dsp_dct.h"
#include "dsp/dsp_fft.h"
#include "dsp_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double k_pi = std::numbers::pi;

// The defining sums of the four transforms, in double precision.
std::vector<double> reference(const std::vector<float>& a, bool sine, int sign) {
    const int n = static_cast<int>(a.size());
    std::vector<double> out(a.size());
    for (int k = 0; k < n; ++k) {
        double sum = 0.0;
        // The branches are, in order: type II cosine, type III cosine, type II sine, type III
        // sine. The sine forms count their terms from 1 to n.
        if (!sine && sign < 0)
            for (int j = 0; j < n; ++j)
                sum += a[j] * std::cos(k_pi * (2.0 * j + 1.0) * k / (2.0 * n));
        else if (!sine)
            for (int j = 0; j < n; ++j)
                sum += a[j] * std::cos(k_pi * j * (2.0 * k + 1.0) / (2.0 * n));
        else if (sign < 0) {
            const int kk = k == 0 ? n : k; // S[n] goes to position 0
            for (int j = 0; j < n; ++j)
                sum += a[j] * std::sin(k_pi * (2.0 * j + 1.0) * kk / (2.0 * n));
        } else
            for (int j = 1; j <= n; ++j) {
                // The type III sine input keeps its j = n coefficient in a[0], the slot where the
                // type II output puts it.
                const double coef = j == n ? a[0] : a[j];
                sum += coef * std::sin(k_pi * j * (2.0 * k + 1.0) / (2.0 * n));
            }
        out[k] = sum;
    }
    return out;
}

// Dividing by the reference's energy makes the bounds relative, so they do not depend on how large
// outputs grow with n.
double rms_error(const std::vector<float>& got, const std::vector<double>& ref) {
    double err = 0.0, norm = 0.0;
    for (size_t i = 0; i < ref.size(); ++i) {
        err += (got[i] - ref[i]) * (got[i] - ref[i]);
        norm += ref[i] * ref[i];
    }
    return std::sqrt(err / norm);
}

std::vector<float> random_real(int n, uint32_t seed) {
    return random_interleaved(n, seed);
}

using transform_fn = void (*)(int, int, float*);

struct transform_case {
    transform_fn fn;
    bool sine;
    const char* name;
};
const transform_case k_transforms[] = {{dsp_dct, false, "dct"}, {dsp_dst, true, "dst"}};

} // namespace

// Runs every power of two from 2 to 4096 in both directions. The seed n + sign gives each
// direction its own input.
TEST(DspDct, MatchesDefiningSumsAtEveryPowerOfTwo) {
    for (const transform_case& t : k_transforms)
        for (int sign : {-1, 1})
            for (int n = 2; n <= 4096; n *= 2) {
                const std::vector<float> x = random_real(n, static_cast<uint32_t>(n + sign));
                std::vector<float> y = x;
                t.fn(n, sign, y.data());
                EXPECT_LT(rms_error(y, reference(x, t.sine, sign)), 1e-6)
                    << t.name << " sign " << sign << " n " << n;
            }
}

// At n = 2 each result is a one-line formula in a0, a1 and r (√½ rounded to float). Exact equality
// means the two-point path must evaluate these same expressions. For type III sine, sin(3π/2) = -1
// gives r·a1 - a0.
TEST(DspDct, TwoPointClosedForms) {
    const float a0 = 0.8f, a1 = -0.3f, r = 0.70710677f;
    struct row {
        transform_fn fn;
        int sign;
        float y0, y1;
    };
    const row rows[] = {{dsp_dct, -1, a0 + a1, r * (a0 - a1)},
                        {dsp_dct, 1, a0 + r * a1, a0 - r * a1},
                        {dsp_dst, -1, a0 - a1, r * (a0 + a1)},
                        {dsp_dst, 1, a0 + r * a1, r * a1 - a0}};
    for (const row& w : rows) {
        float a[2] = {a0, a1};
        w.fn(2, w.sign, a);
        EXPECT_EQ(a[0], w.y0) << w.sign;
        EXPECT_EQ(a[1], w.y1) << w.sign;
    }
}

// A constant 0.5 becomes 0.5·n in bin 0 and zero elsewhere, because the other bins' cosines sum to
// zero. An impulse at 0 through type III gives cos 0 = 1 in every bin.
TEST(DspDct, ConstantAndImpulse) {
    for (int n : {4, 64, 1024}) {
        std::vector<float> c(static_cast<size_t>(n), 0.5f);
        dsp_dct(n, -1, c.data());
        EXPECT_NEAR(c[0], 0.5 * n, 1e-6 * n);
        for (int k = 1; k < n; ++k) EXPECT_NEAR(c[k], 0.0, 2e-5) << n << " " << k;
        std::vector<float> imp(static_cast<size_t>(n), 0.0f);
        imp[0] = 1.0f;
        dsp_dct(n, 0, imp.data()); // sign 0 is the type III transform
        for (int k = 0; k < n; ++k) EXPECT_NEAR(imp[k], 1.0, 1e-6) << n;
    }
}

TEST(DspDct, InverseRuleRestoresInput) {
    for (const transform_case& t : k_transforms)
        for (int n = 2; n <= 4096; n *= 2) {
            const std::vector<float> x = random_real(n, 99u + static_cast<uint32_t>(n));
            std::vector<float> y = x;
            t.fn(n, -1, y.data());
            y[0] *= 0.5f;
            t.fn(n, 1, y.data());
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(y[i] * 2.0f / static_cast<float>(n), x[i], 3e-6)
                    << t.name << " n " << n;
        }
}

// Sign 0 must match sign 1 exactly. Lengths 6 and 12 are not powers of two, and 1, 0 and -8 lie
// below 2; in either direction they must leave the 16 floats alone.
TEST(DspDct, SignZeroIsPositiveAndBadLengthsAreRefused) {
    for (const transform_case& t : k_transforms) {
        const std::vector<float> x = random_real(32, 5u);
        std::vector<float> a = x, b = x;
        t.fn(32, 0, a.data());
        t.fn(32, 1, b.data());
        EXPECT_EQ(a, b) << t.name;
        for (int n : {6, 1, 0, -8, 12}) {
            guarded_buffer buf(16);
            for (int i = 0; i < 16; ++i) buf.data()[i] = x[i];
            t.fn(n, -1, buf.data());
            t.fn(n, 1, buf.data());
            for (int i = 0; i < 16; ++i) ASSERT_EQ(buf.data()[i], x[i]) << t.name << " n " << n;
            EXPECT_TRUE(buf.guards_intact());
        }
    }
}

// At n = 4 only the pair (1, 3) is rotated, by π/8 with weights (cos - sin)/2 and (cos + sin)/2.
// a[0] is untouched. a[2] is scaled by √½ in double before rounding, so it is compared exactly.
TEST(DspDctRotate, FourPointsRotateOnlyTheMirroredPairInsideTheBlock) {
    guarded_buffer buf(4);
    float* a = buf.data();
    const float in[4] = {0.3f, 0.9f, -0.4f, 0.25f};
    for (int i = 0; i < 4; ++i) a[i] = in[i];
    dsp_dct_rotate(4, a);
    const double th = k_pi / 8.0;
    const double wr = (std::cos(th) - std::sin(th)) / 2.0, wi = (std::cos(th) + std::sin(th)) / 2.0;
    EXPECT_EQ(a[0], in[0]);
    EXPECT_NEAR(a[1], wr * in[1] + wi * in[3], 1e-7);
    EXPECT_NEAR(a[3], wi * in[1] - wr * in[3], 1e-7);
    EXPECT_EQ(a[2], static_cast<float>(static_cast<double>(in[2]) * 0.7071067811865476));
    EXPECT_TRUE(buf.guards_intact());
}

// Each pair (j, n - j), for j from 1 to n/2 - 1, is rotated by jπ/(2n), and the sine form swaps
// the roles of the weights. Slot n/2 is not checked here; slot 0 must be unchanged.
TEST(DspDctRotate, MatchesFactorFormulasAcrossReanchoring) {
    for (bool sine : {false, true})
        for (int n : {8, 256, 512, 4096}) {
            guarded_buffer buf(n);
            const std::vector<float> x = random_real(n, 17u + static_cast<uint32_t>(n));
            for (int i = 0; i < n; ++i) buf.data()[i] = x[i];
            if (sine)
                dsp_dst_rotate(n, buf.data());
            else
                dsp_dct_rotate(n, buf.data());
            const int m = n / 2;
            const double th = k_pi / (2.0 * n);
            double worst = 0.0;
            for (int j = 1; j < m; ++j) {
                const int k = n - j;
                const double wr = (std::cos(j * th) - std::sin(j * th)) / 2.0;
                const double wi = (std::cos(j * th) + std::sin(j * th)) / 2.0;
                const double ej = sine ? wi * x[k] - wr * x[j] : wr * x[j] + wi * x[k];
                const double ek = sine ? wr * x[k] + wi * x[j] : wi * x[j] - wr * x[k];
                worst = std::fmax(
                    worst, std::fmax(std::fabs(buf.data()[j] - ej), std::fabs(buf.data()[k] - ek)));
            }
            EXPECT_LT(worst, 2e-6) << sine << " n " << n;
            EXPECT_EQ(buf.data()[0], x[0]);
            EXPECT_TRUE(buf.guards_intact());
        }
}

// Eight floats hold four complex bins. Bin 1, at slots 2 and 3, pairs with its mirror, bin 3, at
// slots 6 and 7, with weights sin²(π/8) and sin(π/8)cos(π/8).
TEST(DspRfftSplit, EightPointsUseTheSinglePairFormula) {
    const std::vector<float> x = random_real(8, 23u);
    std::vector<float> a = x;
    dsp_rfft_split_forward(8, a.data());
    const double s = std::sin(k_pi / 8.0), c = std::cos(k_pi / 8.0);
    const double wr = s * s, wi = s * c;
    const double xr = x[2] - x[6], xi = x[3] + x[7];
    const double yr = wr * xr - wi * xi, yi = wr * xi + wi * xr;
    EXPECT_NEAR(a[2], x[2] - yr, 1e-6);
    EXPECT_NEAR(a[3], x[3] - yi, 1e-6);
    EXPECT_NEAR(a[6], x[6] + yr, 1e-6);
    EXPECT_NEAR(a[7], x[7] - yi, 1e-6);
}

// Slots 0, 1, n/2 and n/2 + 1 pass through both directions bit-for-bit. inv exists only to check
// that. Inverse after forward restores x within 3e-6.
TEST(DspRfftSplit, FixedPositionsUntouchedAndInverseUndoesForward) {
    for (int n = 8; n <= 8192; n *= 2) {
        const std::vector<float> x = random_real(n, 31u + static_cast<uint32_t>(n));
        std::vector<float> fwd = x;
        dsp_rfft_split_forward(n, fwd.data());
        std::vector<float> inv = x;
        dsp_rfft_split_inverse(n, inv.data());
        for (int p : {0, 1, n / 2, n / 2 + 1}) {
            ASSERT_EQ(float_bits(fwd[p]), float_bits(x[p])) << n;
            ASSERT_EQ(float_bits(inv[p]), float_bits(x[p])) << n;
        }
        dsp_rfft_split_inverse(n, fwd.data());
        for (int i = 0; i < n; ++i) ASSERT_NEAR(fwd[i], x[i], 3e-6) << n << " " << i;
    }
}

// dsp_cfft_positive followed by the forward split must give bins 1 to n/2 - 1 of the real DFT with
// an e^(+i…) kernel, bin k in slots 2k and 2k + 1. Reducing j·k mod n keeps each reference angle
// within one turn.
TEST(DspRfftSplit, ForwardSplitGivesRealSpectrum) {
    for (int n = 8; n <= 8192; n *= 2) {
        const std::vector<float> x = random_real(n, 7u * static_cast<uint32_t>(n));
        std::vector<float> a = x;
        dsp_cfft_positive(n, a.data());
        dsp_rfft_split_forward(n, a.data());
        double err = 0.0, norm = 0.0;
        for (int k = 1; k < n / 2; ++k) {
            double re = 0.0, im = 0.0;
            for (int j = 0; j < n; ++j) {
                const double ang =
                    2.0 * k_pi * static_cast<double>((static_cast<long>(j) * k) % n) / n;
                re += x[j] * std::cos(ang);
                im += x[j] * std::sin(ang);
            }
            err += (a[2 * k] - re) * (a[2 * k] - re) + (a[2 * k + 1] - im) * (a[2 * k + 1] - im);
            norm += re * re + im * im;
        }
        EXPECT_LT(std::sqrt(err / norm), 1e-6) << n;
    }
}

// dsp_dct1 with n uses n + 1 floats and weights every term fully. At n = 2, the middle result is
// 0.5·cos 0 + 2·cos(π/2) - 1·cos π = 1.5.
TEST(DspDct1, KnownCasesAndInverseRule) {
    float three[3] = {0.5f, 2.0f, -1.0f};
    dsp_dct1(2, three);
    EXPECT_FLOAT_EQ(three[0], 0.5f + 2.0f - 1.0f);
    EXPECT_FLOAT_EQ(three[1], 0.5f + 1.0f);
    EXPECT_FLOAT_EQ(three[2], 0.5f - 2.0f - 1.0f);

    for (int n : {4, 16, 128}) {
        // All ones sum to n + 1 in bin 0. In bin k > 0 the terms cos(πjk/n), j = 0..n, sum to 1
        // for even k and 0 for odd k.
        std::vector<float> ones(static_cast<size_t>(n + 1), 1.0f);
        dsp_dct1(n, ones.data());
        EXPECT_NEAR(ones[0], n + 1, 1e-4);
        for (int k = 1; k <= n; ++k)
            EXPECT_NEAR(ones[k], k % 2 == 0 ? 1.0 : 0.0, 2e-5) << n << " " << k;
    }
    for (int n = 2; n <= 512; n *= 2) {
        std::vector<float> x = random_real(n + 1, 3u + static_cast<uint32_t>(n));
        std::vector<float> y = x;
        // Halving both ends first gives the half-weighted form in ref. Repeating the halving and
        // the transform returns the input times n/2.
        y[0] *= 0.5f;
        y[n] *= 0.5f;
        dsp_dct1(n, y.data());
        std::vector<double> ref(static_cast<size_t>(n + 1));
        for (int k = 0; k <= n; ++k)
            for (int j = 0; j <= n; ++j)
                ref[k] += (j == 0 || j == n ? 0.5 * x[j] : x[j]) * std::cos(k_pi * j * k / n);
        EXPECT_LT(rms_error(y, ref), 1e-6) << n;
        y[0] *= 0.5f;
        y[n] *= 0.5f;
        dsp_dct1(n, y.data());
        for (int i = 0; i <= n; ++i) ASSERT_NEAR(y[i] * 2.0f / n, x[i], 3e-6) << n << " " << i;
    }
}

// dsp_dst1 sums a[j]·sin(πjk/n) for j from 1 to n - 1 and writes 0 to slot 0, whatever it held. At
// n = 2 only sin(π/2) = 1 remains, so slot 1 keeps 1.25.
TEST(DspDst1, KnownCasesAndInverseRule) {
    float two[2] = {9.0f, 1.25f};
    dsp_dst1(2, two);
    EXPECT_EQ(two[0], 0.0f);
    EXPECT_EQ(two[1], 1.25f);

    const float a1 = 0.4f, a2 = -1.1f, a3 = 0.7f, r = 0.70710677f;
    float four[4] = {5.0f, a1, a2, a3};
    dsp_dst1(4, four);
    EXPECT_EQ(four[0], 0.0f);
    EXPECT_NEAR(four[1], r * a1 + a2 + r * a3, 1e-6);
    EXPECT_NEAR(four[2], a1 - a3, 1e-6);
    EXPECT_NEAR(four[3], r * a1 - a2 + r * a3, 1e-6);

    // Two passes return the input times n/2. Slot 0 carries no data and is not compared.
    for (int n = 2; n <= 512; n *= 2) {
        std::vector<float> x = random_real(n, 13u + static_cast<uint32_t>(n));
        x[0] = 0.0f;
        std::vector<float> y = x;
        dsp_dst1(n, y.data());
        dsp_dst1(n, y.data());
        for (int i = 1; i < n; ++i) ASSERT_NEAR(y[i] * 2.0f / n, x[i], 3e-6) << n << " " << i;
    }
}

// Four-bit indices are mirrored: 1 (0001) goes to 8, 2 to 4, 3 (0011) to 12 and 5 (0101) to 10. 6
// (0110) reads the same backwards and stays put. A second pass restores the order.
TEST(DspBitreverse, MapsIndicesAndIsAnInvolution) {
    std::vector<float> a(16);
    for (int i = 0; i < 16; ++i) a[i] = static_cast<float>(i);
    guarded_buffer buf(16);
    for (int i = 0; i < 16; ++i) buf.data()[i] = a[i];
    dsp_bitreverse(16, buf.data());
    EXPECT_EQ(buf.data()[8], 1.0f);
    EXPECT_EQ(buf.data()[4], 2.0f);
    EXPECT_EQ(buf.data()[12], 3.0f);
    EXPECT_EQ(buf.data()[10], 5.0f);
    EXPECT_EQ(buf.data()[6], 6.0f);
    EXPECT_TRUE(buf.guards_intact());
    dsp_bitreverse(16, buf.data());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(buf.data()[i], a[i]);
}

TEST(DspDct, LengthsOutsideEachDomainLeaveTheArrayAlone) {
    // Split steps need a power of two of at least 8; the type I transforms and
    // the permutation a power of two of at least 2. dsp_dct1 reads n + 1 floats.
    struct row {
        const char* name;
        void (*fn)(int, float*);
        std::vector<int> lengths;
    };
    const row rows[] = {
        {"split forward", dsp_rfft_split_forward, {4, 2, 1, 0, -8, 6, 12, 24}},
        {"split inverse", dsp_rfft_split_inverse, {4, 2, 1, 0, -8, 6, 12, 24}},
        {"dct1", dsp_dct1, {1, 0, -4, 3, 6, 12}},
        {"dst1", dsp_dst1, {1, 0, -4, 3, 6, 12}},
        {"bitreverse", dsp_bitreverse, {1, 0, -4, 3, 6, 12}},
    };
    const std::vector<float> x = random_real(32, 61u);
    for (const row& r : rows)
        for (int n : r.lengths) {
            // A fresh 32-float copy holds every listed length, including the n + 1 floats dsp_dct1
            // would read.
            guarded_buffer buf(32);
            for (int i = 0; i < 32; ++i) buf.data()[i] = x[i];
            r.fn(n, buf.data());
            for (int i = 0; i < 32; ++i)
                ASSERT_EQ(float_bits(buf.data()[i]), float_bits(x[i])) << r.name << " n " << n;
            EXPECT_TRUE(buf.guards_intact()) << r.name << " n " << n;
        }
}
