/*
 * Exercises the Eigen backend of dnni through its abstract vector and matrix interface: products
 * with and without accumulation, element-wise add, mul, relu, tanh and sigmoid, element access and
 * cloning. Outputs take the result's shape whatever they held, may alias an operand, and keep
 * their buffer when the element count is unchanged. Bad shapes, foreign or null objects and
 * out-of-range indices throw shape_error before writing anything, while impossible sizes throw
 * bad_alloc. Most results are compared bit for bit. Activations are checked against a double
 * reference, and the backend singleton is checked under a concurrent first call.
 */
#include "dnni/backend_eigen.h"
#include "dnni_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using dnni::backend_eigen;

using namespace dnni_test;

// The float result is promoted to double. Allowed error is one part in a million of the reference,
// plus a tiny absolute floor so a reference of exactly zero is not held to zero error.
void expect_close(const std::vector<float>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_LE(std::abs(got[i] - want[i]), 1e-6 * std::abs(want[i]) + 1e-30)
            << "element " << i << ": " << got[i] << " vs " << want[i];
}

TEST(DnniEigen, MatvecInPlaceGivesTheTrueProduct) {
    // x = W x must read all of x before it writes: a row-by-row overwrite
    // would feed the new x[0] into x[1].
    auto w = make_matrix(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 10});
    // make_matrix lists values row by row, so w is [[1,2,3],[4,5,6],[7,8,10]] and the true product
    // is (5, 11, 19).
    auto x = make_vector({1, -1, 2});
    w->matvec(x.get(), x.get());
    expect_bits_eq(contents(*x), {1 - 2 + 6, 4 - 5 + 12, 7 - 8 + 20});
}

TEST(DnniEigen, ElementWiseAddInPlace) {
    struct row {
        const char* name;
        int alias; // 0: out is this, 1: out is rhs
    };
    for (const row r : {row{"out is this", 0}, row{"out is rhs", 1}}) {
        SCOPED_TRACE(r.name);
        auto a = make_vector({1, 2, 3, 4, 5});
        auto b = make_vector({10, 20, 30, 40, 50});
        // The result is this + rhs, so the expected sums are the same whichever operand also
        // serves as the output.
        a->add(r.alias == 0 ? a.get() : b.get(), b.get());
        expect_bits_eq(contents(r.alias == 0 ? *a : *b), {11, 22, 33, 44, 55});

        auto ma = make_matrix(2, 2, {1, 2, 3, 4});
        auto mb = make_matrix(2, 2, {10, 20, 30, 40});
        ma->add(r.alias == 0 ? ma.get() : mb.get(), mb.get());
        expect_bits_eq(contents(r.alias == 0 ? *ma : *mb), {11, 22, 33, 44});
    }
}

TEST(DnniEigen, ProductsWithAccumulation) {
    auto w = make_matrix(2, 3, {1, 2, 3, 4, 5, 6});
    auto x = make_vector({1, 0, -1});

    // The output starts with 7 elements and is resized to the 2 rows of w. With x = (1, 0, -1),
    // each row gives its first entry minus its third: 1 - 3 = -2 and 4 - 6 = -2.
    auto plain = be().create_vector(7, false);
    w->matvec(plain.get(), x.get());
    expect_bits_eq(contents(*plain), {-2, -2});

    auto zero = be().create_vector(2, true);
    // Accumulating into a zero-filled vector must equal the plain product.
    w->matvec_add(zero.get(), x.get());
    expect_bits_eq(contents(*zero), contents(*plain));

    auto held = make_vector({100, 200});
    // Adds onto the held values: 100 - 2 = 98 and 200 - 2 = 198.
    w->matvec_add(held.get(), x.get());
    expect_bits_eq(contents(*held), {98, 198});

    // The same for matrices: out = out + this x rhs.
    auto rhs = make_matrix(3, 1, {1, 0, -1});
    auto acc = make_matrix(2, 1, {100, 200});
    w->matmul_add(acc.get(), rhs.get());
    expect_bits_eq(contents(*acc), {98, 198});
}

