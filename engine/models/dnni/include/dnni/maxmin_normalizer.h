// Maps features from their per-dimension [minimum, maximum] to the target
// range [lo, hi] and back. Not a module: the model code calls it directly.
#pragma once

#include "dnni/component.h"
#include "dnni/frame_sequence.h"
#include "dnni/vector.h"

#include <cstdint>

namespace dnni {

class maxmin_normalizer : public component {
public:
    // out and in may be one sequence when its frames have the normaliser's
    // dimension. With clamp, results are limited to [lo, hi] and NaN becomes
    // hi. Each operation raises shape_error when a vector is missing, maximum
    // is shorter than minimum, or target_range does not hold two elements.
    void normalize(frame_sequence& out, const frame_sequence& in, bool clamp) const;
    // Growth of a raw difference in dimension j when normalised.
    float scale(int32_t j) const;
    void inverse(frame_sequence& out, const frame_sequence& in) const;

    vector* minimum = nullptr;      // value of child 0
    vector* maximum = nullptr;      // value of child 1
    vector* target_range = nullptr; // value of child 2: lo, hi

private:
    void check() const;
};

} // namespace dnni
