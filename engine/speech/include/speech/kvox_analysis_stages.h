// Stages of the frame analysis that fill the harmonic layer of a frame set:
// the harmonic models (key 1), the noise spectrum (the noise model's psd
// levels and the key-3 deviations) and the noise bands (channel levels and
// envelopes). Each stage runs over min(nfrm, the set's own frame count)
// frames. Allocations throw std::bad_alloc; scratch is freed on unwind.
#pragma once

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include <cstdint>

// Measures the harmonics of every voiced frame with
// kvox_harmonic_estimate_frames (thop, estimator_param periods, maxnhar,
// method) and stores them as the frame's harmonic model under key 1, the old
// model destroyed through its callback. Frames with f0 0 and null frame
// slots are not touched; a frame whose f0 is not finite, negative or too
// small for a window gets an empty model. Method 2 takes the models from the
// harmonic analysis engine instead, with counts below the Nyquist frequency
// lowered to limits (or to maxnhar without limits); limits is read by method
// 2 only.
void kvox_analyze_harmonics(const kvox_conf_options* options, const float* signal, int32_t length,
                            float rate, const float* f0, const int32_t* limits, int32_t nfrm,
                            kvox_frameset* frameset);

// Noise spectrum of the residual per frame: log-periodograms smoothed along
// the frames by a Kalman smoother whose process variance follows the local
// variability of x's pitch-adaptive envelope. Writes npsd psd levels (dB on
// a 44.1 kHz scale) of every frame's noise model and a new npsd-entry dB
// deviation array under key 3. Frame f0 is read from key 0 (absent, not
// finite or negative counts as unvoiced). Changes nothing unless nfrm >= 1,
// npsd >= 2, fs and thop are finite and positive with windows of at most
// 2^24 samples, and every frame holds a noise model with at least npsd
// levels.
void kvox_analyze_noise_psd(const kvox_conf_options* opt, const float* x, const float* residual,
                            int32_t nx, float fs, int32_t nfrm, kvox_frameset* set);

// Level and envelope of every noise band: band b (edges from opt->chanfreq,
// which must hold nchannel - 1 values; the last band ends at fs/2) is
// filtered from x when its lower edge is above 6000 Hz, from the residual
// otherwise, squared; its mean over two periods (two hops when unvoiced)
// becomes channel_levels[b] of every frame and its harmonics (at most
// maxnhare) the envelope of every frame with f0 != 0. Changes nothing unless
// every frame holds a noise model with at least nchannel channels.
void kvox_analyze_bands(const kvox_conf_options* opt, const float* x, const float* residual,
                        int32_t nx, float fs, const float* f0, int32_t nfrm, kvox_frameset* set);
