// One affine layer of the engine's float-blob models: a weight matrix and an
// optional bias. Activations belong to the model that owns the block.
#pragma once

#include <Eigen/Dense>

namespace tovek::nn {

struct dense_block {
    Eigen::MatrixXf weights; // rows = output size, cols = input size
    Eigen::VectorXf bias;    // empty, or one element per row

    dense_block() = default;
    dense_block(const dense_block& source);
    dense_block(dense_block&&) noexcept = default;
    dense_block& operator=(const dense_block&) = default;
    dense_block& operator=(dense_block&&) noexcept = default;

    // Reads the record [r, c, b, r*c weights column by column, b bias values]
    // at position. Returns the position after it; a record that does not fit
    // returns position, position + 3 or position + 3 + r*c and leaves the
    // block as it was. A bias count other than 0 and r does not fit.
    const float* load_blob(const float* position, const float* end);

    // weights * x, then the bias added as a second step. Throws
    // std::invalid_argument when x does not have cols elements.
    Eigen::VectorXf apply(Eigen::VectorXf x) const;
};

} // namespace tovek::nn
