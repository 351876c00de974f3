// Dynamic time warping of two acoustic blocks, walked by their stored frames
// (a condensed block by its runs, each weighted by its run length). Returns
// the warping path from the start of both sequences to their ends and its
// accumulated cost.
#pragma once

#include "config/voice_config.h"
#include "series/acoustic.h"
#include "tovek/dtw_window.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tovek {

// (index in the first sequence, index in the second sequence) per step.
using dtw_path = std::vector<std::pair<int32_t, int32_t>>;

// Cells above which an alignment is not measured: two labels of about 20 s.
constexpr int64_t max_dtw_cells = int64_t{1} << 24;
// The cost of a cell no path reaches, and of a request not measured.
constexpr double dtw_unreached = 100000000.0;

// Chooses the window by settings.window ("itakura", "sakoe-chiba", exact;
// anything else the full window) and returns the pairs as (a, b) whichever is
// longer. Frames of different sizes throw timeseries::not_applicable_error.
dtw_path align(const dtw_settings& settings, const acoustic::block& a, const acoustic::block& b,
               double& cost);

// longer must have at least as many stored frames as shorter; pairs come as
// (longer, shorter). A null window means the full window.
dtw_path align_ordered(const dtw_settings& settings, const acoustic::block& longer,
                       const acoustic::block& shorter, double& cost, const dtw_window* window);

} // namespace tovek
