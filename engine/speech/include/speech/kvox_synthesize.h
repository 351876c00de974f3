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

// The noise excitation: per noise channel (at most one more than the edges
// in chanfreq), band noise of the channel's band times the square root of a
// power envelope overlap-added from every frame's channel envelope (voiced)
// or level (unvoiced) under a two-hop Hann window; summed over channels and
// stopped at the first channel starting at or above half the rate. Frames
// whose noise model lacks the channel add nothing. n samples; release with
// free().
float* kvox_synth_excitation(const kvox_stream_options* options, const kvox_frameset* frameset,
                             const float* f0, int32_t nfrm, float thop, float rate, int32_t n);

// The noise component: every frame whose PSD peak is at least -100 dB takes
// its two-hop Hann segment of the excitation, corrects its spectrum toward
// the frame's PSD (with the key-3 offsets when present) and overlap-adds it.
// Frames whose noise model holds fewer than npsd levels are skipped; fewer
// than 3 segment samples or 2 PSD bins give zeros. n samples; release with
// free().
float* kvox_synth_noise(const kvox_frameset* frameset, int32_t nfrm, float thop, float rate,
                        const float* excitation, int32_t n);

struct kvox_output {
    int32_t length;
    float sample_rate;
    float* samples; // harmonic + noise
    float* harmonic;
    float* noise; // with the frames' "trs" segments blended in
};

// The whole frame set as one utterance of round(thop * rate * (nfrm + 1))
// samples. Null, with nothing allocated, when options or frameset is null;
// the conf lacks key 0, 1, 4, 6, 7 or 8, or key 0 is negative; the frames
// array is null while nfrm > 0, or a slot is null; thop or the rate is not
// finite and positive; round(2 thop rate) < 3; npsd < 2; chanfreq holds
// fewer than nchannel - 1 edges; a frame passes neither layer check, or its
// noise model holds fewer than npsd levels or nchannel channels;
// source_filter is set and the conf lacks key 11; or the length does not fit
// an int. Segments whose rate or start is not finite, whose rate is not
// positive, or whose resampled length would exceed the output are skipped.
// Frames may gain a harmonic model under key 1. Release with
// kvox_output_free.
kvox_output* kvox_synthesize(const kvox_stream_options* options, kvox_frameset* frameset);
void kvox_output_free(kvox_output* output);
