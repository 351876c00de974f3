/*
 * The unrestricted window: the width is ignored and every row's band spans columns 0 to m - 1.
 */
#include "tovek/full_window.h"

namespace tovek {

full_window::full_window(int32_t rows, int32_t cols, double) : dtw_window(rows, cols) {}

std::pair<int32_t, int32_t> full_window::band(int32_t) const {
    return {0, m - 1};
}

} // namespace tovek
