// 32-bit integer arithmetic of the rate and context sums, with the wrap-around
// of a 32-bit machine instead of undefined behaviour on overflow.
#pragma once

#include "dnni/backend.h"

#include <cstdint>

namespace dnni::detail {

inline int32_t wrap_int32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// Truncating division; a zero divisor cannot be given a value and is refused.
inline int32_t divide_int32(int32_t a, int32_t b) {
    if (b == 0) throw shape_error("dnni: a module reports a rate denominator of 0");
    return wrap_int32(int64_t{a} / b);
}

} // namespace dnni::detail
