/*
 * Tests fixed-size median networks, each rearranging a float array in place and returning its
 * middle value. check_median requires the result to equal the middle of a full sort, to be stored
 * in the middle slot, and the array to stay a permutation of its input. Networks up to 9 inputs
 * run on every permutation, all run on random and tied data, and a NaN must stay where it was.
 */
#include "dsp/dsp_median_networks.h"
#include "dsp_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace {

// Pairs a network with the array length it expects.
struct network {
    dsp_median_fn fn;
    int size;
};
const network k_networks[] = {
    {dsp_median3, 3}, {dsp_median5, 5}, {dsp_median7, 7}, {dsp_median9, 9}, {dsp_median25, 25}};

void check_median(const network& net, const std::vector<float>& input) {
    std::vector<float> a = input;
    const float got = net.fn(a.data());
    std::vector<float> sorted = input;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(got, sorted[net.size / 2]) << "size " << net.size;
    // The middle slot must also hold the result, so callers can read it from the array.
    ASSERT_EQ(a[net.size / 2], got);
    std::vector<float> after = a;
    std::sort(after.begin(), after.end());
    // Sorting both and comparing shows no value was lost or duplicated while swapping.
    ASSERT_EQ(after, sorted) << "not a permutation, size " << net.size;
}

} // namespace

TEST(DspMedianNetworks, EveryPermutationOfSmallNetworks) {
    for (const network& net : k_networks) {
        // Networks up to 9 inputs see all n! orders of 1..n, 362880 for 9; the 25-input network is
        // left to the random tests.
        if (net.size > 9) continue;
        std::vector<float> v(static_cast<size_t>(net.size));
        std::iota(v.begin(), v.end(), 1.0f);
        do {
            check_median(net, v);
        } while (std::next_permutation(v.begin(), v.end()));
    }
}

TEST(DspMedianNetworks, RandomArraysAndTies) {
    for (const network& net : k_networks)
        for (uint32_t seed = 0; seed < 3000; ++seed) {
            std::vector<float> v = random_interleaved(net.size, seed);
            check_median(net, v);
            // ties: values drawn from a handful of levels
            for (float& f : v) f = std::round(f * 2.0f);
            check_median(net, v);
        }
}

// The three-input network leaves the whole array sorted, not just its middle.
TEST(DspMedianNetworks, ThreeNetworkSorts) {
    float a[3] = {3.0f, -1.0f, 2.0f};
    EXPECT_EQ(dsp_median3(a), 2.0f);
    EXPECT_EQ(std::vector<float>(a, a + 3), (std::vector<float>{-1.0f, 2.0f, 3.0f}));
}

TEST(DspMedianNetworks, NanNeverMoves) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const network& net : k_networks)
        for (int pos = 0; pos < net.size; ++pos) {
            std::vector<float> v = random_interleaved(net.size, static_cast<uint32_t>(pos));
            v[pos] = nan;
            net.fn(v.data());
            EXPECT_TRUE(std::isnan(v[pos])) << net.size << " " << pos;
        }
}
