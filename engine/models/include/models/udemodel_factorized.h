// The unit model that splits its window at the centre symbol: a left stack
// up to and including the centre, a right stack from it, and a table row of
// the centre symbol alone.
#pragma once

#include "models/udemodel.h"

namespace tovek::nn {

class udemodel_factorized : public udemodel {
public:
    udemodel_factorized() = default;
    udemodel_factorized(const udemodel_factorized& other);

    std::unique_ptr<udemodel> clone() const override;
    // 2 * (columns of the first left block / embedding width) - 1.
    int32_t window_length() const override;
    // The centre table, the embedding, two left blocks, two right blocks and
    // the score block, with the shapes fitting together.
    bool load_blob(std::vector<float> blob) override;
    // The centre row, then the left and right stack outputs; a centre symbol
    // outside the table gives a zero row.
    std::vector<float> evaluate(std::vector<int32_t> window) const override;

    std::unique_ptr<Eigen::MatrixXf> center_table;
    std::vector<std::unique_ptr<dense_block>> right_layers;
};

} // namespace tovek::nn
