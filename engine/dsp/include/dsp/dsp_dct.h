// Cosine and sine transforms in place, built on a real FFT of the same
// length (a half-length complex FFT plus a split step), without tables.
#pragma once

// sign < 0, type II: a'[k] = sum_j a[j] cos(pi (2j+1) k / 2n).
// sign >= 0, type III: a'[k] = sum_j a[j] cos(pi j (2k+1) / 2n).
// n must be a power of two >= 2; any other n leaves a unchanged.
void dsp_dct(int n, int sign, float* a);

// The sine twin: type II puts S[n] at position 0; type III reads a[0] as the
// n-th coefficient. Same domain.
void dsp_dst(int n, int sign, float* a);

// Type I cosine transform of a[0..n] (n + 1 floats) and type I sine transform
// of a[1..n-1] (a[0] is scratch and ends 0); n a power of two >= 2.
void dsp_dct1(int n, float* a);
void dsp_dst1(int n, float* a);

// Element i moves to the bit reversal of i over log2 n bits (n a power of
// two >= 2; any other n leaves a unchanged).
void dsp_bitreverse(int n, float* a);

// Rotation of the mirrored pairs (j, n - j) by factors at angle j pi/2n + pi/4,
// then a[n/2] scaled by sqrt(1/2). n a multiple of 4, at least 4.
void dsp_dct_rotate(int n, float* a);
void dsp_dst_rotate(int n, float* a);

// Split steps of the real FFT of n floats (n a power of two >= 8; other n
// leave a unchanged). "forward" runs after dsp_cfft_positive(n, a) and turns
// its half-length spectrum into R[k] = a[2k], I[k] = a[2k+1] of
// sum_j x[j] e^(+2 pi i jk/n), 1 <= k < n/2; "inverse" undoes it and runs
// before dsp_cfft_negative(n, a). Positions 0, 1, n/2 and n/2 + 1 stay.
void dsp_rfft_split_forward(int n, float* a);
void dsp_rfft_split_inverse(int n, float* a);

// Orthonormal type-II DCT of n floats by direct sums with the fast cosine;
// a new array from the C allocator (empty for n <= 0).
float* dsp_dct_direct(const float* x, int n);