TEST(DnniEigen, ReluMapsNegativeZeroAndNanToPositiveZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Bit comparison tells -0.0 from +0.0, so -0.0 and both signs of NaN must come out as +0.0,
    // not merely compare equal to zero.
    const std::vector<float> in = {-0.0f, nan, 2.5f, -3.0f, 0.0f, 1e-30f, -nan};
    const std::vector<float> want = {0.0f, 0.0f, 2.5f, 0.0f, 0.0f, 1e-30f, 0.0f};
    // Separate output of another size, and in place.
    auto v = make_vector(in);
    auto out = be().create_vector(2, false);
    v->relu(out.get());
    expect_bits_eq(contents(*out), want);
    v->relu(v.get());
    expect_bits_eq(contents(*v), want);
}

TEST(DnniEigen, VectorMulReadsOnlyTheFirstElementOfRhs) {
    auto v = make_vector({1, -2, 3, 0.5f, 7});
    auto one = make_vector({3});
    // mul scales by the first element of rhs only, so the 1000 in two is ignored and both outputs
    // are resized to 5.
    auto two = make_vector({3, 1000});
    auto out1 = be().create_vector(0, false);
    auto out2 = be().create_vector(9, false);
    v->mul(out1.get(), one.get());
    v->mul(out2.get(), two.get());
    expect_bits_eq(contents(*out1), {3, -6, 9, 1.5f, 21});
    expect_bits_eq(contents(*out2), contents(*out1));
}

TEST(DnniEigen, EmptyVectorGivesEmptyOutputs) {
    // Each operation on an empty vector must shrink a 3-element output to 0 rather than leave it
    // alone.
    auto empty = be().create_vector(0, true);
    ASSERT_EQ(empty->size(), 0);
    auto scalar = make_vector({2});
    const std::vector<std::pair<const char*, std::function<void(dnni::vector*)>>> ops = {
        {"add", [&](dnni::vector* o) { empty->add(o, empty.get()); }},
        {"mul", [&](dnni::vector* o) { empty->mul(o, scalar.get()); }},
        {"relu", [&](dnni::vector* o) { empty->relu(o); }},
        {"tanh", [&](dnni::vector* o) { empty->tanh(o); }},
        {"sigmoid", [&](dnni::vector* o) { empty->sigmoid(o); }},
    };
    for (const auto& [name, op] : ops) {
        SCOPED_TRACE(name);
        auto out = make_vector({1, 2, 3});
        op(out.get());
        EXPECT_EQ(out->size(), 0);
    }
}

TEST(DnniEigen, ElementAccess) {
    // The last argument true gives a zero-filled matrix.
    auto m = be().create_matrix(2, 3, true);
    EXPECT_EQ(m->rows(), 2);
    EXPECT_EQ(m->cols(), 3);
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(bits(m->get(r, c)), bits(0.0f));
    m->set(1, 2, 7.5f);
    // Row 1, column 2 is its own element, not (2, 1) of a transposed layout.
    expect_bits_eq(contents(*m), {0, 0, 0, 0, 0, 7.5f});
    // values() exposes the Eigen matrix itself, and its (1, 2) entry is the one set through the
    // interface.
    const auto& e = dynamic_cast<const backend_eigen::matrix_eigen&>(*m).values();
    EXPECT_EQ(e(1, 2), 7.5f);

    const std::vector<float> values = {1.5f, -2, 3, -0.0f, 5, 6e7f};
    auto filled = make_matrix(3, 2, values);
    expect_bits_eq(contents(*filled), values);
    // The clone keeps the old values after the source is changed, so it owns separate storage.
    auto copy = filled->clone();
    filled->set(0, 0, 99);
    expect_bits_eq(contents(*copy), values);
}

TEST(DnniEigen, MatrixProductTakesTheResultShape) {
    auto a = make_matrix(2, 3, {1, 2, 3, 4, 5, 6});
    auto b = make_matrix(3, 4, {1, 0, 2, -1, 0, 1, 1, 2, 3, -2, 0, 1});
    const std::vector<float> want = {10, -4, 4, 6, 22, -7, 13, 12};
    // Output shapes 5x1, 1x1, 2x4 and 0x0 all end as 2x4. For example, row 1 of a times column 0
    // of b is 1 + 0 + 9 = 10.
    for (const auto& [r, c] :
         {std::pair{5, 1}, std::pair{1, 1}, std::pair{2, 4}, std::pair{0, 0}}) {
        SCOPED_TRACE(std::to_string(r) + "x" + std::to_string(c));
        auto via_mul = be().create_matrix(r, c, false);
        auto via_matmul = be().create_matrix(r, c, false);
        a->mul(via_mul.get(), b.get());
        a->matmul(via_matmul.get(), b.get());
        EXPECT_EQ(via_mul->rows(), 2);
        EXPECT_EQ(via_mul->cols(), 4);
        expect_bits_eq(contents(*via_mul), want);
        expect_bits_eq(contents(*via_matmul), contents(*via_mul));
    }
    // The output may be an operand: a = a x square.
    auto sq = make_matrix(3, 3, {0, 1, 0, 0, 0, 1, 1, 0, 0});
    a->matmul(a.get(), sq.get());
    expect_bits_eq(contents(*a), {3, 1, 2, 6, 4, 5});
}

