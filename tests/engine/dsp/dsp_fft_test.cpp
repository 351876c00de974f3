/*
 * Checks the in-place complex transform dsp_cfft and its helpers on arrays of interleaved real and
 * imaginary floats, where a count of floats holds count / 2 points. Whole transforms are compared
 * with a double-precision reference, with exact results for constant, impulse and tiny inputs, and
 * with each other through conjugate and mirrored-index relations checked bit for bit. The lower
 * stages (bit reversal, plain and shifted passes, the tree step and the fixed 8- and 16-point
 * blocks) are each pinned to a formula, so a failure points at the stage that broke. Unsupported
 * counts must leave the array and its surroundings untouched.
 */
#include "dsp/dsp_fft.h"
#include "dsp_fft_kernels.h"
#include "dsp_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

namespace {

// Float counts, not point counts: each is a power of two, from 4 to 8192 points.
const int k_counts[] = {8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384};

// Negates every odd-indexed float, the imaginary parts, turning each point into its conjugate. v
// is taken by value so the caller's vector is kept, and applying it twice gives the input back
// exactly, which the bit-for-bit relations below rely on.
std::vector<float> conj_of(std::vector<float> v) {
    for (size_t i = 1; i < v.size(); i += 2) v[i] = -v[i];
    return v;
}

// Compares through float_bits so +0 and -0, which == treats as equal, count as different. An
// ASSERT inside a void helper returns only from the helper, so the first mismatch ends this
// comparison while the calling test goes on.
void expect_same_bits(const std::vector<float>& a, const std::vector<float>& b, const char* what,
                      int count) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(float_bits(a[i]), float_bits(b[i]))
            << what << " count " << count << " float " << i << ": " << a[i] << " vs " << b[i];
}

// Reverses the low bits of p: with bits = 3, p = 1 (001) gives 4 (100) and p = 6 (110) gives 3
// (011). Bits of p at or above bits are ignored.
int reverse_bits(int p, int bits) {
    int r = 0;
    for (int b = 0; b < bits; ++b) r |= ((p >> b) & 1) << (bits - 1 - b);
    return r;
}

} // namespace

// Each count runs in both directions against the double reference, with a seed tied to the count
// so every size gets its own input. The relative RMS bound of 1e-6 and the buffer's guards are
// checked after each transform.
TEST(DspCfft, MatchesDoublePrecisionReference) {
    for (int count : k_counts)
        for (int sign : {-1, 1}) {
            guarded_buffer buf(count);
            const std::vector<float> x = random_interleaved(count, static_cast<uint32_t>(count));
            std::memcpy(buf.data(), x.data(), x.size() * sizeof(float));
            dsp_cfft(count, sign, buf.data());
            const double err =
                relative_rms(buf.data(), reference_dft(to_complex(x.data(), count), sign));
            EXPECT_LT(err, 1e-6) << "count " << count << " sign " << sign;
            EXPECT_TRUE(buf.guards_intact()) << count;
        }
}

// An unnormalized forward and inverse pair multiplies every point by the point count, count / 2
// rather than the float count, e.g. by 512 for 1024 floats.
TEST(DspCfft, NegativeThenPositiveScalesByPointCount) {
    for (int count : k_counts) {
        const std::vector<float> x = random_interleaved(count, 77u + static_cast<uint32_t>(count));
        std::vector<float> y = x;
        dsp_cfft(count, -1, y.data());
        dsp_cfft(count, 1, y.data());
        std::vector<std::complex<double>> scaled = to_complex(x.data(), count);
        for (auto& z : scaled) z *= static_cast<double>(count / 2);
        EXPECT_LT(relative_rms(y.data(), scaled), 2e-6) << count;
    }
}

// The sign -1 transform of x must equal the conjugate of the sign +1 transform of conj(x) to the
// bit, using the two direction-specific entry points directly.
TEST(DspCfft, NegativeIsConjugateOfPositiveOnConjugateBitForBit) {
    for (int count : k_counts) {
        const std::vector<float> x = random_interleaved(count, 5u * static_cast<uint32_t>(count));
        std::vector<float> neg = x;
        dsp_cfft_negative(count, neg.data());
        std::vector<float> pos = conj_of(x);
        dsp_cfft_positive(count, pos.data());
        expect_same_bits(neg, conj_of(pos), "conjugate relation", count);
    }
}

