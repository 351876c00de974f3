/*
 * Checks the numeric helpers: truncation of float and double to 32-bit integers, floor, ceil and
 * round, the per-thread random sequence, the allocation helpers, and that float arithmetic is not
 * contracted into fused multiply-add. The signed conversions return INT32_MIN for every NaN or
 * out-of-range input. The unsigned conversion returns 0 for NaN and for 2^32, and returns
 * 0xffffffff for -1. Each test stands alone. The random test depends on every new thread starting
 * the generator from the same state.
 */
#include "dsp/dsp_numeric.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <new>
#include <thread>
#include <vector>

TEST(DspTrunc, SignedConversions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct row {
        float v;
        int32_t expected;
    };
    // 3e9 and -3e9 lie outside int32 and come back as INT32_MIN, as NaN does. -2^31 is exact and
    // converts normally. 2147483520 is 2^31 - 128, the largest float below 2^31, so it converts
    // exactly. -0.9 truncates toward zero to 0.
    for (const row r : {row{nan, INT32_MIN}, row{3e9f, INT32_MIN}, row{-3e9f, INT32_MIN},
                        row{2.7f, 2}, row{-2.7f, -2}, row{-2147483648.0f, INT32_MIN},
                        row{2147483520.0f, 2147483520}, row{-0.9f, 0}})
        EXPECT_EQ(dsp_trunc_i32(r.v), r.expected) << r.v;
    // The double overloads resolve values floats cannot hold: 2147483647.9 truncates into range,
    // while 2^31 itself is out of range.
    EXPECT_EQ(dsp_trunc_i32(2147483647.9), 2147483647);
    EXPECT_EQ(dsp_trunc_i32(2147483648.0), INT32_MIN);
    EXPECT_EQ(dsp_trunc_i32(-2147483648.9), INT32_MIN + 0); // truncates to -2^31
    // -2147483649 truncates below the range, so here INT32_MIN is the out-of-range result; it has
    // the same bits as the in-range -2^31 above.
    EXPECT_EQ(dsp_trunc_i32(-2147483649.0), INT32_MIN);
    EXPECT_EQ(dsp_trunc_i32(static_cast<double>(nan)), INT32_MIN);
}

TEST(DspTrunc, UnsignedConversion) {
    struct row {
        float v;
        uint32_t expected;
    };
    // 2^31 fits the unsigned range, and 4294967040 (2^32 - 256) is the largest float below 2^32.
    // 2^32 and NaN give 0, and -1 comes back as 0xffffffff.
    for (const row r : {row{0.0f, 0u}, row{3.9f, 3u}, row{2147483648.0f, 0x80000000u},
                        row{4294967040.0f, 4294967040u}, row{4294967296.0f, 0u},
                        row{std::numeric_limits<float>::quiet_NaN(), 0u}, row{-1.0f, 0xffffffffu}})
        EXPECT_EQ(dsp_trunc_u32(r.v), r.expected) << r.v;
}

TEST(DspTrunc, FloorCeilRound) {
    struct row {
        double v;
        int32_t floor, ceil, round;
    };
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. When a result leaves int32,
    // each function returns INT32_MIN. Examples are ceil and round of 2147483647.5, which are both
    // 2^31, and floor of -2147483648.5, which is -2^31 - 1.
    for (const row r : {row{2.5, 2, 3, 3}, row{-2.5, -3, -2, -3}, row{-0.4, -1, 0, 0},
                        row{7.0, 7, 7, 7}, row{2147483647.5, 2147483647, INT32_MIN, INT32_MIN},
                        row{-2147483648.5, INT32_MIN, INT32_MIN, INT32_MIN}}) {
        EXPECT_EQ(dsp_floor_i32(r.v), r.floor) << r.v;
        EXPECT_EQ(dsp_ceil_i32(r.v), r.ceil) << r.v;
        EXPECT_EQ(dsp_round_i32(r.v), r.round) << r.v;
    }
    // The float overloads keep the same rules: 0.5 rounds to 1 and -1.5 to -2.
    EXPECT_EQ(dsp_round_i32(0.5f), 1);
    EXPECT_EQ(dsp_round_i32(-1.5f), -2);
    EXPECT_EQ(dsp_floor_i32(-0.5f), -1);
    EXPECT_EQ(dsp_ceil_i32(0.25f), 1);
}

TEST(DspRand, SequencePerThread) {
    // t1 pins the first three draws of a fresh thread. t2 discards one draw and then sees the same
    // sequence shifted by one, so t1's earlier draws did not move t2's state.
    auto first_three = [] { return std::vector<int>{dsp_rand(), dsp_rand(), dsp_rand()}; };
    std::vector<int> a, b;
    std::thread t1([&] { a = first_three(); });
    t1.join();
    std::thread t2([&] {
        dsp_rand(); // advance this thread only
        b = first_three();
    });
    t2.join();
    EXPECT_EQ(a, (std::vector<int>{41, 18467, 6334}));
    EXPECT_EQ(b, (std::vector<int>{18467, 6334, 26500}));

    // Two threads drawing at once see the same sequence each.
    std::vector<int> c(1000), d(1000);
    std::thread t3([&] {
        for (int& v : c) v = dsp_rand();
    });
    std::thread t4([&] {
        for (int& v : d) v = dsp_rand();
    });
    t3.join();
    t4.join();
    EXPECT_EQ(c, d);
    // Every draw lies in 0..32767.
    for (int v : c) ASSERT_TRUE(v >= 0 && v <= 32767);
}

TEST(DspAlloc, ZeroSizeAndFailure) {
    // A zero-byte request still returns a non-null pointer for std::free. The zeroed form clears
    // count times size bytes, here 8 ints.
    void* p = dsp_alloc(0);
    EXPECT_NE(p, nullptr);
    std::free(p);
    void* z = dsp_alloc_zeroed(0, 4);
    EXPECT_NE(z, nullptr);
    std::free(z);
    auto* q = static_cast<int*>(dsp_alloc_zeroed(8, sizeof(int)));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(q[i], 0);
    std::free(q);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_THROW(dsp_alloc(static_cast<size_t>(-1) / 2), std::bad_alloc);
#endif
}

// The engine's values assume one rounding per operation: with FMA
// contraction x * x - y would keep the product's rounding error.
TEST(DspNumericFlags, NoFloatContraction) {
    // x = 1 + 2^-12, so x * x = 1 + 2^-11 + 2^-24 exactly. With a 24-bit significand the 2^-24
    // term is half an ulp, a tie that rounds to even and is dropped, which gives y. A separately
    // rounded product minus y is therefore 0, while a fused form would leave 2^-24.
    volatile float x = 1.0f + 0x1p-12f;
    volatile float y = 1.0f + 0x1p-11f; // x * x rounded to float
    // Reading through volatile keeps the compiler from folding the expressions at compile time.
    const float a = x, b = y;
    EXPECT_EQ(a * a - b, 0.0f);
    // In double, (1 + 2^-27)^2 = 1 + 2^-26 + 2^-54. The last term is under half an ulp and is lost
    // unless the multiply and subtract are fused.
    volatile double xd = 1.0 + 0x1p-27;
    volatile double yd = 1.0 + 0x1p-26;
    const double ad = xd, bd = yd;
    EXPECT_EQ(ad * ad - bd, 0.0);
}
