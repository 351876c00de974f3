/*
 * Hands out the single Eigen back end and builds its matrices and vectors; their constructors
 * check the size limits and throw std::bad_alloc before allocating.
 */
#include "dnni/backend_eigen.h"

#include "eigen_limits.h"

namespace dnni {

backend_eigen* backend_eigen::instance() {
    // Created on the first call only and never deleted here, so every matrix and vector can return
    // the same pointer from get_backend.
    static backend_eigen* const the_instance = new backend_eigen();
    return the_instance;
}

std::unique_ptr<matrix> backend_eigen::create_matrix(int32_t rows, int32_t cols, bool zero_fill) {
    return std::make_unique<matrix_eigen>(rows, cols, zero_fill);
}

std::unique_ptr<vector> backend_eigen::create_vector(int32_t size, bool zero_fill) {
    return std::make_unique<vector_eigen>(size, zero_fill);
}

} // namespace dnni
