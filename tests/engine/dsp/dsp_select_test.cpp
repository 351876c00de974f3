/*
 * Checks selection, median, sort-with-indices, transposition, correlation and lag functions
 * against worked values and brute-force references. The median filter is compared on hand-worked
 * windows, against sorting every full window for both network and selection sizes, and on
 * degenerate widths. Selection is compared with a recursive Lomuto reference down to the bits of
 * every reordered element, NaNs included. The lag tests fix the four lag kinds, stretches that run
 * past the signal, and empty input. Returned buffers are released with std::free.
 */
#include "dsp/dsp_lag.h"
#include "dsp/dsp_median_networks.h"
#include "dsp/dsp_select.h"
#include "dsp_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Copies the n filtered samples into a vector and frees the buffer.
std::vector<float> median_filter(const std::vector<float>& x, int w) {
    const int n = static_cast<int>(x.size());
    float* y = dsp_median_filter(x.data(), n, w);
    std::vector<float> v(y, y + n);
    std::free(y);
    return v;
}

const float k_nan = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(DspMedianFilter, KnownWindowsAndEdges) {
    // Interior samples take the median of their window; for example, index 2 is the median of 5,
    // 1, 4, 2, 3, which is 3. The edge values are pinned as listed.
    EXPECT_EQ(median_filter({5, 1, 4, 2, 3, 9, 0}, 5),
              (std::vector<float>{5, 3, 3, 3, 3, 4.5f, 0}));
    EXPECT_EQ(median_filter({1, 2, 3, 4, 5, 6}, 4),
              (std::vector<float>{1, 1.5f, 2.5f, 3.5f, 5.5f, 6}));
    // Even windows average the two middle values: sample 1 is (4 + 8) / 2 = 6.
    EXPECT_EQ(median_filter({4, 8, 2, 6}, 2), (std::vector<float>{4, 6, 5, 6}));
    const std::vector<float> x = random_interleaved(40, 3u);
    EXPECT_EQ(median_filter(x, 1), x);
    // w beyond n is taken as n; w below 1 as 1
    EXPECT_EQ(median_filter({3, 1, 2}, 9), median_filter({3, 1, 2}, 3));
    EXPECT_EQ(median_filter({3, 1, 2}, 0), (std::vector<float>{3, 1, 2}));
    // An empty input still returns a buffer to free.
    float* empty = dsp_median_filter(nullptr, 0, 3);
    EXPECT_NE(empty, nullptr);
    std::free(empty);
}

TEST(DspMedianFilter, NetworksAgreeWithSelection) {
    // A window of 3, 5, 7, 9 or 25 takes a network; 4, 6, 11 and 24 select.
    const std::vector<float> x = random_interleaved(300, 8u);
    for (int w : {3, 5, 7, 9, 25, 4, 6, 11, 24}) {
        const std::vector<float> y = median_filter(x, w);
        const int half = w / 2;
        // Only samples whose full window starts at i - w / 2 and fits inside x are compared. The
        // equality is exact, so a network must give the same float as sorting.
        for (int i = half; i <= 300 - half - 1; ++i) {
            std::vector<float> win(x.begin() + i - half, x.begin() + i - half + w);
            std::sort(win.begin(), win.end());
            const float expected = w % 2 ? win[w / 2] : (win[w / 2 - 1] + win[w / 2]) * 0.5f;
            ASSERT_EQ(y[i], expected) << "w " << w << " i " << i;
        }
    }
}

// dsp_select_kth also leaves the k-th smallest at a[k].
TEST(DspSelectKth, RanksTiesAndDeepInput) {
    for (int k = 0; k < 3; ++k) {
        float a[3] = {3, 1, 2};
        EXPECT_EQ(dsp_select_kth(a, 3, k), static_cast<float>(k + 1));
        EXPECT_EQ(a[k], static_cast<float>(k + 1));
    }
    float one = 7.0f;
    EXPECT_EQ(dsp_select_kth(&one, 1, 0), 7.0f);
    // Long ordered and constant runs: the loop keeps the stack flat.
    std::vector<float> silent(20000, 0.25f);
    EXPECT_EQ(dsp_median(silent.data(), 20000), 0.25f);
    std::vector<float> ramp(20000);
    for (int i = 0; i < 20000; ++i) ramp[i] = static_cast<float>(i);
    EXPECT_EQ(dsp_select_kth(ramp.data(), 20000, 0), 0.0f);
}

