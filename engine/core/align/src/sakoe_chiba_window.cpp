/*
 * Restricts an alignment grid to a band: the half-width r is fixed when the window is built, and
 * band gives each row's column range as its centre plus or minus r, clipped to the grid.
 */
#include "tovek/sakoe_chiba_window.h"

#include "window_arithmetic.h"

#include <algorithm>

namespace tovek {

// Example: 100 columns at width 0.5 give r = trunc(100 × 0.5 × 0.5) = 25.
sakoe_chiba_window::sakoe_chiba_window(int32_t rows, int32_t cols, double width)
    : dtw_window(rows, cols),
      r(detail::clamped_trunc(static_cast<double>(cols) * 0.5 * detail::usable_width(width))) {}

std::pair<int32_t, int32_t> sakoe_chiba_window::band(int32_t row) const {
    // Products in 64 bits: long sequences overflow 32.
    const int64_t centre = n == 1 ? 0 : detail::divide(int64_t{row} * (m - 1), int64_t{n} - 1);
    const int64_t lo = std::max<int64_t>(centre - r, 0);
    const int64_t hi = std::min<int64_t>(centre + r, int64_t{m} - 1);
    return {static_cast<int32_t>(lo), static_cast<int32_t>(hi)};
}

} // namespace tovek
