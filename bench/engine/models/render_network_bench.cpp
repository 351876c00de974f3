// One render-network frame per iteration, H = 64.
#include "models/render_network.h"

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

void BM_RenderNetwork(benchmark::State& state) {
    const auto n = static_cast<Eigen::Index>(state.range(0));
    const Eigen::Index hidden = 64;
    tovek::nn::render_network network;
    // Every one of the n inputs gets a norm range of -60 to 0 and an offset of 0.01.
    network.norm_min.assign(static_cast<std::size_t>(n), -60.0f);
    network.norm_max.assign(static_cast<std::size_t>(n), 0.0f);
    network.offsets.assign(static_cast<std::size_t>(n), 0.01f);
    // Two layers, hidden x n and then 3n x hidden. Weights are 0.1 * sin(5i + 3j + 1), so (0, 0)
    // gets 0.1 * sin 1 ≈ 0.084, and every bias is -0.05.
    for (const auto& [rows, cols] : {std::pair{hidden, n}, std::pair{3 * n, hidden}}) {
        auto block = std::make_unique<tovek::nn::dense_block>();
        block->weights.resize(rows, cols);
        for (Eigen::Index j = 0; j < cols; ++j)
            for (Eigen::Index i = 0; i < rows; ++i)
                block->weights(i, j) = 0.1f * std::sin(static_cast<float>(i * 5 + j * 3 + 1));
        block->bias = Eigen::VectorXf::Constant(rows, -0.05f);
        network.layers.push_back(std::move(block));
    }
    network.set_limits(24.0f, -24.0f);
    std::vector<float> levels(static_cast<std::size_t>(n));
    for (Eigen::Index i = 0; i < n; ++i)
        levels[static_cast<std::size_t>(i)] = -30.0f + float(i % 11);
    for (auto _ : state) {
        std::vector<float> out = network.render(levels);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_RenderNetwork)->Arg(64)->Arg(128);

} // namespace
