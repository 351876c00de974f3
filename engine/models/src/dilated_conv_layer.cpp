/*
 * Holds a dilated convolution with two taps over a stream of frames: one tap meets the current
 * frame and the other the frame `dilation` steps earlier, each with an optional bias. load_blob
 * shapes a fresh layer through init_shape, fills it and swaps its history, weights and biases in.
 * step checks every shape before touching the history, then pushes the frame, combines the newest
 * and oldest entries and drops the oldest, so the history length stays equal to the dilation.
 */
#include "models/dilated_conv_layer.h"

#include <stdexcept>
#include <utility>

#include "models/blob.h"

namespace tovek {

// The copy takes history, weights and biases, and reversed starts false in it.
dilated_conv_layer::dilated_conv_layer(const dilated_conv_layer& source)
    : history(source.history), weights(source.weights), biases(source.biases), reversed(false) {}

dilated_conv_layer::~dilated_conv_layer() = default;

// Appends two zero taps of out x in, two zero biases when bias_size is above 0, and dilation zero
// frames of in_size; on a fresh layer this gives exactly two taps.
void dilated_conv_layer::init_shape(std::int32_t in_size, std::int32_t out_size,
                                    std::int32_t dilation, std::int32_t bias_size) {
    if (in_size < 0 || out_size < 0)
        throw std::invalid_argument("convolution layer sizes must not be negative");
    for (int i = 0; i < 2; ++i) weights.push_back(Eigen::MatrixXf::Zero(out_size, in_size));
    if (bias_size > 0)
        for (int i = 0; i < 2; ++i) biases.push_back(Eigen::VectorXf::Zero(bias_size));
    for (std::int32_t d = 0; d < dilation; ++d) history.push_back(Eigen::VectorXf::Zero(in_size));
}

const float* dilated_conv_layer::load_blob(const float* position, const float* end) {
    using nn::blob_count;
    using nn::max_blob_elements;
    const std::int64_t remaining = nn::blob_remaining(position, end);
    if (remaining < 4) return position;
    const std::int32_t n = blob_count(position[0]);
    const std::int32_t m = blob_count(position[1]);
    const std::int32_t d = blob_count(position[2]);
    const std::int32_t c = blob_count(position[3]);
    const float* const data = position + 4;
    // Header [n outputs, m inputs, dilation, bias length]; the bias length is 0 or n.
    if (n < 0 || m < 0 || d < 0 || c < 0 || (c != 0 && c != n)) return data;
    if (n > max_blob_elements || m > max_blob_elements ||
        nn::blob_list_cost(d, m) > max_blob_elements)
        return data;
    const std::int64_t pair = static_cast<std::int64_t>(n) * m + c;
    // Both taps, each n x m floats plus c bias floats, must be present: n=2, m=3, c=2 need 4 + 2 x
    // 8 = 20 floats, and position + 20 is returned.
    if (2 * pair > remaining - 4) return data;

    // Built aside and swapped in, so a short or failed load changes nothing.
    dilated_conv_layer fresh;
    fresh.init_shape(m, n, d, c);
    const float* at = data;
    for (int i = 1; i <= 2; ++i) {
        // With reversed set, the first record fills index 1 and the second index 0.
        const std::size_t t =
            reversed ? static_cast<std::size_t>(2 - i) : static_cast<std::size_t>(i - 1);
        fresh.weights[t] = Eigen::Map<const Eigen::MatrixXf>(at, n, m);
        at += static_cast<std::int64_t>(n) * m;
        if (!fresh.biases.empty()) {
            fresh.biases[t] = Eigen::Map<const Eigen::VectorXf>(at, c);
            at += c;
        }
    }
    history.swap(fresh.history);
    weights.swap(fresh.weights);
    biases.swap(fresh.biases);
    return at;
}

Eigen::VectorXf dilated_conv_layer::step(Eigen::VectorXf x) {
    if (weights.empty()) {
        // Never shaped: nothing to multiply, the history keeps its length.
        history.push_back(std::move(x));
        history.pop_front();
        return Eigen::VectorXf();
    }
    const Eigen::Index n = weights[0].rows();
    if (weights.size() < 2 || weights[1].rows() != n)
        throw std::invalid_argument("dilated layer needs two taps of equal output size");
    if (weights[0].cols() != x.size() || weights[1].cols() != x.size())
        throw std::invalid_argument("dilated layer frame has the wrong length");
    if (!history.empty() && history.front().size() != x.size())
        throw std::invalid_argument("dilated layer history holds a frame of another length");
    if (!biases.empty() && (biases.size() < 2 || biases[0].size() != n || biases[1].size() != n))
        throw std::invalid_argument("dilated layer biases do not match its taps");

    history.push_back(std::move(x));
    Eigen::VectorXf y = Eigen::VectorXf::Zero(n);
    Eigen::VectorXf product = Eigen::VectorXf::Zero(n);
    // weights[0] meets the frame just pushed and weights[1] the front, d steps older: with
    // dilation 2, y = W0 x(t) + b0 + W1 x(t-2) + b1; with dilation 0 both taps see x(t).
    product.noalias() += weights[0] * history.back();
    y += product;
    if (!biases.empty()) y += biases[0];
    product.setZero();
    product.noalias() += weights[1] * history.front();
    y += product;
    if (!biases.empty()) y += biases[1];
    history.pop_front();
    return y;
}

} // namespace tovek
