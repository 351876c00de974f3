// A gated recurrent layer over dense blocks, in one direction or two. Rows of
// every block form three groups of H: reset gate, update gate, candidate.
// Evaluation only reads the layer, so threads may share one.
#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "models/dense_block.h"

namespace tovek::nn {

class gru_layer {
public:
    std::unique_ptr<dense_block> forward_input;
    std::unique_ptr<dense_block> forward_recurrent;
    std::unique_ptr<dense_block> backward_input; // null: one direction only
    std::unique_ptr<dense_block> backward_recurrent;

    // Takes the blocks of one or both directions. Throws std::invalid_argument
    // unless the forward blocks are present, the backward blocks are both
    // present or both absent, the input blocks have equal rows and equal
    // columns, and each recurrent block has H columns and at least 3H rows.
    gru_layer(dense_block forward_input_block, dense_block forward_recurrent_block);
    gru_layer(dense_block forward_input_block, dense_block forward_recurrent_block,
              dense_block backward_input_block, dense_block backward_recurrent_block);
    gru_layer(std::unique_ptr<dense_block> forward_input_block,
              std::unique_ptr<dense_block> forward_recurrent_block,
              std::unique_ptr<dense_block> backward_input_block,
              std::unique_ptr<dense_block> backward_recurrent_block);
    gru_layer(const gru_layer& source);
    gru_layer& operator=(const gru_layer&) = delete;

    // Hidden size: the forward input block's rows / 3.
    Eigen::Index hidden_size() const;

    // output[i] is the forward state after inputs 0..i, followed with two
    // directions by the backward state after inputs T-1..i. Throws
    // std::invalid_argument for an input of the wrong length.
    std::vector<Eigen::VectorXf> evaluate(std::vector<Eigen::VectorXf> inputs) const;

    // One cell update; returns a state as long as h.
    static Eigen::VectorXf step(const dense_block& input_block, const dense_block& recurrent_block,
                                Eigen::VectorXf x, Eigen::VectorXf h);
};

} // namespace tovek::nn