TEST(DnniEigen, OutputOfUnchangedCountKeepsItsStorage) {
    auto a = make_matrix(2, 3, {1, 2, 3, 4, 5, 6});
    auto id = make_matrix(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    auto out = be().create_matrix(3, 2, false);
    // The 3x2 output and the 2x3 product both hold 6 floats, so the buffer is reused and only the
    // shape changes.
    const float* before = dynamic_cast<backend_eigen::matrix_eigen&>(*out).values().data();
    a->matmul(out.get(), id.get());
    EXPECT_EQ(dynamic_cast<backend_eigen::matrix_eigen&>(*out).values().data(), before);
    EXPECT_EQ(out->rows(), 2);

    auto v = make_vector({1, 2, 3, 4});
    auto vout = be().create_vector(4, false);
    const float* vbefore = dynamic_cast<backend_eigen::vector_eigen&>(*vout).values().data();
    // Both calls write 4 floats into a 4-float output, so its data pointer must stay the same.
    v->sigmoid(vout.get());
    v->add(vout.get(), v.get());
    EXPECT_EQ(dynamic_cast<backend_eigen::vector_eigen&>(*vout).values().data(), vbefore);
}

TEST(DnniEigen, ActivationsAgainstDoubleReference) {
    auto zero = make_vector({0.0f});
    auto out = be().create_vector(1, false);
    zero->sigmoid(out.get());
    // sigmoid(0) must be exactly 0.5. For tanh(0), EXPECT_EQ also accepts -0.0.
    EXPECT_EQ(bits(out->get(0)), bits(0.5f));
    zero->tanh(out.get());
    EXPECT_EQ(out->get(0), 0.0f);

    // Sizes around the four-float packet: whole packets, tails and both.
    for (int32_t n = 1; n <= 11; ++n) {
        SCOPED_TRACE(n);
        std::vector<float> in;
        // Inputs run from -4 in steps of 0.77, so both activations see negative and positive
        // arguments away from saturation.
        for (int32_t i = 0; i < n; ++i) in.push_back(-4.0f + 0.77f * static_cast<float>(i));
        auto v = make_vector(in);
        std::vector<double> sig, th;
        for (float x : in) {
            sig.push_back(1.0 / (std::exp(-static_cast<double>(x)) + 1.0));
            th.push_back(std::tanh(static_cast<double>(x)));
        }
        // o starts empty and is resized by each call, and the last sigmoid runs in place on v.
        auto o = be().create_vector(0, false);
        v->sigmoid(o.get());
        expect_close(contents(*o), sig);
        v->tanh(o.get());
        expect_close(contents(*o), th);
        v->sigmoid(v.get());
        expect_close(contents(*v), sig);
    }
}

TEST(DnniEigen, BadShapesThrowAndLeaveTheOutputAlone) {
    auto m23 = make_matrix(2, 3, {1, 2, 3, 4, 5, 6});
    auto m32 = make_matrix(3, 2, {1, 2, 3, 4, 5, 6});
    auto v2 = make_vector({1, 2});
    auto v3 = make_vector({1, 2, 3});
    foreign_matrix fm;
    foreign_vector fv;

    struct row {
        const char* name;
        std::function<void(dnni::matrix* mout, dnni::vector* vout)> op;
    };
    // Each row must throw shape_error, and its output must keep its prior shape and values.
    const std::vector<row> rows = {
        {"matrix add 2x3 + 3x2", [&](dnni::matrix* o, dnni::vector*) { m23->add(o, m32.get()); }},
        {"matmul 2x3 x 2x3", [&](dnni::matrix* o, dnni::vector*) { m23->matmul(o, m23.get()); }},
        {"mul 2x3 x 2x3", [&](dnni::matrix* o, dnni::vector*) { m23->mul(o, m23.get()); }},
        {"matmul_add into 1x1",
         [&](dnni::matrix* o, dnni::vector*) { m23->matmul_add(o, m32.get()); }},
        {"matvec short x", [&](dnni::matrix*, dnni::vector* o) { m23->matvec(o, v2.get()); }},
        {"matvec_add wrong-length out",
         [&](dnni::matrix*, dnni::vector* o) { m23->matvec_add(o, v3.get()); }},
        {"vector add 3 + 2", [&](dnni::matrix*, dnni::vector* o) { v3->add(o, v2.get()); }},
        {"get (2, 0) on 2x3", [&](dnni::matrix*, dnni::vector*) { (void)m23->get(2, 0); }},
        {"set (0, -1)", [&](dnni::matrix*, dnni::vector*) { m23->set(0, -1, 9); }},
        {"vector get 3 of 3", [&](dnni::matrix*, dnni::vector*) { (void)v3->get(3); }},
        {"vector set -1", [&](dnni::matrix*, dnni::vector*) { v3->set(-1, 9); }},
        {"foreign operand of add", [&](dnni::matrix* o, dnni::vector*) { m23->add(o, &fm); }},
        {"foreign operand of matvec", [&](dnni::matrix*, dnni::vector* o) { m23->matvec(o, &fv); }},
        {"foreign output of matvec",
         [&](dnni::matrix*, dnni::vector*) { m23->matvec(&fv, v3.get()); }},
        {"foreign output of relu", [&](dnni::matrix*, dnni::vector*) { v3->relu(&fv); }},
        {"null operand", [&](dnni::matrix*, dnni::vector* o) { v3->add(o, nullptr); }},
        {"null output", [&](dnni::matrix*, dnni::vector*) { v3->sigmoid(nullptr); }},
        {"empty rhs of mul",
         [&](dnni::matrix*, dnni::vector* o) {
             auto e = be().create_vector(0, false);
             v3->mul(o, e.get());
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto mout = make_matrix(1, 1, {42});
        auto vout = make_vector({7, 8, 9, 10});
        EXPECT_THROW(r.op(mout.get(), vout.get()), dnni::shape_error);
        EXPECT_EQ(mout->rows(), 1);
        EXPECT_EQ(mout->cols(), 1);
        expect_bits_eq(contents(*mout), {42});
        expect_bits_eq(contents(*vout), {7, 8, 9, 10});
    }
    // The operands are also unchanged after every failed call.
    expect_bits_eq(contents(*m23), {1, 2, 3, 4, 5, 6});
    expect_bits_eq(contents(*v3), {1, 2, 3});
}

TEST(DnniEigen, SizesBeyondTheLimitsThrowBadAlloc) {
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"vector of 2^30", [] { be().create_vector(1 << 30, false); }},
        {"vector of INT32_MAX", [] { be().create_vector(INT32_MAX, true); }},
        {"matrix 65536 x 32768", [] { be().create_matrix(65536, 32768, false); }},
        {"matrix 65536 x 65536", [] { be().create_matrix(65536, 65536, true); }},
        {"negative vector", [] { be().create_vector(-1, false); }},
        {"negative rows", [] { be().create_matrix(-1, 2, false); }},
        {"negative cols", [] { be().create_matrix(2, -1, true); }},
        {"negative both", [] { be().create_matrix(-2, -3, false); }},
    };
    for (const auto& [name, op] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(op(), std::bad_alloc);
    }
    // Just under the limits of the count, with nothing allocated for a 0 side.
    EXPECT_EQ(be().create_matrix(0, INT32_MAX, false)->cols(), INT32_MAX);
}

TEST(DnniEigen, OneInstanceForEveryCaller) {
    // The threads make the first call of this process together.
    std::vector<backend_eigen*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = backend_eigen::instance(); });
    for (auto& t : threads) t.join();
    backend_eigen* first = seen[0];
    ASSERT_NE(first, nullptr);
    // Every thread sees the same pointer, and later calls and objects from be() report that same
    // instance.
    for (backend_eigen* p : seen) EXPECT_EQ(p, first);
    EXPECT_EQ(backend_eigen::instance(), first);
    EXPECT_EQ(be().create_vector(1, true)->get_backend(), first);
    EXPECT_EQ(be().create_matrix(1, 1, true)->get_backend(), first);
}

} // namespace
