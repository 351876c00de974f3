// Smoothing and resampling costs: the moving average should not depend on
// its width; the resampler is timed against the per-call design it
// replaced (the tests' reference: filter designed and every weight computed
// on each call, output and filtered copies allocated), with and without the
// caller's buffers.
#include "dsp/dsp_interp.h"
#include "dsp_resample_reference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

template <class F> double seconds_per_call(F&& f, int reps) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) f();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count() / reps;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 != 0 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// ratio_milli: the ratio in thousandths; 1088 stands for 48000 / 44100.
float ratio_of(int64_t milli) {
    return milli == 1088 ? 48000.0f / 44100.0f : static_cast<float>(milli) / 1000.0f;
}

// form: 0 the allocating call, 1 the caller's buffers. Reports today_ns and
// own_ns, medians of alternating rounds, and vs_today, their ratio.
void bm_dsp_resample(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const float ratio = ratio_of(state.range(1));
    const bool into = state.range(2) != 0;
    const std::vector<float> x = curve(n);
    std::vector<float> out(static_cast<size_t>(std::max(1, dsp_resample_count(n, ratio))));
    std::vector<float> work(static_cast<size_t>(std::max(1, dsp_resample_work_count(n, ratio))));
    auto own = [&] {
        if (into) {
            benchmark::DoNotOptimize(dsp_resample(x.data(), n, ratio, out.data(),
                                                  static_cast<int>(out.size()), work.data(),
                                                  static_cast<int>(work.size())));
        } else {
            int count = 0;
            float* y = dsp_resample(x.data(), n, ratio, &count);
            benchmark::DoNotOptimize(y);
            std::free(y);
        }
        benchmark::ClobberMemory();
    };
    auto today = [&] {
        std::vector<float> y = direct_resample(x, ratio);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    };
    for (auto _ : state) own();
    const int reps = std::max(1, (1 << 18) / n);
    std::vector<double> ours, theirs;
    for (int round = 0; round < 11; ++round) {
        ours.push_back(seconds_per_call(own, reps));
        theirs.push_back(seconds_per_call(today, reps));
    }
    const double a = median(ours), b = median(theirs);
    state.counters["own_ns"] = a * 1e9;
    state.counters["today_ns"] = b * 1e9;
    state.counters["vs_today"] = a / b;
}

void resample_cases(benchmark::internal::Benchmark* b) {
    for (int into : {0, 1})
        for (int milli : {500, 1088, 2000})
            for (int n : {1024, 16384}) b->Args({n, milli, into});
}

} // namespace

BENCHMARK(bm_dsp_moving_average)->Arg(2)->Arg(200)->ArgName("width");
BENCHMARK(bm_dsp_resample)->Apply(resample_cases)->ArgNames({"count", "ratio_milli", "into"});
