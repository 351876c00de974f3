// A parallelogram between the grid corners (0, 0) and (n - 1, m - 1), with
// its other corners at (k0, l0) and (n - 1 - k0, m - 1 - l0). Width 0 leaves
// only the diagonal.
#pragma once

#include "tovek/dtw_window.h"

namespace tovek {

class itakura_window : public dtw_window {
public:
    // A width that is not finite counts as 1.0.
    itakura_window(int32_t rows, int32_t cols, double width);
    std::pair<int32_t, int32_t> band(int32_t row) const override;

    double L;   // diagonal length
    double d;   // scale
    double w;   // corner offset
    int32_t k0; // corner row
    int32_t l0; // corner column
};

} // namespace tovek
