/*
 * Checks the GRU layer against a reference cell computed in double from the same float weights. In
 * each dense_block the rows are split into three gates of H rows each, namely reset, update and
 * candidate in that order. The forward pass runs over the inputs in order and the backward pass
 * from the end, and each output concatenates the forward state with the backward state at the same
 * position. Blocks are passed by value or by unique_ptr, and null backward blocks give a one-way
 * layer with H outputs. Further tests cover gate order, sizes, deep copies and the refusals thrown
 * before any step.
 */
#include "models/gru_layer.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using tovek::nn::dense_block;
using tovek::nn::gru_layer;

// A fixed-seed linear congruential generator, so every test draws the same values on each run.
// next keeps the top 24 bits of the state and maps them to [−0.5, 0.5).
struct lcg {
    std::uint32_t state;
    float next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<double>(state >> 8) / 16777216.0 - 0.5);
    }
};

dense_block random_block(Eigen::Index rows, Eigen::Index cols, lcg& gen) {
    dense_block b;
    b.weights.resize(rows, cols);
    // Fills the weights in the matrix's storage order, then the bias, so a seed fixes every value.
    for (Eigen::Index i = 0; i < b.weights.size(); ++i) b.weights.data()[i] = gen.next();
    b.bias.resize(rows);
    for (Eigen::Index i = 0; i < rows; ++i) b.bias[i] = gen.next();
    return b;
}

dense_block zero_block(Eigen::Index rows, Eigen::Index cols) {
    dense_block b;
    b.weights = Eigen::MatrixXf::Zero(rows, cols);
    b.bias = Eigen::VectorXf::Zero(rows);
    return b;
}

std::vector<Eigen::VectorXf> random_inputs(int count, Eigen::Index d, lcg& gen) {
    std::vector<Eigen::VectorXf> inputs;
    for (int t = 0; t < count; ++t) {
        Eigen::VectorXf x(d);
        // Inputs lie in [−2, 2).
        for (Eigen::Index k = 0; k < d; ++k) x[k] = 4.0f * gen.next();
        inputs.push_back(x);
    }
    return inputs;
}

// The cell computed independently in double from the same float weights.
std::vector<double> reference_step(const dense_block& in, const dense_block& rec,
                                   const Eigen::VectorXf& x, const std::vector<double>& h) {
    const Eigen::Index hs = static_cast<Eigen::Index>(h.size());
    // Computes row `row` of W·v + b over the first n entries of v, in double; an empty bias counts
    // as 0.
    auto affine = [](const dense_block& b, auto&& value, Eigen::Index row, Eigen::Index n) {
        double s = b.bias.size() ? b.bias[row] : 0.0;
        for (Eigen::Index k = 0; k < n; ++k) s += static_cast<double>(b.weights(row, k)) * value(k);
        return s;
    };
    auto xv = [&x](Eigen::Index k) { return static_cast<double>(x[k]); };
    auto hv = [&h](Eigen::Index k) { return h[static_cast<std::size_t>(k)]; };
    std::vector<double> out(h.size());
    for (Eigen::Index j = 0; j < hs; ++j) {
        // Rows [0,H) hold the reset gate, [H,2H) the update gate and [2H,3H) the candidate, in
        // both blocks.
        const double r =
            1.0 / (1.0 + std::exp(-affine(in, xv, j, x.size()) - affine(rec, hv, j, hs)));
        const double z =
            1.0 / (1.0 + std::exp(-affine(in, xv, hs + j, x.size()) - affine(rec, hv, hs + j, hs)));
        // The reset gate multiplies the whole recurrent affine term, recurrent bias included,
        // before tanh.
        const double n =
            std::tanh(affine(in, xv, 2 * hs + j, x.size()) + r * affine(rec, hv, 2 * hs + j, hs));
        // z=1 keeps the old state and z=0 takes the candidate.
        out[static_cast<std::size_t>(j)] = (1.0 - z) * n + z * h[static_cast<std::size_t>(j)];
    }
    return out;
}

