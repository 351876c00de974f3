/*
 * Holds a positive curve as a truncated orthonormal cosine expansion of its log samples, evaluable
 * at any fraction of the sample range, and fits point positions as width times the running sum of
 * a softmax of logits. For each point the loss squares the log of its step width times p_i, scales
 * it by the step length factor sqrt(1 + (width p_i)^2) and weights it by the curve at the point's
 * running fraction; lambda times the squared differences of neighbouring logits is added. fit
 * descends from zero logits, which give even spacing, with a step that grows every ten iterations.
 */
#include "tovek/log_curve_model.h"

#include "tovek/curve_vector_ops.h"

#include <cmath>
#include <stdexcept>

namespace tovek {

namespace {

constexpr double half_pi = 1.5707963267948966;
constexpr float pi_f = 3.14159274f;

void check_arguments(int32_t point_count, const std::vector<float>& samples,
                     int32_t coefficient_count) {
    if (samples.empty()) throw std::invalid_argument("log_curve_model: no samples");
    if (coefficient_count < 1 || static_cast<size_t>(coefficient_count) > samples.size())
        throw std::invalid_argument("log_curve_model: coefficient count outside 1 .. samples");
    if (point_count < 1) throw std::invalid_argument("log_curve_model: no output points");
    for (float x : samples)
        if (!(std::isfinite(x) && x > 0.0f))
            throw std::invalid_argument(
                "log_curve_model: a sample that is not positive and finite");
}

float step_size(int iteration) {
    // Iterations 0 .. 10 use 0.05, 11 .. 20 use 0.1, 21 .. 30 use 0.2 and later ones 0.4.
    if (iteration <= 10) return 0.05f;
    if (iteration <= 20) return 0.1f;
    if (iteration <= 30) return 0.2f;
    return 0.4f;
}

} // namespace

log_curve_model::log_curve_model(int32_t points, std::vector<float> samples,
                                 int32_t coefficient_count, double axis_width) {
    check_arguments(points, samples, coefficient_count);
    smoothness_weight = 1.0;
    const auto n = static_cast<int64_t>(samples.size());
    sample_count = static_cast<float>(n);
    // A NaN width fails the comparison and so takes the sample count.
    width = axis_width > 0 ? static_cast<float>(axis_width) : sample_count;
    point_count = points;

    const Eigen::Index k_count = coefficient_count;
    coefficients.resize(k_count);
    basis_weights.resize(k_count);
    basis_indices.resize(k_count);
    const double big_n = static_cast<double>(sample_count);
    for (Eigen::Index k = 0; k < k_count; ++k) {
        // The zero-frequency term carries 1 / sqrt 2, which with the sqrt(2 / N) scale makes the
        // basis orthonormal.
        const float wk = k == 0 ? static_cast<float>(1.0 / std::sqrt(2.0)) : 1.0f;
        basis_weights(k) = wk;
        basis_indices(k) = static_cast<float>(k);
        float c = 0.0f;
        for (int64_t i = 0; i < n; ++i) {
            const float weighted = std::log(samples[static_cast<size_t>(i)]) * wk;
            // The angle is pi k (2i + 1) / 2N, the sample midpoint form that evaluate reproduces
            // at t = i / N.
            const double angle =
                (half_pi / big_n) * static_cast<double>(k) * static_cast<double>(2 * i + 1);
            c = static_cast<float>(static_cast<double>(c) +
                                   std::cos(angle) * static_cast<double>(weighted));
        }
        // Example: N samples all equal to e have log 1, so c_0 = N / sqrt 2 and coefficient 0 is
        // sqrt N; every other coefficient is 0, and evaluate then gives exp(1) = e everywhere.
        coefficients(k) = static_cast<float>(static_cast<double>(c) * std::sqrt(2.0 / big_n));
    }
    // Only the coefficients are needed afterwards, so the copy's storage is released.
    samples.clear();
    samples.shrink_to_fit();
}

Eigen::VectorXf log_curve_model::evaluate(Eigen::VectorXf positions) const {
    const Eigen::Index p = positions.size();
    const Eigen::Index k_count = coefficients.size();
    if (p == 0) return Eigen::VectorXf();
    const Eigen::ArrayXf frequencies = basis_indices.array() * pi_f;
    const Eigen::ArrayXf offsets = (frequencies / 2.0f) / sample_count;
    Eigen::ArrayXXf a(k_count, p);
    // Angle k pi t + k pi / 2N, which equals the constructor's angle at t = i / N.
    for (Eigen::Index m = 0; m < p; ++m) a.col(m) = positions(m) * frequencies + offsets;
    Eigen::ArrayXXf e = a.cos();
    for (Eigen::Index m = 0; m < p; ++m)
        e.col(m) = (e.col(m) * coefficients.array()) * basis_weights.array();
    const auto s = static_cast<float>(std::sqrt(2.0 / static_cast<double>(sample_count)));
    const Eigen::ArrayXf sums = e.colwise().sum().transpose();
    return (s * sums).exp().matrix();
}

std::vector<float> log_curve_model::to_positions(const Eigen::VectorXf& parameters) const {
    // The last position is the whole width, up to rounding, and the first is width times p_0.
    const Eigen::ArrayXf y = parameters.array().exp();
    const float total = y.sum();
    const Eigen::VectorXf running = cumulative_sum(Eigen::VectorXf((y / total).matrix()));
    std::vector<float> out;
    out.reserve(static_cast<size_t>(running.size()));
    for (Eigen::Index i = 0; i < running.size(); ++i) out.push_back(running(i) * width);
    return out;
}

float log_curve_model::loss_and_gradient(const Eigen::VectorXf& x, Eigen::VectorXf& g) const {
    if (x.size() != point_count)
        throw std::invalid_argument("log_curve_model: parameters of another count");
    const Eigen::Index m = point_count;
    const float w = width;
    const float w2 = w * w;
    const Eigen::ArrayXf e = x.array().exp();
    const float total = e.sum();
    const Eigen::ArrayXf p = e / total;
    // One logarithm of w / S keeps h finite where p underflows.
    const Eigen::ArrayXf h = x.array() + std::log(w / total);
    const Eigen::ArrayXf s = (1.0f + w2 * p.square()).sqrt();
    const Eigen::VectorXf t = cumulative_sum(Eigen::VectorXf(p.matrix()));
    const Eigen::VectorXf y = evaluate(t);
    // A forward difference over 0.001 of t, clamped to -5 .. 5, stands in for the curve's slope.
    const Eigen::VectorXf shifted = evaluate((t.array() + 0.001f).matrix());
    Eigen::ArrayXf slope = (shifted - y).array() * 1000.0f;
    for (Eigen::Index i = 0; i < m; ++i) {
        if (slope(i) < -5.0f) slope(i) = -5.0f;
        if (slope(i) > 5.0f) slope(i) = 5.0f;
    }
    // backward_difference zeroes element 0, so this sums (x_i - x_(i-1))^2 for i >= 1.
    const float r = backward_difference(x).squaredNorm();
    const Eigen::ArrayXf q = h.square() * s;
    float data = 0.0f;
    for (Eigen::Index i = 0; i < m; ++i) data += q(i) * y(i);
    const auto loss =
        static_cast<float>(smoothness_weight * static_cast<double>(r) + static_cast<double>(data));

    // jp is the softmax Jacobian, jh that of h, and js that of s through p.
    Eigen::MatrixXf jp(m, m), jh(m, m), js(m, m);
    for (Eigen::Index j = 0; j < m; ++j)
        for (Eigen::Index i = 0; i < m; ++i) {
            const float diagonal = i == j ? 1.0f : 0.0f;
            jp(i, j) = p(i) * diagonal - p(i) * p(j);
            jh(i, j) = diagonal - p(j);
            js(i, j) = (w2 * p(i) / s(i)) * jp(i, j);
        }
    // t is the running sum of p, so its Jacobian is the running sum of jp down each column.
    const Eigen::MatrixXf jt = cumulative_sum(jp);
    Eigen::MatrixXf jy(m, m), jq(m, m);
    for (Eigen::Index j = 0; j < m; ++j)
        for (Eigen::Index i = 0; i < m; ++i) {
            jy(i, j) = slope(i) * jt(i, j);
            jq(i, j) = 2.0f * h(i) * s(i) * jh(i, j) + h(j) * h(j) * js(i, j);
        }
    const Eigen::VectorXf c = second_difference(x);
    const float lambda = static_cast<float>(smoothness_weight);
    // second_difference is the gradient of half of r, so 2 lambda c is the gradient of lambda r.
    g = jy * q.matrix() + jq * y + (2.0f * lambda) * c;
    return loss;
}

std::vector<float> log_curve_model::fit() const {
    return fit(
        [this](const Eigen::VectorXf& x, Eigen::VectorXf& g) { return loss_and_gradient(x, g); });
}

std::vector<float> log_curve_model::fit(const loss_function& loss) const {
    const Eigen::Index m = point_count;
    Eigen::VectorXf x = Eigen::VectorXf::Zero(m);
    Eigen::VectorXf g(m);
    // A first loss above about 100000 stops the loop at once and leaves x = 0, the even spacing.
    float previous = 100000.0f;
    for (int i = 0; i < 100; ++i) {
        const float value = loss(x, g);
        // False for NaN: such a loss never stops the loop.
        if (static_cast<double>(value) > static_cast<double>(previous) - 1e-4) break;
        // A direction of the wrong size from a caller's loss would break the update below, so it
        // is refused.
        if (g.size() != m) throw std::logic_error("log_curve_model: a direction of another count");
        const float step = step_size(i);
        previous = value;
        x = x - step * g;
    }
    std::vector<float> positions = to_positions(x);
    for (float v : positions)
        if (!std::isfinite(v)) {
            // The concatenator would read frames at these times.
            for (Eigen::Index i = 0; i < m; ++i)
                positions[static_cast<size_t>(i)] =
                    width * static_cast<float>(i + 1) / static_cast<float>(m);
            break;
        }
    return positions;
}

} // namespace tovek
