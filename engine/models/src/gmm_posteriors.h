// Shared by the posterior and the statistics kernels.
#pragma once

#include <vector>

namespace tovek::detail {

// The per-component terms of one frame: the float log joints the kernels
// normalise, and the log weights and log-likelihoods they came from.
struct log_joint_terms {
    std::vector<float> joints;
    std::vector<float> log_weights;
    std::vector<float> log_likelihoods;
    double scale = 1.0;
};

// Posteriors: exponentials of the joints relative to m, summed in component
// order, each divided by the sum. When that sum is 0 or not finite (every
// joint far below m, or a NaN), the joints are formed again in double from
// their terms, where far-below-m values still differ by their log weights,
// and exponentiated relative to the largest finite one; non-finite joints get
// 0, and with none finite every posterior is 0.
std::vector<float> posteriors_from_log_joints(const log_joint_terms& terms, float m);

} // namespace tovek::detail