// Runs the reference from a zero state, starting from the last input when backward is set. Each
// state is stored at its input's index, so both directions line up by position.
std::vector<std::vector<double>> reference_pass(const dense_block& in, const dense_block& rec,
                                                const std::vector<Eigen::VectorXf>& inputs,
                                                Eigen::Index hs, bool backward) {
    std::vector<std::vector<double>> states(inputs.size());
    std::vector<double> h(static_cast<std::size_t>(hs), 0.0);
    for (std::size_t t = 0; t < inputs.size(); ++t) {
        const std::size_t i = backward ? inputs.size() - 1 - t : t;
        h = reference_step(in, rec, inputs[i], h);
        states[i] = h;
    }
    return states;
}

void expect_near_reference(const Eigen::VectorXf& got, const std::vector<double>& want,
                           Eigen::Index offset) {
    // The tolerance is 1e-6 absolute for values up to 1 in size and 1e-6 relative above that.
    for (std::size_t j = 0; j < want.size(); ++j)
        EXPECT_NEAR(got[offset + static_cast<Eigen::Index>(j)], want[j],
                    1e-6 * std::max(1.0, std::abs(want[j])))
            << "element " << offset + static_cast<Eigen::Index>(j);
}

TEST(GruLayer, BothDirectionsMatchReferenceStates) {
    const Eigen::Index d = 5, hs = 4;
    lcg gen{7};
    gru_layer layer(random_block(3 * hs, d, gen), random_block(3 * hs, hs, gen),
                    random_block(3 * hs, d, gen), random_block(3 * hs, hs, gen));
    const std::vector<Eigen::VectorXf> inputs = random_inputs(6, d, gen);
    const auto forward =
        reference_pass(*layer.forward_input, *layer.forward_recurrent, inputs, hs, false);
    const auto backward =
        reference_pass(*layer.backward_input, *layer.backward_recurrent, inputs, hs, true);
    const std::vector<Eigen::VectorXf> out = layer.evaluate(inputs);
    ASSERT_EQ(out.size(), inputs.size());
    for (std::size_t t = 0; t < out.size(); ++t) {
        SCOPED_TRACE("position " + std::to_string(t));
        // Each output holds 2H values: the forward state in the first H and the backward state in
        // the last H.
        ASSERT_EQ(out[t].size(), 2 * hs);
        expect_near_reference(out[t], forward[t], 0);
        expect_near_reference(out[t], backward[t], hs);
    }
    // The ends hold the states after the whole sequence in each direction.
    const gru_layer one_way(std::make_unique<dense_block>(*layer.forward_input),
                            std::make_unique<dense_block>(*layer.forward_recurrent), nullptr,
                            nullptr);
    // Exact equality: the last forward output is the one-way layer's final state. The first
    // output's backward half equals what a forward-only layer built from the backward blocks
    // reaches after the reversed sequence.
    EXPECT_EQ(out.back().head(hs), one_way.evaluate(inputs).back());
    std::vector<Eigen::VectorXf> reversed(inputs.rbegin(), inputs.rend());
    const gru_layer backward_only(std::make_unique<dense_block>(*layer.backward_input),
                                  std::make_unique<dense_block>(*layer.backward_recurrent), nullptr,
                                  nullptr);
    EXPECT_EQ(out.front().tail(hs), backward_only.evaluate(reversed).back());
}

TEST(GruLayer, OneDirectionOutputsAreRunningStates) {
    const Eigen::Index d = 3, hs = 2;
    lcg gen{11};
    // The two-block constructor leaves the backward blocks null, so each output holds only H
    // values.
    const gru_layer layer(random_block(3 * hs, d, gen), random_block(3 * hs, hs, gen));
    const std::vector<Eigen::VectorXf> inputs = random_inputs(4, d, gen);
    const auto forward =
        reference_pass(*layer.forward_input, *layer.forward_recurrent, inputs, hs, false);
    const std::vector<Eigen::VectorXf> out = layer.evaluate(inputs);
    ASSERT_EQ(out.size(), inputs.size());
    for (std::size_t t = 0; t < out.size(); ++t) {
        ASSERT_EQ(out[t].size(), hs);
        expect_near_reference(out[t], forward[t], 0);
    }
}

TEST(GruLayer, AllZeroWeightsKeepZeroStates) {
    const Eigen::Index d = 3, hs = 2;
    gru_layer layer(zero_block(3 * hs, d), zero_block(3 * hs, hs), zero_block(3 * hs, d),
                    zero_block(3 * hs, hs));
    lcg gen{3};
    // With every weight and bias zero, r = z = 0.5 and n = tanh(0) = 0, so each step gives 0.5·0 +
    // 0.5·0 = 0 from the zero start.
    for (const Eigen::VectorXf& state : layer.evaluate(random_inputs(3, d, gen)))
        EXPECT_EQ(state, Eigen::VectorXf::Zero(2 * hs));
}

