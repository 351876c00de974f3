// Broadband bursts of an analysis residual: the per-bin group-delay measure
// of every frame, and the extraction of each run of burst frames as a "trs"
// waveform segment of the frame nearest its sharpest sample. Allocations
// throw std::bad_alloc; scratch is freed on unwind.
#pragma once

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include <cstdint>

// A table of n/2 + 1 rows of nfrm floats (free every row, then the row
// array): row k, element i is v^4 with v the power-weighted group delay of
// bin k (half-width `width`, in frame lengths, cut at 0 from below) of frame
// i, a periodic Blackman window of n samples centred on round(thop rate i)
// with a Gaussian dither of standard deviation 1e-5 drawn from dsp_rand (two
// draws per sample). n must be a power of two of at least 2; another n gives
// max(n/2 + 1, 0) rows of zeros and draws nothing, as does nfrm < 1 (rows
// of length 0).
float** kvox_transient_measure(const kvox_conf_options* options, const float* samples,
                               int32_t count, float rate, int32_t nfrm, int32_t n, int32_t width);

// Flags the frames whose smoothed measure lies above 0.1 (0.05 unvoiced) over
// more than 4000 Hz (2000 Hz unvoiced) of bins, and stores each run of
// flagged frames that follows an unflagged one as a kvox_trs of the
// residual under key 4 of the frame nearest its largest deviation (a
// segment already there is destroyed). A frame is voiced when f0 > 0. Runs
// cover min(nfrm, the set's frame count) frames; a null receiving slot
// stores nothing. Nothing happens unless rate and thop are finite and
// positive.
void kvox_extract_transients(const kvox_conf_options* options, const float* signal, int32_t count,
                             float rate, const float* f0, int32_t nfrm, kvox_frameset* frameset);
