/*
 * Runs a network over a window of integer ids. gather_rows builds an input of window length times
 * the embedding width from the embedding, three dense blocks with tanh between them produce a
 * feature vector, and score compares two feature vectors through a final block. The blob holds the
 * embedding, three blocks and the score block, each of which must be read whole. load_blob accepts
 * the model only when the shapes chain. Both readers are shared with udemodel_factorized.
 */
#include "models/udemodel.h"

#include "models/blob.h"
#include "models/matrix_blob.h"

#include "config/utilities.h"

#include <cmath>

namespace tovek::nn {

// Succeeds only if exactly 2 + rows×cols words were consumed; a 4×3 matrix takes 14 words.
// position moves only on success.
bool read_whole_matrix(Eigen::MatrixXf& m, const float*& position, const float* end) {
    if (blob_remaining(position, end) < 2) return false;
    const int64_t rows = blob_count(position[0]);
    const int64_t cols = blob_count(position[1]);
    const float* after = read_matrix_blob(m, position, end);
    if (rows < 0 || cols < 0 || after != position + 2 + rows * cols) return false;
    position = after;
    return true;
}

// A block is rows, cols and bias count, then its data: 2×3 weights with 2 biases take 11 words.
// position moves only when the count matches.
bool read_whole_block(dense_block& b, const float*& position, const float* end) {
    if (blob_remaining(position, end) < 3) return false;
    const int64_t rows = blob_count(position[0]);
    const int64_t cols = blob_count(position[1]);
    const int64_t bias = blob_count(position[2]);
    const float* after = b.load_blob(position, end);
    if (rows < 0 || cols < 0 || bias < 0 || after != position + 3 + rows * cols + bias)
        return false;
    position = after;
    return true;
}

udemodel::udemodel(const udemodel& o)
    : score_layer(o.score_layer ? std::make_unique<dense_block>(*o.score_layer) : nullptr),
      embedding(o.embedding ? std::make_unique<Eigen::MatrixXf>(*o.embedding) : nullptr),
      layers(copy_stack(o.layers)) {}

std::vector<std::unique_ptr<dense_block>>
udemodel::copy_stack(const std::vector<std::unique_ptr<dense_block>>& s) {
    std::vector<std::unique_ptr<dense_block>> out;
    out.reserve(s.size());
    for (const auto& b : s) out.push_back(b ? std::make_unique<dense_block>(*b) : nullptr);
    return out;
}

std::unique_ptr<udemodel> udemodel::clone() const {
    return std::make_unique<udemodel>(*this);
}

int32_t udemodel::window_length() const {
    // A first layer taking 48 inputs with an embedding width of 16 gives a window of 3 ids;
    // anything missing gives 0.
    if (!embedding || layers.empty() || !layers[0] || embedding->cols() == 0) return 0;
    return static_cast<int32_t>(layers[0]->weights.cols() / embedding->cols());
}

int32_t udemodel::feature_size() const {
    return score_layer ? static_cast<int32_t>(score_layer->weights.cols()) : 0;
}

bool udemodel::load_blob(std::vector<float> blob) {
    if (blob.empty()) return false;
    const float* at = blob.data();
    const float* end = at + blob.size();
    // Members are replaced or appended to as reading proceeds, and a failure returns without
    // restoring them.
    embedding = std::make_unique<Eigen::MatrixXf>();
    if (!read_whole_matrix(*embedding, at, end)) return false;
    for (int i = 0; i < 3; ++i) {
        layers.push_back(std::make_unique<dense_block>());
        if (!read_whole_block(*layers.back(), at, end)) return false;
    }
    score_layer = std::make_unique<dense_block>();
    if (!read_whole_block(*score_layer, at, end) || at != end) return false;
    // The shapes must fit together, or the first evaluation would read
    // outside a vector.
    const Eigen::Index d = embedding->cols();
    if (embedding->rows() < 1 || d < 1) return false;
    const Eigen::Index first = layers[0]->weights.cols();
    // The first layer's input width must be a positive multiple of the embedding width.
    if (first < d || first % d != 0) return false;
    for (size_t i = 1; i < layers.size(); ++i)
        if (layers[i]->weights.cols() != layers[i - 1]->weights.rows()) return false;
    // The score block needs at least one output, and its inputs must match the last layer's
    // outputs.
    return score_layer->weights.rows() >= 1 &&
           score_layer->weights.cols() == layers.back()->weights.rows();
}

Eigen::VectorXf udemodel::run_stack(const std::vector<std::unique_ptr<dense_block>>& stack,
                                    Eigen::VectorXf x) {
    for (size_t i = 0; i < stack.size(); ++i) {
        x = stack[i]->apply(std::move(x));
        // Every block but the last is followed by tanh, so the final output is linear.
        if (i + 1 < stack.size())
            for (Eigen::Index k = 0; k < x.size(); ++k) x[k] = std::tanh(x[k]);
    }
    return x;
}

std::vector<float> udemodel::evaluate(std::vector<int32_t> window) const {
    const int32_t n = window_length();
    // An unloaded model or a window of the wrong length yields zeros of feature_size rather than
    // an error.
    if (n == 0 || static_cast<int64_t>(window.size()) != n || layers.size() != 3)
        return std::vector<float>(static_cast<size_t>(std::max(feature_size(), 0)), 0.0f);
    const Eigen::VectorXf x = run_stack(layers, gather_rows(*embedding, std::move(window)));
    return std::vector<float>(x.data(), x.data() + x.size());
}

bool udemodel::load_file(std::string path) {
    return load_blob(read_raw_file(path));
}

float udemodel::score(std::vector<float> a, std::vector<float> b) const {
    if (!score_layer) return 0.0f;
    const Eigen::Index f = score_layer->weights.cols();
    Eigen::VectorXf d = Eigen::VectorXf::Zero(f);
    // Missing entries count as 0 and extra ones are ignored: a={1,2} and b={0} with f=3 give
    // d={1,4,0}.
    for (Eigen::Index i = 0; i < f; ++i) {
        const auto k = static_cast<size_t>(i);
        const float x = k < a.size() ? a[k] : 0.0f;
        const float y = k < b.size() ? b[k] : 0.0f;
        d[i] = (x - y) * (x - y);
    }
    const Eigen::VectorXf out = score_layer->apply(std::move(d));
    // The first output is clamped at 0, and an empty or NaN output gives 0.
    if (out.size() == 0 || std::isnan(out[0])) return 0.0f;
    return std::max(out[0], 0.0f);
}

} // namespace tovek::nn
