/*
 * Finds the median of 3, 5, 7, 9 or 25 floats in place with fixed compare-exchange networks. Each
 * network is a constexpr table of index pairs. median_of expands a table into straight-line
 * compare_exchange calls and returns the element at the table's middle index. The caller's array
 * is reordered.
 */
#include "dsp/dsp_median_networks.h"

#include <array>
#include <cstddef>
#include <utility>

namespace {

struct step {
    int i;
    int j;
};

// Puts the smaller of a[i] and a[j] at i whatever the order of the pair, so {4, 2} moves the
// larger value to index 4. A pair holding a NaN compares false and stays as it is.
inline void compare_exchange(float* a, int i, int j) {
    if (a[i] > a[j]) {
        const float t = a[i];
        a[i] = a[j];
        a[j] = t;
    }
}

// Unrolled at compile time into straight-line code, steps in table order.
template <const auto& Steps, int Middle> inline float median_of(float* a) {
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        (compare_exchange(a, Steps[K].i, Steps[K].j), ...);
    }
    (std::make_index_sequence<Steps.size()>{});
    return a[Middle];
}

// These three steps sort three values: {3, 1, 2} becomes {1, 3, 2}, then {1, 2, 3}, and a[1] = 2.
constexpr std::array<step, 3> k_net3{{{0, 1}, {1, 2}, {0, 1}}};
constexpr std::array<step, 7> k_net5{{{0, 1}, {3, 4}, {0, 3}, {1, 4}, {1, 2}, {2, 3}, {1, 2}}};
constexpr std::array<step, 13> k_net7{{{0, 5},
                                       {0, 3},
                                       {1, 6},
                                       {2, 4},
                                       {0, 1},
                                       {3, 5},
                                       {2, 6},
                                       {2, 3},
                                       {3, 6},
                                       {4, 5},
                                       {1, 4},
                                       {1, 3},
                                       {3, 4}}};
// Several pairs here have i > j, for example {6, 4}, which still place the smaller value at the
// first index.
constexpr std::array<step, 19> k_net9{{{1, 2},
                                       {4, 5},
                                       {7, 8},
                                       {0, 1},
                                       {3, 4},
                                       {6, 7},
                                       {1, 2},
                                       {4, 5},
                                       {7, 8},
                                       {0, 3},
                                       {5, 8},
                                       {4, 7},
                                       {3, 6},
                                       {1, 4},
                                       {2, 5},
                                       {4, 7},
                                       {4, 2},
                                       {6, 4},
                                       {4, 2}}};
constexpr std::array<step, 99> k_net25{{
    {0, 1},   {3, 4},   {2, 4},   {2, 3},   {6, 7},   {5, 7},   {5, 6},   {9, 10},  {8, 10},
    {8, 9},   {12, 13}, {11, 13}, {11, 12}, {15, 16}, {14, 16}, {14, 15}, {18, 19}, {17, 19},
    {17, 18}, {21, 22}, {20, 22}, {20, 21}, {23, 24}, {2, 5},   {3, 6},   {0, 6},   {0, 3},
    {4, 7},   {1, 7},   {1, 4},   {11, 14}, {8, 14},  {8, 11},  {12, 15}, {9, 15},  {9, 12},
    {13, 16}, {10, 16}, {10, 13}, {20, 23}, {17, 23}, {17, 20}, {21, 24}, {18, 24}, {18, 21},
    {19, 22}, {8, 17},  {9, 18},  {0, 18},  {0, 9},   {10, 19}, {1, 19},  {1, 10},  {11, 20},
    {2, 20},  {2, 11},  {12, 21}, {3, 21},  {3, 12},  {13, 22}, {4, 22},  {4, 13},  {14, 23},
    {5, 23},  {5, 14},  {15, 24}, {6, 24},  {6, 15},  {7, 16},  {7, 19},  {13, 21}, {15, 23},
    {7, 13},  {7, 15},  {1, 9},   {3, 11},  {5, 17},  {11, 17}, {9, 17},  {4, 10},  {6, 12},
    {7, 14},  {4, 6},   {4, 7},   {12, 14}, {10, 14}, {6, 7},   {10, 12}, {6, 10},  {6, 17},
    {12, 17}, {7, 17},  {7, 10},  {12, 18}, {7, 12},  {10, 18}, {12, 20}, {10, 20}, {10, 12},
}};

} // namespace

// Each wrapper fixes its table and the middle index n / 2 for n values, and a must hold that many
// floats.
float dsp_median3(float* a) {
    return median_of<k_net3, 1>(a);
}
float dsp_median5(float* a) {
    return median_of<k_net5, 2>(a);
}
float dsp_median7(float* a) {
    return median_of<k_net7, 3>(a);
}
float dsp_median9(float* a) {
    return median_of<k_net9, 4>(a);
}
float dsp_median25(float* a) {
    return median_of<k_net25, 12>(a);
}
