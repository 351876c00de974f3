// Conversions of the band windows: widths from voice data and doubles that
// are truncated to grid indices.
#pragma once

#include <cmath>
#include <cstdint>

namespace tovek::detail {

// A width that is not a number of any size counts as 1.0.
inline double usable_width(double width) {
    return std::isfinite(width) ? width : 1.0;
}

// Truncation toward zero of a value first clamped into the int32 range.
inline int32_t clamped_trunc(double v) {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Integer division truncating toward zero, with 1 in place of a zero divisor.
inline int64_t divide(int64_t a, int64_t b) {
    return a / (b == 0 ? 1 : b);
}

} // namespace tovek::detail
