/*
 * Tests dense_block and the matrix_blob helpers. A dense block is a weight matrix plus an optional
 * bias. load_blob reads a record of rows, columns and bias count, followed by the weights column
 * by column and then the bias; it either replaces the block or leaves it as it was, and returns
 * how far it read. apply multiplies an input by the weights and adds the bias, and copying
 * duplicates storage. read_matrix_blob reads a rows-and-columns record the same way, and
 * gather_rows and matrix_row pick rows by index.
 */
#include "models/dense_block.h"
#include "models/matrix_blob.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/blob_writer.h"

namespace {

using tovek::fixtures::blob_writer;
using tovek::nn::dense_block;

const float nan_value = std::numeric_limits<float>::quiet_NaN();

// A block the readers start from, so "unchanged" is visible.
dense_block prior_block() {
    // Weight 7 and bias 8 are the values a refused read must leave in place.
    dense_block b;
    b.weights = Eigen::MatrixXf::Constant(1, 1, 7.0f);
    b.bias = Eigen::VectorXf::Constant(1, 8.0f);
    return b;
}

struct expected_block {
    int rows;
    int cols;
    std::vector<float> weights; // column by column
    std::vector<float> bias;
};

struct block_case {
    std::string name;
    std::vector<float> blob;
    std::ptrdiff_t consumed;
    std::optional<expected_block> result; // nullopt: the block stays as it was
};

std::vector<block_case> block_cases() {
    std::vector<block_case> cases;
    // consumed counts the floats read before success or refusal; with fewer than three floats not
    // even the header is taken.
    cases.push_back({"fewer than three floats", {2, 2}, 0, std::nullopt});
    cases.push_back({"empty blob", {}, 0, std::nullopt});
    // The header is read (3), but the four weights are not all there.
    cases.push_back({"weights cut short",
                     blob_writer().dense_block_header(2, 2, 0).values({1, 2, 3}).floats(), 3,
                     std::nullopt});
    // The header and four weights are read (7), then only one of the two bias floats remains.
    cases.push_back({"bias missing",
                     blob_writer().dense_block(2, 2, {1, 2, 3, 4}, {5, 6}).prefix(8), 7,
                     std::nullopt});
    cases.push_back({"complete with bias",
                     blob_writer().dense_block(2, 3, {1, 2, 3, 4, 5, 6}, {-1, -2}).floats(), 11,
                     expected_block{2, 3, {1, 2, 3, 4, 5, 6}, {-1, -2}}});
    // 3 + 2 floats are read; the trailing 99 belongs to the next record and is left unread.
    cases.push_back({"complete without bias, followed by another record",
                     blob_writer().dense_block(1, 2, {3, 4}).value(99).floats(), 5,
                     expected_block{1, 2, {3, 4}, {}}});
    // Zero rows need no weights and no bias, so the two following floats are left.
    cases.push_back({"zero rows consume the header only",
                     blob_writer().dense_block_header(0, 5, 0).values({1, 2}).floats(), 3,
                     expected_block{0, 5, {}, {}}});
    cases.push_back({"zero columns consume header and bias",
                     blob_writer().dense_block(2, 0, {}, {4, 5}).floats(), 5,
                     expected_block{2, 0, {}, {4, 5}}});
    // Counts truncate toward zero: 2.9 by 1.9 reads as 2 by 1 and takes two weights.
    cases.push_back({"fractional header truncates",
                     blob_writer().dense_block_header(2.9, 1.9, 0).values({1, 2}).floats(), 5,
                     expected_block{2, 1, {1, 2}, {}}});
    // 40000·40000 weights cannot fit in the two floats given, so the read stops after the header.
    cases.push_back({"huge header with little data",
                     blob_writer().dense_block_header(40000, 40000, 0).values({1, 2}).floats(), 3,
                     std::nullopt});
    // Even with no weights, a dimension of 67108872 is refused, while 67108864 in the next case
    // loads.
    cases.push_back({"empty block with a dimension beyond the ceiling",
                     blob_writer().dense_block_header(67108872, 0, 0).floats(), 3, std::nullopt});
    cases.push_back({"block with a dimension at the ceiling",
                     blob_writer().dense_block_header(0, 67108864, 0).floats(), 3,
                     expected_block{0, 67108864, {}, {}}});
    // A bias count other than 0 or rows is found only after the weights, so 3 + 4 = 7 floats are
    // consumed before refusal.
    cases.push_back({"bias count neither zero nor rows",
                     blob_writer().dense_block_header(2, 2, 1).values({1, 2, 3, 4, 5}).floats(), 7,
                     std::nullopt});
    cases.push_back(
        {"bias count above rows",
         blob_writer().dense_block_header(2, 2, 3).values({1, 2, 3, 4, 5, 6, 7}).floats(), 7,
         std::nullopt});
    // NaN, infinite and negative counts are refused right after the header, before any weights.
    // This holds even when the product is 0 or 2 and the data could supply it.
    cases.push_back({"NaN row count",
                     blob_writer().value(nan_value).count(1).count(0).values({1, 2}).floats(), 3,
                     std::nullopt});
    cases.push_back({"NaN bias count",
                     blob_writer().count(1).count(1).value(nan_value).values({1, 2}).floats(), 3,
                     std::nullopt});
    cases.push_back({"infinite column count",
                     blob_writer()
                         .count(1)
                         .value(std::numeric_limits<float>::infinity())
                         .count(0)
                         .values({1, 2})
                         .floats(),
                     3, std::nullopt});
    cases.push_back({"negative rows with zero columns",
                     blob_writer().dense_block_header(-1, 0, 0).values({1}).floats(), 3,
                     std::nullopt});
    cases.push_back({"negative rows and columns whose product fits",
                     blob_writer().dense_block_header(-1, -2, 0).values({1, 2, 3}).floats(), 3,
                     std::nullopt});
    cases.push_back({"negative bias count",
                     blob_writer().dense_block_header(1, 1, -1).values({1, 2}).floats(), 3,
                     std::nullopt});
    return cases;
}

TEST(DenseBlockRead, PositionsAndContentsForEveryRecordShape) {
    for (const block_case& c : block_cases()) {
        SCOPED_TRACE(c.name);
        dense_block block = prior_block();
        const float* begin = c.blob.data();
        const float* end = begin + c.blob.size();
        const float* at = block.load_blob(begin, end);
        EXPECT_EQ(at - begin, c.consumed);
        // A refused record is checked against prior_block's 1×1 weight 7 and bias 8.
        const expected_block want = c.result.value_or(expected_block{1, 1, {7}, {8}});
        ASSERT_EQ(block.weights.rows(), want.rows);
        ASSERT_EQ(block.weights.cols(), want.cols);
        ASSERT_EQ(block.bias.size(), static_cast<Eigen::Index>(want.bias.size()));
        for (std::size_t i = 0; i < want.weights.size(); ++i)
            EXPECT_EQ(block.weights.data()[i], want.weights[i]) << "weight " << i;
        for (std::size_t i = 0; i < want.bias.size(); ++i)
            EXPECT_EQ(block.bias[static_cast<Eigen::Index>(i)], want.bias[i]) << "bias " << i;
    }
}

TEST(DenseBlockRead, WeightsAreColumnMajor) {
    // Weights 1..6 for a 2×3 block fill column by column: column 0 is (1, 2) and column 2 is (5,
    // 6).
    const std::vector<float> blob = blob_writer().dense_block(2, 3, {1, 2, 3, 4, 5, 6}).floats();
    dense_block block;
    block.load_blob(blob.data(), blob.data() + blob.size());
    EXPECT_EQ(block.weights(1, 0), 2.0f);
    EXPECT_EQ(block.weights(0, 1), 3.0f);
    EXPECT_EQ(block.weights(1, 2), 6.0f);
}

TEST(DenseBlockRead, SameShapeKeepsStorageOtherShapeReplacesIt) {
    const std::vector<float> first = blob_writer().dense_block(2, 2, {1, 2, 3, 4}).floats();
    const std::vector<float> same = blob_writer().dense_block(2, 2, {5, 6, 7, 8}, {1, 1}).floats();
    const std::vector<float> other = blob_writer().dense_block(4, 1, {9, 8, 7, 6}).floats();
    dense_block block;
    block.load_blob(first.data(), first.data() + first.size());
    // A same-shape load writes into the existing weight storage, and a different shape
    // reallocates. The bias always follows the latest record, going from none to two entries to
    // none.
    const float* storage = block.weights.data();
    block.load_blob(same.data(), same.data() + same.size());
    EXPECT_EQ(block.weights.data(), storage);
    EXPECT_EQ(block.weights(1, 1), 8.0f);
    EXPECT_EQ(block.bias.size(), 2);
    block.load_blob(other.data(), other.data() + other.size());
    EXPECT_NE(block.weights.data(), storage);
    EXPECT_EQ(block.weights.rows(), 4);
    EXPECT_EQ(block.weights(3, 0), 6.0f);
    EXPECT_EQ(block.bias.size(), 0);
}

TEST(DenseBlockApply, ProductThenBiasOnSmallIntegers) {
    dense_block block;
    block.weights.resize(2, 3);
    // Comma initialisation fills row by row: (1, 2, 3) and (-4, 5, 0).
    block.weights << 1, 2, 3, -4, 5, 0;
    Eigen::VectorXf x(3);
    x << 1, -1, 2;
    // Without bias: 1 - 2 + 6 = 5 and -4 - 5 + 0 = -9.
    const Eigen::VectorXf plain = block.apply(x);
    ASSERT_EQ(plain.size(), 2);
    EXPECT_EQ(plain[0], 5.0f);
    EXPECT_EQ(plain[1], -9.0f);

    block.bias.resize(2);
    block.bias << 10, 20;
    // Adding bias 10 and 20 gives 15 and 11.
    const Eigen::VectorXf biased = block.apply(x);
    EXPECT_EQ(biased[0], 15.0f);
    EXPECT_EQ(biased[1], 11.0f);
}

TEST(DenseBlockApply, ZeroColumnsGiveZerosPlusBias) {
    dense_block block;
    block.weights.resize(3, 0);
    // With zero columns the product is a zero vector of the row count, and the bias is added when
    // present.
    EXPECT_EQ(block.apply(Eigen::VectorXf()), Eigen::VectorXf::Zero(3));
    block.bias = Eigen::VectorXf::LinSpaced(3, 1, 3);
    EXPECT_EQ(block.apply(Eigen::VectorXf()), block.bias);
}

TEST(DenseBlockApply, MatchesDoubleReferenceOnLargeBlock) {
    const int rows = 67, cols = 129;
    dense_block block;
    block.weights.resize(rows, cols);
    block.bias.resize(rows);
    std::uint32_t state = 12345;
    // A fixed linear congruential sequence makes the data repeatable; the top 24 bits of the state
    // are scaled into [-0.5, 0.5).
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<double>(state >> 8) / 16777216.0 - 0.5);
    };
    for (Eigen::Index i = 0; i < block.weights.size(); ++i) block.weights.data()[i] = next();
    for (Eigen::Index i = 0; i < rows; ++i) block.bias[i] = next();
    Eigen::VectorXf x(cols);
    for (Eigen::Index i = 0; i < cols; ++i) x[i] = next();

    const Eigen::VectorXf y = block.apply(x);
    for (int i = 0; i < rows; ++i) {
        // The reference is summed in double, and the tolerance scales with the sum of term
        // magnitudes because float accumulation order may differ.
        double ref = 0.0, magnitude = 0.0;
        for (int k = 0; k < cols; ++k) {
            ref += static_cast<double>(block.weights(i, k)) * x[k];
            magnitude += std::abs(static_cast<double>(block.weights(i, k)) * x[k]);
        }
        ref += block.bias[i];
        magnitude += std::abs(block.bias[i]);
        EXPECT_NEAR(y[i], ref, 1e-6 * magnitude) << "row " << i;
    }
}

