// Vector operations of the curve fitters, in single precision. Each takes
// its argument by value and returns it, changed in place where it can, so a
// caller can move a temporary in and out without a copy.
#pragma once

#include <Eigen/Dense>

namespace tovek {

// Element i becomes the sum of elements 0 .. i.
Eigen::VectorXf cumulative_sum(Eigen::VectorXf v);
// The same down every column.
Eigen::MatrixXf cumulative_sum(Eigen::MatrixXf m);
// Element 0 becomes 0, element i the difference to element i - 1. An empty
// vector stays empty.
Eigen::VectorXf backward_difference(Eigen::VectorXf v);
// The gradient of 1/2 x sum (x[i+1] - x[i])^2: x0 - x1, 2 xi - x(i-1) - x(i+1)
// inside, x(n-1) - x(n-2). Fewer than two elements give zeros of their size.
Eigen::VectorXf second_difference(Eigen::VectorXf x);

} // namespace tovek
