// Turns an abstract operand into this back end's class. A null pointer or an
// object of another back end is refused before anything is written.
#pragma once

#include "dnni/backend_eigen.h"

namespace dnni::detail {

inline backend_eigen::matrix_eigen* as_eigen(matrix* m) {
    auto* e = dynamic_cast<backend_eigen::matrix_eigen*>(m);
    if (e == nullptr) throw shape_error("dnni: matrix is null or of another back end");
    return e;
}

inline backend_eigen::vector_eigen* as_eigen(vector* v) {
    auto* e = dynamic_cast<backend_eigen::vector_eigen*>(v);
    if (e == nullptr) throw shape_error("dnni: vector is null or of another back end");
    return e;
}

} // namespace dnni::detail