TEST(DenseBlockApply, WrongInputLengthThrows) {
    dense_block block;
    block.weights = Eigen::MatrixXf::Ones(2, 4);
    // The input length must equal the column count, whether it is shorter or longer.
    EXPECT_THROW(block.apply(Eigen::VectorXf::Ones(3)), std::invalid_argument);
    EXPECT_THROW(block.apply(Eigen::VectorXf::Ones(5)), std::invalid_argument);
}

TEST(DenseBlockCopy, EqualValuesNoSharedStorage) {
    dense_block source;
    source.weights = Eigen::MatrixXf::Random(3, 2);
    source.bias = Eigen::VectorXf::Random(3);
    // The copy holds equal values in storage of its own.
    const dense_block copy(source);
    EXPECT_EQ(copy.weights, source.weights);
    EXPECT_EQ(copy.bias, source.bias);
    EXPECT_NE(copy.weights.data(), source.weights.data());
    EXPECT_NE(copy.bias.data(), source.bias.data());

    dense_block no_bias;
    no_bias.weights = Eigen::MatrixXf::Ones(2, 2);
    // An empty bias stays empty in the copy.
    EXPECT_EQ(dense_block(no_bias).bias.size(), 0);
}

struct matrix_case {
    std::string name;
    std::vector<float> blob;
    std::ptrdiff_t consumed;
    int rows; // -1: the matrix stays as it was
    int cols;
};

