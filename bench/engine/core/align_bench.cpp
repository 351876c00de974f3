// Dynamic time warping of 200 x 200 frames of 72 values under each window,
// the fast likelihood over 10,000 frames, the log-curve fit and the
// crossfade fit.
#include "tovek/crossfade_fitter.h"
#include "tovek/dtw_alignment.h"
#include "tovek/frame_statistics.h"
#include "tovek/log_curve_model.h"

#include <cmath>
#include <random>

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

// Every benchmark uses the same 72-value frames, split as 64 coefficients and 5 extras, matching
// the frames built below; only the window name differs.
tovek::dtw_settings settings_for(const std::string& window) {
    tovek::dtw_settings s;
    s.frame_size = 72;
    s.coefficient_count = 64;
    s.extra_count = 5;
    s.structured = true;
    s.window = window;
    return s;
}

std::vector<float> values(int frame, int seed) {
    std::vector<float> v(72);
    for (int i = 0; i < 72; ++i)
        v[static_cast<size_t>(i)] =
            static_cast<float>(((frame + 3) * (i + seed)) % 23) * 0.1f - 1.0f;
    return v;
}

tovek::acoustic::block frames(int count, int seed) {
    tovek::acoustic::block b;
    for (int f = 0; f < count; ++f)
        b.append_frame(std::make_unique<tovek::acoustic::frame>(values(f, seed), 64, 5));
    return b;
}

void BM_Align(benchmark::State& state, const std::string& window) {
    const tovek::dtw_settings s = settings_for(window);
    const tovek::acoustic::block a = frames(200, 1);
    const tovek::acoustic::block b = frames(200, 2);
    for (auto _ : state) {
        double cost = 0;
        // align returns the path and writes the total cost into its last argument.
        tovek::dtw_path path = tovek::align(s, a, b, cost);
        benchmark::DoNotOptimize(path.data());
        benchmark::DoNotOptimize(cost);
    }
}
BENCHMARK_CAPTURE(BM_Align, full, std::string("full"));
BENCHMARK_CAPTURE(BM_Align, itakura, std::string("itakura"));
BENCHMARK_CAPTURE(BM_Align, sakoe_chiba, std::string("sakoe-chiba"));

void BM_FrameLikelihood(benchmark::State& state) {
    const tovek::dtw_settings s = settings_for("full");
    const tovek::acoustic::block b = frames(10000, 3);
    std::vector<const tovek::acoustic::frame*> some;
    // Statistics come from the first 50 frames only; the timed loop then scores all 10,000 against
    // them.
    for (int f = 0; f < 50; ++f) some.push_back(b.get_frame(f));
    const tovek::frame_gaussian g = tovek::frame_statistics(s, some);
    for (auto _ : state) {
        float sum = 0;
        for (int f = 0; f < 10000; ++f) sum += tovek::frame_likelihood(s, g, *b.get_frame(f));
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FrameLikelihood);

// One fit of M points on N samples with K coefficients, as the unit
// aligner makes it.
void BM_LogCurveFit(benchmark::State& state) {
    const auto m = static_cast<int32_t>(state.range(0));
    const auto n = static_cast<int32_t>(state.range(1));
    const auto k = static_cast<int32_t>(state.range(2));
    std::vector<float> samples;
    for (int i = 0; i < n; ++i)
        samples.push_back(0.1f + std::abs(std::sin(0.37f * static_cast<float>(i))));
    for (auto _ : state) {
        // The model is built inside the loop, so setup counts in every fit; the last argument is
        // 1.4 M, e.g. 179.2 for M = 128.
        tovek::log_curve_model model(m, samples, k, 1.4 * m);
        std::vector<float> positions = model.fit();
        benchmark::DoNotOptimize(positions.data());
    }
}
// Two shapes: 128 points on 100 samples with 20 coefficients, and 20 points on 40 samples with 8.
BENCHMARK(BM_LogCurveFit)->Args({128, 100, 20})->Args({20, 40, 8});

// One crossfade fit of N random costs at the aligner's weight.
void BM_CrossfadeFit(benchmark::State& state) {
    // Seed 3 makes every run fit the same costs, drawn from [0, 2).
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> cost(0.0f, 2.0f);
    std::vector<float> costs;
    for (int64_t i = 0; i < state.range(0); ++i) costs.push_back(cost(rng));
    for (auto _ : state) {
        // Constructed inside the loop, so the fitter's setup is timed with its fit.
        tovek::crossfade_fitter fitter(costs, 0.25);
        std::vector<float> curve = fitter.fit();
        benchmark::DoNotOptimize(curve.data());
    }
}
BENCHMARK(BM_CrossfadeFit)->Arg(256)->Arg(20);

} // namespace
