// Acoustic block resampling and ranged-view slicing, the two series
// operations the engine runs per unit.
#include "series/acoustic.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Fills a frames-by-values block, here 1000 x 72 = 72,000 floats, with a repeating ramp: element i
// gets (i % 977) * 0.01, so values run from 0 to 9.76 and wrap. For example, element 980 gets 3 *
// 0.01 = 0.03.
tovek::acoustic::block make_block(int frames, int values) {
    std::vector<float> flat(static_cast<size_t>(frames) * static_cast<size_t>(values));
    for (size_t i = 0; i < flat.size(); ++i) flat[i] = static_cast<float>(i % 977) * 0.01f;
    tovek::acoustic::block b;
    b.from_values(std::move(flat), values, 0.005);
    return b;
}

void resample_block(benchmark::State& state) {
    const auto b = make_block(1000, 72);
    // 5000 query times spaced 0.001 apart, from 0 to 4.999. The items-processed count uses this
    // size, so each iteration counts 5000 items.
    std::vector<float> times(5000);
    for (size_t i = 0; i < times.size(); ++i) times[i] = static_cast<float>(i) * 0.001f;
    for (auto _ : state) {
        auto r = b.resample(times);
        benchmark::DoNotOptimize(r->frames.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(times.size()));
}
BENCHMARK(resample_block)->Unit(benchmark::kMillisecond);

void slice_view(benchmark::State& state) {
    const auto b = make_block(1000, 72);
    // The view is built once, outside the loop, so slice_view times slicing alone; make_view times
    // construction on its own. Each iteration counts 300 items, which is 450 - 150 from the slice
    // arguments.
    const tovek::acoustic::ranged_block view(b, 200, 400);
    for (auto _ : state) {
        auto s = view.slice(150, 450);
        benchmark::DoNotOptimize(s->frames.data());
    }
    state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(slice_view);

void make_view(benchmark::State& state) {
    const auto b = make_block(1000, 72);
    for (auto _ : state) {
        // Built inside the loop, so every iteration pays for one construction over the same
        // 1000-frame block.
        tovek::acoustic::ranged_block view(b, 200, 400);
        benchmark::DoNotOptimize(view.frames.data());
    }
}
BENCHMARK(make_view);

} // namespace
