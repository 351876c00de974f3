/*
 * Tests dsp_window, which returns an allocated block of window values chosen by name, length and
 * level. The wrapper copies n values, or none for non-positive n, then frees the block. Cases pin
 * exact bits at levels 2 and 3, check that unknown or null names give ones, and bound level 2
 * against level 3.
 */
#include "dsp/dsp_window.h"
#include "dsp_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Clamps the copy length to zero so a non-positive n reads nothing from the block, which is still
// freed.
std::vector<float> window(const char* name, int n, int level) {
    float* w = dsp_window(name, n, level);
    std::vector<float> v(w, w + (n > 0 ? n : 0));
    std::free(w);
    return v;
}

struct window_case {
    const char* name;
    int level;
    std::vector<float> expected;
};

} // namespace

// The expected values are symmetric, with hanning and hamming of length 5 reaching 1 in the
// middle. Hanning at level 2 differs from level 3 only by small amounts at the ends and centre.
TEST(DspWindow, KnownValuesBitForBit) {
    const window_case cases[] = {
        {"hanning", 3, {0.0f, 0.5f, 1.0f, 0.5f, 0.0f}},
        {"hamming", 3, {0.08f, 0.54f, 1.0f, 0.54f, 0.08f}},
        {"hanning", 2, {6.787479e-06f, 0.5f, 0.99999326f, 0.5f, 6.750226e-06f}},
        {"blackman_harris",
         3,
         {5.9968792e-05f, 0.021735815f, 0.21746999f, 0.6957642f, 1.0f, 0.6957642f, 0.21746999f,
          0.021735815f}},
    };
    for (const window_case& c : cases) {
        const std::vector<float> w = window(c.name, static_cast<int>(c.expected.size()), c.level);
        for (size_t i = 0; i < w.size(); ++i)
            EXPECT_EQ(float_bits(w[i]), float_bits(c.expected[i]))
                << c.name << " level " << c.level << " [" << i << "] = " << w[i];
    }
}

// Length 1 still yields a first value: 1 for hanning and hamming, and the same endpoint that
// length 8 gives for blackman and blackman_harris at level 3.
TEST(DspWindow, FirstPointsAtEachLevel) {
    struct row {
        const char* name;
        int n;
        int level;
        float w0;
    };
    const row rows[] = {
        {"blackman", 8, 3, -1.4901161e-08f},
        {"blackman", 8, 2, -1.4901161e-08f},
        {"blackman", 1, 3, -1.4901161e-08f},
        {"blackman_harris", 8, 2, 6.4850785e-05f},
        {"blackman_harris", 1, 3, 5.9968792e-05f},
        {"hanning", 1, 3, 1.0f},
        {"hanning", 1, 2, 1.0f},
        {"hamming", 1, 2, 1.0f},
    };
    for (const row& r : rows)
        EXPECT_EQ(float_bits(window(r.name, r.n, r.level)[0]), float_bits(r.w0))
            << r.name << " n " << r.n << " level " << r.level;
}

// An even length of 4 puts the peak of exactly 1 at index 2, with 0.34 on each side.
TEST(DspWindow, BlackmanPeaksAtMiddleForEvenLength) {
    const std::vector<float> w = window("blackman", 4, 3);
    EXPECT_NEAR(w[1], 0.34f, 1e-7);
    EXPECT_EQ(w[2], 1.0f);
    EXPECT_NEAR(w[3], 0.34f, 1e-7);
}

// Names must match exactly, including case. Any other spelling, the empty string or null must give
// all ones at both levels.
TEST(DspWindow, UnknownNamesGiveOnes) {
    for (const char* name : {"Hanning", "hann", "blackman-harris", "hanning ", "", "rect"})
        for (int level : {2, 3})
            for (float v : window(name, 6, level)) EXPECT_EQ(v, 1.0f) << '"' << name << '"';
    for (float v : window(nullptr, 3, 3)) EXPECT_EQ(v, 1.0f);
}

// A non-positive length must still return a non-null block that std::free accepts.
TEST(DspWindow, EmptyLengthGivesFreeableBlock) {
    for (int n : {0, -3}) {
        float* w = dsp_window("hanning", n, 2);
        EXPECT_NE(w, nullptr);
        std::free(w);
    }
}

// At length 64, level 2 must stay within 5e-5 of level 3 for each of these three names.
TEST(DspWindow, FastHammingAndBlackmanHarrisStayNearExact) {
    for (const char* name : {"hanning", "hamming", "blackman_harris"}) {
        const std::vector<float> fast = window(name, 64, 2);
        const std::vector<float> exact = window(name, 64, 3);
        for (size_t i = 0; i < fast.size(); ++i) EXPECT_NEAR(fast[i], exact[i], 5e-5) << name << i;
    }
}
