// The weight curve of a cost-driven join of two units: from one mismatch
// cost per overlap position, a curve that starts at 0, never decreases and
// ends at 1, staying near one recording where the two differ and making its
// transition where they are alike. One fitter serves one join.
#pragma once

#include <Eigen/Dense>

#include <vector>

namespace tovek {

// r_j = a_j b_j + ... + a_(n-1) b_(n-1), the products formed in b's storage
// and summed from the end.
Eigen::VectorXf weighted_suffix_sum(Eigen::VectorXf a, Eigen::VectorXf b);

class crossfade_fitter {
public:
    // A cost that is not finite is stored as 0: no preference there.
    crossfade_fitter(std::vector<float> costs, double smoothness_weight);

    // The loss of the logits x and its exact gradient (resized to N).
    float loss_and_gradient(const Eigen::VectorXf& x, Eigen::VectorXf& gradient) const;

    // 0, c_0, ..., c_(N-1) (N + 1 values); flat costs (all below 0.0001),
    // or a fit that does not give a valid curve, give the N values k / N.
    std::vector<float> fit() const;

    float max_cost = 0.0f;
    double smoothness_weight;
    Eigen::VectorXf costs;
};

} // namespace tovek
