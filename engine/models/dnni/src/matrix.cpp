#include "dnni/matrix.h"

#include "dnni/backend.h"
#include "dnni/vector.h"

namespace dnni {

void matrix::matmul_add(matrix* out, matrix* rhs) {
    // The unique_ptr frees the temporary on every path, throws included.
    std::unique_ptr<matrix> tmp = get_backend()->create_matrix(rows(), cols(), true);
    matmul(tmp.get(), rhs);
    tmp->add(out, out);
}

void matrix::matvec_add(vector* out, vector* x) {
    std::unique_ptr<vector> tmp = get_backend()->create_vector(rows(), true);
    matvec(tmp.get(), x);
    tmp->add(out, out);
}

} // namespace dnni
