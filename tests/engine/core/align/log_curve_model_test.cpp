/*
 * Checks log_curve_model. The constructor fits K coefficients to the log of positive samples,
 * evaluate reads the resulting curve at points from 0 to 1, and to_positions turns M parameters
 * into increasing positions that end at the width. loss_and_gradient is compared with
 * reference_direction, which recomputes the direction in double from the model's own curve.
 * Further tests cover shift invariance, the one-point case, underflow and the ±5 slope limit, and
 * the constructor's std::invalid_argument on input it refuses.
 */
#include "tovek/log_curve_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tovek::log_curve_model;

// Samples of 1 ± 0.5 plus a small rise, all positive, so their log is defined.
std::vector<float> wavy(int n) {
    std::vector<float> s;
    for (int i = 0; i < n; ++i)
        s.push_back(1.0f + 0.5f * std::sin(0.7f * static_cast<float>(i)) + 0.01f * i);
    return s;
}

// The tolerance is relative to |want| once that is above 1, and absolute below.
void expect_relative(float got, double want, double tolerance = 1e-5) {
    EXPECT_NEAR(got, want, tolerance * std::max(1.0, std::abs(want)));
}

TEST(LogCurveModel, Construction) {
    const std::vector<float> samples = wavy(12);
    // With as many coefficients as samples, the curve passes back through each sample n at t =
    // n/12.
    const log_curve_model full(6, samples, 12, 3.0);
    Eigen::VectorXf at_samples(12);
    for (int n = 0; n < 12; ++n) at_samples(n) = static_cast<float>(n) / 12.0f;
    const Eigen::VectorXf back = full.evaluate(at_samples);
    for (int n = 0; n < 12; ++n) expect_relative(back(n), samples[static_cast<size_t>(n)]);

    const log_curve_model flat(4, std::vector<float>(9, 2.5f), 5, 1.0);
    // A constant 2.5 puts everything into coefficient 0, sqrt(9)*ln 2.5, and leaves the rest near
    // 0.
    expect_relative(flat.coefficients(0), std::sqrt(9.0) * std::log(2.5));
    for (int k = 1; k < 5; ++k) EXPECT_NEAR(flat.coefficients(k), 0.0f, 1e-6f) << k;
    Eigen::VectorXf anywhere(5);
    anywhere << 0.0f, 0.13f, 0.5f, 0.77f, 1.0f;
    const Eigen::VectorXf level = flat.evaluate(anywhere);
    // So the curve is 2.5 everywhere, both ends included.
    for (int i = 0; i < 5; ++i) expect_relative(level(i), 2.5);
    EXPECT_EQ(flat.evaluate(Eigen::VectorXf()).size(), 0);

    // The first basis weight is 1/sqrt(2) rounded to float and the others are 1; basis_indices
    // holds k itself.
    EXPECT_EQ(flat.basis_weights(0), 0.70710677f);
    for (int k = 1; k < 5; ++k) {
        EXPECT_EQ(flat.basis_weights(k), 1.0f);
        EXPECT_EQ(flat.basis_indices(k), static_cast<float>(k));
    }
    EXPECT_EQ(flat.smoothness_weight, 1.0);
    EXPECT_EQ(flat.sample_count, 9.0f);

    struct width_row {
        double given;
        float want;
    };
    // A width that is zero, negative or NaN falls back to the sample count, 9; 2.5 is kept.
    for (const width_row& w : {width_row{0.0, 9.0f}, width_row{-3.0, 9.0f}, width_row{2.5, 2.5f},
                               width_row{std::nan(""), 9.0f}}) {
        SCOPED_TRACE(w.given);
        EXPECT_EQ(log_curve_model(4, std::vector<float>(9, 1.0f), 5, w.given).width, w.want);
    }
}

