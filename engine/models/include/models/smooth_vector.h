// A moving average over a vector, for the transformers' trained deltas.
#pragma once

#include <vector>

namespace tovek {

// dsp_moving_average of the values with the given width (the half-length of
// its window, edges extended).
std::vector<float> smooth_vector(std::vector<float> values, float width);

} // namespace tovek
