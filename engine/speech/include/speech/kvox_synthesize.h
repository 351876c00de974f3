// Batch synthesis of a whole frame set into one array of samples.
#pragma once

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include <cstdint>

// The harmonic component of nfrm frames (frame i at i * thop seconds) as n
// samples at rate Hz; f0 holds each frame's f0 in Hz (0 unvoiced).
// source_filter 0 renders every voiced frame's harmonic model (built from
// its source-filter members when missing) over a two-hop Hann segment;
// any other value places LF pulses on a grid aligned with each frame's
// source phase and cross-fades them against the harmonic-model rendering
// by the frames' pulse mode (key 9). Frames whose f0 is not finite are
// skipped; the source-filter path also skips negative f0 and f0 below
// rate / 1048576. A hop below half a sample gives zeros. Frames without a
// model may gain one under key 1. Release with free().
float* kvox_synth_harmonic(const kvox_stream_options* options, kvox_frameset* frameset,
                           const float* f0, int32_t nfrm, float thop, float rate, int32_t n);
