/*
 * Checks crossfade_fitter, which turns per-position costs and a weight lambda into a rising curve
 * through fit(), and the weighted_suffix_sum helper that its gradient uses. Fixed rows pin the
 * shortcut results for empty, near-zero and single costs, and the exact loss and gradient of small
 * cases. Random costs then check the curve's length, ends and order. Later tests check that
 * expensive positions get less of the rise, that NaN and infinite inputs are neutralised, and that
 * loss_and_gradient equals an explicit softmax Jacobian times the outer derivative.
 */
#include "tovek/crossfade_fitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using tovek::crossfade_fitter;

// Copies a std::vector into an Eigen vector of equal length; an empty input gives a size-0 vector.
Eigen::VectorXf vec(const std::vector<float>& v) {
    Eigen::VectorXf out(static_cast<Eigen::Index>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) out(static_cast<Eigen::Index>(i)) = v[i];
    return out;
}

// Copies an Eigen vector out so that EXPECT_EQ can compare whole vectors and print both on
// failure.
std::vector<float> values(const Eigen::VectorXf& v) {
    return std::vector<float>(v.data(), v.data() + v.size());
}

TEST(CrossfadeFitter, ClosedForms) {
    struct row {
        const char* name;
        std::vector<float> costs;
        std::vector<float> curve;
    };
    // All-zero costs, and costs whose magnitudes stay under 0.0001, give the ramp i/N with N
    // points: 0, 0.25, 0.5, 0.75 for four costs. One cost of 0.0001, or a single negative cost,
    // gives 0 then 1.
    const std::vector<row> rows = {
        {"no costs", {}, {}},
        {"all zero", {0, 0, 0, 0}, {0, 0.25f, 0.5f, 0.75f}},
        {"all below 0.0001", {0.00005f, -0.00009f, 0, 0.00001f}, {0, 0.25f, 0.5f, 0.75f}},
        {"one cost", {0.0001f}, {0, 1}},
        {"one negative cost", {-3.0f}, {0, 1}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Compared with EXPECT_EQ, so every shortcut value must be exact.
        EXPECT_EQ(crossfade_fitter(r.costs, 0.25).fit(), r.curve);
    }

    // Two costs of 1, lambda 0.25, logits (0, 0).
    const crossfade_fitter two({1, 1}, 0.25);
    Eigen::VectorXf g(7); // the wrong size: resized
    const Eigen::VectorXf x = Eigen::VectorXf::Zero(2);
    // Softmax of (0, 0) gives w = (0.5, 0.5) and running sums c = (0.5, 1). min(c^2, (1-c)^2)
    // gives 0.25 + 0 = 0.25, and a smoothing term n*lambda*sum(w^2) = 2*0.25*0.5 adds 0.25, which
    // matches the 2*n*lambda*w derivative used further down.
    EXPECT_EQ(two.loss_and_gradient(x, g), 0.5f);
    // The suffix sum gives r = (-1, 0); adding 2*n*lambda*w = (0.5, 0.5) gives (-0.5, 0.5). The
    // Jacobian [[0.25, -0.25], [-0.25, 0.25]] maps that to (-0.25, 0.25).
    EXPECT_EQ(values(g), (std::vector<float>{-0.25f, 0.25f}));
    // The gradient sums to zero because the columns of diag(w) - w w^T sum to zero, so a descent
    // step of 5 moves the two logits by equal and opposite amounts.
    EXPECT_EQ(values(x - 5.0f * g), (std::vector<float>{1.25f, -1.25f}));

    // lambda 0, costs 1, equal logits: sum of min(((i+1)/N)^2, (1-(i+1)/N)^2).
    const crossfade_fitter four({1, 1, 1, 1}, 0.0);
    // The constant 0.7 leaves each weight at 0.25, since softmax ignores a shift. c = 0.25, 0.5,
    // 0.75, 1 gives 0.0625 + 0.25 + 0.0625 + 0. FLOAT_EQ allows for the rounding in exp(0.7).
    EXPECT_FLOAT_EQ(four.loss_and_gradient(Eigen::VectorXf::Constant(4, 0.7f), g), 0.375f);
    // g, still sized 2 from the call above, is resized to the four logits.
    EXPECT_EQ(g.size(), 4);

    // Element i sums v(k)*w(k) over k >= i: 1+2+3, 2+3, 3.
    EXPECT_EQ(values(tovek::weighted_suffix_sum(vec({1, 2, 3}), vec({1, 1, 1}))),
              (std::vector<float>{6, 5, 3}));
    EXPECT_EQ(values(tovek::weighted_suffix_sum(vec({3}), vec({-2}))), (std::vector<float>{-6}));
    EXPECT_TRUE(tovek::weighted_suffix_sum(vec({}), vec({})).size() == 0);
}

// For sizes from 1 to 256, with and without smoothing, the fitted curve has n+1 points. It starts
// exactly at 0, ends within 1e-6 of 1, never falls, and never exceeds 1 by more than 1e-6.
TEST(CrossfadeFitter, CurveProperties) {
    // A fixed seed keeps the random costs the same on every run.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> cost(0.0f, 3.0f);
    for (int n : {1, 2, 5, 37, 256}) {
        for (double lambda : {0.25, 0.0}) {
            SCOPED_TRACE("N = " + std::to_string(n) + ", lambda = " + std::to_string(lambda));
            std::vector<float> costs;
            for (int i = 0; i < n; ++i) costs.push_back(cost(rng));
            const std::vector<float> curve = crossfade_fitter(costs, lambda).fit();
            ASSERT_EQ(curve.size(), static_cast<size_t>(n) + 1);
            EXPECT_EQ(curve.front(), 0.0f);
            EXPECT_NEAR(curve.back(), 1.0f, 1e-6f);
            for (size_t i = 1; i < curve.size(); ++i) {
                EXPECT_GE(curve[i], curve[i - 1]) << i;
                EXPECT_LE(curve[i], 1.0f + 1e-6f) << i;
            }
        }
    }
}

TEST(CrossfadeFitter, HighCostsHoldTheCurveBack) {
    // The join's penalty shape: 10 over the first half of 40 positions.
    std::vector<float> costs(40, 0.01f);
    for (int i = 0; i < 20; ++i) costs[static_cast<size_t>(i)] = 10.0f;
    const std::vector<float> curve = crossfade_fitter(costs, 0.25).fit();
    ASSERT_EQ(curve.size(), 41u);
    const float first_half = curve[20] - curve[0];
    const float second_half = curve[40] - curve[20];
    // The cheap second half takes the larger share of the rise.
    EXPECT_LT(first_half, second_half);
    EXPECT_LT(first_half, 0.5f); // the straight ramp rises by 0.5 there
}

TEST(CrossfadeFitter, UnusableInputs) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const crossfade_fitter odd({1, nan, 2, inf, -inf, 0.5f}, 0.25);
    // max_cost is taken over the finite costs only, so it is 2 rather than infinity or NaN.
    EXPECT_EQ(odd.max_cost, 2.0f);
    EXPECT_EQ(values(odd.costs), (std::vector<float>{1, 0, 2, 0, 0, 0.5f}));
    // Even with the cleaned costs, the fit yields 7 finite, non-decreasing points.
    const std::vector<float> curve = odd.fit();
    ASSERT_EQ(curve.size(), 7u);
    for (size_t i = 1; i < curve.size(); ++i) {
        EXPECT_TRUE(std::isfinite(curve[i]));
        EXPECT_GE(curve[i], curve[i - 1]);
    }

    // A NaN weight makes every loss NaN: the flat ramp.
    EXPECT_EQ(crossfade_fitter({1, 2, 3, 4}, std::nan("")).fit(),
              (std::vector<float>{0, 0.25f, 0.5f, 0.75f}));
}

