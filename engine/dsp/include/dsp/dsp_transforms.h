// Fourier transforms over split real/imaginary arrays: the FFT entry point,
// Bluestein's chirp-z transform and the direct inverse DFT. Null inputs read
// as zeros; null outputs are not written.
#pragma once

// direction < 0: X[k] = sum x[j] e^(-2 pi i jk/n), unscaled; direction >= 0:
// e^(+2 pi i jk/n) divided by n. work holds 2n floats and must not overlap the
// other arrays; outputs may alias inputs. n must be a power of two: any other
// n (or n <= 0) writes nothing.
void dsp_fft_split(const float* re_in, const float* im_in, float* re_out, float* im_out, int n,
                   float* work, float direction);

// y[k] = sum_l x[l] e^(-i rate k l), k = 0 .. count - 1; outputs may alias
// inputs. count < 1 reads and writes nothing. The scratch block of the FFT
// size comes from the checked allocator (std::bad_alloc when it cannot).
void dsp_chirp_z(const float* re_in, const float* im_in, float* re_out, float* im_out, float rate,
                 int count);

// out[l] = (1/n) sum_k X[k] e^(+2 pi i kl/n) by direct summation, any n >= 1.
// Outputs must not overlap inputs.
void dsp_idft_direct(const float* re_in, const float* im_in, float* re_out, float* im_out, int n);
