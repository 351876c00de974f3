/*
 * Centred variant of udemodel. The ids up to and including the centre feed a two-block left stack,
 * the ids from the centre onward feed a two-block right stack, and the centre id also selects from
 * center_table. The feature vector concatenates the center value, the left output and the right
 * output. The blob holds the center table, the embedding, two left blocks, two right blocks and
 * the score block.
 */
#include "models/udemodel_factorized.h"

#include "models/matrix_blob.h"

namespace tovek::nn {

udemodel_factorized::udemodel_factorized(const udemodel_factorized& o)
    : udemodel(o),
      center_table(o.center_table ? std::make_unique<Eigen::MatrixXf>(*o.center_table) : nullptr),
      right_layers(copy_stack(o.right_layers)) {}

std::unique_ptr<udemodel> udemodel_factorized::clone() const {
    return std::make_unique<udemodel_factorized>(*this);
}

int32_t udemodel_factorized::window_length() const {
    const int32_t half = udemodel::window_length();
    // A half-window of 3 ids gives 5 in all, with the centre shared by both sides.
    return half > 0 ? 2 * half - 1 : 0;
}

bool udemodel_factorized::load_blob(std::vector<float> blob) {
    if (blob.empty()) return false;
    const float* at = blob.data();
    const float* end = at + blob.size();
    center_table = std::make_unique<Eigen::MatrixXf>();
    if (!read_whole_matrix(*center_table, at, end)) return false;
    embedding = std::make_unique<Eigen::MatrixXf>();
    if (!read_whole_matrix(*embedding, at, end)) return false;
    for (auto* stack : {&layers, &right_layers}) {
        for (int i = 0; i < 2; ++i) {
            stack->push_back(std::make_unique<dense_block>());
            if (!read_whole_block(*stack->back(), at, end)) return false;
        }
    }
    score_layer = std::make_unique<dense_block>();
    if (!read_whole_block(*score_layer, at, end) || at != end) return false;
    const Eigen::Index d = embedding->cols();
    if (embedding->rows() < 1 || d < 1) return false;
    const Eigen::Index first = layers[0]->weights.cols();
    // Both stacks must take the same input width, since they read equal-length slices.
    if (first < d || first % d != 0 || right_layers[0]->weights.cols() != first) return false;
    if (layers[1]->weights.cols() != layers[0]->weights.rows() ||
        right_layers[1]->weights.cols() != right_layers[0]->weights.rows())
        return false;
    // The score block's inputs must equal the center table width plus both stack outputs, matching
    // the order of evaluate's concatenation.
    const Eigen::Index features =
        center_table->cols() + layers[1]->weights.rows() + right_layers[1]->weights.rows();
    return score_layer->weights.rows() >= 1 && score_layer->weights.cols() == features;
}

std::vector<float> udemodel_factorized::evaluate(std::vector<int32_t> window) const {
    const int32_t n = window_length();
    if (n == 0 || static_cast<int64_t>(window.size()) != n || layers.size() != 2 ||
        right_layers.size() != 2)
        return std::vector<float>(static_cast<size_t>(std::max(feature_size(), 0)), 0.0f);
    // With n=5, c=2: the left stack reads ids 0–2 as the first 3d values, and the right reads ids
    // 2–4 starting at 2d.
    const int32_t c = n / 2;
    const Eigen::Index d = embedding->cols();
    const Eigen::VectorXf z = matrix_row(*center_table, window[static_cast<size_t>(c)]);
    const Eigen::VectorXf e = gather_rows(*embedding, std::move(window));
    const Eigen::VectorXf left = run_stack(layers, e.head((c + 1) * d));
    const Eigen::VectorXf right = run_stack(right_layers, e.segment(c * d, (c + 1) * d));
    std::vector<float> out;
    out.reserve(static_cast<size_t>(z.size() + left.size() + right.size()));
    out.insert(out.end(), z.data(), z.data() + z.size());
    out.insert(out.end(), left.data(), left.data() + left.size());
    out.insert(out.end(), right.data(), right.data() + right.size());
    return out;
}

} // namespace tovek::nn
