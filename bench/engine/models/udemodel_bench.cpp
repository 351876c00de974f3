// Unit model sets on one window and hits of the model output cache, from one
// and from four threads.
#include "models/model_cache.h"
#include "models/udemodel.h"
#include "models/udemodel_set.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// V = 40, D = 16, window 5, blocks 128 x 80, 128 x 128, 32 x 128, score 1 x 32.
std::vector<float> unit_blob(int seed) {
    std::vector<float> b;
    // fill appends n values of ((i·7 + seed·3) mod 13 − 6)/64, between −6/64 and 6/64. The seed
    // shifts the pattern, so each model differs.
    auto fill = [&](int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<float>((i * 7 + seed * 3) % 13 - 6) / 64.0f);
    };
    // The header 40, 16 comes first, then a table of 40·16 = 640 values.
    b.insert(b.end(), {40, 16});
    fill(40 * 16);
    const int shapes[4][2] = {{128, 80}, {128, 128}, {32, 128}, {1, 32}};
    for (const auto& s : shapes) {
        // Each block is headed by rows, cols and rows again, followed by rows·cols weights and
        // rows biases. For example, the 128 × 80 block adds 10,240 + 128 values.
        b.insert(b.end(),
                 {static_cast<float>(s[0]), static_cast<float>(s[1]), static_cast<float>(s[0])});
        fill(s[0] * s[1] + s[0]);
    }
    return b;
}

void BM_UnitModelSetEvaluate(benchmark::State& state) {
    tovek::nn::udemodel_set set;
    // Three models are loaded from seeds 0, 1 and 2, and evaluate_all runs all three on the
    // window.
    for (int i = 0; i < 3; ++i) {
        auto m = std::make_unique<tovek::nn::udemodel>();
        m->load_blob(unit_blob(i));
        set.models.push_back(std::move(m));
    }
    // Every index in the window is below 40, the first header value.
    const std::vector<int32_t> window{3, 17, 25, 8, 39};
    for (auto _ : state) benchmark::DoNotOptimize(set.evaluate_all(window));
}
BENCHMARK(BM_UnitModelSetEvaluate);

tovek::nn::model_cache& filled_cache() {
    static tovek::nn::model_cache cache;
    // The function-local statics are initialised once, even when four benchmark threads arrive
    // together. All threads then read the same filled cache.
    static const bool filled = [] {
        for (int i = 0; i < 10000; ++i)
            cache.insert({i % 40, i / 40 % 40, i / 1600, 1, 2}, std::vector<float>(96, 0.5f));
        return true;
    }();
    static_cast<void>(filled);
    return cache;
}

void BM_ModelCacheFind(benchmark::State& state) {
    tovek::nn::model_cache& cache = filled_cache();
    std::vector<float> out;
    // Threads start at offsets 0, 997, 1994 and 2991, so they do not step through the same keys in
    // lockstep.
    int i = static_cast<int>(state.thread_index()) * 997;
    for (auto _ : state) {
        // 7919 shares no factor with 10,000. The walk therefore visits all 10,000 inserted keys
        // before repeating, and every find looks up a key that was inserted.
        i = (i + 7919) % 10000;
        benchmark::DoNotOptimize(cache.find({i % 40, i / 40 % 40, i / 1600, 1, 2}, out));
    }
}
BENCHMARK(BM_ModelCacheFind)->Threads(1)->Threads(4)->UseRealTime();

} // namespace
