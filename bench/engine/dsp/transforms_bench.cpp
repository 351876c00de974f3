// Per-frame cost of the coder's cosine transform and of the split-array FFT.
#include "bench_signal.h"
#include "dsp/dsp_dct.h"
#include "dsp/dsp_transforms.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

std::vector<float> signal(int n) {
    // The fixed seed 777 gives identical input to every run of a given size.
    return random_signal(n, 777u);
}

void bm_dsp_dct(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int sign = static_cast<int>(state.range(1));
    const std::vector<float> x = signal(n);
    std::vector<float> a = x;
    for (auto _ : state) {
        // Reload the input so repeated transforms do not grow without bound;
        // the copy is small next to the transform.
        std::copy(x.begin(), x.end(), a.begin());
        dsp_dct(n, sign, a.data());
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void bm_dsp_fft_split(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // The ±1 argument from split_sizes is passed on as a float.
    const float direction = static_cast<float>(state.range(1));
    // re and im share a seed, so they hold the same values. Results go to separate arrays, which
    // leaves the inputs unchanged and needs no reload, unlike the cosine transform.
    const std::vector<float> re = signal(n), im = signal(n);
    std::vector<float> re_out(re.size()), im_out(im.size()), work(2 * static_cast<size_t>(n));
    for (auto _ : state) {
        dsp_fft_split(re.data(), im.data(), re_out.data(), im_out.data(), n, work.data(),
                      direction);
        benchmark::DoNotOptimize(re_out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// Sizes double from 256 to 4096: five per sign, ten cases in all. split_sizes goes to 8192, giving
// twelve.
void dct_sizes(benchmark::internal::Benchmark* b) {
    for (int sign : {-1, 1})
        for (int n = 256; n <= 4096; n *= 2) b->Args({n, sign});
}

void split_sizes(benchmark::internal::Benchmark* b) {
    for (int direction : {-1, 1})
        for (int n = 256; n <= 8192; n *= 2) b->Args({n, direction});
}

} // namespace

BENCHMARK(bm_dsp_dct)->Apply(dct_sizes)->ArgNames({"n", "sign"});
BENCHMARK(bm_dsp_fft_split)->Apply(split_sizes)->ArgNames({"n", "direction"});
