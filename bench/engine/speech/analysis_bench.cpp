// Analysis-side kernels: the harmonic envelope of one frame, one Rd fit and
// the building of the template table the fits share.
#include "speech/kvox_envelope.h"
#include "speech/kvox_rd_fit.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

std::vector<float> reference_grid() {
    std::vector<float> g(64);
    for (int i = 0; i < 64; ++i) g[i] = static_cast<float>(i) * 2.98f * (1.0f / 63.0f) + 0.02f;
    return g;
}

void bm_kvox_harmonic_envelope_db(benchmark::State& state) {
    const int n = 100;
    std::vector<float> amp(n);
    for (int k = 0; k < n; ++k) amp[k] = 1.0f / (1.0f + 0.1f * static_cast<float>(k));
    // 100 harmonics filling the band below half.
    const float f0 = 0.0049f;
    for (auto _ : state) {
        float* e = kvox_harmonic_envelope_db(amp.data(), n, f0, 2048);
        benchmark::DoNotOptimize(e);
        std::free(e);
    }
}
BENCHMARK(bm_kvox_harmonic_envelope_db);

void bm_kvox_rd_fit(benchmark::State& state) {
    const std::vector<float> grid = reference_grid();
    kvox_rd_table* table = kvox_rd_table_new(grid.data(), 64, 80);
    std::vector<float> amp(80);
    for (int k = 0; k < 80; ++k) amp[k] = 1.0f / static_cast<float>((k + 1) * (k + 1));
    for (auto _ : state) benchmark::DoNotOptimize(kvox_rd_fit(amp.data(), 80, table));
    state.SetItemsProcessed(state.iterations());
    kvox_rd_table_free(table);
}
BENCHMARK(bm_kvox_rd_fit);

void bm_kvox_rd_table_new(benchmark::State& state) {
    const std::vector<float> grid = reference_grid();
    for (auto _ : state) {
        kvox_rd_table* table = kvox_rd_table_new(grid.data(), 64, 80);
        benchmark::DoNotOptimize(table);
        kvox_rd_table_free(table);
    }
}
BENCHMARK(bm_kvox_rd_table_new);

} // namespace
