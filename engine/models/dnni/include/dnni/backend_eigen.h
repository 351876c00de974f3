// The back end on Eigen's dynamic single-precision types. There is one
// process-wide instance; its matrices are column-major.
#pragma once

#include "dnni/backend.h"
#include "dnni/matrix.h"
#include "dnni/vector.h"

#include <Eigen/Dense>

#include <cstdint>
#include <memory>

namespace dnni {

class backend_eigen : public backend {
public:
    class matrix_eigen;
    class vector_eigen;

    // Built on first use (thread-safe) and never destroyed: it holds no data,
    // and objects destroyed during static destruction still reach it through
    // get_backend.
    static backend_eigen* instance();

    std::unique_ptr<matrix> create_matrix(int32_t rows, int32_t cols, bool zero_fill) override;
    std::unique_ptr<vector> create_vector(int32_t size, bool zero_fill) override;
};

class backend_eigen::matrix_eigen : public matrix {
public:
    matrix_eigen(int32_t rows, int32_t cols, bool zero_fill);

    std::unique_ptr<matrix> clone() const override;
    int32_t rows() const override;
    int32_t cols() const override;
    float get(int32_t row, int32_t col) const override;
    void set(int32_t row, int32_t col, float value) override;
    void add(matrix* out, matrix* rhs) override;
    void mul(matrix* out, matrix* rhs) override;
    void matmul(matrix* out, matrix* rhs) override;
    void matvec(vector* out, vector* x) override;
    backend* get_backend() const override;

    const Eigen::MatrixXf& values() const { return m_; }

private:
    Eigen::MatrixXf m_;
};

class backend_eigen::vector_eigen : public vector {
public:
    vector_eigen(int32_t size, bool zero_fill);

    std::unique_ptr<vector> clone() const override;
    int32_t size() const override;
    float get(int32_t index) const override;
    void set(int32_t index, float value) override;
    void add(vector* out, vector* rhs) override;
    void mul(vector* out, vector* rhs) override;
    void relu(vector* out) override;
    void tanh(vector* out) override;
    void sigmoid(vector* out) override;
    backend* get_backend() const override;

    const Eigen::VectorXf& values() const { return v_; }

private:
    friend class backend_eigen::matrix_eigen;
    Eigen::VectorXf v_;
};

} // namespace dnni
