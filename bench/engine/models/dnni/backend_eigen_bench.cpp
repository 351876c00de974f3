// matvec through the back-end interfaces against Eigen's own y = W x, at the
// sizes of small and large network layers.
#include "dnni/backend_eigen.h"

#include <benchmark/benchmark.h>

#include <Eigen/Dense>

namespace {

float value_at(int32_t i) {
    // Deterministic values in [-0.5, 0.5). For i = 3: 111 % 101 = 10, and 10/101 - 0.5 ≈ -0.401.
    // At n = 1024, r * n + c reaches 1,048,575, and times 37 that is 38,797,275, well within
    // int32.
    return static_cast<float>((i * 37) % 101) / 101.0f - 0.5f;
}

void BM_DnniMatvec(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    dnni::backend& b = *dnni::backend_eigen::instance();
    // w, x and y are filled one element at a time through set, outside timing. BM_EigenMatvec
    // fills the same values, so the two compare like for like.
    auto w = b.create_matrix(n, n, false);
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < n; ++c) w->set(r, c, value_at(r * n + c));
    auto x = b.create_vector(n, false);
    for (int32_t i = 0; i < n; ++i) x->set(i, value_at(i));
    auto y = b.create_vector(n, false);
    for (auto _ : state) {
        w->matvec(y.get(), x.get());
        // Reading y->get(0) makes the result observable, and ClobberMemory keeps the write to y
        // from being dropped.
        benchmark::DoNotOptimize(y->get(0));
        benchmark::ClobberMemory();
    }
}

void BM_EigenMatvec(benchmark::State& state) {
    const auto n = static_cast<Eigen::Index>(state.range(0));
    Eigen::MatrixXf w(n, n);
    for (Eigen::Index r = 0; r < n; ++r)
        for (Eigen::Index c = 0; c < n; ++c) w(r, c) = value_at(static_cast<int32_t>(r * n + c));
    Eigen::VectorXf x(n);
    for (Eigen::Index i = 0; i < n; ++i) x(i) = value_at(static_cast<int32_t>(i));
    Eigen::VectorXf y(n);
    for (auto _ : state) {
        // noalias writes into the y allocated before the loop, with no temporary, matching
        // matvec's out-parameter form.
        y.noalias() = w * x;
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_DnniMatvec)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_EigenMatvec)->Arg(64)->Arg(256)->Arg(1024);