TEST(CrossfadeFitter, GradientIsTheJacobianProduct) {
    std::mt19937 rng(5);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    const int n = 24;
    std::vector<float> costs;
    Eigen::VectorXf x(n);
    for (int i = 0; i < n; ++i) {
        costs.push_back(std::abs(normal(rng)));
        x(i) = normal(rng);
    }
    const double lambda = 0.25;
    const crossfade_fitter f(costs, lambda);
    Eigen::VectorXf g;
    f.loss_and_gradient(x, g);

    // J v with the explicit J = diag(w) - w w^T.
    const Eigen::ArrayXf e = x.array().exp();
    const float total = e.sum();
    const Eigen::VectorXf w = (e / total).matrix();
    Eigen::VectorXf c = w;
    // c(i) is the running sum of the weights, the point at which position i reads the curve.
    for (int i = 1; i < n; ++i) c(i) += c(i - 1);
    Eigen::VectorXf dphi(n);
    // Derivative of min(c^2, (1-c)^2): 2c below 0.5 and 2(c - 1) from 0.5 on, so c = 0.5 takes the
    // second branch, as in the two-cost case above.
    for (int i = 0; i < n; ++i) dphi(i) = c(i) < 0.5f ? 2.0f * c(i) : 2.0f * (c(i) - 1.0f);
    // r(i) sums dphi(k)*cost(k) over k >= i, because weight i enters every running sum from i on.
    const Eigen::VectorXf r = tovek::weighted_suffix_sum(dphi, vec(costs));
    // Adds the derivative of the smoothing term, 2*n*lambda*w.
    const Eigen::VectorXf v = r + static_cast<float>(2.0 * n * lambda) * w;
    Eigen::MatrixXf j(n, n);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
            j(a, b) = (-e(a) * w(b)) / total + (a == b ? e(a) / total : 0.0f);
    const Eigen::VectorXf want = j * v;
    for (int i = 0; i < n; ++i) EXPECT_NEAR(g(i), want(i), 1e-6f) << i;
}

} // namespace
