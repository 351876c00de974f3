// One step of each convolution layer kind at the sequence model's sizes.
#include "models/causal_conv_layer.h"
#include "models/dilated_conv_layer.h"

#include <benchmark/benchmark.h>

namespace {

void BM_CausalConvStep(benchmark::State& state) {
    tovek::causal_conv_layer layer(128, 128, 5, true);
    // Each tap in taps is replaced with a random 128x128 matrix and the bias with a random
    // 128-vector. Eigen's Random draws uniformly from [-1, 1].
    for (Eigen::MatrixXf& tap : layer.taps) tap = Eigen::MatrixXf::Random(128, 128);
    layer.bias = Eigen::VectorXf::Random(128);
    const Eigen::VectorXf x = Eigen::VectorXf::Random(128);
    for (auto _ : state) {
        // The same input x is fed to step on every iteration.
        Eigen::VectorXf y = layer.step(x);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CausalConvStep);

void BM_DilatedConvStep(benchmark::State& state) {
    tovek::dilated_conv_layer layer;
    // init_shape is called first so that weights and biases exist before the loops overwrite every
    // entry with random 128x128 matrices and 128-vectors.
    layer.init_shape(128, 128, 8, 128);
    for (Eigen::MatrixXf& w : layer.weights) w = Eigen::MatrixXf::Random(128, 128);
    for (Eigen::VectorXf& b : layer.biases) b = Eigen::VectorXf::Random(128);
    const Eigen::VectorXf x = Eigen::VectorXf::Random(128);
    for (auto _ : state) {
        Eigen::VectorXf y = layer.step(x);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DilatedConvStep);

} // namespace
