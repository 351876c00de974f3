// Selection, medians and small array utilities. Results come from the C
// allocator; release them with free().
#pragma once

#include <cstdint>

// Median over a window of w samples (clamped to 1 .. n) around each sample,
// one-sided at the ends; fixed networks for w = 3, 5, 7, 9 and 25.
float* dsp_median_filter(const float* x, int n, int w);

// Value of rank k (0-based) among the n values of a, reordered in place by
// Lomuto partitions.
float dsp_select_kth(float* a, int n, int k);

// Transposed table of ncols rows of nrows elements of size bytes (1, 2, 4 or
// 8); any other size prints "Error: invalid element size '<size>'." to the
// standard error stream and returns null. Free each row, then the array.
void** dsp_transpose(const void* const* rows, uint32_t nrows, uint32_t ncols, int size);

// The n values in ascending order (NaN last); indices, when not null,
// receives the input position of each sorted value.
float* dsp_sort_with_indices(const float* values, int n, int* indices);

// Median of n values (mean of the two middle ones for even n); the input is
// not changed. NaN for n < 1.
float dsp_median(const float* values, int n);

// r[k] = sum_j x[k + j] y[j] over the overlap, for k = 0 .. lags - 1.
float* dsp_correlate(const float* x, const float* y, int n, int lags);
