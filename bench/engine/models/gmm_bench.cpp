// Posteriors of one 40-dimensional frame, as a voice transformer computes
// them for every frame it maps.
#include "models/gmm.h"

#include <vector>

#include <benchmark/benchmark.h>

namespace {

void BM_GmmPosterior(benchmark::State& state) {
    const auto k = static_cast<std::int32_t>(state.range(0));
    const std::int32_t d = 40;
    tovek::gmm mixture(k, d);
    // The raw record's means and variances are filled as flat k * 40 arrays. prepare runs after
    // that fill and before any posterior.
    gmm_model* record = mixture.record();
    for (std::int32_t i = 0; i < k * d; ++i) {
        // Means cycle from -0.6 to 0.6 in steps of 0.1. Variances cycle from 0.5 to 1.1.
        record->means[i] = static_cast<float>(i % 13) * 0.1f - 0.6f;
        record->variances[i] = 0.5f + static_cast<float>(i % 7) * 0.1f;
    }
    mixture.prepare();
    std::vector<float> x(static_cast<std::size_t>(d));
    for (std::int32_t i = 0; i < d; ++i)
        x[static_cast<std::size_t>(i)] = static_cast<float>(i % 5) * 0.2f;
    for (auto _ : state) {
        // The second argument is 1.0 / 40 = 0.025.
        std::vector<float> p = mixture.posterior(x, 1.0 / d);
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_GmmPosterior)->Arg(16)->Arg(64);

} // namespace
