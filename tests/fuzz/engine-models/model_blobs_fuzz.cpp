// Feeds arbitrary floats to the float-blob record readers. The first byte
// picks the reader; the remaining bytes, taken as floats, are the blob. What
// loads is then used the way a model would use it.
#include "models/dense_block.h"
#include "models/matrix_blob.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

enum selector : std::uint8_t {
    dense_block_record = 0,
    matrix_record = 1,
};

// Bounds the work done with a loaded record, not what the reader accepts.
constexpr Eigen::Index max_use_elements = 1 << 20;

void fuzz_dense_block(const float* begin, const float* end) {
    tovek::nn::dense_block block;
    const float* at = block.load_blob(begin, end);
    if (at < begin || at > end) __builtin_trap();
    if (block.weights.rows() <= max_use_elements && block.weights.cols() <= max_use_elements) {
        const tovek::nn::dense_block copy(block);
        copy.apply(Eigen::VectorXf::Zero(copy.weights.cols()));
    }
    // A second read over the same blob exercises the kept-storage path.
    block.load_blob(begin, end);
}

void fuzz_matrix(const float* begin, const float* end) {
    Eigen::MatrixXf m;
    const float* at = tovek::nn::read_matrix_blob(m, begin, end);
    if (at < begin || at > end) __builtin_trap();
    if (m.cols() > max_use_elements) return;
    const auto rows = static_cast<std::int32_t>(m.rows());
    tovek::nn::matrix_row(m, 0);
    tovek::nn::matrix_row(m, rows - 1);
    tovek::nn::gather_rows(m, {-1, 0, rows, rows - 1});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::vector<float> blob((size - 1) / sizeof(float));
    if (!blob.empty()) std::memcpy(blob.data(), data + 1, blob.size() * sizeof(float));
    const float* begin = blob.data();
    const float* end = begin + blob.size();
    switch (data[0]) {
        case dense_block_record:
            fuzz_dense_block(begin, end);
            break;
        case matrix_record:
            fuzz_matrix(begin, end);
            break;
        default:
            break;
    }
    return 0;
}
