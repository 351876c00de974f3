// The harmonic analysis engine's services on one second of a 44,100 Hz
// voiced signal; rates are seconds of signal per second.
#include "speech/kvox_harmonic_engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int32_t k_rate = 44100;

std::vector<float> vowel(double f0, int32_t n) {
    std::vector<float> x(static_cast<size_t>(n));
    for (int32_t t = 0; t < n; ++t) {
        double v = 0.0;
        for (int k = 1; k <= 20; ++k)
            v += 0.5 / k * std::cos(6.283185307179586 * k * f0 * t / k_rate + 0.3 * k);
        x[static_cast<size_t>(t)] = static_cast<float>(v);
    }
    return x;
}

void BM_HarmonicNoiseSplit(benchmark::State& state) {
    const double f0 = static_cast<double>(state.range(0));
    const std::vector<float> x = vowel(f0, k_rate);
    std::vector<int32_t> positions;
    std::vector<float> track;
    for (int32_t p = 0; p < k_rate; p += 221) {
        positions.push_back(p);
        track.push_back(static_cast<float>(f0 / k_rate));
    }
    std::vector<float> noise(x.size()), harm(x.size());
    for (auto _ : state) {
        kvox_harmonic_noise_split(x.data(), k_rate, positions.data(), track.data(),
                                  static_cast<int32_t>(track.size()), noise.data(), harm.data());
        benchmark::DoNotOptimize(harm.data());
    }
    state.counters["signal_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HarmonicNoiseSplit)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace
