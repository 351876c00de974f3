/*
 * Runs a gated recurrent layer over a sequence of vectors, in one or both directions. Each
 * direction has an input block and a recurrent block whose outputs stack three segments of
 * hidden_size values, used as reset, update and candidate parts. The constructors check block
 * shapes up front. evaluate runs the forward pass from a zero state and, when backward blocks
 * exist, a second pass from the last input whose states are appended after the forward ones; step
 * computes one state update.
 */
#include "models/gru_layer.h"

#include <new>
#include <stdexcept>
#include <utility>

namespace tovek::nn {

namespace {

// The longest vector the layer builds, as on a 32-bit target; refused before
// anything is allocated.
constexpr Eigen::Index max_vector_length = 1073741823;

void check_length(Eigen::Index n) {
    if (n > max_vector_length) throw std::bad_alloc();
}

// Copies the block itself, and a null block stays null, so a forward-only layer copies as
// forward-only.
std::unique_ptr<dense_block> copy_of(const std::unique_ptr<dense_block>& block) {
    return block ? std::make_unique<dense_block>(*block) : nullptr;
}

// A recurrent block needs h columns to take the previous state and at least 3h rows for the three
// segments; step ignores any extra rows.
void check_recurrent(const dense_block& block, Eigen::Index h) {
    if (block.weights.cols() != h || block.weights.rows() < 3 * h)
        throw std::invalid_argument("recurrent block does not match the hidden size");
}

} // namespace

// A forward-only layer: the backward blocks are null and evaluate skips the backward pass.
gru_layer::gru_layer(dense_block forward_input_block, dense_block forward_recurrent_block)
    : gru_layer(std::make_unique<dense_block>(std::move(forward_input_block)),
                std::make_unique<dense_block>(std::move(forward_recurrent_block)), nullptr,
                nullptr) {}

gru_layer::gru_layer(dense_block forward_input_block, dense_block forward_recurrent_block,
                     dense_block backward_input_block, dense_block backward_recurrent_block)
    : gru_layer(std::make_unique<dense_block>(std::move(forward_input_block)),
                std::make_unique<dense_block>(std::move(forward_recurrent_block)),
                std::make_unique<dense_block>(std::move(backward_input_block)),
                std::make_unique<dense_block>(std::move(backward_recurrent_block))) {}

gru_layer::gru_layer(std::unique_ptr<dense_block> forward_input_block,
                     std::unique_ptr<dense_block> forward_recurrent_block,
                     std::unique_ptr<dense_block> backward_input_block,
                     std::unique_ptr<dense_block> backward_recurrent_block)
    : forward_input(std::move(forward_input_block)),
      forward_recurrent(std::move(forward_recurrent_block)),
      backward_input(std::move(backward_input_block)),
      backward_recurrent(std::move(backward_recurrent_block)) {
    if (!forward_input || !forward_recurrent)
        throw std::invalid_argument("a recurrent layer needs both forward blocks");
    // True when exactly one of the two backward blocks is null.
    if (!backward_input != !backward_recurrent)
        throw std::invalid_argument("backward blocks must both be present or both absent");
    // e.g. a forward input block with 96 rows gives a hidden size of 32; with 97 rows the spare
    // row is dropped.
    const Eigen::Index h = hidden_size();
    check_recurrent(*forward_recurrent, h);
    if (backward_input) {
        // The backward input block must match the forward one exactly, so both passes accept the
        // same input vectors.
        if (backward_input->weights.rows() != forward_input->weights.rows() ||
            backward_input->weights.cols() != forward_input->weights.cols())
            throw std::invalid_argument("backward input block differs from the forward one");
        check_recurrent(*backward_recurrent, h);
    }
}

gru_layer::gru_layer(const gru_layer& source)
    : forward_input(copy_of(source.forward_input)),
      forward_recurrent(copy_of(source.forward_recurrent)),
      backward_input(copy_of(source.backward_input)),
      backward_recurrent(copy_of(source.backward_recurrent)) {}

Eigen::Index gru_layer::hidden_size() const {
    return forward_input->weights.rows() / 3;
}

Eigen::VectorXf gru_layer::step(const dense_block& input_block, const dense_block& recurrent_block,
                                Eigen::VectorXf x, Eigen::VectorXf h) {
    check_length(input_block.weights.rows());
    check_length(recurrent_block.weights.rows());
    const Eigen::VectorXf a = input_block.apply(std::move(x));
    const Eigen::VectorXf b = recurrent_block.apply(h);
    // The hidden size is taken from the input block's output, and the state passed in must have
    // that length.
    const Eigen::Index n = a.size() / 3;
    if (b.size() < 3 * n || h.size() != n)
        throw std::invalid_argument("recurrent block does not match the hidden size");
    const auto a_r = a.segment(0, n).array();
    const auto a_z = a.segment(n, n).array();
    const auto a_n = a.segment(2 * n, n).array();
    const auto b_r = b.segment(0, n).array();
    const auto b_z = b.segment(n, n).array();
    const auto b_n = b.segment(2 * n, n).array();
    // Reset and update gates are logistic sigmoids of the summed input and recurrent parts; a sum
    // of 0 gives 0.5.
    const Eigen::ArrayXf r = 1.0f / ((-a_r - b_r).exp() + 1.0f);
    const Eigen::ArrayXf z = 1.0f / ((-a_z - b_z).exp() + 1.0f);
    // The reset gate scales only the recurrent part of the candidate, before the input part is
    // added.
    const Eigen::ArrayXf cand = (r * b_n + a_n).tanh();
    // An update gate near 1 keeps the previous state and near 0 takes the candidate; z = 0.5,
    // candidate 0.8 and previous 0.2 give 0.5.
    Eigen::VectorXf next = ((1.0f - z) * cand + z * h.array()).matrix();
    return next;
}

std::vector<Eigen::VectorXf> gru_layer::evaluate(std::vector<Eigen::VectorXf> inputs) const {
    const Eigen::Index d = forward_input->weights.cols();
    for (const Eigen::VectorXf& x : inputs)
        if (x.size() != d)
            throw std::invalid_argument("recurrent layer input has the wrong length");
    const Eigen::Index h_size = hidden_size();
    check_length(forward_input->weights.rows());
    // The bidirectional output joins two states, so its length 2h is checked as well.
    check_length(2 * h_size);

    std::vector<Eigen::VectorXf> output;
    output.reserve(inputs.size());
    Eigen::VectorXf h = Eigen::VectorXf::Zero(h_size);
    for (const Eigen::VectorXf& x : inputs) {
        // Each forward state is stored at its own time step; the backward pass later widens these
        // entries in place.
        h = step(*forward_input, *forward_recurrent, x, h);
        output.push_back(h);
    }
    if (backward_input) {
        h = Eigen::VectorXf::Zero(h_size);
        // Counts from the last index down to 0 by testing before decrementing, so an empty input
        // never enters the loop and the index never wraps.
        for (std::size_t t = inputs.size(); t-- > 0;) {
            h = step(*backward_input, *backward_recurrent, inputs[t], h);
            Eigen::VectorXf both(2 * h_size);
            // output[t] becomes the forward state at t followed by the backward state, which has
            // seen inputs t through the end.
            both.head(h_size) = output[t].head(h_size);
            both.tail(h_size) = h;
            output[t] = std::move(both);
        }
    }
    inputs.clear();
    return output;
}

} // namespace tovek::nn