TEST(LogCurveModel, RefusesWhatItCannotModel) {
    struct row {
        const char* name;
        int32_t points;
        std::vector<float> samples;
        int32_t k;
    };
    // Each row breaks one rule: at least one sample, 1 <= K <= sample count, at least one point,
    // and every sample finite and above 0.
    const std::vector<row> rows = {
        {"no samples", 5, {}, 1},
        {"no coefficients", 5, {1, 2}, 0},
        {"more coefficients than samples", 5, {1, 2}, 3},
        {"no points", 0, {1, 2}, 2},
        {"a zero sample", 5, {1, 0, 2}, 2},
        {"a negative sample", 5, {1, -1, 2}, 2},
        {"a NaN sample", 5, {1, std::numeric_limits<float>::quiet_NaN()}, 2},
        {"an infinite sample", 5, {1, std::numeric_limits<float>::infinity()}, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_THROW(log_curve_model(r.points, r.samples, r.k, 1.0), std::invalid_argument);
    }
    // The smallest accepted model: one point, one sample, one coefficient.
    EXPECT_NO_THROW(log_curve_model(1, {1.0f}, 1, 1.0));
}

TEST(LogCurveModel, Positions) {
    const log_curve_model m(4, std::vector<float>(8, 1.0f), 5, 8.0);
    // Zero parameters give equal quarters of width 8.
    EXPECT_EQ(m.to_positions(Eigen::VectorXf::Zero(4)), (std::vector<float>{2, 4, 6, 8}));
    Eigen::VectorXf x(4);
    x << 0.3f, -1.0f, 2.0f, 0.5f;
    const std::vector<float> p = m.to_positions(x);
    // Adding 7 to every parameter leaves the positions alone, up to rounding in exp.
    const std::vector<float> shifted = m.to_positions((x.array() + 7.0f).matrix());
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(p[i], shifted[i], 1e-5f);
    EXPECT_NEAR(p[3], 8.0f, 1e-5f);
}

// g as the formula states it, every product and sum in double; only the
// curve and its slope are taken from the model.
Eigen::VectorXd reference_direction(const log_curve_model& model, const Eigen::VectorXf& xf) {
    const Eigen::Index m = xf.size();
    const Eigen::VectorXd x = xf.cast<double>();
    const double w = model.width;
    const double lambda = model.smoothness_weight;
    // p is the softmax of x, in double.
    Eigen::VectorXd p = x.array().exp();
    const double total = p.sum();
    p /= total;
    // The positions as the model forms them, so that both read the curve
    // at the same points.
    const Eigen::ArrayXf ef = xf.array().exp();
    const Eigen::ArrayXf pf = ef / ef.sum();
    Eigen::VectorXf tf(m);
    float run = 0;
    // tf holds the running sums of the float shares, where each point reads the curve.
    for (Eigen::Index i = 0; i < m; ++i) {
        run += pf(i);
        tf(i) = run;
    }
    const Eigen::VectorXf yf = model.evaluate(tf);
    const Eigen::VectorXf shifted = model.evaluate((tf.array() + 0.001f).matrix());
    Eigen::VectorXd y = yf.cast<double>();
    Eigen::VectorXd slope(m);
    for (Eigen::Index i = 0; i < m; ++i)
        slope(i) = std::clamp(1000.0 * (double(shifted(i)) - double(yf(i))), -5.0, 5.0);
    Eigen::VectorXd h(m), s(m), q(m);
    for (Eigen::Index i = 0; i < m; ++i) {
        // h(i) equals log(w * p(i)), written through x(i) and the total.
        h(i) = x(i) + std::log(w / total);
        s(i) = std::sqrt(1 + w * w * p(i) * p(i));
        q(i) = h(i) * h(i) * s(i);
    }
    Eigen::VectorXd g = Eigen::VectorXd::Zero(m);
    for (Eigen::Index i = 0; i < m; ++i) {
        for (Eigen::Index j = 0; j < m; ++j) {
            double jt = 0;
            for (Eigen::Index r = 0; r <= i; ++r) jt += p(r) * ((r == j) - p(j));
            const double jp = p(i) * ((i == j) - p(j));
            const double js = w * w * p(i) / s(i) * jp;
            const double jh = (i == j) - p(j);
            const double jq = 2 * h(i) * s(i) * jh + h(j) * h(j) * js;
            g(i) += slope(i) * jt * q(j) + jq * y(j);
        }
        const double left = i > 0 ? x(i) - x(i - 1) : 0;
        const double right = i + 1 < m ? x(i) - x(i + 1) : 0;
        // Derivative of lambda times the sum of squared neighbour differences; each end point has
        // one neighbour.
        g(i) += 2 * lambda * (left + right);
    }
    return g;
}

TEST(LogCurveModel, LossAndDirection) {
    // x = 0 with w = M: every step one unit wide.
    const log_curve_model unit(6, wavy(30), 6, 6.0);
    Eigen::VectorXf g(2); // the wrong size: resized
    // x = 0 with w = M = 6 gives p = 1/6 and w*p = 1. So h = 0, and every q term and its
    // derivative vanish: loss 0 and direction 0.
    EXPECT_EQ(unit.loss_and_gradient(Eigen::VectorXf::Zero(6), g), 0.0f);
    ASSERT_EQ(g.size(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(g(i), 0.0f, 1e-6f);

    // A constant added to every parameter changes neither.
    log_curve_model m(16, wavy(40), 8, 25.0);
    m.smoothness_weight = 0.7;
    std::mt19937 rng(7);
    std::normal_distribution<float> normal(0.0f, 0.5f);
    Eigen::VectorXf x(16);
    for (int i = 0; i < 16; ++i) x(i) = normal(rng);
    Eigen::VectorXf g1, g2;
    const float l1 = m.loss_and_gradient(x, g1);
    // Adding 3 changes no share and no neighbour difference, so loss and direction must match
    // within float rounding.
    const float l2 = m.loss_and_gradient((x.array() + 3.0f).matrix(), g2);
    expect_relative(l2, l1, 1e-4);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(g2(i), g1(i), 1e-3 * std::max(1.0f, std::abs(g1(i))));

    // The direction is the stated formula.
    // Within 1e-4 of the largest element: single-precision sums of terms of
    // both signs lose a little more in the smaller elements.
    const Eigen::VectorXd want = reference_direction(m, x);
    const double scale = want.cwiseAbs().maxCoeff();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(g1(i), want(i), 1e-4 * scale) << i;

    // One point: nothing moves, L = (ln w)^2 sqrt(1 + w^2) y_0.
    const log_curve_model one(1, wavy(10), 5, 3.0);
    Eigen::VectorXf g_one;
    // With one point, p = 1 and t = 1: h = ln 3 and s = sqrt(1 + 9) = sqrt(10). The softmax of one
    // value has zero derivative.
    const float l_one = one.loss_and_gradient(Eigen::VectorXf::Zero(1), g_one);
    ASSERT_EQ(g_one.size(), 1);
    EXPECT_EQ(g_one(0), 0.0f);
    const float y0 = one.evaluate(Eigen::VectorXf::Ones(1))(0);
    expect_relative(l_one, std::pow(std::log(3.0), 2) * std::sqrt(10.0) * y0);

    // A parameter whose exponential underflows: finite throughout.
    Eigen::VectorXf low = Eigen::VectorXf::Zero(16);
    // exp(-200) underflows to 0 in float, which gives that point a zero share.
    low(5) = -200.0f;
    Eigen::VectorXf g_low;
    EXPECT_TRUE(std::isfinite(m.loss_and_gradient(low, g_low)));
    EXPECT_TRUE(g_low.allFinite());
}

TEST(LogCurveModel, SlopeIsLimitedToFive) {
    // Point 0 of two sits where the curve rises (or falls) by far more than
    // 0.005 over 0.001: the direction matches the formula only with its
    // slope limited to +-5.
    for (float sign : {1.0f, -1.0f}) {
        std::vector<float> s(20, 1.0f);
        for (int i = 0; i < 20; ++i) {
            const float u = static_cast<float>(i) / 20.0f;
            s[static_cast<size_t>(i)] = std::exp(sign > 0 ? 8.0f * u : 8.0f * (1.0f - u));
        }
        log_curve_model m(2, s, 20, 2.0);
        // Weight 0 removes the neighbour term from both the model and the reference.
        m.smoothness_weight = 0;
        Eigen::VectorXf g;
        Eigen::VectorXf x(2);
        x << 0.4f, -0.4f;
        m.loss_and_gradient(x, g);
        const Eigen::VectorXd want = reference_direction(m, x);
        EXPECT_NEAR(g(0), want(0), 1e-4 * std::max(1.0, std::abs(want(0))));
        Eigen::VectorXf t(1);
        // t0 = e^0.4 / (e^0.4 + e^-0.4), the first running share and so where point 0 reads the
        // curve.
        const float t0 = static_cast<float>(std::exp(0.4) / (std::exp(0.4) + std::exp(-0.4)));
        t << t0;
        const float y = m.evaluate(t)(0);
        t << t0 + 0.001f;
        const float y_next = m.evaluate(t)(0);
        // The raw slope exceeds 5, so the direction matched the reference only because of the
        // limit.
        EXPECT_GT(std::abs(1000.0f * (y_next - y)), 5.0f);
    }
}

} // namespace
