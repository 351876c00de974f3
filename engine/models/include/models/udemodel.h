// The neural unit model of a voice database: a window of symbol indices to a
// feature vector, and a learned distance between two feature vectors.
#pragma once

#include "models/dense_block.h"

#include <Eigen/Dense>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tovek::nn {

// A loaded model is only read, so several threads may evaluate it at once.
class udemodel {
public:
    udemodel() = default;
    udemodel(const udemodel& other);
    udemodel& operator=(const udemodel&) = delete;
    virtual ~udemodel() = default;

    virtual std::unique_ptr<udemodel> clone() const;
    // Columns of the first layer over the embedding width; 0 unloaded.
    virtual int32_t window_length() const;
    // Columns of the score layer; 0 unloaded.
    virtual int32_t feature_size() const;
    // The embedding, three blocks and the score block. True only when every
    // record is complete, the last ends at the end of the blob and the shapes
    // fit together (a shape that does not would read outside a vector at the
    // first evaluation). A failed load leaves a model fit only for deletion.
    virtual bool load_blob(std::vector<float> blob);
    // A window of another length than window_length() gives feature_size()
    // zeros; symbols outside the embedding contribute rows of zeros.
    virtual std::vector<float> evaluate(std::vector<int32_t> window) const;

    // The file's words through load_blob's slot.
    bool load_file(std::string path);
    // The score block on the squared differences (missing elements count as
    // 0): its first output clamped at 0, and 0 for a NaN.
    float score(std::vector<float> a, std::vector<float> b) const;

    std::unique_ptr<dense_block> score_layer;
    std::unique_ptr<Eigen::MatrixXf> embedding;
    std::vector<std::unique_ptr<dense_block>> layers;

protected:
    // Stack output: tanh after every block but the last.
    static Eigen::VectorXf run_stack(const std::vector<std::unique_ptr<dense_block>>& stack,
                                     Eigen::VectorXf x);
    static std::vector<std::unique_ptr<dense_block>>
    copy_stack(const std::vector<std::unique_ptr<dense_block>>& s);
};

// Record readers that tell whether the whole record was read.
bool read_whole_matrix(Eigen::MatrixXf& m, const float*& position, const float* end);
bool read_whole_block(dense_block& b, const float*& position, const float* end);

} // namespace tovek::nn