TEST(DspCfft, ConjugateRelationKeepsSignedZerosFromSixtyFourFloats) {
    // Inputs of a few exact values make many results cancel to signed zeros;
    // from 64 floats on the relation is structural and holds for them too.
    const float levels[5] = {0.0f, -0.0f, 1.0f, -2.0f, 0.5f};
    for (int count : {64, 128, 256, 512, 1024, 4096})
        for (uint32_t trial = 0; trial < 20; ++trial) {
            // Each float is picked from levels by the top four bits of a linear congruential step,
            // so the inputs repeat exactly for each count and trial.
            std::vector<float> x(static_cast<size_t>(count));
            uint32_t s = trial * 7919u + static_cast<uint32_t>(count);
            for (float& f : x) {
                s = s * 1664525u + 1013904223u;
                f = levels[(s >> 28) % 5];
            }
            std::vector<float> neg = x;
            dsp_cfft_negative(count, neg.data());
            std::vector<float> pos = conj_of(x);
            dsp_cfft_positive(count, pos.data());
            expect_same_bits(neg, conj_of(pos), "signed zeros", count);
        }
}

// Below 64 floats a different relation is checked: the negative transform at index k equals the
// positive one at index (n - k) mod n. With count 8 (n = 4), k = 1 reads positive index 3 and k =
// 0 reads index 0.
TEST(DspCfft, SmallNegativeIsPositiveAtNegatedIndex) {
    for (int count : {4, 8, 16, 32}) {
        const int n = count / 2;
        const std::vector<float> x = random_interleaved(count, 9u + static_cast<uint32_t>(count));
        std::vector<float> neg = x, pos = x;
        dsp_cfft_negative(count, neg.data());
        dsp_cfft_positive(count, pos.data());
        std::vector<float> mirrored(static_cast<size_t>(count));
        for (int k = 0; k < n; ++k) {
            mirrored[2 * k] = pos[2 * ((n - k) % n)];
            mirrored[2 * k + 1] = pos[2 * ((n - k) % n) + 1];
        }
        expect_same_bits(neg, mirrored, "negated index", count);
    }
}

// 0.75 and -1.25 are exact binary fractions, so bin 0 must equal n times each exactly and every
// other float must be exactly 0 in both directions, e.g. 0.75 * 4096 = 3072 for 8192 floats.
TEST(DspCfft, ConstantInputGivesExactSpike) {
    for (int count : k_counts)
        for (int sign : {-1, 1}) {
            const int n = count / 2;
            std::vector<float> x(static_cast<size_t>(count));
            for (int k = 0; k < n; ++k) {
                x[2 * k] = 0.75f;
                x[2 * k + 1] = -1.25f;
            }
            dsp_cfft(count, sign, x.data());
            ASSERT_EQ(x[0], 0.75f * static_cast<float>(n)) << count;
            ASSERT_EQ(x[1], -1.25f * static_cast<float>(n)) << count;
            for (int i = 2; i < count; ++i) ASSERT_EQ(x[i], 0.0f) << count << " float " << i;
        }
}

// A single 1 at point 0 must transform to 1 + 0i at every bin in both directions, with no rounding
// allowed.
TEST(DspCfft, ImpulseAtPointZeroGivesOnes) {
    for (int count : k_counts)
        for (int sign : {-1, 1}) {
            std::vector<float> x(static_cast<size_t>(count), 0.0f);
            x[0] = 1.0f;
            dsp_cfft(count, sign, x.data());
            for (int k = 0; k < count / 2; ++k) {
                ASSERT_EQ(x[2 * k], 1.0f) << count;
                ASSERT_EQ(x[2 * k + 1], 0.0f) << count;
            }
        }
}

