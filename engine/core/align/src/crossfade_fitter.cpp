/*
 * Fits the join curve as the running sum of a softmax of N logits, so any candidate rises from
 * near 0 to 1 without falling. The loss adds, at each position, the cost times the squared
 * distance of the curve from its nearer end, plus n times lambda times the squared norm of the
 * weights, which favours even steps. fit tries five straight-line starts for ten fixed steps each,
 * keeps the one with the lowest loss, then descends again from that start for up to 50 steps while
 * the loss still falls by 0.0001.
 */
#include "tovek/crossfade_fitter.h"

#include "tovek/curve_vector_ops.h"

#include <cmath>

namespace tovek {

namespace {

// One fixed step for both the trial and the final descent; there is no line search.
constexpr float descent_step = 5.0f;

// Gives n values k / n for k = 0 .. n - 1, so it has no leading 0 and ends at (n - 1) / n; n = 0
// gives an empty list.
std::vector<float> flat_ramp(Eigen::Index n) {
    std::vector<float> out;
    out.reserve(static_cast<size_t>(n));
    for (Eigen::Index k = 0; k < n; ++k)
        out.push_back(static_cast<float>(k) / static_cast<float>(n));
    return out;
}

// x_j = j 2 sigma / N - sigma, in double.
Eigen::VectorXf start_line(Eigen::Index n, double slope) {
    Eigen::VectorXf x(n);
    // For n = 4 and slope 2 the logits are -2, -1, 0, 1; a rising line puts more softmax weight,
    // and so more of the curve's rise, near the end.
    for (Eigen::Index j = 0; j < n; ++j)
        x(j) = static_cast<float>(static_cast<double>(j) * 2.0 * slope / static_cast<double>(n) -
                                  slope);
    return x;
}

// The weights are positive and sum to 1, which keeps the running sum within 0 .. 1.
Eigen::VectorXf softmax(const Eigen::VectorXf& x) {
    const Eigen::ArrayXf e = x.array().exp();
    return (e / e.sum()).matrix();
}

} // namespace

// Works on the shorter length. For a = (1, 2, 3) and b = (1, 1, 1) the products are 1, 2, 3 and
// the suffix sums are 6, 5, 3.
Eigen::VectorXf weighted_suffix_sum(Eigen::VectorXf a, Eigen::VectorXf b) {
    const Eigen::Index n = std::min(a.size(), b.size());
    b.conservativeResize(n);
    for (Eigen::Index j = 0; j < n; ++j) b(j) = a(j) * b(j);
    for (Eigen::Index j = n - 2; j >= 0; --j) b(j) = b(j) + b(j + 1);
    return b;
}

crossfade_fitter::crossfade_fitter(std::vector<float> samples, double weight)
    : smoothness_weight(weight) {
    costs.resize(static_cast<Eigen::Index>(samples.size()));
    for (size_t i = 0; i < samples.size(); ++i) {
        const float s = std::isfinite(samples[i]) ? samples[i] : 0.0f;
        costs(static_cast<Eigen::Index>(i)) = s;
        // fit compares this largest absolute cost, taken after non-finite values became 0, with
        // 0.0001 to detect flat costs.
        max_cost = std::max(max_cost, std::abs(s));
    }
}

float crossfade_fitter::loss_and_gradient(const Eigen::VectorXf& x,
                                          Eigen::VectorXf& gradient) const {
    const Eigen::Index n = costs.size();
    const Eigen::VectorXf w = softmax(x);
    const Eigen::VectorXf c = cumulative_sum(w);
    Eigen::VectorXf phi(n), dphi(n);
    // phi is the squared distance of c_i from its nearer end, and dphi its derivative, switching
    // at 0.5: c = 0.3 gives 0.09 and 0.6, c = 0.8 gives 0.04 and -0.4.
    for (Eigen::Index i = 0; i < n; ++i) {
        const double ci = c(i);
        phi(i) = static_cast<float>(std::min(ci * ci, (ci - 1.0) * (ci - 1.0)));
        dphi(i) = static_cast<float>(ci < 0.5 ? 2.0 * ci : 2.0 * (ci - 1.0));
    }
    const float data = phi.dot(costs);
    const float evenness = w.squaredNorm();
    const double lambda = smoothness_weight;
    const auto loss =
        static_cast<float>(static_cast<double>(data) +
                           (lambda * static_cast<double>(n)) * static_cast<double>(evenness));

    // c_i depends on every w_k with k <= i, so the data gradient for w_k is the sum of costs_i
    // dphi_i over i >= k. gamma w is the gradient of the evenness term.
    const Eigen::VectorXf r = weighted_suffix_sum(dphi, costs);
    const auto gamma = static_cast<float>(2.0 * static_cast<double>(n) * lambda);
    const Eigen::VectorXf v = r + gamma * w;
    // J v with J = diag(w) - w w^T, element by element.
    const float mean = w.dot(v);
    gradient = (w.array() * (v.array() - mean)).matrix();
    return loss;
}

std::vector<float> crossfade_fitter::fit() const {
    const Eigen::Index n = costs.size();
    // Flat costs give no reason to move the transition, so the even ramp is returned without
    // descent.
    if (max_cost < 0.0001f) return flat_ramp(n);

    Eigen::VectorXf g(n);
    double best = 1e10;
    double chosen = 0.0;
    // Each trial starts again from its own line; only the slope of the best trial is kept, not its
    // logits.
    for (double slope : {-2.0, -1.0, 0.0, 1.0, 2.0}) {
        Eigen::VectorXf x = start_line(n, slope);
        float loss = 0.0f;
        for (int step = 0; step < 10; ++step) {
            loss = loss_and_gradient(x, g);
            x -= descent_step * g;
        }
        // Ties keep the earlier slope; NaN never wins.
        if (best > static_cast<double>(loss)) chosen = slope;
        best = std::min(best, static_cast<double>(loss));
    }

    Eigen::VectorXf x = start_line(n, chosen);
    float previous = 1e10f;
    for (int step = 0; step < 50; ++step) {
        const float loss = loss_and_gradient(x, g);
        // A loss that is not a number makes this test false, so the loop goes on; the finiteness
        // check below catches the result.
        if (static_cast<double>(loss) > static_cast<double>(previous) - 0.0001) break;
        previous = loss;
        x -= descent_step * g;
    }

    // These N values follow the leading 0, giving N + 1 curve points.
    const Eigen::VectorXf c = cumulative_sum(softmax(x));
    std::vector<float> curve;
    curve.reserve(static_cast<size_t>(n) + 1);
    curve.push_back(0.0f);
    for (Eigen::Index i = 0; i < n; ++i) {
        // The joins need a curve within 0 .. 1 that never decreases.
        if (!std::isfinite(c(i))) return flat_ramp(n);
        curve.push_back(c(i));
    }
    return curve;
}

} // namespace tovek
