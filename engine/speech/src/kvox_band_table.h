// The stored coefficient rows of the band filter sections.
#pragma once

#include "kvox_noise_internal.h"

inline constexpr int kvox_band_rows = 48;

extern const kvox_band_row kvox_band_highpass[kvox_band_rows];
extern const kvox_band_row kvox_band_lowpass[kvox_band_rows];