TEST(MatrixRead, PositionsForEveryRecordShape) {
    // A matrix record is rows and columns followed by the elements. consumed is 2 when the header
    // is read but the record refused, and 0 when the header is incomplete. Fractional counts
    // truncate, so 1.7 by 2.2 loads as 1 by 2.
    const std::vector<matrix_case> cases = {
        {"complete", blob_writer().matrix(2, 3, {1, 2, 3, 4, 5, 6}).floats(), 8, 2, 3},
        {"one element short", blob_writer().matrix(2, 3, {1, 2, 3, 4, 5}).floats(), 2, -1, 0},
        {"one float", {2}, 0, -1, 0},
        {"fractional header", blob_writer().count(1.7).count(2.2).values({1, 2}).floats(), 4, 1, 2},
        {"huge header", blob_writer().matrix(40000, 40000, {1, 2}).floats(), 2, -1, 0},
        {"negative rows", blob_writer().matrix(-2, -3, {1, 2, 3, 4, 5, 6}).floats(), 2, -1, 0},
        {"NaN columns", blob_writer().count(1).value(nan_value).value(1).floats(), 2, -1, 0},
        {"empty matrix", blob_writer().matrix(0, 4, {}).value(5).floats(), 2, 0, 4},
        {"empty matrix beyond the ceiling", blob_writer().matrix(0, 67108872, {}).floats(), 2, -1,
         0},
    };
    for (const matrix_case& c : cases) {
        SCOPED_TRACE(c.name);
        Eigen::MatrixXf m = Eigen::MatrixXf::Constant(1, 1, 7.0f);
        const float* at =
            tovek::nn::read_matrix_blob(m, c.blob.data(), c.blob.data() + c.blob.size());
        EXPECT_EQ(at - c.blob.data(), c.consumed);
        if (c.rows < 0) {
            ASSERT_EQ(m.rows(), 1);
            ASSERT_EQ(m.cols(), 1);
            EXPECT_EQ(m(0, 0), 7.0f);
        } else {
            ASSERT_EQ(m.rows(), c.rows);
            ASSERT_EQ(m.cols(), c.cols);
            // Elements are taken in storage order straight after the two header floats.
            for (Eigen::Index i = 0; i < m.size(); ++i) EXPECT_EQ(m.data()[i], c.blob[2 + i]);
        }
    }
}

