// Per-frame synthesis kernels: the harmonic block on both sides of the
// cost rule, the harmonic rebuild of a frame and the creation cost of one
// noise channel.
#include "speech/kvox_harmonic.h"
#include "speech/kvox_noise.h"
#include "speech/kvox_waveform.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

void bm_kvox_harmonic_waveform(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    // 442 samples is about 10 ms at 44.1 kHz.
    const int n = 442;
    kvox_stream_options* options = kvox_stream_options_new(44100.0f);
    std::vector<float> amp(static_cast<size_t>(count)), phase(static_cast<size_t>(count));
    for (int j = 0; j < count; ++j) {
        amp[j] = 1.0f / static_cast<float>(j + 1);
        phase[j] = 0.7f * static_cast<float>(j);
    }
    // f0 is chosen so that count × f0 stays at 0.45 for every count; for example, 120 harmonics
    // give f0 = 0.00375.
    const float f0 = 0.45f / static_cast<float>(count);
    for (auto _ : state) {
        float* y = kvox_harmonic_waveform(options, amp.data(), phase.data(), count, f0, n);
        benchmark::DoNotOptimize(y);
        std::free(y);
    }
    // The options are only read by the kernel and are freed after the loop.
    kvox_stream_options_free(options);
}

void bm_kvox_frame_to_harmonic(benchmark::State& state) {
    const float f0 = static_cast<float>(state.range(0));
    kvox_conf_options* o = kvox_conf_options_new();
    kvox_container* conf = kvox_conf_new(o, 22050.0f);
    kvox_conf_options_free(o);
    kvox_container_set_int(conf, kvox_conf_nspec, 1025);
    // The frame starts with no harmonic data, and each iteration rebuilds hm from f0, rd, vtmagn
    // and vsphse.
    kvox_container* frame = kvox_frame_new(0, 4, 5, 128);
    kvox_container_set_float(frame, kvox_frame_f0, f0);
    kvox_container_set_float(frame, kvox_frame_rd, 1.0f);
    float* vt = kvox_array_new(1025);
    for (int i = 0; i < 1025; ++i) vt[i] = -0.02f * static_cast<float>(i);
    kvox_container_set_array(frame, kvox_frame_vtmagn, vt);
    // 300 phase values cover the 22050/f0 harmonics of both arguments: 220 at 100 Hz and 50 at 441
    // Hz.
    float* vs = kvox_array_new(300);
    for (int i = 0; i < 300; ++i) vs[i] = 0.1f * static_cast<float>(i);
    kvox_container_set_array(frame, kvox_frame_vsphse, vs);
    for (auto _ : state) {
        // The same frame is rebuilt on every iteration, and the hm entry is read back so the work
        // is not optimized away.
        kvox_frame_to_harmonic(frame, conf);
        benchmark::DoNotOptimize(kvox_container_get(frame, kvox_frame_hm));
    }
    kvox_container_free(frame);
    kvox_container_free(conf);
}

void bm_kvox_band_noise_new(benchmark::State& state) {
    for (auto _ : state) {
        // The band edges of 2000 and 4000 Hz are passed as fractions of 44100, about 0.045 and
        // 0.091.
        float* y = kvox_band_noise_new(44100, 2000.0f / 44100.0f, 4000.0f / 44100.0f);
        benchmark::DoNotOptimize(y);
        std::free(y);
    }
}

} // namespace

BENCHMARK(bm_kvox_harmonic_waveform)->Arg(20)->Arg(51)->Arg(52)->Arg(120);
BENCHMARK(bm_kvox_frame_to_harmonic)->Arg(100)->Arg(441);
// A single iteration measures the one-time cost of creating the noise channel.
BENCHMARK(bm_kvox_band_noise_new)->Iterations(1);
