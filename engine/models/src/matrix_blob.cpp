/*
 * Reads a matrix from a float blob, stored as a row count, a column count and then column-major
 * data, and takes single rows or gathered rows from a matrix, where an out-of-range index gives
 * zeros.
 */
#include "models/matrix_blob.h"

#include "models/blob.h"

namespace tovek::nn {

const float* read_matrix_blob(Eigen::MatrixXf& m, const float* position, const float* end) {
    const std::int64_t remaining = blob_remaining(position, end);
    // The pointer returned shows how far reading got: unchanged when the header is cut short, just
    // past the header when it is rejected, and past the data on success; m changes only on
    // success.
    if (remaining < 2) return position;
    const std::int32_t r = blob_count(position[0]);
    const std::int32_t c = blob_count(position[1]);
    const float* const data = position + 2;
    if (r < 0 || c < 0) return data;
    // A lookup in an empty matrix still builds rows of cols zeros.
    if (r > max_blob_elements || c > max_blob_elements) return data;
    const std::int64_t count = static_cast<std::int64_t>(r) * c;
    if (count > remaining - 2) return data;
    // A same-shaped m is assigned in place; otherwise a fresh matrix is built and swapped in, so m
    // is not touched until the new one exists.
    if (m.rows() == r && m.cols() == c) {
        m = Eigen::Map<const Eigen::MatrixXf>(data, r, c);
    } else {
        Eigen::MatrixXf fresh = Eigen::Map<const Eigen::MatrixXf>(data, r, c);
        m.swap(fresh);
    }
    return data + count;
}

Eigen::VectorXf matrix_row(const Eigen::MatrixXf& m, std::int32_t i) {
    if (i < 0 || i >= m.rows()) return Eigen::VectorXf::Zero(m.cols());
    return m.row(i).transpose();
}

Eigen::VectorXf gather_rows(const Eigen::MatrixXf& m, std::vector<std::int32_t> indices) {
    const Eigen::Index cols = m.cols();
    // The chosen rows are laid end to end in index order; indices {1, -1} on a 3×2 matrix give row
    // 1 and then two zeros.
    Eigen::VectorXf out = Eigen::VectorXf::Zero(static_cast<Eigen::Index>(indices.size()) * cols);
    for (std::size_t c = 0; c < indices.size(); ++c) {
        const std::int32_t i = indices[c];
        if (i < 0 || i >= m.rows()) continue;
        out.segment(static_cast<Eigen::Index>(c) * cols, cols) = m.row(i).transpose();
    }
    return out;
}

} // namespace tovek::nn
