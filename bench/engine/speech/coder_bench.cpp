// Feature decoding and encoding on the front end's coder (64 envelope values,
// 5 bands, 1025 bins).
#include "speech/kvox_coder.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

kvox_coder* front_end_coder() {
    kvox_conf_options* o = kvox_conf_options_new();
    // The PSD size and band count are set on the options before the configuration is made. After
    // that, the options are freed.
    o->npsd = 128;
    o->maxnhare = 5;
    kvox_container* conf = kvox_conf_new(o, 22050.0f);
    kvox_conf_options_free(o);
    // The spectrum length is set on the configuration before the coder is built with 64 envelope
    // values and 5 bands.
    kvox_container_set_int(conf, kvox_conf_nspec, 1025);
    kvox_coder* c = kvox_coder_new(conf, 64, 5);
    kvox_container_free(conf);
    return c;
}

std::vector<float> features(bool voiced) {
    // The 72 values are 3 scalars, 64 envelope values and 5 band values. Slot 0 holds voicing and
    // slot 1 holds the 200 Hz F0.
    std::vector<float> v(72, 0.0f);
    v[0] = voiced ? 1.0f : 0.0f;
    v[1] = 200.0f;
    v[2] = 1.0f;
    // The envelope falls linearly, from −0.12 at j = 3 to −2.64 at j = 66.
    for (int j = 3; j < 67; ++j) v[j] = -0.04f * static_cast<float>(j);
    // The band values are 0.2 for the voiced vector and 1.0 for the unvoiced one.
    for (int b = 67; b < 72; ++b) v[b] = voiced ? 0.2f : 1.0f;
    return v;
}

void bm_kvox_coder_decode(benchmark::State& state) {
    kvox_coder* c = front_end_coder();
    const std::vector<float> v = features(state.range(0) != 0);
    for (auto _ : state) {
        kvox_container* f = kvox_coder_decode(c, v.data());
        benchmark::DoNotOptimize(f);
        kvox_container_free(f);
    }
    // With kIsRate, the iteration count divided by elapsed time gives decodes per second.
    state.counters["decodes/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    kvox_coder_free(c);
}

void bm_kvox_coder_encode(benchmark::State& state) {
    kvox_coder* c = front_end_coder();
    const std::vector<float> v = features(state.range(0) != 0);
    // The frame is decoded once outside the loop, so only encoding is timed.
    kvox_container* f = kvox_coder_decode(c, v.data());
    for (auto _ : state) {
        float* e = kvox_coder_encode(c, f);
        benchmark::DoNotOptimize(e);
        std::free(e);
    }
    state.counters["encodes/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    kvox_container_free(f);
    kvox_coder_free(c);
}

} // namespace

// Argument 1: voiced 200 Hz vector; 0: unvoiced.
BENCHMARK(bm_kvox_coder_decode)->Arg(1)->Arg(0);
BENCHMARK(bm_kvox_coder_encode)->Arg(1)->Arg(0);
