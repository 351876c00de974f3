// Seams of the batch synthesis for the tests: the source-filter path with a
// trace of its state machine and an exchangeable pulse renderer.
#pragma once

#include "kvox_stream_internal.h" // kvox_band_noise_fn

#include "speech/kvox_lf.h"
#include "speech/kvox_synthesize.h"

#include <cstdint>
#include <vector>

enum class kvox_synth_direction { fall, rise, hold };

struct kvox_synth_trace_frame {
    int32_t index;
    float c;        // pulse position
    float gap;      // after the cut to maxgap
    int32_t npulse; // pulses of the frame (a train is rendered only in pulse mode or while
                    // pulse_count > 0)
    bool rendered;  // a pulse train was rendered
    std::vector<float> times; // absolute pulse times in samples
    int32_t pulse_count;      // after the frame
    kvox_synth_direction direction;
    float step;
    float mix; // after the frame's weight run
    bool harmonic_rendered;
};

struct kvox_synth_trace {
    std::vector<kvox_synth_trace_frame> frames;
    std::vector<float> weight; // per sample, before the blend
};

using kvox_pulse_renderer = float* (*)(const kvox_container* frame, const kvox_lf_params* pulses,
                                       const float* positions, int32_t count, int32_t lead,
                                       int32_t n, float fnyq, float lip_radius_cm,
                                       float sample_rate);

// The source-filter path; trace may be null, render null means
// kvox_pulse_train_synthesize.
float* kvox_synth_harmonic_source_filter(const kvox_stream_options* options,
                                         kvox_frameset* frameset, const float* f0, int32_t nfrm,
                                         float thop, float rate, int32_t n, kvox_synth_trace* trace,
                                         kvox_pulse_renderer render);

// The excitation with its band-noise source (null: kvox_band_noise_new).
float* kvox_synth_excitation_with(const kvox_stream_options* options, const kvox_frameset* frameset,
                                  const float* f0, int32_t nfrm, float thop, float rate, int32_t n,
                                  kvox_band_noise_fn band_noise);

// One processed frame of the noise stage on a prepared buffer: fftbuf holds
// 4 nfft floats with the windowed segment in its real area; spec holds
// nfft / 2 + 1 and psdbuf npsd floats. psdoff (or null) holds psdoff_count
// offsets. The block is added to out around centre. When not null, gains
// receives the nfft / 2 gains and spectrum_re / spectrum_im the nfft bins
// after the correction.
void kvox_noise_frame(float* fftbuf, int32_t nfft, float winpow, const float* faxis,
                      const float* psd, int32_t npsd, const float* psdoff, int32_t psdoff_count,
                      float rate, int32_t centre, float* out, int32_t n, float* spec, float* psdbuf,
                      float* gains, float* spectrum_re, float* spectrum_im);

// The noise stage's segment length, transform size and hop for thop and rate.
void kvox_noise_sizes(float thop, float rate, int32_t* nseg, int32_t* nfft, float* hop);
