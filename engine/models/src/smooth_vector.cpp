/*
 * Smooths a vector with dsp_moving_average and frees the returned buffer with std::free after
 * copying it out at the input's length; empty input is returned without the call.
 */
#include "models/smooth_vector.h"

#include "dsp/dsp_interp.h"

#include <cstdlib>
#include <memory>

namespace tovek {

std::vector<float> smooth_vector(std::vector<float> values, float width) {
    if (values.empty()) return values;
    const std::unique_ptr<float, decltype(&std::free)> smoothed(
        dsp_moving_average(values.data(), static_cast<int>(values.size()), width), &std::free);
    return std::vector<float>(smoothed.get(), smoothed.get() + values.size());
}

} // namespace tovek
