/*
 * Checks the three vector helpers on short inputs, including one-element and empty ones. It then
 * checks cumulative_sum on a matrix, where the sum runs down each column, and on a moved-in
 * vector, where the result reuses that vector's storage.
 */
#include "tovek/curve_vector_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Eigen::VectorXf vec(const std::vector<float>& v) {
    Eigen::VectorXf out(static_cast<Eigen::Index>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) out(static_cast<Eigen::Index>(i)) = v[i];
    return out;
}

std::vector<float> values(const Eigen::VectorXf& v) {
    return std::vector<float>(v.data(), v.data() + v.size());
}

TEST(CurveVectorOps, Table) {
    enum op { sum, backward, second };
    struct row {
        const char* name;
        op what;
        std::vector<float> in, want;
    };
    // The backward difference puts 0 first, so (1, 3, 6, 10) gives (0, 2, 3, 4). The second
    // difference is 2x(i) minus both neighbours, and an end value minus its one neighbour. For (1,
    // 2, 4, 7) that is 1-2 = -1, 4-1-4 = -1, 8-2-7 = -1 and 7-4 = 3.
    const std::vector<row> rows = {
        {"running sum", sum, {1, 2, 3, 4}, {1, 3, 6, 10}},
        {"running sum of one", sum, {5}, {5}},
        {"running sum of none", sum, {}, {}},
        {"backward difference", backward, {1, 3, 6, 10}, {0, 2, 3, 4}},
        {"backward difference of one", backward, {5}, {0}},
        {"backward difference of none", backward, {}, {}},
        {"second difference", second, {1, 2, 4, 7}, {-1, -1, -1, 3}},
        {"second difference of two", second, {1, 3}, {-2, 2}},
        {"second difference of one", second, {4}, {0}},
        {"second difference of none", second, {}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        Eigen::VectorXf got;
        switch (r.what) {
            case sum:
                got = tovek::cumulative_sum(vec(r.in));
                break;
            case backward:
                got = tovek::backward_difference(vec(r.in));
                break;
            case second:
                got = tovek::second_difference(vec(r.in));
                break;
        }
        // Exact comparison; these small integers add without rounding.
        EXPECT_EQ(values(got), r.want);
    }

    Eigen::MatrixXf m(2, 2);
    m << 1, 3, 2, 4; // columns (1, 2) and (3, 4)
    // Column (3, 4) sums to (3, 7); the columns do not carry into each other.
    const Eigen::MatrixXf summed = tovek::cumulative_sum(m);
    EXPECT_EQ(summed(0, 0), 1);
    EXPECT_EQ(summed(1, 0), 3);
    EXPECT_EQ(summed(0, 1), 3);
    EXPECT_EQ(summed(1, 1), 7);
    // A 0 x 3 matrix gives an empty result rather than an error.
    EXPECT_EQ(tovek::cumulative_sum(Eigen::MatrixXf(0, 3)).size(), 0);

    // In place: a moved-in vector comes back in the same storage.
    Eigen::VectorXf big = Eigen::VectorXf::Ones(64);
    const float* storage = big.data();
    Eigen::VectorXf back = tovek::cumulative_sum(std::move(big));
    // The same pointer shows that the rvalue overload reused the buffer instead of allocating.
    EXPECT_EQ(back.data(), storage);
    // 64 ones sum to 64 in the last slot, so the in-place work was done.
    EXPECT_EQ(back(63), 64.0f);
}

} // namespace
