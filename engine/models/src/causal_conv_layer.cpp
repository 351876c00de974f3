/*
 * Holds a causal convolution over a stream of frames: tap matrices of output by input size, an
 * optional bias, and a queue of earlier input frames. The constructor or load_blob shapes the
 * layer. load_blob builds everything aside and swaps it in only once the blob holds every tap and
 * the bias. step then takes one frame per call: it pushes the frame on the queue, sums each tap
 * times its frame and drops the oldest, so between calls the queue holds one frame fewer than
 * there are taps.
 */
#include "models/causal_conv_layer.h"

#include <stdexcept>
#include <utility>

#include "models/blob.h"

namespace tovek {

namespace {

void check_sizes(std::int32_t in_size, std::int32_t out_size) {
    if (in_size < 0 || out_size < 0)
        throw std::invalid_argument("convolution layer sizes must not be negative");
}

} // namespace

causal_conv_layer::causal_conv_layer(std::int32_t in_size, std::int32_t out_size,
                                     std::int32_t tap_count, bool has_bias)
    : out_size_(out_size) {
    check_sizes(in_size, out_size);
    if (has_bias) bias = Eigen::VectorXf::Zero(out_size);
    // With no taps the layer keeps no history, and step returns the bias, or zeros of out_size_
    // when there is none.
    if (tap_count < 1) return;
    taps.reserve(static_cast<std::size_t>(tap_count));
    for (std::int32_t k = 0; k < tap_count; ++k)
        taps.push_back(Eigen::MatrixXf::Zero(out_size, in_size));
    // One zero frame fewer than taps, because step adds the current frame before multiplying: with
    // 3 taps the first output meets two zero frames and the first input.
    for (std::int32_t k = 1; k < tap_count; ++k) history.push_back(Eigen::VectorXf::Zero(in_size));
}

causal_conv_layer::causal_conv_layer(const causal_conv_layer& source)
    : history(source.history), taps(source.taps), bias(source.bias), out_size_(source.out_size_) {}

causal_conv_layer::~causal_conv_layer() = default;

const float* causal_conv_layer::load_blob(const float* position, const float* end) {
    using nn::blob_count;
    using nn::max_blob_elements;
    const std::int64_t remaining = nn::blob_remaining(position, end);
    // Fewer than the four header floats [n outputs, m inputs, tap count, bias length]: nothing is
    // read and position comes back unchanged.
    if (remaining < 4) return position;
    const std::int32_t n = blob_count(position[0]);
    const std::int32_t m = blob_count(position[1]);
    const std::int32_t k_count = blob_count(position[2]);
    const std::int32_t b = blob_count(position[3]);
    const float* const taps_at = position + 4;
    if (n < 0 || m < 0 || k_count < 0) return taps_at;
    // Storage the data does not fill (empty taps, zero frames, the output) is
    // bounded; the taps themselves must be present in the blob.
    const std::int64_t tap_size = static_cast<std::int64_t>(n) * m;
    if (n > max_blob_elements || m > max_blob_elements ||
        nn::blob_list_cost(k_count, m) > max_blob_elements)
        return taps_at;
    // Every tap needs n x m floats after the header; n=2, m=3, 2 taps and bias 2 need 4 + 12 + 2 =
    // 18 floats and return position + 18.
    if (tap_size != 0 && k_count > (remaining - 4) / tap_size) return taps_at;
    const std::int64_t taps_floats = tap_size * k_count;
    const float* const bias_at = taps_at + taps_floats;
    // The bias is absent (0) or one value per output row, and must fit after the taps.
    if (b < 0 || (b != 0 && b != n) || b > remaining - 4 - taps_floats) return bias_at;

    std::vector<Eigen::MatrixXf> fresh_taps;
    fresh_taps.reserve(static_cast<std::size_t>(k_count));
    for (std::int32_t k = 0; k < k_count; ++k)
        fresh_taps.emplace_back(Eigen::Map<const Eigen::MatrixXf>(taps_at + k * tap_size, n, m));
    Eigen::VectorXf fresh_bias = Eigen::Map<const Eigen::VectorXf>(bias_at, b);
    std::deque<Eigen::VectorXf> fresh_history;
    for (std::int32_t k = 1; k < k_count; ++k) fresh_history.push_back(Eigen::VectorXf::Zero(m));

    taps.swap(fresh_taps);
    bias.swap(fresh_bias);
    history.swap(fresh_history);
    out_size_ = n;
    return bias_at + b;
}

Eigen::VectorXf causal_conv_layer::step(Eigen::VectorXf x) {
    // Output length: the taps' rows, else the bias length, else out_size_.
    const Eigen::Index n =
        taps.empty() ? (bias.size() != 0 ? bias.size() : out_size_) : taps.front().rows();
    // Shapes are checked before the history changes, so a bad frame or a
    // hand-edited layer never reads outside a frame or a matrix.
    if (!taps.empty()) {
        if (history.size() + 1 != taps.size())
            throw std::invalid_argument("causal layer history does not match its taps");
        for (const Eigen::MatrixXf& tap : taps)
            if (tap.rows() != n || tap.cols() != x.size())
                throw std::invalid_argument("causal layer frame has the wrong length");
        for (const Eigen::VectorXf& frame : history)
            if (frame.size() != x.size())
                throw std::invalid_argument("causal layer history holds a frame of another length");
    }
    if (bias.size() != 0 && bias.size() != n)
        throw std::invalid_argument("causal layer bias does not match its taps");

    history.push_back(std::move(x));
    Eigen::VectorXf y = bias.size() != 0 ? Eigen::VectorXf(bias) : Eigen::VectorXf::Zero(n);
    for (std::size_t k = 0; k < taps.size(); ++k) {
        Eigen::VectorXf product = Eigen::VectorXf::Zero(n);
        // history[k] pairs with taps[k], so taps[0] meets the oldest frame and the last tap the
        // frame just pushed: with 3 taps, y = bias + T0 x(t-2) + T1 x(t-1) + T2 x(t).
        product.noalias() += taps[k] * history[k];
        y += product;
    }
    // Dropping the oldest leaves taps.size() - 1 frames for the next call, which the check above
    // requires.
    history.pop_front();
    return y;
}

} // namespace tovek
