// Spectral analysis: the pitch-adaptive envelope of one frame and the
// short-time Fourier analysis of a signal.
#pragma once

// Natural log of the pitch-adaptive envelope over all fft_size bins, from the
// half spectrum (fft_size / 2 + 1 bins). f0 is in cycles per sample (values
// <= 0 or NaN are taken as 1 / fft_size, values above 0.5 as 0.5);
// harmonic_count sets the bin above which the smoothed spectrum is held.
// cepstrum, when not null, receives fft_size / 2 + 1 liftered values. The
// result comes from the C allocator; fft_size must be a power of two >= 2,
// other sizes give fft_size zeros.
float* dsp_spectral_envelope(const float* spectrum, int fft_size, float f0, int harmonic_count,
                             float* cepstrum);

// Short-time spectra at the frame centres: each frame of lengths[i] samples
// (clamped to nfft, and to lengths[0] when a shared window is requested
// through ola_gain or window_sum) is windowed, placed zero-phase and
// transformed with the negative exponent; mags[i] and phases[i] (rows of
// nfft / 2 + 1 floats, may be null) receive bins 0 .. nfft / 2. An nfft that
// is not a power of two writes nothing.
void dsp_stft(const float* x, int n, const int* centres, const int* lengths, int nframes, int nfft,
              const char* window, int remove_mean, int level, float* ola_gain, float* window_sum,
              float** mags, float** phases);

// Overlap-add synthesis of count frames from magnitude and phase rows of
// N / 2 + 1 bins, N = hop * factor1 * factor2: frame l is centred at output
// offset + l * hop, its ends tapered over taper samples and every sample
// divided by divisor. *out_length receives offset + count * hop. An N that is
// not a power of two gives zeros; a negative length gives an empty array.
float* dsp_istft(const float* const* mags, const float* const* phases, int hop, int count,
                 int offset, int factor1, int factor2, int taper, float divisor, int* out_length);
