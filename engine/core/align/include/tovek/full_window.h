// Every column of every row.
#pragma once

#include "tovek/dtw_window.h"

namespace tovek {

class full_window : public dtw_window {
public:
    full_window(int32_t rows, int32_t cols, double width = 1.0);
    std::pair<int32_t, int32_t> band(int32_t row) const override;
};

} // namespace tovek
