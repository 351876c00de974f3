/*
 * Eigen implementation of the dense float matrix. Every operation converts its operands to this
 * class, checks their shapes and throws shape_error on a mismatch. Products are formed in
 * temporaries, so out may be an operand. Each instance reports the shared Eigen back end.
 */
#include "dnni/backend_eigen.h"

#include "eigen_cast.h"
#include "eigen_limits.h"

namespace dnni {

using detail::as_eigen;

// The shape is checked before resize, so an oversized or negative shape throws std::bad_alloc and
// allocates nothing.
backend_eigen::matrix_eigen::matrix_eigen(int32_t rows, int32_t cols, bool zero_fill) {
    detail::check_matrix_shape(rows, cols);
    m_.resize(rows, cols);
    if (zero_fill) m_.setZero();
}

std::unique_ptr<matrix> backend_eigen::matrix_eigen::clone() const {
    auto copy = std::make_unique<matrix_eigen>(rows(), cols(), false);
    copy->m_ = m_;
    return copy;
}

int32_t backend_eigen::matrix_eigen::rows() const {
    return static_cast<int32_t>(m_.rows());
}

int32_t backend_eigen::matrix_eigen::cols() const {
    return static_cast<int32_t>(m_.cols());
}

float backend_eigen::matrix_eigen::get(int32_t row, int32_t col) const {
    if (row < 0 || row >= m_.rows() || col < 0 || col >= m_.cols())
        throw shape_error("dnni: matrix index out of range");
    return m_(row, col);
}

void backend_eigen::matrix_eigen::set(int32_t row, int32_t col, float value) {
    if (row < 0 || row >= m_.rows() || col < 0 || col >= m_.cols())
        throw shape_error("dnni: matrix index out of range");
    m_(row, col) = value;
}

void backend_eigen::matrix_eigen::add(matrix* out, matrix* rhs) {
    matrix_eigen* o = as_eigen(out);
    matrix_eigen* r = as_eigen(rhs);
    if (r->m_.rows() != m_.rows() || r->m_.cols() != m_.cols())
        throw shape_error("dnni: matrix add of different shapes");
    // Element-wise: each element is read before it is written, so out may be
    // this or rhs.
    o->m_ = m_ + r->m_;
}

// The generic product is the matrix product.
void backend_eigen::matrix_eigen::mul(matrix* out, matrix* rhs) {
    matmul(out, rhs);
}

void backend_eigen::matrix_eigen::matmul(matrix* out, matrix* rhs) {
    matrix_eigen* o = as_eigen(out);
    matrix_eigen* r = as_eigen(rhs);
    if (m_.cols() != r->m_.rows()) throw shape_error("dnni: matrix product of unfit shapes");
    // Into a temporary first, so that out may be one of the operands.
    const Eigen::MatrixXf tmp = m_ * r->m_;
    o->m_ = tmp;
}

void backend_eigen::matrix_eigen::matvec(vector* out, vector* x) {
    vector_eigen* o = as_eigen(out);
    vector_eigen* v = as_eigen(x);
    if (v->v_.size() != m_.cols()) throw shape_error("dnni: matvec with a vector of wrong size");
    // tmp starts at zero and takes the product without an extra temporary. It is copied into out
    // only afterwards, so out may be x.
    Eigen::VectorXf tmp = Eigen::VectorXf::Zero(m_.rows());
    tmp.noalias() += m_ * v->v_;
    o->v_ = tmp;
}

// Every matrix reports the one back end, which is how callers create outputs that fit it.
backend* backend_eigen::matrix_eigen::get_backend() const {
    return backend_eigen::instance();
}

} // namespace dnni
