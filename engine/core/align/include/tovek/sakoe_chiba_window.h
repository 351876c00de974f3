// A band of half-width r columns around the diagonal column of each row.
#pragma once

#include "tovek/dtw_window.h"

namespace tovek {

class sakoe_chiba_window : public dtw_window {
public:
    // r = trunc(m x 0.5 x width); a width that is not finite counts as 1.0.
    sakoe_chiba_window(int32_t rows, int32_t cols, double width);
    // A single row has its centre at column 0.
    std::pair<int32_t, int32_t> band(int32_t row) const override;

    int32_t r;
};

} // namespace tovek
