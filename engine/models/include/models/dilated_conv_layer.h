// A two-tap convolution over the newest frame and the frame `dilation` steps
// back, stepped one frame at a time. One layer serves one frame stream on one
// thread.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include <Eigen/Dense>

namespace tovek {

class dilated_conv_layer {
public:
    std::deque<Eigen::VectorXf> history;  // dilation frames between steps, oldest first
    std::vector<Eigen::MatrixXf> weights; // entry 0 on the newest frame, entry 1 on the oldest
    std::vector<Eigen::VectorXf> biases;  // empty, or one per entry of weights
    bool reversed = false;                // the blob stores the older tap first

    dilated_conv_layer() = default;
    // A copy continues the source's frame stream; reversed is false in it.
    dilated_conv_layer(const dilated_conv_layer& source);
    dilated_conv_layer(dilated_conv_layer&&) noexcept = default;
    dilated_conv_layer& operator=(const dilated_conv_layer&) = default;
    dilated_conv_layer& operator=(dilated_conv_layer&&) noexcept = default;
    ~dilated_conv_layer();

    // Appends two zero out_size x in_size matrices, two zero bias vectors when
    // bias_size is above 0, and dilation zero frames; removes nothing. Throws
    // std::invalid_argument for a negative in_size or out_size.
    void init_shape(std::int32_t in_size, std::int32_t out_size, std::int32_t dilation,
                    std::int32_t bias_size);

    // Reads [n, m, D, c, first matrix, first bias, second matrix, second
    // bias]; the first pair is the newest-frame tap unless reversed. A section
    // is taken whole or not at all: a short one returns the start or the
    // start + 4 and leaves the layer as it was.
    const float* load_blob(const float* position, const float* end);

    // y = W0 * newest + b0 + W1 * oldest + b1, in that order. Throws
    // std::invalid_argument, with the history unchanged, for a frame of the
    // wrong length.
    Eigen::VectorXf step(Eigen::VectorXf x);
};

} // namespace tovek