TEST(GruLayer, ResetGateScalesRecurrentCandidateAfterItsBias) {
    // Recurrent weights zero, candidate bias c: n = tanh(A_n + r * c).
    const Eigen::Index hs = 1;
    dense_block in = zero_block(3, 1);
    in.weights << 0.5f, -1.0f, 2.0f;
    in.bias << 0.25f, 0.0f, -0.5f;
    dense_block rec = zero_block(3, 1);
    rec.bias << 0.75f, 0.1f, 1.5f;
    const gru_layer layer(in, rec);
    Eigen::VectorXf x(1);
    x << 1.0f;
    const std::vector<Eigen::VectorXf> out = layer.evaluate({x});
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), hs);
    // With x=1: r = σ(0.5+0.25+0.75) = σ(1.5) ≈ 0.818, z = σ(−1+0.1) ≈ 0.289, and n = tanh(1.5 +
    // 0.818·1.5) ≈ 0.991. The output is (1−z)·n ≈ 0.705, since the zero start state makes z·h add
    // nothing.
    const double r = 1.0 / (1.0 + std::exp(-(0.5 + 0.25) - 0.75));
    const double z = 1.0 / (1.0 + std::exp(-(-1.0) - 0.1));
    const double n = std::tanh((2.0 - 0.5) + r * 1.5);
    EXPECT_NEAR(out[0][0], (1.0 - z) * n, 1e-6);
    // Leaving the recurrent bias outside the reset gives tanh(3) and about 0.707. That is some
    // 0.0025 away, so the check tells the two orders apart.
    const double reset_before_product = (1.0 - z) * std::tanh((2.0 - 0.5) + 1.5);
    EXPECT_GT(std::abs(out[0][0] - reset_before_product), 1e-3);
}

TEST(GruLayer, HiddenSizeAndOutputLengths) {
    struct shape_case {
        Eigen::Index input_rows;
        Eigen::Index hidden;
        bool backward;
    };
    // Input rows 6, 7 and 8 with H=2 are all accepted. With H=0 the recurrent blocks are 0×0, and
    // each frame still gets an output, of length 0.
    const std::vector<shape_case> cases = {{6, 2, false}, {7, 2, false}, {8, 2, true},
                                           {2, 0, false}, {1, 0, true},  {0, 0, false}};
    lcg gen{5};
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.input_rows);
        const Eigen::Index d = 3;
        std::unique_ptr<dense_block> bi, br;
        if (c.backward) {
            // The backward input block uses the same row count as the forward one, which the
            // constructor requires.
            bi = std::make_unique<dense_block>(random_block(c.input_rows, d, gen));
            br = std::make_unique<dense_block>(random_block(3 * c.hidden, c.hidden, gen));
        }
        const gru_layer layer(
            std::make_unique<dense_block>(random_block(c.input_rows, d, gen)),
            std::make_unique<dense_block>(random_block(3 * c.hidden, c.hidden, gen)), std::move(bi),
            std::move(br));
        EXPECT_EQ(layer.hidden_size(), c.hidden);
        const std::vector<Eigen::VectorXf> out = layer.evaluate(random_inputs(3, d, gen));
        ASSERT_EQ(out.size(), 3u);
        for (const Eigen::VectorXf& v : out) EXPECT_EQ(v.size(), (c.backward ? 2 : 1) * c.hidden);
        // An empty sequence gives an empty result.
        EXPECT_TRUE(layer.evaluate({}).empty());
    }
}

