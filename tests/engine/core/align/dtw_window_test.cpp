/*
 * Checks the search bands of full, Sakoe-Chiba and Itakura windows, where band(row) gives the
 * first and last column searched for a grid row, both inclusive. Table rows pin bands on square,
 * tall, one-column and one-row grids at widths 0 and 1, and the fields k0, l0 and r are checked
 * directly. A second test checks that non-finite widths act as 1.0, and that a huge width and
 * sides of 50000 still give clipped bands.
 */
#include "tovek/full_window.h"
#include "tovek/itakura_window.h"
#include "tovek/sakoe_chiba_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using band = std::pair<int32_t, int32_t>;

// A grid row and the inclusive column range expected for it.
struct row_band {
    int32_t row;
    band want;
};

TEST(DtwWindow, Bands) {
    struct row {
        const char* name;
        std::unique_ptr<tovek::dtw_window> window;
        std::vector<row_band> bands;
    };
    std::vector<row> rows;
    // add wraps each newly allocated window in a unique_ptr owned by rows.
    const auto add = [&](const char* name, tovek::dtw_window* w, std::vector<row_band> b) {
        rows.push_back({name, std::unique_ptr<tovek::dtw_window>(w), std::move(b)});
    };
    // r is 5 here, so row i spans i-5 to i+5 clipped to 0..9: row 0 gives 0..5, row 9 gives 4..9,
    // and row 4 the whole row.
    add("sakoe-chiba 10 x 10, width 1", new tovek::sakoe_chiba_window(10, 10, 1.0),
        {{0, {0, 5}}, {9, {4, 9}}, {4, {0, 9}}});
    add("itakura 10 x 10, width 1", new tovek::itakura_window(10, 10, 1.0),
        {{0, {0, 9}}, {3, {0, 9}}, {9, {0, 9}}});
    std::vector<row_band> diagonal;
    for (int32_t i = 0; i < 10; ++i) diagonal.push_back({i, {i, i}});
    // Width 0 leaves only the diagonal cell on each row, for both window kinds.
    add("itakura 10 x 10, width 0", new tovek::itakura_window(10, 10, 0.0), diagonal);
    add("sakoe-chiba 10 x 10, width 0", new tovek::sakoe_chiba_window(10, 10, 0.0), diagonal);
    // On the tall grid the first row may use only column 0 and the last row only column 59, while
    // row 50 is open across.
    add("itakura 100 x 60, width 1", new tovek::itakura_window(100, 60, 1.0),
        {{0, {0, 0}}, {50, {0, 59}}, {99, {59, 59}}});
    // A single column forces every row into column 0.
    add("itakura one column", new tovek::itakura_window(7, 1, 1.0),
        {{0, {0, 0}}, {3, {0, 0}}, {6, {0, 0}}});
    add("sakoe-chiba one column", new tovek::sakoe_chiba_window(7, 1, 1.0),
        {{0, {0, 0}}, {3, {0, 0}}, {6, {0, 0}}});
    add("sakoe-chiba one row", new tovek::sakoe_chiba_window(1, 1, 1.0), {{0, {0, 0}}});
    add("full 5 x 3", new tovek::full_window(5, 3), {{0, {0, 2}}, {4, {0, 2}}});
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const row_band& b : r.bands) EXPECT_EQ(r.window->band(b.row), b.want) << b.row;
    }

    const tovek::itakura_window wide(10, 10, 1.0);
    EXPECT_EQ(wide.k0, 0);
    EXPECT_EQ(wide.l0, 9);
    const tovek::itakura_window narrow(10, 10, 0.0);
    EXPECT_EQ(narrow.k0, 5);
    EXPECT_EQ(narrow.l0, 5);
    const tovek::itakura_window tall(100, 60, 1.0);
    EXPECT_EQ(tall.k0, 32);
    EXPECT_EQ(tall.l0, 59);
    EXPECT_EQ(tovek::sakoe_chiba_window(10, 10, 1.0).r, 5);
    EXPECT_EQ(tovek::sakoe_chiba_window(10, 10, 0.0).r, 0);
}

TEST(DtwWindow, WidthsFromVoiceData) {
    // A width that is not finite is 1.0; huge widths and grids stay defined.
    for (double width : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(width);
        // Each non-finite width must match width 1.0 exactly, field by field.
        const tovek::itakura_window it(100, 60, width);
        const tovek::itakura_window it1(100, 60, 1.0);
        EXPECT_EQ(it.k0, it1.k0);
        EXPECT_EQ(it.l0, it1.l0);
        EXPECT_EQ(tovek::sakoe_chiba_window(10, 10, width).r, 5);
    }
    const tovek::sakoe_chiba_window far(10, 10, 1e300);
    // Width 1e300 opens row 5 across the whole grid instead of overflowing the radius.
    EXPECT_EQ(far.band(5), (band{0, 9}));

    const tovek::itakura_window big(50000, 50000, 1.0);
    EXPECT_EQ(big.band(49999), (band{0, 49999}));
    const tovek::itakura_window big_diag(50000, 50000, 0.0);
    EXPECT_EQ(big_diag.band(49999), (band{49999, 49999}));
    const tovek::sakoe_chiba_window big_sc(50000, 50000, 0.5);
    // r is 12500 here: row 49999 starts at 49999 - 12500 = 37499, and row 0 ends at 12500.
    EXPECT_EQ(big_sc.band(49999), (band{37499, 49999}));
    EXPECT_EQ(big_sc.band(0), (band{0, 12500}));
}

} // namespace
