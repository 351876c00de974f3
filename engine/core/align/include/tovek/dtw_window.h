// A band window of dynamic time warping: for every row of the n x m grid (n
// frames of the longer sequence, m of the shorter one) the inclusive range of
// columns the warping may visit.
#pragma once

#include <cstdint>
#include <utility>

namespace tovek {

class dtw_window {
public:
    dtw_window(int32_t rows, int32_t cols) : n(rows), m(cols) {}
    virtual ~dtw_window();
    // (lo, hi) for a row in 0 .. n - 1.
    virtual std::pair<int32_t, int32_t> band(int32_t row) const = 0;

    int32_t n;
    int32_t m;
};

} // namespace tovek
