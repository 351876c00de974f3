// Measurement of the harmonics of voiced analysis frames: the per-frame
// estimators (peak picking on a log spectrum, one chirp-z transform at the
// harmonic frequencies), the frame driver over a whole signal and the
// Blackman-windowed power spectrum of one segment. Plain functions over
// float arrays; every allocation goes through the checked allocator and
// throws std::bad_alloc, with scratch arrays freed on unwind.
#pragma once

#include <cstdint>

// w[i] = 0.42 - 0.5 cos(2 pi i / n) + 0.08 cos(4 pi i / n), divisor n, in
// double with the single-precision constants; w[0] is -1.4901161e-08, not 0.
// Exactly dsp_window("blackman", n, 3). Release with free.
float* kvox_periodic_blackman(int32_t n);

// For each harmonic i = 1 .. nhar: the highest local peak of log_spectrum in
// bins round((i -/+ 0.3) f0 / fs nfft), kept within 1 .. nfft/2 - 1, refined
// by a parabola; amplitudes_out[i-1] = exp(refined value), companion_out[i-1]
// the companion spectrum interpolated linearly at the refined bin (a phase
// spectrum is not unwrapped). Reads bins 0 .. nfft/2 only. A harmonic whose
// lower bound lies above nfft/2 - 1, and every harmonic when nfft < 4, gets
// amplitude 0 and companion 0. nhar <= 0 writes nothing.
void kvox_harmonic_estimate_peaks(const float* log_spectrum, const float* companion, int32_t nfft,
                                  float fs, int32_t nhar, float f0, float* amplitudes_out,
                                  float* companion_out);

// Amplitudes (2 |X| / sum w) and phases at sample n/2 of harmonics 1 .. nhar
// of a periodic-Blackman-windowed frame, from one chirp-z transform at
// exactly h f0. Harmonics above n - 1 get amplitude 0 and phase 0; n < 2
// reads nothing and writes nhar zeros to each output. nhar <= 0 writes
// nothing.
void kvox_harmonic_estimate_czt(const float* frame, int32_t n, float f0, float fs, int32_t nhar,
                                float* amplitudes_out, float* phases_out);

// Harmonic amplitudes and phases of every voiced frame of signal. Frame i is
// centred on round(i thop fs), its window holds 2 round(fs / f0[i] periods /
// 2) samples (zeros outside the signal), its harmonic count is
// min(floor(fs / f0[i] / 2), max_harmonics). method 0 picks peaks of
// Blackman short-time spectra on one FFT grid, any other value uses the
// chirp-z form. For each voiced frame nhar_out[i] receives the count and
// amp_out[i] and phase_out[i] new arrays of that many floats (the caller
// frees them; a window shorter than 2 samples gives a count of 0 and two
// empty arrays). Entries of other frames are left as the caller put them:
// a frame is voiced when f0[i] is finite and positive and its window is at
// most 1048576 samples.
void kvox_harmonic_estimate_frames(const float* signal, int32_t n, float fs, const float* f0,
                                   int32_t nframes, float thop, float periods,
                                   int32_t max_harmonics, int32_t method, int32_t* nhar_out,
                                   float** amp_out, float** phase_out);

// Power spectrum of a periodic-Blackman-windowed segment of n samples,
// zero-padded to nfft points: spectrum_out[k] = |X[k]|^2 / sum w^2 for
// k = 0 .. nfft/2, so white noise of variance s^2 gives s^2 per bin on
// average. Needs 1 <= n <= nfft and nfft a power of two; otherwise nothing
// is written.
void kvox_windowed_power_spectrum(const float* segment, int32_t n, int32_t nfft,
                                  float* spectrum_out);