// Two points {1+2i, 3+4i} give their sum 4+6i and difference -2-2i. For four points with x1 = i,
// X_k = 1 + i e^{-2 pi i k / 4} gives 1+i, 2, 1-i, 0, which fixes sign -1 to the negative
// exponent.
TEST(DspCfft, SmallCases) {
    float two[4] = {1, 2, 3, 4};
    dsp_cfft(4, -1, two);
    EXPECT_EQ(std::vector<float>(two, two + 4), (std::vector<float>{4, 6, -2, -2}));

    float four[8] = {1, 0, 0, 1, 0, 0, 0, 0};
    dsp_cfft(8, -1, four);
    EXPECT_EQ(std::vector<float>(four, four + 8), (std::vector<float>{1, 1, 2, 0, 1, -1, 0, 0}));

    // A 1 at point 1 of eight points yields e^{-2 pi i / 8} at bin 1, whose parts are sqrt(2)/2
    // rounded to float, compared bit for bit.
    float eight[16] = {};
    eight[2] = 1.0f;
    dsp_cfft(16, -1, eight);
    EXPECT_EQ(float_bits(eight[2]), float_bits(0.70710677f));
    EXPECT_EQ(float_bits(eight[3]), float_bits(-0.70710677f));
}

// Only the sign of the direction argument counts: 0 and 7 must match +1, and -5 must match -1, bit
// for bit.
TEST(DspCfft, SignOnlyMatters) {
    const std::vector<float> x = random_interleaved(256, 3u);
    struct row {
        int sign;
        int same_as;
    };
    for (const row r : {row{0, 1}, row{7, 1}, row{-5, -1}}) {
        std::vector<float> a = x, b = x;
        dsp_cfft(256, r.sign, a.data());
        dsp_cfft(256, r.same_as, b.data());
        expect_same_bits(a, b, "sign", r.sign);
    }
}

// Counts that are not a power of two, below 4 floats or negative must leave every float and the
// guards alone in all three entry points; n clamps negatives to 0 so the buffer and input are
// empty there.
TEST(DspCfft, UnsupportedCountsLeaveDataAndSurroundingsAlone) {
    for (int count : {0, 1, 2, 3, 5, 6, 7, -4, 12, 48, 96, 384, 1000})
        for (int sign : {-1, 1}) {
            const int n = count > 0 ? count : 0;
            guarded_buffer buf(n);
            const std::vector<float> x = random_interleaved(n, 11u);
            if (n > 0) std::memcpy(buf.data(), x.data(), x.size() * sizeof(float));
            dsp_cfft(count, sign, buf.data());
            dsp_cfft_positive(count, buf.data());
            dsp_cfft_negative(count, buf.data());
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(float_bits(buf.data()[i]), float_bits(x[i])) << count;
            EXPECT_TRUE(buf.guards_intact()) << count;
        }
}

// Point p is tagged with its own index (real p, imaginary p + 0.5), so after the permutation it
// must hold the tag of reverse_bits(p). For 16 floats, n = 8 and bits = 3, so point 1 holds tag 4.
TEST(DspCfftBitrev, ExactPermutationForEveryCount) {
    for (int count = 16; count <= 32768; count *= 2) {
        const int n = count / 2;
        int bits = 0;
        while ((1 << bits) < n) ++bits;
        std::vector<float> x(static_cast<size_t>(count));
        for (int p = 0; p < n; ++p) {
            x[2 * p] = static_cast<float>(p);
            x[2 * p + 1] = static_cast<float>(p) + 0.5f;
        }
        std::vector<float> plain = x;
        dsp_cfft_bitrev(count, plain.data());
        for (int p = 0; p < n; ++p) {
            const int r = reverse_bits(p, bits);
            ASSERT_EQ(plain[2 * p], static_cast<float>(r)) << count << " point " << p;
            ASSERT_EQ(plain[2 * p + 1], static_cast<float>(r) + 0.5f) << count;
        }
        // The conjugating permutation is checked only from 64 floats upward; it moves points like
        // the plain one and negates every imaginary part.
        if (count < 64) continue;
        std::vector<float> conj = x;
        conj[1] = 0.0f; // point 0 is its own reversal: +0 must become -0
        dsp_cfft_bitrev_conj(count, conj.data());
        for (int p = 0; p < n; ++p) {
            const int r = reverse_bits(p, bits);
            ASSERT_EQ(conj[2 * p], static_cast<float>(r)) << count << " point " << p;
            // Point 0's imaginary part was set to +0 above, so its expected value is -0, which
            // only the bit comparison can tell apart.
            const float im = r == 0 ? -0.0f : -(static_cast<float>(r) + 0.5f);
            ASSERT_EQ(float_bits(conj[2 * p + 1]), float_bits(im)) << count << " point " << p;
        }
    }
}

