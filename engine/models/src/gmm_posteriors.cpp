/*
 * Turns one frame's per-component log joints into posteriors that sum to 1, first in float and,
 * when that underflows or meets a NaN, again in double from the joints' terms.
 */
#include "gmm_posteriors.h"

#include <cmath>
#include <cstddef>

namespace tovek::detail {

std::vector<float> posteriors_from_log_joints(const log_joint_terms& terms, float m) {
    const std::vector<float>& joints = terms.joints;
    const std::size_t k_count = joints.size();
    std::vector<float> out(k_count);
    float s = 0.0f;
    for (std::size_t k = 0; k < k_count; ++k) {
        out[k] = std::exp(joints[k] - m);
        s = s + out[k];
    }
    // Joints of -2000 and -2001 with m = 0 both give exp 0, so s is 0 and the double path runs.
    if (s > 0.0f && std::isfinite(s)) {
        for (std::size_t k = 0; k < k_count; ++k) out[k] = out[k] / s;
        return out;
    }

    std::vector<double> exact(k_count);
    bool any = false;
    double best = 0.0;
    for (std::size_t k = 0; k < k_count; ++k) {
        // Only here does scale apply: the joint is rebuilt as log weight plus scaled
        // log-likelihood instead of using the float joint.
        exact[k] = static_cast<double>(terms.log_weights[k]) +
                   static_cast<double>(terms.log_likelihoods[k]) * terms.scale;
        if (std::isfinite(exact[k]) && (!any || exact[k] > best)) {
            best = exact[k];
            any = true;
        }
    }
    double total = 0.0;
    for (std::size_t k = 0; k < k_count; ++k) {
        exact[k] = any && std::isfinite(exact[k]) ? std::exp(exact[k] - best) : 0.0;
        total += exact[k];
    }
    // With no finite joint, total is 0, and every posterior is set to 0 instead of dividing 0 by
    // 0.
    for (std::size_t k = 0; k < k_count; ++k)
        out[k] = any ? static_cast<float>(exact[k] / total) : 0.0f;
    return out;
}

} // namespace tovek::detail
