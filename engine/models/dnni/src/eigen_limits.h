// Size limits of the Eigen back end, checked in 64-bit arithmetic before any
// storage is touched. They keep the byte count of one object within 32 bits,
// the range the model code was written for.
#pragma once

#include <cstdint>
#include <new>

namespace dnni::detail {

constexpr int64_t max_elements = (int64_t{1} << 30) - 1;
constexpr int64_t max_matrix_product = (int64_t{1} << 31) - 1;

inline void check_vector_size(int64_t size) {
    if (size < 0 || size > max_elements) throw std::bad_alloc();
}

inline void check_matrix_shape(int64_t rows, int64_t cols) {
    if (rows < 0 || cols < 0) throw std::bad_alloc();
    const int64_t count = rows * cols;
    if (count > max_matrix_product || count > max_elements) throw std::bad_alloc();
}

} // namespace dnni::detail
