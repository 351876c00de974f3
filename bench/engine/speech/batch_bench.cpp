// Batch synthesis: the harmonic stage over one second of 200 Hz frames at
// 44,100 Hz, from harmonic models (argument 0) and from the source-filter
// members with every frame in pulse mode (argument 1). The real-time factor
// is seconds of audio per second of computing.
#include "speech/kvox_source_filter.h"
#include "speech/kvox_synthesize.h"

#include "dsp/dsp_numeric.h"
#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr float k_rate = 44100.0f;
constexpr int32_t k_frames = 200; // one second at 5 ms

kvox_frameset* voiced_frames() {
    kvox_conf_options* o = kvox_conf_options_new();
    kvox_container* conf = kvox_conf_new(o, 22050.0f);
    kvox_conf_options_free(o);
    kvox_container_set_int(conf, kvox_conf_nfrm, k_frames);
    kvox_frameset* set = kvox_frameset_new(conf, 1);
    kvox_container_free(conf);
    for (int32_t i = 0; i < k_frames; ++i) {
        kvox_container* frame = set->frames[i];
        const int32_t n = 100;
        kvox_hm* hm = kvox_hm_new(n);
        for (int32_t k = 0; k < n; ++k) {
            hm->amplitudes[k] = 0.3f / static_cast<float>(k + 1);
            hm->phases[k] = 0.1f * static_cast<float>(k * i);
        }
        kvox_container_set_float(frame, kvox_frame_f0, 200.0f);
        kvox_container_set(frame, kvox_frame_hm, hm, kvox_hm_free,
                           static_cast<kvox_copy_fn>(kvox_hm_copy));
    }
    kvox_frameset_to_source_filter(set, 2048);
    for (int32_t i = 0; i < k_frames; ++i)
        kvox_container_set_int(set->frames[i], kvox_frame_synth_switch, 1);
    return set;
}

void bm_kvox_synth_harmonic(benchmark::State& state) {
    kvox_frameset* set = voiced_frames();
    kvox_stream_options* options = kvox_stream_options_new(k_rate);
    options->source_filter = static_cast<int32_t>(state.range(0));
    std::vector<float> f0(k_frames, 200.0f);
    const float thop = 0.005f;
    const int32_t n = dsp_round_i32((thop * k_rate) * static_cast<float>(k_frames + 1));
    double busy = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        float* out = kvox_synth_harmonic(options, set, f0.data(), k_frames, thop, k_rate, n);
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    const double audio = static_cast<double>(n) / k_rate * static_cast<double>(state.iterations());
    state.counters["realtime_factor"] = busy > 0.0 ? audio / busy : 0.0;
    kvox_stream_options_free(options);
    kvox_frameset_free(set);
}
BENCHMARK(bm_kvox_synth_harmonic)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
