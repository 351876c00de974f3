/*
 * Kind tests: is_feature_pause also counts feature pauses and the end marker, while is_curve_pause
 * ignores the bit of value 4.
 */
#include "models/f0note.h"

namespace tovek {

bool is_feature_pause(int32_t kind) {
    return kind == f0note::kind_pause || kind == f0note::kind_feature_pause ||
           kind == f0note::kind_end;
}

bool is_curve_pause(int32_t kind) {
    return (kind & ~4) == f0note::kind_pause;
}

} // namespace tovek
