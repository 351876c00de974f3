// Places point_count output points along an axis of length width so that
// their spacing follows a smooth curve of positive samples: the exponential
// of a truncated orthonormal cosine expansion of the samples' logarithm. One
// log-spacing parameter per point is fitted by plain descent. The unit
// aligner builds one model per stretched segment.
#pragma once

#include <Eigen/Dense>

#include <cstdint>
#include <functional>
#include <vector>

namespace tovek {

class log_curve_model {
public:
    // A loss of the parameters that writes its descent direction.
    using loss_function = std::function<float(const Eigen::VectorXf&, Eigen::VectorXf&)>;

    // Throws std::invalid_argument unless 1 <= coefficient_count <=
    // samples.size(), point_count >= 1 and every sample is positive and
    // finite. A width that is not above 0 (NaN included) becomes N.
    log_curve_model(int32_t point_count, std::vector<float> samples, int32_t coefficient_count,
                    double width);

    // The curve at fractions t of the sample range (sample n at t = n / N).
    Eigen::VectorXf evaluate(Eigen::VectorXf positions) const;
    // width x the running sum of softmax(parameters).
    std::vector<float> to_positions(const Eigen::VectorXf& parameters) const;

    // The loss at x, and into gradient (resized to point_count) the
    // direction the fit steps against. That direction multiplies its
    // Jacobians untransposed, as the fitted time maps always have; it is not
    // the loss's exact gradient. x must hold point_count elements.
    float loss_and_gradient(const Eigen::VectorXf& x, Eigen::VectorXf& gradient) const;

    // Descent from x = 0 on the model's own loss, at most 100 steps; the
    // positions of the result. Positions that are not all finite give the
    // even spacing width x (i + 1) / point_count instead.
    std::vector<float> fit() const;
    // The same loop on another loss.
    std::vector<float> fit(const loss_function& loss) const;

    double smoothness_weight = 1.0;
    int32_t point_count;
    float width;
    float sample_count;
    Eigen::VectorXf coefficients;
    Eigen::VectorXf basis_weights;
    Eigen::VectorXf basis_indices;
};

} // namespace tovek
