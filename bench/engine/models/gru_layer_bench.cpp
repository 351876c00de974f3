/*
 * Times one GRU layer, with input and hidden width 64, over a 100-step sequence, using blocks with
 * random weights and biases scaled into [-0.2, 0.2].
 */
#include "models/gru_layer.h"

#include <vector>

#include <benchmark/benchmark.h>

namespace {

tovek::nn::dense_block random_block(Eigen::Index rows, Eigen::Index cols) {
    tovek::nn::dense_block block;
    block.weights = Eigen::MatrixXf::Random(rows, cols) * 0.2f;
    block.bias = Eigen::VectorXf::Random(rows) * 0.2f;
    return block;
}

void BM_GruEvaluate(benchmark::State& state) {
    const Eigen::Index d = 64, h = 64;
    // Both blocks have 3h = 192 rows: the input block has d columns and the recurrent block has h.
    // Each iteration counts 100 items, one per step.
    const tovek::nn::gru_layer layer(random_block(3 * h, d), random_block(3 * h, h));
    std::vector<Eigen::VectorXf> inputs;
    for (int t = 0; t < 100; ++t) inputs.push_back(Eigen::VectorXf::Random(d));
    for (auto _ : state) {
        std::vector<Eigen::VectorXf> out = layer.evaluate(inputs);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_GruEvaluate);

} // namespace
