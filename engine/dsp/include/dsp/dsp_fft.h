// Complex power-of-two FFT over interleaved single-precision data (point p
// at floats 2p and 2p + 1), in place, unscaled, natural order in and out.
// Sizes count floats. Nothing is allocated: the vector passes read rotation
// factors from static tables filled once per size on first use (safe from
// any number of threads); the scalar path generates them inside the passes.
// Every instruction path gives the same bits.
#pragma once

// sign >= 0: X[k] = sum x[j] e^(+2 pi i jk/N); sign < 0: e^(-2 pi i jk/N).
// Counts other than 4, 8 and the powers of two from 16 up leave data as is.
void dsp_cfft(int count, int sign, float* data);
void dsp_cfft_positive(int count, float* data);
void dsp_cfft_negative(int count, float* data);

// Point p moves to the bit reversal of p (count >= 16); the conjugating
// variant also negates every imaginary part exactly once (count >= 64).
void dsp_cfft_bitrev(int count, float* data);
void dsp_cfft_bitrev_conj(int count, float* data);
