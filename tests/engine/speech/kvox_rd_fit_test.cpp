/*
 * Tests for fitting an LF shape parameter, Rd, to harmonic amplitudes by matching them against a
 * table of precomputed flow powers, one row per candidate Rd. Table building, fitting and release
 * go through small owning helpers. Each test builds its target amplitudes from the table itself or
 * from the LF spectrum, then checks the fitted Rd against the candidates. The fit is expected to
 * ignore overall level, to use at most the table's harmonic count, and to fall back to the first
 * candidate (or 1.0 for an empty table) when there is nothing to compare. The pseudo-median
 * smoother used later on Rd contours is pinned by a table of cases.
 */
#include "speech/kvox_rd_fit.h"

#include "speech/kvox_lf.h"

#include "kvox_test_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace kvox_test;

namespace {

struct table_deleter {
    // Ensures a table from kvox_rd_table_new is released through its own free function when the
    // unique_ptr goes out of scope.
    void operator()(kvox_rd_table* t) const { kvox_rd_table_free(t); }
};
using table_ptr = std::unique_ptr<kvox_rd_table, table_deleter>;

// The analysis grid: 64 candidates from 0.02 to 3.0.
std::vector<float> reference_grid() {
    std::vector<float> g(64);
    // The grid runs from 0.02 at i = 0 to 3.0 at i = 63, in steps of 2.98 / 63 ≈ 0.0473.
    for (int i = 0; i < 64; ++i) g[i] = static_cast<float>(i) * 2.98f * (1.0f / 63.0f) + 0.02f;
    return g;
}

table_ptr table_of(const std::vector<float>& grid, int32_t nhar) {
    // nhar is how many harmonics each candidate's row of powers holds.
    return table_ptr(kvox_rd_table_new(grid.data(), static_cast<int32_t>(grid.size()), nhar));
}

// LF flow amplitudes of Rd at the harmonics of f0 (the derivative's
// magnitude over the harmonic number).
std::vector<float> lf_amplitudes(float rd, float f0, int n) {
    std::vector<float> freq(static_cast<size_t>(n));
    // Harmonic k + 1 sits at (k + 1) · f0, so at f0 = 200 the first three are 200, 400 and 600 Hz.
    for (int k = 0; k < n; ++k) freq[k] = static_cast<float>(k + 1) * f0;
    float_block mag(
        kvox_lf_spectrum(kvox_lf_from_rd(rd, 1.0f / f0, 1.0f), freq.data(), n, nullptr));
    std::vector<float> a(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) a[k] = mag[k] / static_cast<float>(k + 1);
    return a;
}

std::vector<float> smooth(const std::vector<float>& x, int32_t w) {
    float_block out(kvox_pseudo_median_smooth(x.data(), static_cast<int32_t>(x.size()), w));
    // Only x.size() values are copied out, so the smoothed block must be at least as long as the
    // input.
    return std::vector<float>(out.get(), out.get() + x.size());
}

} // namespace

TEST(KvoxRdTable, HoldsTheFlowPowersOfEveryCandidate) {
    const std::vector<float> grid = {0.3f, 1.0f, 2.5f};
    table_ptr t = table_of(grid, 10);
    // nrd and nhar must echo the arguments given to the constructor.
    ASSERT_EQ(t->nrd, 3);
    ASSERT_EQ(t->nhar, 10);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(t->candidates[k], grid[k]);
        // The table is built without an f0, yet its rows must match squared amplitudes computed at
        // 200 Hz, within a relative 1e-5.
        const std::vector<float> a = lf_amplitudes(grid[k], 200.0f, 10);
        for (int j = 0; j < 10; ++j)
            EXPECT_NEAR(t->power[k][j], a[j] * a[j], a[j] * a[j] * 1e-5f) << k << " " << j;
    }
    // Empty tables and a null release.
    table_ptr none = table_of({}, 80);
    // An empty candidate list still yields a table object with nrd 0 rather than null, since the
    // test dereferences it.
    EXPECT_EQ(none->nrd, 0);
    kvox_rd_table_free(nullptr);
}

TEST(KvoxRdFit, TemplatePowersComeBackAsTheirCandidate) {
    const std::vector<float> grid = reference_grid();
    table_ptr t = table_of(grid, 80);
    // Only inner candidates are tried here, so the fit may refine between neighbours. The ends are
    // covered by BestCandidateAtAnEndIsNotRefined.
    for (int k : {1, 10, 31, 62}) {
        std::vector<float> a(80);
        // Taking the square root of a row's powers gives amplitudes that exactly match that
        // candidate.
        for (int j = 0; j < 80; ++j) a[j] = std::sqrt(t->power[k][j]);
        const float rd = kvox_rd_fit(a.data(), 80, t.get());
        const float step = grid[1] - grid[0];
        // Half a grid step, about 0.0237, is the most a refinement may move away from the matching
        // candidate.
        EXPECT_LE(std::fabs(rd - grid[k]), 0.5f * step) << k;
        // Scaling all amplitudes changes nothing.
        for (float& v : a) v *= 37.0f;
        EXPECT_NEAR(kvox_rd_fit(a.data(), 80, t.get()), rd, 1e-4f) << k;
    }
}

TEST(KvoxRdFit, ExactMatchErrorIsTheFastLogarithmAtOne) {
    // With a two-candidate table the fit is never refined, so the matching
    // candidate must win outright: its error (about 1.65e-6) lies below the
    // other's. The reversed table shows the same from the other end.
    for (bool reversed : {false, true}) {
        std::vector<float> grid = {0.5f, 2.0f};
        if (reversed) std::swap(grid[0], grid[1]);
        table_ptr t = table_of(grid, 40);
        for (int k = 0; k < 2; ++k) {
            std::vector<float> a(40);
            for (int j = 0; j < 40; ++j) a[j] = std::sqrt(t->power[k][j]);
            // Exact equality is required: with only two candidates no value between them may be
            // returned.
            EXPECT_EQ(kvox_rd_fit(a.data(), 40, t.get()), grid[k]) << reversed << " " << k;
        }
    }
}

