#include "models/dense_block.h"

#include <cstdint>
#include <stdexcept>

#include "models/blob.h"

namespace tovek::nn {

dense_block::dense_block(const dense_block& source) : weights(source.weights), bias(source.bias) {}

const float* dense_block::load_blob(const float* position, const float* end) {
    const std::int64_t remaining = blob_remaining(position, end);
    if (remaining < 3) return position;
    const std::int32_t r = blob_count(position[0]);
    const std::int32_t c = blob_count(position[1]);
    const std::int32_t b = blob_count(position[2]);
    const float* const weights_at = position + 3;
    if (r < 0 || c < 0 || b < 0) return weights_at;
    // An empty dimension lets the other one grow without data behind it; the
    // ceiling keeps apply's result bounded.
    if (r > max_blob_elements || c > max_blob_elements) return weights_at;
    // Sizes are checked against the data before any storage changes, so a
    // hostile header never allocates more than the blob holds.
    const std::int64_t count = static_cast<std::int64_t>(r) * c;
    if (count > remaining - 3) return weights_at;
    const float* const bias_at = weights_at + count;
    if ((b != 0 && b != r) || b > remaining - 3 - count) return bias_at;

    Eigen::VectorXf fresh_bias = Eigen::Map<const Eigen::VectorXf>(bias_at, b);
    if (weights.rows() == r && weights.cols() == c) {
        weights = Eigen::Map<const Eigen::MatrixXf>(weights_at, r, c);
    } else {
        Eigen::MatrixXf fresh = Eigen::Map<const Eigen::MatrixXf>(weights_at, r, c);
        weights.swap(fresh);
    }
    bias.swap(fresh_bias);
    return bias_at + b;
}

Eigen::VectorXf dense_block::apply(Eigen::VectorXf x) const {
    if (x.size() != weights.cols())
        throw std::invalid_argument("dense block input has the wrong length");
    Eigen::VectorXf y = Eigen::VectorXf::Zero(weights.rows());
    y.noalias() += weights * x;
    if (bias.size() != 0) y += bias;
    x.resize(0);
    return y;
}

} // namespace tovek::nn
