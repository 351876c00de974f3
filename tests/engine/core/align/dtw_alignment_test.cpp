/*
 * Checks tovek::align, which runs dynamic time warping between two blocks of frames. It returns
 * the matched (first, second) frame index pairs from start to end and writes the path cost through
 * its last argument. The rows use one-value frames, and their costs show each pair adding its
 * squared difference plus 1e-8. Window names choose the searched cells, and unrecognised spellings
 * give the full-grid result. Condensed blocks are walked by run. A 5000 x 5000 grid, or an empty
 * side, gives an empty path at cost 1e8, and frames of mismatched width or null frames throw
 * not_applicable_error.
 */
#include "series/condensed_block.h"
#include "tovek/default_dtw_settings.h"
#include "tovek/dtw_alignment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using tovek::dtw_path;
using tovek::acoustic::block;
using tovek::acoustic::condensed_block;
using tovek::acoustic::frame;

// Frames of one value: the distance of two frames is the squared difference.
block sequence(const std::vector<float>& values) {
    block b;
    // Each value becomes its own one-element frame, in order.
    for (float v : values) b.append_frame(std::make_unique<frame>(std::vector<float>{v}));
    return b;
}

// Settings that differ from a default-constructed one only in the window name and its parameter.
tovek::dtw_settings with_window(const std::string& name, double parameter = 1.0) {
    tovek::dtw_settings s;
    s.window = name;
    s.window_parameter = parameter;
    return s;
}

TEST(DtwAlignment, PathsAndCosts) {
    struct row {
        const char* name;
        tovek::dtw_settings settings;
        std::vector<float> a, b;
        dtw_path path;
        double cost;
    };
    const tovek::dtw_settings full;
    const std::vector<float> six = {0, 2, 2, 1, 1, 3};
    const std::vector<float> three = {0, 2, 3};
    const dtw_path six_by_three = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 2}};
    // The 6 x 3 cost traced: pairs (0,0) 0, (1,1) 0, (2,1) 0, (3,1) 1, (4,1) 1 and (5,2) 0 sum to
    // 2, plus 1e-8 for each of the six pairs. Radius 0 forces (1,0) and (2,0) at 4 each, which
    // gives 10.
    const std::vector<row> rows = {
        {"one frame each", full, {1}, {1}, {{0, 0}}, 1e-8},
        {"six identical frames",
         full,
         {1, 2, 3, 4, 5, 6},
         {1, 2, 3, 4, 5, 6},
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}},
         6e-8},
        // D[2][1] and D[2][2] are equal: the backtrack goes diagonally.
        {"3 x 2 with a diagonal tie",
         full,
         {0, 1, 2},
         {0, 2},
         {{0, 0}, {1, 0}, {2, 1}},
         ((0.0 + 1e-8 + 0.0) + 1e-8 + 1.0) + 1e-8 + 0.0},
        // At the end up and left are equal and below the diagonal: up.
        {"3 x 3 with a tie taken upwards",
         full,
         {0, 1, 0},
         {1, 0, 1},
         {{0, 0}, {0, 1}, {1, 2}, {2, 2}},
         2.0000000399999998},
        {"6 x 3", full, six, three, six_by_three, 2.0000000599999996},
        {"the shorter first",
         full,
         three,
         six,
         {{0, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}},
         2.0000000599999996},
        {"\"Itakura\" is no window name", with_window("Itakura"), six, three, six_by_three,
         2.0000000599999996},
        {"\"sakoe_chiba\" is no window name", with_window("sakoe_chiba", 0.0), six, three,
         six_by_three, 2.0000000599999996},
        // Radius 0: only the centre columns 0, 0, 0, 1, 1, 2 are searched.
        {"sakoe-chiba of radius 0",
         with_window("sakoe-chiba", 0.0),
         six,
         three,
         {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}},
         10.000000060000001},
        {"itakura of width 1 is the whole grid here", with_window("itakura"), six, three,
         six_by_three, 2.0000000599999996},
        {"both empty", full, {}, {}, {}, 0.0},
        {"one empty", full, {1, 2}, {}, {}, 1e8},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Starting at -1, a row passes only if align overwrites the cost, even where it expects 0.
        double cost = -1;
        const dtw_path path = tovek::align(r.settings, sequence(r.a), sequence(r.b), cost);
        EXPECT_EQ(path, r.path);
        // The expected costs are the same double sums in the same order, so 1e-12 only absorbs
        // rounding.
        EXPECT_NEAR(cost, r.cost, 1e-12);
    }
}

TEST(DtwAlignment, CondensedBlocksAreWalkedByTheirRuns) {
    // Runs A (3 frames) and B (2) against two plain frames, each one away.
    condensed_block runs;
    // ASSERT stops the test if either run is refused.
    ASSERT_TRUE(runs.append_run(std::make_unique<frame>(std::vector<float>{0}), 3));
    ASSERT_TRUE(runs.append_run(std::make_unique<frame>(std::vector<float>{10}), 2));
    // Each plain frame is one away from the run it should match: 1 from 0, and 11 from 10.
    const block plain = sequence({1, 11});
    double cost = 0;
    const dtw_path path = tovek::align(tovek::default_dtw_settings(), runs, plain, cost);
    // The condensed side is indexed by run, so two pairs cover its five frames.
    EXPECT_EQ(path, (dtw_path{{0, 0}, {1, 1}}));
    // Diagonal steps weigh max(3, 1) and max(2, 1).
    EXPECT_DOUBLE_EQ(cost, (0.0 + 1e-8 + 1.0 * 3) + 1e-8 + 1.0 * 2);
    // The other way round the pairs still name the first argument's frames.
    const dtw_path back = tovek::align(tovek::default_dtw_settings(), plain, runs, cost);
    EXPECT_EQ(back, path);
}

TEST(DtwAlignment, OversizedAndMismatchedRequests) {
    std::vector<float> many(5000, 1.0f);
    double cost = 0;
    EXPECT_TRUE(
        tovek::align(tovek::default_dtw_settings(), sequence(many), sequence(many), cost).empty());
    // The refused oversized alignment reports 1e8, as the row with one empty side does.
    EXPECT_EQ(cost, 1e8);

    block two_values;
    // A two-value frame against one-value frames cannot be measured, so align throws.
    two_values.append_frame(std::make_unique<frame>(std::vector<float>{1, 2}));
    EXPECT_THROW(tovek::align(tovek::default_dtw_settings(), sequence({1, 2}), two_values, cost),
                 tovek::timeseries::not_applicable_error);
    block with_hole = sequence({1});
    // An empty unique_ptr leaves a null frame in the block; align throws instead of reading it.
    with_hole.append_frame(std::unique_ptr<frame>());
    EXPECT_THROW(tovek::align(tovek::default_dtw_settings(), sequence({1, 2}), with_hole, cost),
                 tovek::timeseries::not_applicable_error);
}

TEST(DtwAlignment, DefaultSettings) {
    const tovek::dtw_settings& s = tovek::default_dtw_settings();
    // The same address on both calls shows that default_dtw_settings hands out one shared object.
    EXPECT_EQ(&s, &tovek::default_dtw_settings());
    EXPECT_EQ(s.window, "full");
    EXPECT_EQ(s.floor, -1000.0f);
    EXPECT_EQ(s.window_parameter, 1.0);
    EXPECT_EQ(s.frame_size, 0);
    EXPECT_FALSE(s.structured);
}

} // namespace
