// Smoothing and resampling costs: the moving average should not depend on
// its width.
#include "dsp/dsp_interp.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<float> curve(int n) {
    std::vector<float> v(static_cast<size_t>(n));
    uint32_t s = 4242u;
    for (float& f : v) {
        s = s * 1664525u + 1013904223u;
        f = static_cast<float>(s >> 8) / static_cast<float>(1 << 24);
    }
    return v;
}

void bm_dsp_moving_average(benchmark::State& state) {
    const std::vector<float> x = curve(10000);
    const float width = static_cast<float>(state.range(0));
    for (auto _ : state) {
        float* y = dsp_moving_average(x.data(), 10000, width);
        benchmark::DoNotOptimize(y);
        std::free(y);
    }
}

void bm_dsp_resample_half(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<float> x = curve(n);
    for (auto _ : state) {
        int out = 0;
        float* y = dsp_resample(x.data(), n, 0.5f, &out);
        benchmark::DoNotOptimize(y);
        std::free(y);
    }
}

} // namespace

BENCHMARK(bm_dsp_moving_average)->Arg(2)->Arg(200)->ArgName("width");
BENCHMARK(bm_dsp_resample_half)->Arg(1024)->Arg(16384)->ArgName("count");
