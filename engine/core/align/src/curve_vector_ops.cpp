/*
 * In-place prefix sums and differences on vectors taken by value; the curve fitters use them for
 * running positions, their Jacobians and smoothness terms.
 */
#include "tovek/curve_vector_ops.h"

namespace tovek {

Eigen::VectorXf cumulative_sum(Eigen::VectorXf v) {
    for (Eigen::Index i = 1; i < v.size(); ++i) v(i) = v(i) + v(i - 1);
    return v;
}

Eigen::MatrixXf cumulative_sum(Eigen::MatrixXf m) {
    // Each row adds the row above it, already accumulated, so rows (1, 2), (3, 4) become (1, 2),
    // (4, 6).
    for (Eigen::Index r = 0; r + 1 < m.rows(); ++r)
        for (Eigen::Index j = 0; j < m.cols(); ++j) m(r + 1, j) = m(r + 1, j) + m(r, j);
    return m;
}

Eigen::VectorXf backward_difference(Eigen::VectorXf v) {
    // Walking from the end lets each step read a predecessor that is still unchanged; with an
    // empty vector the loop does not run.
    for (Eigen::Index i = v.size() - 1; i >= 1; --i) v(i) = v(i) - v(i - 1);
    if (v.size() > 0) v(0) = 0.0f;
    return v;
}

Eigen::VectorXf second_difference(Eigen::VectorXf x) {
    const Eigen::Index n = x.size();
    if (n < 2) return Eigen::VectorXf::Zero(n);
    Eigen::VectorXf r = x;
    // Reads from x, not r, so the inner values use the original neighbours.
    for (Eigen::Index i = 1; i + 1 < n; ++i) r(i) = (2.0f * x(i) - x(i - 1)) - x(i + 1);
    r(0) = x(0) - x(1);
    r(n - 1) = x(n - 1) - x(n - 2);
    return r;
}

} // namespace tovek
