// Fixed compare-exchange networks returning the median of 3, 5, 7, 9 or 25
// floats; the array is reordered in place and its middle element returned.
// A comparison involving NaN never swaps.
#pragma once

using dsp_median_fn = float (*)(float*);

float dsp_median3(float* a);
float dsp_median5(float* a);
float dsp_median7(float* a);
float dsp_median9(float* a);
float dsp_median25(float* a);
