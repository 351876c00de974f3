/*
 * Sets the two free corners of the parallelogram by moving from the grid centre across the
 * diagonal by a distance that grows with the width, then reads each row's limits off the straight
 * edges through those corners. Example: n = m = 10 and width 1 give L = 14.142 and w = 7.071, so
 * row = 5 - 5 = 0 and col = 5 + 5 = 10, clamped to 9: the whole square. Width 0 gives the corner
 * (5, 5) on the diagonal.
 */
#include "tovek/itakura_window.h"

#include "window_arithmetic.h"

#include <algorithm>
#include <cmath>

namespace tovek {

itakura_window::itakura_window(int32_t rows, int32_t cols, double width) : dtw_window(rows, cols) {
    // The squares in 64 bits: more than 46,340 frames overflow 32.
    L = std::sqrt(static_cast<double>(int64_t{n} * n + int64_t{m} * m));
    d = 0.5 * L / n * m;
    w = detail::usable_width(width) * d;
    // n / 2 and m / 2 are integer divisions.
    const int32_t row = detail::clamped_trunc(static_cast<double>(n / 2) - m * w / L);
    const int32_t col = detail::clamped_trunc(static_cast<double>(m / 2) + n * w / L);
    k0 = std::min(std::max(row, 0), n - 1);
    l0 = std::min(std::max(col, 0), m - 1);
}

std::pair<int32_t, int32_t> itakura_window::band(int32_t row) const {
    const int64_t i = row;
    const int64_t b = int64_t{n} - 1 - k0;
    const int64_t f = int64_t{m} - 1 - l0;
    // hi climbs from column 0 at row 0 to l0 at row k0, then to m - 1 at row n - 1; lo runs along
    // the other edge through (n - 1 - k0, m - 1 - l0). The plain division runs only when i < k0,
    // so k0 is positive there.
    const int64_t hi = i < k0 ? (i * l0) / k0 : l0 + detail::divide((i - k0) * f, b);
    const int64_t lo = i < b ? (i * f) / b : f + detail::divide((i - b) * l0, k0);
    const int64_t last = int64_t{m} - 1;
    // Only the upper end is cut to the last column; align_ordered clamps a negative lower end.
    return {static_cast<int32_t>(std::min(lo, last)), static_cast<int32_t>(std::min(hi, last))};
}

} // namespace tovek