TEST(MatrixLookup, RowsInIndexOrderAndZerosOutsideTheMatrix) {
    Eigen::MatrixXf m(3, 2);
    m << 1, 2, 3, 4, 5, 6;
    struct lookup_case {
        std::vector<std::int32_t> indices;
        std::vector<float> want;
    };
    // Rows come back concatenated in index order. Indices below 0 or at or above the row count,
    // the int32 minimum included, give zeros of the row width, and no indices give an empty
    // vector.
    const std::vector<lookup_case> cases = {
        {{2, 0}, {5, 6, 1, 2}},
        {{}, {}},
        {{1}, {3, 4}},
        {{-1, 1, 3}, {0, 0, 3, 4, 0, 0}},
        {{std::numeric_limits<std::int32_t>::min()}, {0, 0}},
    };
    for (const lookup_case& c : cases) {
        const Eigen::VectorXf got = tovek::nn::gather_rows(m, c.indices);
        ASSERT_EQ(got.size(), static_cast<Eigen::Index>(c.want.size()));
        for (std::size_t i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(got[static_cast<Eigen::Index>(i)], c.want[i]);
        if (c.indices.size() == 1) {
            // matrix_row gives the same single row as gather_rows with one index.
            const Eigen::VectorXf row = tovek::nn::matrix_row(m, c.indices[0]);
            ASSERT_EQ(row.size(), 2);
            EXPECT_EQ(row[0], c.want[0]);
            EXPECT_EQ(row[1], c.want[1]);
        }
    }
    // Indices just outside the matrix on either side give a zero row.
    EXPECT_EQ(tovek::nn::matrix_row(m, -1), Eigen::VectorXf::Zero(2));
    EXPECT_EQ(tovek::nn::matrix_row(m, 3), Eigen::VectorXf::Zero(2));
}

} // namespace