TEST(KvoxRdFit, LfHarmonicsComeBackNearTheirRd) {
    const std::vector<float> grid = reference_grid();
    table_ptr t = table_of(grid, 80);
    for (float rd : {0.3f, 1.0f, 2.5f}) {
        for (float f0 : {120.0f, 200.0f}) {
            const std::vector<float> a = lf_amplitudes(rd, f0, 80);
            // 0.024 is just over half a grid step, so each true Rd must land in its nearest grid
            // cell at both 120 and 200 Hz.
            EXPECT_NEAR(kvox_rd_fit(a.data(), 80, t.get()), rd, 0.024f) << rd << " " << f0;
        }
    }
}

TEST(KvoxRdFit, BestCandidateAtAnEndIsNotRefined) {
    const std::vector<float> grid = reference_grid();
    table_ptr t = table_of(grid, 80);
    for (int k : {0, 63}) {
        std::vector<float> a(80);
        for (int j = 0; j < 80; ++j) a[j] = std::sqrt(t->power[k][j]);
        // At the first and last candidates the fit returns the grid value unchanged, bit for bit.
        EXPECT_EQ(kvox_rd_fit(a.data(), 80, t.get()), grid[k]) << k;
    }
    // A single candidate is always the answer.
    table_ptr one = table_of({1.7f}, 20);
    const std::vector<float> a = lf_amplitudes(0.4f, 150.0f, 20);
    // With one candidate the data cannot matter: amplitudes of Rd 0.4 still give 1.7.
    EXPECT_EQ(kvox_rd_fit(a.data(), 20, one.get()), 1.7f);
}

TEST(KvoxRdFit, CountAboveTheTableIgnoresTheExtraAmplitudes) {
    const std::vector<float> grid = reference_grid();
    table_ptr t = table_of(grid, 30);
    std::vector<float> a = lf_amplitudes(1.2f, 150.0f, 30);
    const float base = kvox_rd_fit(a.data(), 30, t.get());
    // Twenty extra amplitudes of 1000 would move any fit that read them, so an equal result shows
    // only the table's 30 harmonics are compared.
    a.resize(50, 1000.0f);
    EXPECT_EQ(kvox_rd_fit(a.data(), 50, t.get()), base);
    // Fewer harmonics than the table compares only those.
    std::vector<float> few = lf_amplitudes(1.2f, 150.0f, 12);
    table_ptr twelve = table_of(grid, 12);
    // Twelve amplitudes against a 30-harmonic table must fit as they do against a table built for
    // exactly 12.
    EXPECT_EQ(kvox_rd_fit(few.data(), 12, t.get()), kvox_rd_fit(few.data(), 12, twelve.get()));
}

TEST(KvoxRdFit, NothingToCompareGivesTheFirstCandidateOrOne) {
    const std::vector<float> grid = reference_grid();
    table_ptr t = table_of(grid, 80);
    std::vector<float> zero_first = lf_amplitudes(1.0f, 150.0f, 80);
    zero_first[0] = 0.0f;
    std::vector<float> nan_first = lf_amplitudes(1.0f, 150.0f, 80);
    nan_first[0] = std::nanf("");
    // A count of 0, or a negative count with null data, falls back to grid[0].
    EXPECT_EQ(kvox_rd_fit(zero_first.data(), 0, t.get()), grid[0]);
    EXPECT_EQ(kvox_rd_fit(nullptr, -4, t.get()), grid[0]);
    // A zero or NaN first amplitude also falls back to grid[0], even though the other 79
    // amplitudes are valid.
    EXPECT_EQ(kvox_rd_fit(zero_first.data(), 80, t.get()), grid[0]);
    EXPECT_EQ(kvox_rd_fit(nan_first.data(), 80, t.get()), grid[0]);
    table_ptr empty = table_of({}, 80);
    // With no candidates at all the fallback is 1.0.
    EXPECT_EQ(kvox_rd_fit(zero_first.data(), 80, empty.get()), 1.0f);
    table_ptr no_harmonics = table_of(grid, 0);
    // Starting one element in skips the NaN, so these 79 amplitudes are all finite. The table has
    // 0 harmonics, so grid[0] is returned.
    EXPECT_EQ(kvox_rd_fit(nan_first.data() + 1, 79, no_harmonics.get()), grid[0]);
}

TEST(KvoxPseudoMedianSmooth, Table) {
    struct Case {
        std::vector<float> x;
        int32_t w;
        std::vector<float> want;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0, 10, 0, 0}, 4, {2.5f, 2.5f, 1.5625f, 1.5625f, 2.5f, 2.5f}},
        {{1, 2, 9}, 3, {4.0f, 3.4444444f, 4.0f}},
        {{1, 2, 3}, 3, {2.0f, 2.0f, 2.0f}},
        {{1, 5, 2}, 4, {1, 5, 2}},
        {{3, -1, 8, 2}, 1, {3, -1, 8, 2}},
        {{3, -1, 8, 2}, 0, {3, -1, 8, 2}},
        {{3, -1, 8, 2}, -5, {3, -1, 8, 2}},
    };
    for (const Case& c : cases) {
        const std::vector<float> got = smooth(c.x, c.w);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_FLOAT_EQ(got[i], c.want[i]) << "w " << c.w << " at " << i;
    }
    // An empty input still returns a non-null block.
    float_block empty(kvox_pseudo_median_smooth(nullptr, 0, 4));
    EXPECT_NE(empty.get(), nullptr);
}