namespace {

// The recursive form of the same Lomuto selection, as a reference.
float select_recursive(float* a, int n, int k) {
    // Elements not greater than the pivot move left. NaN compares false, so it moves left too, and
    // a NaN pivot sends every element left. The pivot lands at i and the search continues on the
    // side holding k.
    const float pivot = a[n - 1];
    int i = 0;
    for (int j = 0; j < n - 1; ++j)
        if (!(a[j] > pivot)) std::swap(a[j], a[i++]);
    std::swap(a[n - 1], a[i]);
    if (k == i) return pivot;
    if (k < i) return select_recursive(a, i, k);
    return select_recursive(a + i, n - i, k - i);
}

} // namespace

// Lengths 1..23, with every few samples set to NaN or a repeated 0.5. Both the result and the
// whole reordered array must match the reference bit for bit.
TEST(DspSelectKth, SameResultsAsRecursiveFormIncludingNan) {
    for (uint32_t seed = 0; seed < 400; ++seed) {
        std::vector<float> v = random_interleaved(1 + static_cast<int>(seed % 23), seed);
        for (size_t i = 0; i < v.size(); i += 3 + seed % 4) v[i] = seed % 2 ? k_nan : 0.5f;
        const int n = static_cast<int>(v.size());
        const int k = static_cast<int>(seed % static_cast<uint32_t>(n));
        std::vector<float> a = v, b = v;
        const float got = dsp_select_kth(a.data(), n, k);
        const float want = select_recursive(b.data(), n, k);
        ASSERT_EQ(float_bits(got), float_bits(want)) << seed;
        for (int i = 0; i < n; ++i) ASSERT_EQ(float_bits(a[i]), float_bits(b[i])) << seed;
    }
}

TEST(DspMedian, OddEvenAndInputKept) {
    const std::vector<float> odd = {5, 1, 4}, even = {5, 1, 4, 2};
    EXPECT_EQ(dsp_median(odd.data(), 3), 4.0f);
    // Four values average the middles 2 and 4 to give 3.
    EXPECT_EQ(dsp_median(even.data(), 4), 3.0f);
    // dsp_median leaves its input unchanged.
    EXPECT_EQ(even, (std::vector<float>{5, 1, 4, 2}));
    const float single = -2.5f;
    EXPECT_EQ(dsp_median(&single, 1), -2.5f);
    // A count of 0 gives NaN.
    EXPECT_TRUE(std::isnan(dsp_median(odd.data(), 0)));
}

// Transposes two rows of three into three separately allocated columns, for element sizes of 1, 2,
// 4 and 8 bytes. Each column and the column array are freed.
TEST(DspTranspose, EveryElementWidth) {
    auto check = [](auto tag) {
        using T = decltype(tag);
        const T r0[3] = {1, 2, 3}, r1[3] = {4, 5, 6};
        const void* rows[2] = {r0, r1};
        void** t = dsp_transpose(rows, 2, 3, static_cast<int>(sizeof(T)));
        ASSERT_NE(t, nullptr);
        for (int c = 0; c < 3; ++c) {
            const T* col = static_cast<const T*>(t[c]);
            EXPECT_EQ(col[0], static_cast<T>(c + 1));
            EXPECT_EQ(col[1], static_cast<T>(c + 4));
            std::free(t[c]);
        }
        std::free(t);
    };
    check(uint8_t{});
    check(uint16_t{});
    check(uint32_t{});
    check(uint64_t{});
    const void* none[1] = {nullptr};
    // With zero rows the call still allocates the array and both columns.
    void** empty = dsp_transpose(none, 0, 2, 4);
    ASSERT_NE(empty, nullptr);
    std::free(empty[0]);
    std::free(empty[1]);
    std::free(empty);
}

