// Analysis of a synthetic vowel: one second at 44100 Hz, f0 200 Hz, 100
// harmonics of falling amplitude.
#include "speech/kvox_analysis_measures.h"
#include "speech/kvox_harmonic_estimate.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr float k_fs = 44100.0f;
constexpr float k_thop = 0.005f;

std::vector<float> vowel(int n) {
    std::vector<float> x(n, 0.0f);
    for (int j = 0; j < n; ++j) {
        double s = 0.0;
        for (int k = 1; k <= 100; ++k)
            s += 0.5 / k * std::cos(6.283185307179586 * k * 200.0 * j / k_fs + 0.3 * k * k);
        x[j] = static_cast<float>(s);
    }
    return x;
}

void bm_harmonic_estimate_frames(benchmark::State& state) {
    const int method = static_cast<int>(state.range(0));
    const std::vector<float> x = vowel(44100);
    const int nframes = 201;
    const std::vector<float> f0(nframes, 200.0f);
    std::vector<int32_t> counts(nframes);
    std::vector<float*> amps(nframes), phases(nframes);
    for (auto _ : state) {
        std::fill(counts.begin(), counts.end(), 0);
        std::fill(amps.begin(), amps.end(), nullptr);
        std::fill(phases.begin(), phases.end(), nullptr);
        kvox_harmonic_estimate_frames(x.data(), 44100, k_fs, f0.data(), nframes, k_thop, 4.0f, 100,
                                      method, counts.data(), amps.data(), phases.data());
        benchmark::DoNotOptimize(amps.data());
        for (int i = 0; i < nframes; ++i) {
            std::free(amps[i]);
            std::free(phases[i]);
        }
    }
    state.counters["frames_per_second"] = benchmark::Counter(
        static_cast<double>(nframes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(bm_harmonic_estimate_frames)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("method")
    ->Unit(benchmark::kMillisecond);

void bm_refine_f0(benchmark::State& state) {
    const double f = static_cast<double>(state.range(0));
    std::vector<float> x(44100);
    for (int j = 0; j < 44100; ++j)
        x[j] = static_cast<float>(0.5 * std::cos(6.283185307179586 * f * j / k_fs));
    const int nframes = 201;
    std::vector<float> f0(nframes);
    for (auto _ : state) {
        std::fill(f0.begin(), f0.end(), static_cast<float>(f * 1.02));
        kvox_refine_f0(x.data(), 44100, k_fs, f0.data(), nframes, k_thop);
        benchmark::DoNotOptimize(f0.data());
    }
    state.counters["frames_per_second"] = benchmark::Counter(
        static_cast<double>(nframes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(bm_refine_f0)->Arg(100)->Arg(300)->ArgName("f0")->Unit(benchmark::kMillisecond);

void bm_weighted_group_delay(benchmark::State& state) {
    std::vector<float> frame(1024);
    for (int j = 0; j < 1024; ++j)
        frame[j] = static_cast<float>(std::sin(0.37 * j) * 0.3 + 1e-3 * (j % 7));
    for (auto _ : state) {
        float* d = dsp_weighted_group_delay(frame.data(), 1024, 11);
        benchmark::DoNotOptimize(d);
        std::free(d);
    }
}
BENCHMARK(bm_weighted_group_delay);

} // namespace
