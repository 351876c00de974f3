// Seams of the noise source for the tests.
#pragma once

#include "dsp/dsp_numeric.h"

#include <cstdint>

using kvox_draw_fn = int (*)();

struct kvox_band_row {
    float b[5];
    float a[5];
};

// Row of the section table for a cut-off c (fraction of the sample rate).
int32_t kvox_band_row_index(float c);
const kvox_band_row& kvox_band_row_lowpass(int32_t k);
const kvox_band_row& kvox_band_row_highpass(int32_t k);

// m Gaussian samples, two draws of 0 .. 32767 each.
void kvox_gauss_noise_fill(float* out, int32_t m, kvox_draw_fn draw = dsp_rand);
float* kvox_band_noise_new_with(int32_t count, float lo, float hi, kvox_draw_fn draw);
