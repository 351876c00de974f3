// The block's apply against Eigen's own matrix-vector product with the bias
// added, at the sizes the models use and beyond.
#include "models/dense_block.h"

#include <benchmark/benchmark.h>

namespace {

// Square n x n weights and an n-vector bias from Eigen's Random, uniform in [-1, 1]. Both
// benchmarks build the same kind of block, so they differ only in how y is computed.
tovek::nn::dense_block make_block(Eigen::Index n) {
    tovek::nn::dense_block block;
    block.weights = Eigen::MatrixXf::Random(n, n);
    block.bias = Eigen::VectorXf::Random(n);
    return block;
}

void BM_DenseBlockApply(benchmark::State& state) {
    const Eigen::Index n = state.range(0);
    const tovek::nn::dense_block block = make_block(n);
    const Eigen::VectorXf x = Eigen::VectorXf::Random(n);
    for (auto _ : state) {
        Eigen::VectorXf y = block.apply(x);
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_DenseBlockApply)->Arg(64)->Arg(256)->Arg(1024);

void BM_EigenGemv(benchmark::State& state) {
    const Eigen::Index n = state.range(0);
    const tovek::nn::dense_block block = make_block(n);
    const Eigen::VectorXf x = Eigen::VectorXf::Random(n);
    for (auto _ : state) {
        // y is allocated inside the loop, as for the vector apply returns. noalias lets Eigen
        // write the product straight into y with no temporary, and the bias is added in a second
        // pass.
        Eigen::VectorXf y(n);
        y.noalias() = block.weights * x;
        y += block.bias;
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_EigenGemv)->Arg(64)->Arg(256)->Arg(1024);

} // namespace