// With 32 points and 5 bits, points 1 and 16 swap; the listed points read the same reversed, e.g.
// 10 = 01010, so they keep their real part and only flip the imaginary sign.
TEST(DspCfftBitrev, ConjugatingVariantAtSixtyFourFloats) {
    std::vector<float> x(64);
    for (int p = 0; p < 32; ++p) {
        x[2 * p] = static_cast<float>(p);
        x[2 * p + 1] = static_cast<float>(100 + p);
    }
    dsp_cfft_bitrev_conj(64, x.data());
    EXPECT_EQ(x[2], 16.0f);
    EXPECT_EQ(x[3], -116.0f);
    EXPECT_EQ(x[32], 1.0f);
    EXPECT_EQ(x[33], -101.0f);
    for (int p : {0, 4, 10, 14, 17, 21, 27, 31}) {
        EXPECT_EQ(x[2 * p], static_cast<float>(p));
        EXPECT_EQ(x[2 * p + 1], -static_cast<float>(100 + p));
    }
}

// m = 256 and n = 8192 floats. The first loop pins the kind returned for k from 1 to 8; the rows
// then show a step equal to passes over shrinking tails of the array, each length a quarter of the
// previous down to m, plain when the kind is nonzero and shifted otherwise.
TEST(DspCfftKernels, TreeStepKindsAndPendingPasses) {
    const int m = 256;
    const int n = 16 * 256 * 2;
    const std::vector<float> x = random_interleaved(n, 21u);
    const int kinds[] = {1, 0, 1, 1, 1, 0, 1, 0};
    for (int k = 1; k <= 8; ++k) {
        std::vector<float> a = x;
        EXPECT_EQ(dsp_cfft_tree_step(m, n, k, a.data()), kinds[k - 1]) << k;
    }
    struct row {
        int k;
        std::vector<int> lengths; // passes over a[n - len, n), in order
        int kind;
    };
    const row rows[] = {{4, {1024, 256}, 1}, {8, {1024, 256}, 0}, {16, {4096, 1024, 256}, 1}};
    for (const row& r : rows) {
        std::vector<float> stepped = x, direct = x;
        EXPECT_EQ(dsp_cfft_tree_step(m, n, r.k, stepped.data()), r.kind);
        for (int len : r.lengths) {
            if (r.kind != 0)
                dsp_cfft_pass_plain(len, direct.data() + n - len);
            else
                dsp_cfft_pass_shifted(len, direct.data() + n - len);
        }
        expect_same_bits(stepped, direct, "tree step", r.k);
    }
}

