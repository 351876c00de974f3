// Named tapering windows.
#pragma once

// A new array of n floats from the C allocator (release with free()):
// "hanning", "hamming", "blackman" or "blackman_harris", matched exactly;
// any other name (or null) gives ones. Level 3 or more computes in double precision;
// below 3 the raised-cosine and Blackman-Harris windows take the fast cosine.
// n <= 0 gives an empty allocation.
float* dsp_window(const char* name, int n, int level = 3);
