/*
 * Aligns two frame sequences by filling an (n + 1) x (m + 1) grid of accumulated costs row by row
 * inside the window's band, then tracing back from the far corner. align puts the block with more
 * stored frames on the rows, builds the window the settings name and swaps the pairs back when the
 * blocks came in the other order; align_ordered does the grid work. Each cell adds the floored
 * frame distance, scaled by the run durations, plus a tiny step cost. Empty or oversized requests
 * return an empty path with a fixed cost and no grid.
 */
#include "tovek/dtw_alignment.h"

#include "tovek/full_window.h"
#include "tovek/itakura_window.h"
#include "tovek/sakoe_chiba_window.h"

#include <algorithm>
#include <memory>

namespace tovek {

namespace {

// Each step costs this much extra, so of two paths that are otherwise equal, the one with fewer
// steps ends lower.
constexpr double step_cost = 1e-8;

const acoustic::frame& stored_frame(const acoustic::block& b, int32_t i) {
    const acoustic::frame* f = b.get_stored_frame(i);
    // An empty entry cannot be compared with anything.
    if (f == nullptr) throw timeseries::not_applicable_error();
    return *f;
}

// An empty sequence, or a grid too large to hold, is answered without a
// matrix. True when the answer is given.
bool answered_without_grid(int64_t n, int64_t m, double& cost) {
    // Two empty sequences align at cost 0; only one empty side has no path.
    if (n == 0 || m == 0) {
        cost = n == 0 && m == 0 ? 0.0 : dtw_unreached;
        return true;
    }
    // For example n = m = 4096 gives 4097 x 4097 = 16,785,409 cells, just above 2^24 = 16,777,216,
    // so that pair is not measured.
    if ((n + 1) * (m + 1) > max_dtw_cells) {
        cost = dtw_unreached;
        return true;
    }
    return false;
}

} // namespace

dtw_path align_ordered(const dtw_settings& settings, const acoustic::block& longer,
                       const acoustic::block& shorter, double& cost, const dtw_window* window) {
    const int32_t n = longer.stored_count();
    const int32_t m = shorter.stored_count();
    dtw_path path;
    if (answered_without_grid(n, m, cost)) return path;

    // One block of (n + 1) x (m + 1) cells, row by row.
    const size_t stride = static_cast<size_t>(m) + 1;
    // Cells outside every band keep dtw_unreached and act as walls; row 0 and column 0 stay
    // unreached except the origin.
    std::vector<double> grid((static_cast<size_t>(n) + 1) * stride, dtw_unreached);
    const auto at = [&](int32_t i, int32_t j) -> double& {
        return grid[static_cast<size_t>(i) * stride + static_cast<size_t>(j)];
    };
    at(0, 0) = 0.0;

    for (int32_t i = 1; i <= n; ++i) {
        std::pair<int32_t, int32_t> band =
            window == nullptr ? std::pair<int32_t, int32_t>{0, m - 1} : window->band(i - 1);
        const int32_t lo = std::max(band.first, 0);
        const int32_t hi = std::min(band.second, m - 1);
        const acoustic::frame& x = stored_frame(longer, i - 1);
        const double wx = longer.get_stored_duration(i - 1);
        // Grid column j holds the shorter block's frame j - 1.
        for (int32_t j = lo + 1; j <= hi + 1; ++j) {
            const double wy = shorter.get_stored_duration(j - 1);
            const double d = x.distance(stored_frame(shorter, j - 1), settings.floor);
            const double diag = at(i - 1, j - 1);
            const double up = at(i - 1, j);
            const double left = at(i, j - 1);
            // A strict diagonal win uses the larger run duration; ties fall to the up or left
            // step, charged with the smaller one.
            if (diag < up && diag < left)
                at(i, j) = diag + step_cost + d * std::max(wx, wy);
            else
                at(i, j) = std::min(up, left) + step_cost + d * std::min(wx, wy);
        }
    }
    // If no band reaches the far corner, the cost stays dtw_unreached.
    cost = at(n, m);

    int32_t i = n;
    int32_t j = m;
    while (i > 0 && j > 0) {
        path.emplace_back(i - 1, j - 1);
        const double diag = at(i - 1, j - 1);
        const double up = at(i - 1, j);
        const double left = at(i, j - 1);
        // Ties prefer the diagonal, then the step up, then the step left.
        if (up >= diag && left >= diag) {
            --i;
            --j;
        } else if (up <= diag && up <= left) {
            --i;
        } else {
            --j;
        }
    }
    // The trace ran from the end, so it is reversed to run from the start of both sequences.
    std::reverse(path.begin(), path.end());
    return path;
}

dtw_path align(const dtw_settings& settings, const acoustic::block& a, const acoustic::block& b,
               double& cost) {
    const int32_t na = a.stored_count();
    const int32_t nb = b.stored_count();
    const int32_t n = std::max(na, nb);
    const int32_t m = std::min(na, nb);
    // Checked here as well so an empty or oversized request builds no window; an unmatched window
    // name leaves the pointer null, which means the full window.
    if (answered_without_grid(n, m, cost)) return {};

    std::unique_ptr<dtw_window> window;
    if (settings.window == "itakura")
        window = std::make_unique<itakura_window>(n, m, settings.window_parameter);
    else if (settings.window == "sakoe-chiba")
        window = std::make_unique<sakoe_chiba_window>(n, m, settings.window_parameter);

    if (na >= nb) return align_ordered(settings, a, b, cost, window.get());
    dtw_path path = align_ordered(settings, b, a, cost, window.get());
    // align_ordered gave (b, a) pairs; swapping restores (a, b).
    for (auto& step : path) std::swap(step.first, step.second);
    return path;
}

} // namespace tovek
