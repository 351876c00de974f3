// A causal convolution over the last K input frames, stepped one frame at a
// time. The layer holds its own history of input frames, so one layer serves
// one frame stream on one thread.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include <Eigen/Dense>

namespace tovek {

class causal_conv_layer {
public:
    std::deque<Eigen::VectorXf> history; // K - 1 frames between steps, oldest first
    std::vector<Eigen::MatrixXf> taps;   // entry k multiplies the k-th oldest frame
    Eigen::VectorXf bias;                // out_size values, or empty

    causal_conv_layer() = default;
    // Shapes the layer with zero taps, a zero bias when has_bias, and
    // tap_count - 1 zero frames. Throws std::invalid_argument for negative
    // sizes.
    causal_conv_layer(std::int32_t in_size, std::int32_t out_size, std::int32_t tap_count,
                      bool has_bias);
    causal_conv_layer(const causal_conv_layer& source);
    causal_conv_layer(causal_conv_layer&&) noexcept = default;
    causal_conv_layer& operator=(const causal_conv_layer&) = default;
    causal_conv_layer& operator=(causal_conv_layer&&) noexcept = default;
    ~causal_conv_layer();

    // Reads [n, m, K, b, K taps of n x m column by column, b bias values].
    // A section is taken whole or not at all: a short one returns the start,
    // the start + 4, or the position past the taps when only the bias is
    // missing, and leaves the layer as it was. A complete load restarts the
    // history from K - 1 zero frames.
    const float* load_blob(const float* position, const float* end);

    // One output frame: bias + sum over k of taps[k] * window[k]. Throws
    // std::invalid_argument, with the history unchanged, when x does not have
    // the taps' column count.
    Eigen::VectorXf step(Eigen::VectorXf x);

private:
    // The output length when there are no taps to tell it.
    Eigen::Index out_size_ = 0;
};

} // namespace tovek
