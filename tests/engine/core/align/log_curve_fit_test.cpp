/*
 * Checks log_curve_model::fit, which calls a loss-and-gradient function repeatedly, moves the
 * parameters against the returned direction with a growing step, and returns to_positions of the
 * parameters it ends with. A scripted loss replays chosen values, so each row fixes when the loop
 * stops: at once after a first loss of 100000, after a gain of only 0.00005, on a rise, or after
 * 100 evaluations. A NaN loss gives the even spacing, and a last test fits real samples.
 */
#include "tovek/log_curve_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using tovek::log_curve_model;

// Four points, eight samples of 1, five coefficients and width 8.
log_curve_model small_model() {
    return log_curve_model(4, std::vector<float>(8, 1.0f), 5, 8.0);
}

// Point i sits at width*(i+1)/M, which gives 2, 4, 6 and 8 for the small model.
std::vector<float> even(const log_curve_model& m) {
    std::vector<float> out;
    for (int i = 0; i < m.point_count; ++i)
        out.push_back(m.width * static_cast<float>(i + 1) / static_cast<float>(m.point_count));
    return out;
}

// A loss that returns the values it is given in turn, sets the direction to
// (1, 0, -1, 0) and records every x it sees.
struct scripted {
    std::vector<float> values;
    std::vector<Eigen::VectorXf> seen;
    bool nan_direction = false; // as a loss that turned NaN gives
    float operator()(const Eigen::VectorXf& x, Eigen::VectorXf& g) {
        seen.push_back(x);
        g = Eigen::VectorXf::Zero(x.size());
        g(0) = 1.0f;
        g(2) = -1.0f;
        if (nan_direction) g(1) = std::numeric_limits<float>::quiet_NaN();
        // Past the end of values the last one repeats, so a one-value list gives the same loss on
        // every call.
        const size_t i = seen.size() - 1;
        return i < values.size() ? values[i] : values.back();
    }
};

TEST(LogCurveFit, Driver) {
    const log_curve_model m = small_model();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct row {
        const char* name;
        std::vector<float> values;
        size_t calls;
        float x0; // x(0) of the returned parameters
    };
    std::vector<float> falling, by_5e5 = {1.0f, 1.0f - 0.00005f};
    for (int i = 0; i < 120; ++i) falling.push_back(1000.0f - static_cast<float>(i));
    // Replays the step schedule for 100 updates: 11 steps of 0.05, 10 of 0.1, 10 of 0.2, then 0.4.
    float x_after_100 = 0;
    for (int i = 0; i < 100; ++i)
        x_after_100 -= i <= 10 ? 0.05f : i <= 20 ? 0.1f : i <= 30 ? 0.2f : 0.4f;
    // The gain row ends after one step (x0 = -0.05) and the rise row after two, because an
    // evaluation that ends the loop early adds no step. The hundredth evaluation in the falling
    // row still adds its step.
    const std::vector<row> rows = {
        {"a first loss of 100000", {100000.0f}, 1, 0.0f},
        {"a gain of 0.00005", by_5e5, 2, -0.05f},
        {"a rise at the third evaluation", {5.0f, 4.0f, 4.5f}, 3, -0.1f},
        {"a loss that keeps falling", falling, 100, x_after_100},
        {"a NaN loss", {nan}, 100, x_after_100},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const bool nan_row = std::isnan(r.values.front());
        // A NaN row also makes the direction NaN.
        scripted loss{r.values, {}, nan_row};
        const auto positions =
            m.fit([&](const Eigen::VectorXf& x, Eigen::VectorXf& g) { return loss(x, g); });
        EXPECT_EQ(loss.seen.size(), r.calls);
        if (nan_row) {
            EXPECT_EQ(positions, even(m));
        } else {
            // The parameters the loop ended with: every update applied.
            Eigen::VectorXf x = Eigen::VectorXf::Zero(4);
            // The direction (1, 0, -1, 0) moves x(0) down and x(2) up by equal amounts.
            x(0) = r.x0;
            x(2) = -r.x0;
            EXPECT_EQ(positions, m.to_positions(x));
        }
    }
    // Zero parameters give the even spacing.
    EXPECT_EQ(m.to_positions(Eigen::VectorXf::Zero(4)), even(m));
}

TEST(LogCurveFit, StepSchedule) {
    const log_curve_model m = small_model();
    std::vector<float> falling;
    for (int i = 0; i < 120; ++i) falling.push_back(1000.0f - static_cast<float>(i));
    scripted loss{falling, {}};
    m.fit([&](const Eigen::VectorXf& x, Eigen::VectorXf& g) { return loss(x, g); });
    ASSERT_EQ(loss.seen.size(), 100u);
    struct row {
        int evaluation;
        float step;
    };
    // Evaluation 10 still uses 0.05, 11 starts 0.1, 21 starts 0.2 and 31 starts 0.4; evaluation 0
    // checks the first step.
    for (const row& r : {row{10, 0.05f}, row{11, 0.1f}, row{20, 0.1f}, row{21, 0.2f}, row{30, 0.2f},
                         row{31, 0.4f}, row{0, 0.05f}}) {
        SCOPED_TRACE(r.evaluation);
        // seen[i](0) is x(0) at evaluation i, so the difference is the step taken after it.
        const float before = loss.seen[static_cast<size_t>(r.evaluation)](0);
        const float after = loss.seen[static_cast<size_t>(r.evaluation) + 1](0);
        EXPECT_EQ(before - r.step, after);
    }
}

// Positive samples with a jump of 2 after index 25, so the fitted points should move off the even
// spacing.
TEST(LogCurveFit, RealFit) {
    std::vector<float> samples;
    for (int i = 0; i < 40; ++i)
        samples.push_back(0.2f + std::abs(std::sin(0.3f * static_cast<float>(i))) +
                          (i > 25 ? 2.0f : 0.0f));
    // 20 points, 40 samples, 8 coefficients and width 30.
    log_curve_model m(20, samples, 8, 30.0);
    m.smoothness_weight = 1.0;
    const std::vector<float> p = m.fit();
    ASSERT_EQ(p.size(), 20u);
    EXPECT_GT(p.front(), 0.0f);
    for (size_t i = 0; i < p.size(); ++i) {
        EXPECT_TRUE(std::isfinite(p[i]));
        if (i > 0) {
            EXPECT_GE(p[i], p[i - 1]);
        }
    }
    EXPECT_NEAR(p.back(), 30.0f, 1e-4f);
    EXPECT_NE(p, even(m)); // the curve moved the points

    // A NaN smoothness weight makes every loss NaN: the even spacing.
    m.smoothness_weight = std::nan("");
    EXPECT_EQ(m.fit(), even(m));
}

} // namespace
