/*
 * Tests the direct-form filter dsp_iir_filter and the sinusoid generator dsp_sum_sinusoids, whose
 * heap results are released with std::free. Filter output is compared with a double-precision
 * direct form for every coefficient count up to 8 and, for three taps each, with the exact float
 * evaluation order; the generator is checked for its exact first samples, its centring of time on
 * the middle sample and its empty and one-sample cases.
 */
#include "dsp/dsp_filter.h"
#include "dsp_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

std::vector<float> iir(const std::vector<float>& b, const std::vector<float>& a,
                       const std::vector<float>& x) {
    // The output holds x.size() + m - 1 floats, m being the longer coefficient list or 1: 6
    // samples with 2 feedback taps give 7.
    const int m = static_cast<int>(std::max({a.size(), b.size(), size_t{1}}));
    float* y = dsp_iir_filter(b.data(), static_cast<int>(b.size()), a.data(),
                              static_cast<int>(a.size()), x.data(), static_cast<int>(x.size()));
    std::vector<float> v(y, y + x.size() + m - 1);
    std::free(y);
    return v;
}

// Double-precision direct form for comparison.
std::vector<double> iir_reference(const std::vector<float>& b, const std::vector<float>& a,
                                  const std::vector<float>& x) {
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        double acc = 0.0;
        // a[0] is skipped, and samples before the start count as zero.
        for (size_t k = 0; k < b.size() && k <= i; ++k) acc += b[k] * static_cast<double>(x[i - k]);
        for (size_t k = 1; k < a.size() && k <= i; ++k) acc -= a[k] * y[i - k];
        y[i] = acc;
    }
    return y;
}

} // namespace

// The same output for a[0] = 1 and 2 shows the leading feedback coefficient is never read. The
// impulse response halves each step, 1, 0.5, 0.25, and the extra tail float is 0.
TEST(DspIirFilter, FirstOrderFeedbackAndUnreadLeadingCoefficient) {
    std::vector<float> impulse(6, 0.0f);
    impulse[0] = 1.0f;
    for (float a0 : {1.0f, 2.0f}) {
        EXPECT_EQ(iir({1}, {a0, -0.5f}, impulse),
                  (std::vector<float>{1, 0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0}))
            << a0;
    }
    // Three feed-forward taps with a = {1} give a running sum: 1, 1+2, 1+2+3, then two tail zeros.
    // An empty input or an empty b yields only zeros.
    EXPECT_EQ(iir({1, 1, 1}, {1}, {1, 2, 3}), (std::vector<float>{1, 3, 6, 0, 0}));
    EXPECT_EQ(iir({2, 1}, {1, 0.5f, 0.25f}, {}), (std::vector<float>{0, 0}));
    EXPECT_EQ(iir({}, {1, 0.5f}, {1, 2}), (std::vector<float>{0, 0, 0}));
}

// Every pair of list lengths 0..8 runs except both empty; a[0] is 1 and later feedback taps
// alternate in sign and shrink, keeping them small.
TEST(DspIirFilter, EveryCoefficientCountMatchesDirectForm) {
    const std::vector<float> x = random_interleaved(200, 9u);
    for (int na = 0; na <= 8; ++na)
        for (int nb = 0; nb <= 8; ++nb) {
            if (na == 0 && nb == 0) continue;
            std::vector<float> a(static_cast<size_t>(na)), b(static_cast<size_t>(nb));
            for (int k = 0; k < na; ++k)
                a[k] = k == 0 ? 1.0f : 0.3f / static_cast<float>(k + 1) * (k % 2 ? -1.0f : 1.0f);
            for (int k = 0; k < nb; ++k) b[k] = 0.5f + 0.1f * static_cast<float>(k);
            const std::vector<float> y = iir(b, a, x);
            const std::vector<double> ref = iir_reference(b, a, x);
            if (nb > 0) {
                // The first sample has a single term, so it must equal b[0] * x[0] exactly.
                EXPECT_EQ(y[0], b[0] * x[0]) << na << " " << nb;
            }
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(y[i], ref[i], 1e-5) << "na " << na << " nb " << nb << " i " << i;
            // Floats past the input length are always exactly zero.
            for (size_t i = x.size(); i < y.size(); ++i) ASSERT_EQ(y[i], 0.0f);
        }
}

TEST(DspIirFilter, UnrolledOrderIsFeedbackPlusFeedForward) {
    // With na = nb = 3 the output is (-(a1 y1) - a2 y2) + (b0 x0 + b1 x1 + b2 x2).
    const std::vector<float> b = {0.1f, 0.7f, 0.3f}, a = {1, -0.37f, 0.11f};
    const std::vector<float> x = random_interleaved(50, 4u);
    const std::vector<float> y = iir(b, a, x);
    // From i = 2 every tap has a sample to read, so the grouping given above must match to the
    // bit.
    for (size_t i = 2; i < x.size(); ++i) {
        const float fb = -(a[1] * y[i - 1]) - a[2] * y[i - 2];
        const float ff = (b[0] * x[i] + b[1] * x[i - 1]) + b[2] * x[i - 2];
        ASSERT_EQ(float_bits(y[i]), float_bits(fb + ff)) << i;
    }
}

// With n = 2 time starts at -1, so sample 0 is cos(-w + 0.3) * 2 and sample 1 is cos(0.3) * 2,
// each compared exactly. Zero frequency gives a flat amp * cos(phase).
TEST(DspSumSinusoids, SeedsRecurrenceAndCentring) {
    const float f[2] = {0.05f, 0.0f}, amp[2] = {2.0f, 0.5f}, ph[2] = {0.3f, 0.4f};
    float* two = dsp_sum_sinusoids(f, amp, ph, 1, 1, 2);
    const float w = static_cast<float>(0.05 * 6.283185307179586);
    EXPECT_EQ(two[0], std::cos(w * -1.0f + 0.3f) * 2.0f);
    EXPECT_EQ(two[1], std::cos(w * 0.0f + 0.3f) * 2.0f);
    std::free(two);

    float* flat = dsp_sum_sinusoids(f + 1, amp + 1, ph + 1, 1, 1, 64);
    for (int k = 0; k < 64; ++k) EXPECT_NEAR(flat[k], 0.5f * std::cos(0.4f), 1e-6) << k;
    std::free(flat);

    // Time is k - n / 2 with integer division: n = 5 and n = 4 both centre on k = 2, and n = 101
    // on k = 50.
    for (int n : {5, 4, 101}) {
        const float fz = 0.01f, a1 = 1.0f, p0 = 0.0f;
        float* s = dsp_sum_sinusoids(&fz, &a1, &p0, 1, 1, n);
        for (int k = 0; k < n; ++k) {
            const double t = k - n / 2;
            EXPECT_NEAR(s[k], std::cos(2.0 * M_PI * 0.01 * t), 1e-5) << n << " " << k;
        }
        EXPECT_NEAR(s[n / 2], 1.0f, 1e-5); // the recurrence's rounding only
        std::free(s);
    }
    // A fourth argument of 0 gives all zeros, one sample sits at time 0, and the n = 0 result is
    // only freed.
    float* none = dsp_sum_sinusoids(f, amp, ph, 0, 1, 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(none[k], 0.0f);
    std::free(none);
    float* one = dsp_sum_sinusoids(f, amp, ph, 1, 1, 1);
    EXPECT_EQ(one[0], std::cos(w * 0.0f + 0.3f) * 2.0f);
    std::free(one);
    std::free(dsp_sum_sinusoids(f, amp, ph, 1, 1, 0));
}