// q = n / 8 is a quarter of the points, so a pass combines points j, j + q, j + 2q and j + 3q for
// each j below q. With n = 32 there are 16 points, q = 4, and j = 1 mixes points 1, 5, 9 and 13.
TEST(DspCfftKernels, PassesFollowTheirFormulas) {
    using cd = std::complex<double>;
    for (int n : {32, 64, 256, 1024, 4096}) {
        const int q = n / 8;
        const int points = n / 2;
        const std::vector<float> x = random_interleaved(n, 50u + static_cast<uint32_t>(n));
        auto pt = [&](const std::vector<float>& v, int p) { return cd(v[2 * p], v[2 * p + 1]); };
        const cd i1(0.0, 1.0);
        std::vector<float> plain = x, shifted = x;
        dsp_cfft_pass_plain(n, plain.data());
        dsp_cfft_pass_shifted(n, shifted.data());
        double worst_plain = 0.0, worst_shifted = 0.0;
        for (int j = 0; j < q; ++j) {
            const cd u = pt(x, j), v = pt(x, j + q), s = pt(x, j + 2 * q), t = pt(x, j + 3 * q);
            // The plain pass twiddles its third and fourth outputs by w^j and w^{3j} with w = e^{2
            // pi i / points}; the shifted pass uses half those angles, phi = pi / points, on both
            // pairs.
            const cd w = std::polar(1.0, 2.0 * M_PI * j / points);
            const cd w3 = std::polar(1.0, 6.0 * M_PI * j / points);
            const cd expect_plain[4] = {(u + s) + (v + t), (u + s) - (v + t),
                                        w * ((u - s) + i1 * (v - t)),
                                        w3 * ((u - s) - i1 * (v - t))};
            const double phi = M_PI / points;
            const cd e0 = std::polar(1.0, j * phi), e1 = std::polar(1.0, (j + q) * phi);
            const cd e3 = std::polar(1.0, 3.0 * j * phi), e4 = std::polar(1.0, 3.0 * (j + q) * phi);
            const cd expect_shifted[4] = {
                e0 * (u + i1 * s) + e1 * (v + i1 * t), e0 * (u + i1 * s) - e1 * (v + i1 * t),
                e3 * (u - i1 * s) + e4 * (v - i1 * t), e3 * (u - i1 * s) - e4 * (v - i1 * t)};
            for (int r = 0; r < 4; ++r) {
                worst_plain =
                    std::max(worst_plain, std::abs(pt(plain, j + r * q) - expect_plain[r]));
                worst_shifted =
                    std::max(worst_shifted, std::abs(pt(shifted, j + r * q) - expect_shifted[r]));
            }
        }
        // The bound is absolute, on the largest distance of any output point from its formula.
        EXPECT_LT(worst_plain, 3e-6) << n;
        EXPECT_LT(worst_shifted, 3e-6) << n;

        // The conjugating pass must equal the plain pass on conj(x) exactly, not just closely.
        std::vector<float> conj_pass = x;
        dsp_cfft_pass_plain_conj(n, conj_pass.data());
        std::vector<float> plain_of_conj = conj_of(x);
        dsp_cfft_pass_plain(n, plain_of_conj.data());
        expect_same_bits(conj_pass, plain_of_conj, "conjugating pass", n);
    }
}

TEST(DspCfftKernels, FixedKernelsFinishTheirBlocks) {
    // Finished plain and shifted blocks hold their transforms in bit-reversed order.
    struct row {
        void (*kernel)(float*);
        int points;
        bool plain;
    };
    for (const row r : {row{dsp_cfft_plain8, 8, true}, row{dsp_cfft_shifted8, 8, false},
                        row{dsp_cfft_plain16, 16, true}, row{dsp_cfft_shifted16, 16, false}}) {
        const std::vector<float> x = random_interleaved(2 * r.points, 31u + r.points);
        std::vector<float> y = x;
        r.kernel(y.data());
        const int bits = r.points == 8 ? 3 : 4;
        // Slot p holds frequency k = reverse_bits(p): for 8 points slot 1 holds k = 4.
        for (int p = 0; p < r.points; ++p) {
            const int k = reverse_bits(p, bits);
            std::complex<double> sum = 0.0;
            for (int j = 0; j < r.points; ++j) {
                // Plain blocks use angle 2 pi j k / P and shifted blocks pi j (2k + 1) / P, a
                // half-bin offset; both use the positive exponent.
                const double f = r.plain ? 2.0 * j * k : j * (2.0 * k + 1.0);
                sum += std::complex<double>(x[2 * j], x[2 * j + 1]) *
                       std::polar(1.0, M_PI * f / r.points);
            }
            EXPECT_NEAR(y[2 * p], sum.real(), 2e-6) << r.points << r.plain << p;
            EXPECT_NEAR(y[2 * p + 1], sum.imag(), 2e-6) << r.points << r.plain << p;
        }
    }
}

// A plain pass, dsp_cfft_leaf_small and a final bit reversal together give the positive-sign
// transform for 64 and 128 floats; the guards are checked before the reversal to catch writes
// outside the block.
TEST(DspCfftKernels, LeafSmallTouchesOnlyItsBlock) {
    for (int count : {64, 128}) {
        guarded_buffer buf(count);
        const std::vector<float> x = random_interleaved(count, 41u);
        std::memcpy(buf.data(), x.data(), x.size() * sizeof(float));
        dsp_cfft_pass_plain(count, buf.data());
        dsp_cfft_leaf_small(count, buf.data());
        EXPECT_TRUE(buf.guards_intact()) << count;
        dsp_cfft_bitrev(count, buf.data());
        EXPECT_LT(relative_rms(buf.data(), reference_dft(to_complex(x.data(), count), 1)), 1e-6);
    }
}
