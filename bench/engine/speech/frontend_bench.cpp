// The front end's whole path for encoding frames: decode, voice transform,
// synthesis and reading every sample. Frames per second and the real-time
// factor (seconds of 44.1 kHz audio per second of work); compare with
// bench_stream for the stream alone.
#include "speech/vocoder_frontend.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// A voiced feature vector of the default coder: voicing, f0, Rd, a falling
// envelope and mid-level noise features.
std::vector<float> features(float f0) {
    std::vector<float> v{1.0f, f0, 1.2f};
    for (int i = 0; i < 64; ++i)
        v.push_back(-12.0f + 6.0f * std::cos(0.2f * static_cast<float>(i)));
    for (int i = 0; i < 5; ++i) v.push_back(0.3f + 0.1f * static_cast<float>(i));
    return v;
}

void bm_frontend(benchmark::State& state) {
    const auto f0 = static_cast<float>(state.range(0));
    tovek::vocoder::frontend fe{tovek::analysis_settings{}};
    std::vector<tovek::vocstruct::encoding_frame> frames;
    for (int i = 0; i < 50; ++i)
        frames.emplace_back(features(f0 * (1.0f + 0.002f * static_cast<float>(i))), 64, 5);
    size_t next = 0;
    for (auto _ : state) {
        std::unique_ptr<tovek::vocstruct::frame> f(fe.convert_frame(&frames[next], 2, false));
        next = (next + 1) % frames.size();
        fe.transform_frame(f.get(), 0.0, f0 * 1.05, 0.1, 0.9, 1.1, 1.02);
        fe.synthesize_frame(*f);
        float s;
        while (fe.read_sample(s)) benchmark::DoNotOptimize(s);
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 0.005, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(bm_frontend)->Arg(220)->Arg(80)->Unit(benchmark::kMicrosecond);