TEST(DspTranspose, InvalidSizeWritesTheMessage) {
    // Sizes 3, 0 and 16 give null and write this exact message to stderr, captured here.
    for (int size : {3, 0, 16}) {
        testing::internal::CaptureStderr();
        const uint8_t row[4] = {};
        const void* rows[1] = {row};
        EXPECT_EQ(dsp_transpose(rows, 1, 1, size), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Error: invalid element size '" + std::to_string(size) + "'.\n");
    }
}

TEST(DspSortWithIndices, OrderIndicesTiesAndNan) {
    const float v[3] = {3, 1, 2};
    int idx[3] = {-1, -1, -1};
    float* s = dsp_sort_with_indices(v, 3, idx);
    EXPECT_EQ(std::vector<float>(s, s + 3), (std::vector<float>{1, 2, 3}));
    // Indices give each sorted value's original position: 1, 2 and 3 come from positions 1, 2 and
    // 0.
    EXPECT_EQ(std::vector<int>(idx, idx + 3), (std::vector<int>{1, 2, 0}));
    std::free(s);

    std::vector<float> mixed = random_interleaved(500, 5u);
    for (size_t i = 0; i < mixed.size(); i += 7) mixed[i] = k_nan;
    for (size_t i = 3; i < mixed.size(); i += 11) mixed[i] = 0.5f;
    std::vector<int> ix(mixed.size());
    s = dsp_sort_with_indices(mixed.data(), 500, ix.data());
    std::vector<bool> seen(500, false);
    // The indices must form a permutation, and each value must match its source bit for bit.
    // ASSERT_LE fails when a NaN precedes a number, so every NaN must sort after all numbers.
    for (int i = 0; i < 500; ++i) {
        ASSERT_FALSE(seen[ix[i]]);
        seen[ix[i]] = true;
        ASSERT_EQ(float_bits(s[i]), float_bits(mixed[ix[i]]));
        if (i > 0 && !std::isnan(s[i])) {
            ASSERT_LE(s[i - 1], s[i]);
        }
    }
    EXPECT_TRUE(std::isnan(s[499]));
    std::free(s);

    int untouched = 42;
    // Count 0 leaves the index array untouched.
    s = dsp_sort_with_indices(v, 0, &untouched);
    EXPECT_EQ(untouched, 42);
    std::free(s);
}

TEST(DspCorrelate, LaggedProducts) {
    const float x[3] = {1, 2, 3}, y[3] = {4, 5, 6};
    float* r = dsp_correlate(x, y, 3, 4);
    // Lag t sums x[i + t] * y[i]: lag 1 is 2 * 4 + 3 * 5 = 23 and lag 2 is 3 * 4 = 12. Lag 3
    // exceeds n - 1 and is 0.
    EXPECT_EQ(std::vector<float>(r, r + 4), (std::vector<float>{32, 23, 12, 0}));
    std::free(r);
}

namespace {

struct lag_case {
    int kind;
    std::vector<float> expected;
};

// Evaluates one stretch given by centre and len. The row is prefilled with -9 so entries the call
// leaves alone remain visible.
std::vector<float> lag_row(const std::vector<float>& x, int centre, int len, int nlags, int kind) {
    std::vector<float> row(static_cast<size_t>(nlags), -9.0f);
    float* out[1] = {row.data()};
    dsp_lag_functions(x.data(), static_cast<int>(x.size()), &centre, &len, 1, nlags, kind, out);
    return row;
}

} // namespace

TEST(DspLagFunctions, AlternatingSignal) {
    std::vector<float> x(100);
    for (int i = 0; i < 100; ++i) x[i] = i % 2 == 0 ? 1.0f : -1.0f;
    const std::vector<float> sq = lag_row(x, 50, 20, 10, 2);
    const std::vector<float> corr = lag_row(x, 50, 20, 10, 0);
    const std::vector<float> absd = lag_row(x, 50, 20, 10, 1);
    for (int t = 0; t < 10; ++t) {
        // Over 20 samples of alternating ±1, odd lags differ by 2 each time: 20 * 4 = 80 squared
        // and 20 * 2 = 40 absolute. Odd-lag correlation comes out 0.
        EXPECT_EQ(sq[t], t % 2 == 0 ? 0.0f : 80.0f) << t;
        EXPECT_NEAR(corr[t], t % 2 == 0 ? 1.0f : 0.0f, 1e-6) << t;
        EXPECT_EQ(absd[t], t % 2 == 0 ? 0.0f : 40.0f) << t;
    }
    // Kind 3 is 1 at lag 0 and near 0 at the period, lag 2.
    const std::vector<float> cmnd = lag_row(x, 50, 20, 10, 3);
    EXPECT_EQ(cmnd[0], 1.0f);
    EXPECT_NEAR(cmnd[2], 0.0f, 1e-9); // floored difference at the period
}

TEST(DspLagFunctions, NothingEvaluatedNearTheEnd) {
    const std::vector<float> x = random_interleaved(100, 2u);
    // A stretch of 10 centred at 95 runs past the 100-sample end, so no lag is evaluated. Kinds 0
    // to 2 give zeros and kind 3 gives ones.
    for (const lag_case& c :
         {lag_case{0, std::vector<float>(6, 0.0f)}, lag_case{1, std::vector<float>(6, 0.0f)},
          lag_case{2, std::vector<float>(6, 0.0f)}, lag_case{3, std::vector<float>(6, 1.0f)}})
        EXPECT_EQ(lag_row(x, 95, 10, 6, c.kind), c.expected) << c.kind;
    // empty stretch or signal: no lag evaluated; an unknown kind keeps
    // evaluated entries and zeroes the rest
    EXPECT_EQ(lag_row(x, 50, 0, 4, 2), std::vector<float>(4, 0.0f));
    EXPECT_EQ(lag_row({}, 0, 5, 3, 3), std::vector<float>(3, 1.0f));
    const std::vector<float> other = lag_row(x, 90, 10, 8, 7); // lags 0 .. 4 evaluated
    EXPECT_EQ(other, (std::vector<float>{-9, -9, -9, -9, -9, 0, 0, 0}));
    const std::vector<float> constant(50, 1.0f);
    EXPECT_EQ(lag_row(constant, 20, 10, 3, 0), std::vector<float>(3, 0.0f));
}

TEST(DspLagToFrequency, ReadsRowsAtRateOverFrequency) {
    const float row[4] = {0, 10, 20, 30};
    const float* rows[1] = {row};
    const float freqs[5] = {0, 25, 50, 100, 200};
    float** out = dsp_lag_to_frequency(rows, 1, 4, 100, freqs, 5);
    // Lag is rate / f: 100 / 50 = 2 reads 20, and 0.5 interpolates between 0 and 10 to give 5.
    // Frequencies 0 and 25, whose lag 4 lies past the last index 3, both take the last entry, 30.
    EXPECT_EQ(std::vector<float>(out[0], out[0] + 5), (std::vector<float>{30, 30, 20, 10, 5}));
    std::free(out[0]);
    std::free(out);
    // Zero rows still returns an array to free.
    float** none = dsp_lag_to_frequency(rows, 0, 4, 100, freqs, 5);
    std::free(none);
}

// A rank outside the array used to partition forever (k >= n) or read before
// the array (k < 0); it is taken as the nearest rank.
TEST(DspSelectKth, RankOutsideTheArrayIsClamped) {
    struct Case {
        int k;
        float expected;
    };
    // -1 and -1000 select the smallest value, while 3 and 1000 select the largest.
    for (const Case c : {Case{-1, 1.0f}, Case{-1000, 1.0f}, Case{3, 3.0f}, Case{1000, 3.0f}}) {
        float a[3] = {3.0f, 1.0f, 2.0f};
        EXPECT_EQ(dsp_select_kth(a, 3, c.k), c.expected) << "k = " << c.k;
    }
    float none = 5.0f;
    // An empty array gives NaN.
    EXPECT_TRUE(std::isnan(dsp_select_kth(&none, 0, 0)));
}
