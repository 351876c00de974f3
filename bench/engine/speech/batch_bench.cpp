// Batch synthesis over one second of 200 Hz frames at 44,100 Hz: the
// harmonic stage from harmonic models (argument 0) and from the source-filter
// members with every frame in pulse mode (argument 1), and the whole
// kvox_synthesize with noise and one segment. The real-time factor is
// seconds of audio per second of computing.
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
    // The configuration is made at 22,050 Hz, half of k_rate. The options and the configuration
    // are freed as soon as the next step no longer uses them.
    kvox_container* conf = kvox_conf_new(o, 22050.0f);
    kvox_conf_options_free(o);
    kvox_container_set_int(conf, kvox_conf_nfrm, k_frames);
    kvox_frameset* set = kvox_frameset_new(conf, 1);
    kvox_container_free(conf);
    for (int32_t i = 0; i < k_frames; ++i) {
        kvox_container* frame = set->frames[i];
        const int32_t n = 100;
        // Every frame has 100 harmonics with amplitude 0.3/(k + 1). Their phases step by 0.1·k
        // from one frame to the next.
        kvox_hm* hm = kvox_hm_new(n);
        for (int32_t k = 0; k < n; ++k) {
            hm->amplitudes[k] = 0.3f / static_cast<float>(k + 1);
            hm->phases[k] = 0.1f * static_cast<float>(k * i);
        }
        kvox_container_set_float(frame, kvox_frame_f0, 200.0f);
        // The frame's container takes the model together with its free and copy functions.
        kvox_container_set(frame, kvox_frame_hm, hm, kvox_hm_free,
                           static_cast<kvox_copy_fn>(kvox_hm_copy));
    }
    // The frames are converted to the source-filter members first. Only then is the synthesis
    // switch set to 1 on each of the 200 frames.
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
    // The output covers k_frames + 1 hops of 220.5 samples, about 44,320 samples or 1.005 s.
    const int32_t n = dsp_round_i32((thop * k_rate) * static_cast<float>(k_frames + 1));
    double busy = 0.0;
    for (auto _ : state) {
        // The synthesis call is timed on its own, so busy leaves out the free and the loop
        // overhead.
        const auto start = std::chrono::steady_clock::now();
        float* out = kvox_synth_harmonic(options, set, f0.data(), k_frames, thop, k_rate, n);
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    // Audio is the output duration times the number of iterations. With busy, this gives seconds
    // of audio per second of computing.
    const double audio = static_cast<double>(n) / k_rate * static_cast<double>(state.iterations());
    state.counters["realtime_factor"] = busy > 0.0 ? audio / busy : 0.0;
    kvox_stream_options_free(options);
    kvox_frameset_free(set);
}
BENCHMARK(bm_kvox_synth_harmonic)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole utterance: the same frames with a noise PSD falling from -40 dB
// and one 20 ms segment at 22,050 Hz on frame 100.
void bm_kvox_synthesize(benchmark::State& state) {
    kvox_frameset* set = voiced_frames();
    for (int32_t i = 0; i < k_frames; ++i) {
        // The noise model is read from each frame as voiced_frames left it. Its PSD falls 0.1 dB
        // per bin from −40 dB.
        auto* nm = static_cast<kvox_nm*>(kvox_container_get(set->frames[i], kvox_frame_nm));
        for (int32_t k = 0; k < nm->npsd; ++k) nm->psd[k] = -40.0f - 0.1f * static_cast<float>(k);
        // Removing the switch undoes the pulse-mode setting that voiced_frames added.
        kvox_container_remove(set->frames[i], kvox_frame_synth_switch);
    }
    // 441 samples at 22,050 Hz is the 20 ms segment.
    std::vector<float> burst(441);
    for (size_t k = 0; k < burst.size(); ++k) burst[k] = 0.01f * std::sin(0.7f * k);
    kvox_trs* trs = kvox_trs_new(burst.data(), static_cast<int32_t>(burst.size()), 22050.0f);
    kvox_container_set(set->frames[100], kvox_frame_trs, trs, kvox_trs_free,
                       static_cast<kvox_copy_fn>(kvox_trs_copy));
    kvox_stream_options* options = kvox_stream_options_new(k_rate);
    double busy = 0.0;
    double audio = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        kvox_output* out = kvox_synthesize(options, set);
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(out);
        // Audio is summed from the real output length, and a null output adds none.
        if (out != nullptr) audio += static_cast<double>(out->length) / k_rate;
        kvox_output_free(out);
    }
    state.counters["realtime_factor"] = busy > 0.0 ? audio / busy : 0.0;
    kvox_stream_options_free(options);
    kvox_frameset_free(set);
}
BENCHMARK(bm_kvox_synthesize)->Unit(benchmark::kMillisecond);

} // namespace
