// The plain float matrix record of the models' blobs and the row lookups
// that turn symbol indices into an input vector.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Dense>

namespace tovek::nn {

// Reads [r, c, r*c elements column by column] into m and returns the position
// after it. A record that does not fit returns position or position + 2 and
// leaves m as it was.
const float* read_matrix_blob(Eigen::MatrixXf& m, const float* position, const float* end);

// Row i of m. An index outside the matrix gives a row of zeros: windows near
// unknown phonemes carry the index -1.
Eigen::VectorXf matrix_row(const Eigen::MatrixXf& m, std::int32_t i);

// The named rows concatenated in list order: element c * cols + k is
// m(indices[c], k). Indices outside the matrix give rows of zeros.
Eigen::VectorXf gather_rows(const Eigen::MatrixXf& m, std::vector<std::int32_t> indices);

} // namespace tovek::nn
