// The factory of a linear-algebra back end: every matrix and vector of a
// network is made here, and every later object through get_backend of those.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace dnni {

class matrix;
class vector;

// Raised when an operation is handed operands whose shapes do not fit, an
// index outside the object, a null pointer or an object of another back end.
// The output is left as it was.
class shape_error : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class backend {
public:
    virtual ~backend() = default;
    // Sizes above what the back end can hold, and negative sizes, raise
    // std::bad_alloc before anything is allocated.
    virtual std::unique_ptr<matrix> create_matrix(int32_t rows, int32_t cols, bool zero_fill) = 0;
    virtual std::unique_ptr<vector> create_vector(int32_t size, bool zero_fill) = 0;
};

} // namespace dnni
