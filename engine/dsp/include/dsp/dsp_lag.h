// Lag functions for periodicity analysis.
#pragma once

// For each frame (stretch of lengths[j] samples around centres[j]), one row
// of nlags values in out[j]: kind 0 normalised correlation, 1 sum of absolute
// differences, 2 sum of squared differences, 3 cumulative-mean-normalised
// squared difference. A lag is evaluated only while its shifted stretch ends
// before the last sample.
void dsp_lag_functions(const float* x, int n, const int* centres, const int* lengths, int nframes,
                       int nlags, int kind, float** out);

// Rows indexed by lag read at the lags rate / freqs[l]: nrows new rows of
// nfreqs floats (free each row, then the array).
float** dsp_lag_to_frequency(const float* const* rows, int nrows, int nlags, int rate,
                             const float* freqs, int nfreqs);
