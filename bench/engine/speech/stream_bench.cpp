// The synthesis stream at the front end's settings: frames per second and
// the real-time factor (seconds of 44.1 kHz audio per second of work).
#include "speech/kvox_phase.h"
#include "speech/kvox_stream.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// The configuration is built at 22050 Hz, and kvox_conf_nspec is set to 1025 only after
// kvox_conf_new returns, which overrides whatever value the options produced.
kvox_container* front_end_conf() {
    kvox_conf_options* o = kvox_conf_options_new();
    o->maxnhar = 120;
    o->maxnhare = 5;
    o->npsd = 128;
    kvox_container* conf = kvox_conf_new(o, 22050.0f);
    kvox_conf_options_free(o);
    kvox_container_set_int(conf, kvox_conf_nspec, 1025);
    return conf;
}

kvox_container* source_filter_frame(float f0, bool with_segment) {
    kvox_container* frame = kvox_frame_new(0, 4, 5, 128);
    // The hm entry is removed, so the frame carries only the source-filter data set below.
    kvox_container_remove(frame, kvox_frame_hm);
    kvox_container_set_float(frame, kvox_frame_f0, f0);
    kvox_container_set_float(frame, kvox_frame_rd, 1.0f);
    float* vt = kvox_array_new(1025);
    for (int i = 0; i < 1025; ++i) vt[i] = -20.0f;
    kvox_container_set_array(frame, kvox_frame_vtmagn, vt);
    // One phase value per harmonic up to 22050 Hz: f0 = 220 gives 100 values, and f0 = 80 gives
    // 275.
    const int nhar = static_cast<int>(22050.0f / f0);
    float* vs = kvox_array_new(nhar);
    for (int k = 0; k < nhar; ++k) vs[k] = 0.1f * static_cast<float>(k);
    kvox_container_set_array(frame, kvox_frame_vsphse, vs);
    auto* nm = static_cast<kvox_nm*>(kvox_container_get(frame, kvox_frame_nm));
    for (int c = 0; c < 4; ++c) {
        nm->channel_levels[c] = 1e-4f;
        for (int k = 0; k < nm->envelopes[c]->count; ++k) nm->envelopes[c]->amplitudes[k] = 1e-5f;
    }
    for (int i = 0; i < 128; ++i) nm->psd[i] = -50.0f - 0.1f * static_cast<float>(i);
    if (with_segment) {
        std::vector<float> samples(2000);
        for (int i = 0; i < 2000; ++i) samples[i] = 0.01f * std::sin(0.05f * static_cast<float>(i));
        // The segment is registered with its free and copy functions, so kvox_container_copy in
        // the loop can duplicate it.
        kvox_container_set(frame, kvox_frame_trs, kvox_trs_new(samples.data(), 2000, 44100.0f),
                           kvox_trs_free, static_cast<kvox_copy_fn>(kvox_trs_copy));
    }
    return frame;
}

void bm_stream(benchmark::State& state) {
    const float f0 = static_cast<float>(state.range(0));
    kvox_container* conf = front_end_conf();
    kvox_stream_options* options = kvox_stream_options_new(44100.0f);
    options->source_filter = 1;
    kvox_stream* stream = kvox_stream_new(options, conf, 32768);
    kvox_stream_options_free(options);
    // Locking is turned off because this benchmark feeds the stream and reads its marks from a
    // single thread.
    kvox_stream_set_locking(stream, 0);
    std::vector<kvox_container*> frames;
    // Only the first of the 200 prototype frames carries the 2000-sample segment, so the cycling
    // loop feeds a segment once every 200 frames.
    for (int i = 0; i < 200; ++i) frames.push_back(source_filter_frame(f0, i == 0));
    float phase = 0.0f;
    size_t next = 0;
    for (auto _ : state) {
        // The loop works on a copy that it frees at the end of the iteration, which keeps the
        // prototypes unchanged so they can be reused on every pass.
        kvox_container* frame = kvox_container_copy(frames[next]);
        next = (next + 1) % frames.size();
        kvox_frame_propagate_phase(frame, phase);
        // Each 5 ms frame advances the phase by 2π·f0·0.005; at 220 Hz that is about 6.912 rad,
        // which remainder wraps to about 0.628, keeping the value within [-π, π].
        phase = static_cast<float>(
            std::remainder(static_cast<double>(phase) + 2.0 * 3.141592653589793 * f0 * 0.005,
                           2.0 * 3.141592653589793));
        kvox_stream_feed(stream, frame);
        float h;
        float a;
        while (kvox_stream_read_marks(stream, &h, &a)) benchmark::DoNotOptimize(h + a);
        kvox_container_free(frame);
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 0.005, benchmark::Counter::kIsRate);
    for (kvox_container* f : frames) kvox_container_free(f);
    kvox_stream_free(stream);
    kvox_container_free(conf);
}

} // namespace

BENCHMARK(bm_stream)->Arg(220)->Arg(80)->Unit(benchmark::kMicrosecond);