TEST(GruLayer, CopyEvaluatesIdenticallyAndSharesNoBlock) {
    const Eigen::Index d = 3, hs = 2;
    lcg gen{9};
    const gru_layer two_way(random_block(3 * hs, d, gen), random_block(3 * hs, hs, gen),
                            random_block(3 * hs, d, gen), random_block(3 * hs, hs, gen));
    const gru_layer one_way(random_block(3 * hs, d, gen), random_block(3 * hs, hs, gen));
    const std::vector<Eigen::VectorXf> inputs = random_inputs(4, d, gen);
    for (const gru_layer* source : {&two_way, &one_way}) {
        const gru_layer copy(*source);
        // A copy keeps a missing backward direction missing and copies each present block into its
        // own storage, so no weights or biases are shared.
        EXPECT_EQ(copy.backward_input == nullptr, source->backward_input == nullptr);
        EXPECT_EQ(copy.backward_recurrent == nullptr, source->backward_recurrent == nullptr);
        EXPECT_NE(copy.forward_input.get(), source->forward_input.get());
        EXPECT_NE(copy.forward_input->weights.data(), source->forward_input->weights.data());
        EXPECT_NE(copy.forward_recurrent->weights.data(),
                  source->forward_recurrent->weights.data());
        if (source->backward_input) {
            EXPECT_NE(copy.backward_input->weights.data(), source->backward_input->weights.data());
            EXPECT_NE(copy.backward_recurrent->bias.data(),
                      source->backward_recurrent->bias.data());
        }
        EXPECT_EQ(copy.evaluate(inputs), source->evaluate(inputs));
    }
}

TEST(GruLayer, ConstructionRefusesMismatchedBlocks) {
    struct bad_case {
        std::string name;
        Eigen::Index fi_rows, fi_cols, fr_rows, fr_cols;
        Eigen::Index bi_rows, bi_cols, br_rows, br_cols; // -1: absent
    };
    // The forward blocks 6×3 and 6×2 describe H=2 over 3 inputs, and each case breaks one rule.
    // Recurrent columns must equal H and recurrent rows must reach 3H. Backward blocks must match
    // the forward shapes and come as a pair or not at all.
    const std::vector<bad_case> cases = {
        {"recurrent columns differ from H", 6, 3, 6, 3, -1, -1, -1, -1},
        {"recurrent rows below 3H", 6, 3, 5, 2, -1, -1, -1, -1},
        {"backward input rows differ", 6, 3, 6, 2, 9, 3, 6, 2},
        {"backward input columns differ", 6, 3, 6, 2, 6, 4, 6, 2},
        {"backward recurrent wrong", 6, 3, 6, 2, 6, 3, 6, 3},
        {"only the backward input", 6, 3, 6, 2, 6, 3, -1, -1},
        {"only the backward recurrent", 6, 3, 6, 2, -1, -1, 6, 2},
    };
    auto make = [](Eigen::Index r, Eigen::Index c) {
        // A negative row count stands for an absent block, passed as a null pointer.
        return r < 0 ? nullptr : std::make_unique<dense_block>(zero_block(r, c));
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(gru_layer(make(c.fi_rows, c.fi_cols), make(c.fr_rows, c.fr_cols),
                               make(c.bi_rows, c.bi_cols), make(c.br_rows, c.br_cols)),
                     std::invalid_argument);
    }
    // A null block in either forward slot is refused.
    EXPECT_THROW(gru_layer(nullptr, make(6, 2), nullptr, nullptr), std::invalid_argument);
    EXPECT_THROW(gru_layer(make(6, 3), nullptr, nullptr, nullptr), std::invalid_argument);
}

TEST(GruLayer, BadInputsThrowBeforeWork) {
    const gru_layer layer(zero_block(6, 3), zero_block(6, 2));
    // Frames of differing length (3 then 4) are refused as a whole.
    EXPECT_THROW(layer.evaluate({Eigen::VectorXf::Zero(3), Eigen::VectorXf::Zero(4)}),
                 std::invalid_argument);
    // step checks the state length too: 3 against H=2.
    EXPECT_THROW(gru_layer::step(zero_block(6, 3), zero_block(6, 2), Eigen::VectorXf::Zero(3),
                                 Eigen::VectorXf::Zero(3)),
                 std::invalid_argument);
    // A state length beyond what a 32-bit target can hold is refused before
    // anything is allocated; the blocks themselves hold no elements.
    dense_block tall;
    // With 0 columns the 2^30 rows hold no data; the recurrent block, input and state are all
    // empty.
    tall.weights.resize(Eigen::Index{1073741824}, 0);
    EXPECT_THROW(gru_layer::step(tall, zero_block(0, 0), Eigen::VectorXf(), Eigen::VectorXf()),
                 std::bad_alloc);
}

} // namespace
