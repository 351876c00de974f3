// Speech-model frames: the harmonic model, the noise model and the waveform
// segment they carry, the frame constructor and layer checks, and frame sets.
#pragma once

#include "dsp/kvox_container.h"
#include "dsp/kvox_keys.h"

struct kvox_hm {
    float* amplitudes; // harmonic k + 1 at index k
    float* phases;     // radians
    int32_t count;     // arrays hold at least count floats
};

kvox_hm* kvox_hm_new(int32_t n);
kvox_hm* kvox_hm_copy(const kvox_hm* hm);
void* kvox_hm_copy(const void* hm);
int32_t kvox_hm_copy_into(kvox_hm* dst, const kvox_hm* src);
void kvox_hm_free(void* hm);
void kvox_hm_shift_phases(kvox_hm* hm, float step);
float* kvox_hm_powers(const kvox_hm* hm, int32_t in_db);

struct kvox_nm {
    kvox_hm** envelopes;   // one per channel
    float* channel_levels; // one per channel
    float* psd;            // npsd dB values
    int32_t npsd;
    int32_t nchannel;
};

kvox_nm* kvox_nm_new(int32_t nchannel, int32_t nhar, int32_t npsd);
kvox_nm* kvox_nm_copy(const kvox_nm* nm);
void* kvox_nm_copy(const void* nm);
void kvox_nm_copy_into(kvox_nm* dst, const kvox_nm* src);
void kvox_nm_free(void* nm);

struct kvox_trs {
    float* samples;
    int32_t count;
    float rate;  // Hz
    float start; // seconds, relative to the frame's time
    float gain;
    int32_t flag;
};

kvox_trs* kvox_trs_new(const float* samples, int32_t count, float rate);
kvox_trs* kvox_trs_copy(const kvox_trs* trs);
void* kvox_trs_copy(const void* trs);
void kvox_trs_free(void* trs);

void* kvox_frame_f0_copy(const void* box);
kvox_container* kvox_frame_new(int32_t nhar, int32_t nchannel, int32_t nhar_e, int32_t npsd);
int kvox_frame_has_layer0(const kvox_container* frame);
int kvox_frame_has_layer1(const kvox_container* frame);

// A conf and the frames it describes; the frame count is conf key 0.
struct kvox_frameset {
    kvox_container* conf;
    kvox_container** frames; // null when the conf has no key 0; entries may be null
};

kvox_frameset* kvox_frameset_new(const kvox_container* conf, int32_t fill);
kvox_frameset* kvox_frameset_copy(const kvox_frameset* set);
void kvox_frameset_free(kvox_frameset* set);
