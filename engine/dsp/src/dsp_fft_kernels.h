// Internal stages of the complex FFT: the split-radix kernels and the
// fixed-size blocks behind dsp_cfft. Callers use dsp/dsp_fft.h.
#pragma once

// Kernels of the split-radix decomposition. A plain block of N points
// finishes as sum_j b[j] e^(+2 pi i jk/N), a shifted block as
// sum_j b[j] e^(+i pi j(2k+1)/N), both left in bit-reversed order.
// kind: 1 plain, 0 shifted. n counts the block's floats.
void dsp_cfft_pass_plain(int n, float* a);      // n >= 32
void dsp_cfft_pass_plain_conj(int n, float* a); // conjugates the block, then the plain pass
void dsp_cfft_pass_shifted(int n, float* a);    // n >= 32
void dsp_cfft_plain8(float* a);
void dsp_cfft_shifted8(float* a);
void dsp_cfft_plain16(float* a);
void dsp_cfft_shifted16(float* a);
// Finishes a block of 256 or 512 floats whose own pass of `kind` has run.
void dsp_cfft_leaf(int n, int kind, float* a);
// Finishes a plain block of 64 or 128 floats whose plain pass has run.
void dsp_cfft_leaf_small(int count, float* data);
// Runs the passes pending above the leaf block a[j - n, j) of the depth-first
// walk (k counts leaves from the end, from 1) and returns the block's kind.
int dsp_cfft_tree_step(int n, int j, int k, float* a);
// Finishes a whole plain array (n >= 256 floats) after its first plain pass.
void dsp_cfft_recursive(int n, float* a);
