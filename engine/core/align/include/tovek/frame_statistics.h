// Small frame operations of unit concatenation under the voice's frame
// layout and distance floor: blank padding frames, per-value Gaussian
// statistics, a fast likelihood against them, the floored distance and the
// nearest of several frames.
#pragma once

#include "config/voice_config.h"
#include "series/acoustic.h"

#include <memory>
#include <vector>

namespace tovek {

struct frame_gaussian {
    std::vector<float> mean;
    std::vector<float> variance;
};

// 3 + coefficient_count + extra_count values: three zeros, coefficients of
// -12 and extra values of 1. Negative counts count as 0.
std::unique_ptr<acoustic::frame> make_blank_frame(const dtw_settings& settings);

// frame_size means and variances (at least 0.001) over the frames; a null
// entry counts as a frame without values.
frame_gaussian frame_statistics(const dtw_settings& settings,
                                std::vector<const acoustic::frame*> frames);

// exp of the mean log-density of the scored values (the coefficients when
// structured, else the first frame_size values), both through bit-pattern
// approximations. Only indices that the frame and the Gaussian both hold are
// scored; with none the result is 0.
float frame_likelihood(const dtw_settings& settings, const frame_gaussian& gaussian,
                       const acoustic::frame& frame);

// The frames' distance under the settings' floor; frames of different sizes
// throw timeseries::not_applicable_error.
double frame_distance(const dtw_settings& settings, const acoustic::frame& a,
                      const acoustic::frame& b);

// The candidate nearest to target, the earlier on ties; null for an empty
// list. Null candidates are passed over.
const acoustic::frame* nearest_frame(const dtw_settings& settings,
                                     std::vector<const acoustic::frame*> candidates,
                                     const acoustic::frame& target);

// Whether a coefficient (or, for a frame without coefficients, any value)
// lies strictly above the floor.
bool has_value_above_floor(const dtw_settings& settings, const acoustic::frame& frame);

} // namespace tovek
