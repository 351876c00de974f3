// Conventions shared by every float-blob record reader: counts are stored as
// floats and truncated toward zero, a reader returns the position after what
// it consumed, and a record that does not fit leaves its target unchanged.
#pragma once

#include <cstdint>

#include "dsp/dsp_numeric.h"

namespace tovek::nn {

// Upper bound on storage a reader builds without the blob filling it
// (zero-filled matrices, vectors and lists). A record asking for more is
// treated as one that does not fit.
inline constexpr std::int64_t max_blob_elements = 67108864;

// What a list of `entries` zero-filled items of `each` elements costs against
// that ceiling: every entry also counts for its own bookkeeping, so a list of
// empty items cannot grow without bound either.
inline std::int64_t blob_list_cost(std::int64_t entries, std::int64_t each) {
    return entries * (each + 8);
}

// A count stored in the blob. NaN and out-of-range values give a negative
// number, which every reader refuses.
inline std::int32_t blob_count(float v) {
    return dsp_trunc_i32(v);
}

// Floats left between position and end; never negative.
inline std::int64_t blob_remaining(const float* position, const float* end) {
    return end > position ? static_cast<std::int64_t>(end - position) : 0;
}

} // namespace tovek::nn
