// Speech-model configuration ("conf") containers and the option records
// they are built from.
#pragma once

#include "dsp/kvox_container.h"
#include "dsp/kvox_keys.h"

struct kvox_conf_options {
    float thop;
    int32_t maxnhar;
    int32_t maxnhare;
    int32_t npsd;
    int32_t nchannel;
    float* chanfreq; // owned plain array of at least nchannel - 1 floats
    float lipradius;
    int32_t refine_f0;
    int32_t method;
    int32_t reanalyse;
    int32_t analysis_param1;
    int32_t analysis_param2;
    float analysis_param3;
    float estimator_param;
};

kvox_conf_options* kvox_conf_options_new();
void kvox_conf_options_free(kvox_conf_options* options);

// A conf of 12 slots; keys 5, 9 and 10 stay empty.
kvox_container* kvox_conf_new(const kvox_conf_options* options, float fnyq);

struct kvox_stream_options {
    float rate;
    int32_t fast_synthesis;
    int32_t source_filter;
    float cost_slope;
    float cost_offset;
};

kvox_stream_options* kvox_stream_options_new(float rate);
void kvox_stream_options_free(kvox_stream_options* options);
