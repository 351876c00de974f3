/*
 * Allocates and fills defaults for the analysis and stream option records, and copies analysis
 * options into a kvox_container under kvox_conf_* keys. Both records come from dsp_alloc and are
 * released by their free functions; the analysis record owns its chanfreq array.
 */
#include "dsp/kvox_conf.h"

#include "dsp/dsp_numeric.h"

#include <cstdlib>
#include <cstring>

// The three default chanfreq edges match nchannel 4, since kvox_conf_new reads nchannel - 1 edges.
// chanfreq is allocated in try so the record is freed if that allocation throws.
kvox_conf_options* kvox_conf_options_new() {
    auto* o = static_cast<kvox_conf_options*>(dsp_alloc(sizeof(kvox_conf_options)));
    o->thop = 0.005f;
    o->maxnhar = 100;
    o->maxnhare = 4;
    o->npsd = 256;
    o->nchannel = 4;
    o->chanfreq = nullptr;
    try {
        o->chanfreq = dsp_alloc_array<float>(3);
    } catch (...) {
        std::free(o);
        throw;
    }
    o->chanfreq[0] = 2000.0f;
    o->chanfreq[1] = 4000.0f;
    o->chanfreq[2] = 8000.0f;
    o->lipradius = 1.5f;
    o->refine_f0 = 1;
    o->method = 1;
    o->reanalyse = 0;
    o->analysis_param1 = -1;
    o->analysis_param2 = -1;
    o->analysis_param3 = -1.0f;
    o->estimator_param = 4.0f;
    return o;
}

// Accepts null, and frees chanfreq before the record that points to it.
void kvox_conf_options_free(kvox_conf_options* options) {
    if (options == nullptr) return;
    std::free(options->chanfreq);
    std::free(options);
}

// nfrm starts at 0 and fnyq comes from the argument. Copies the first nchannel - 1 values of
// chanfreq as channel edges, so chanfreq must hold at least that many; one channel stores an empty
// array.
kvox_container* kvox_conf_new(const kvox_conf_options* options, float fnyq) {
    assert(options->nchannel >= 1);
    kvox_container* conf = kvox_container_new(10);
    kvox_container_set_int(conf, kvox_conf_nfrm, 0);
    kvox_container_set_float(conf, kvox_conf_thop, options->thop);
    kvox_container_set_int(conf, kvox_conf_maxnhar, options->maxnhar);
    kvox_container_set_int(conf, kvox_conf_maxnhare, options->maxnhare);
    kvox_container_set_int(conf, kvox_conf_npsd, options->npsd);
    kvox_container_set_float(conf, kvox_conf_fnyq, fnyq);
    kvox_container_set_int(conf, kvox_conf_nchannel, options->nchannel);
    kvox_container_set_float(conf, kvox_conf_lipradius, options->lipradius);
    const int32_t nedge = options->nchannel > 1 ? options->nchannel - 1 : 0;
    float* edges = kvox_array_new(nedge);
    if (nedge > 0)
        std::memcpy(edges, options->chanfreq, static_cast<size_t>(nedge) * sizeof(float));
    kvox_container_set_array(conf, kvox_conf_chanfreq, edges);
    return conf;
}

// Fills default stream options for the given rate; release with kvox_stream_options_free.
kvox_stream_options* kvox_stream_options_new(float rate) {
    auto* o = static_cast<kvox_stream_options*>(dsp_alloc(sizeof(kvox_stream_options)));
    o->rate = rate;
    o->fast_synthesis = 1;
    o->source_filter = 0;
    o->cost_slope = 0.275f;
    o->cost_offset = 2.26f;
    return o;
}

void kvox_stream_options_free(kvox_stream_options* options) {
    std::free(options);
}
