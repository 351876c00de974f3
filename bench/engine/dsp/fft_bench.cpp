// In-place complex FFT: dsp_cfft against FFTW's single-precision plan on the
// same interleaved data. Each dsp_cfft run reports "vs_fftw", the ratio of
// its time per transform to FFTW's at the same size and exponent sign.
#include "bench_signal.h"
#include "dsp/dsp_fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

std::vector<float> input(int count) {
    return random_signal(count, 12345u);
}

// An in-place FFTW plan over `points` points holding the benchmark input,
// planned with FFTW_MEASURE.
class fftw_transform {
public:
    fftw_transform(int points, int sign) {
        const int count = 2 * points;
        buf_ = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<size_t>(count)));
        auto* cbuf = reinterpret_cast<fftwf_complex*>(buf_);
        plan_ = fftwf_plan_dft_1d(points, cbuf, cbuf, sign < 0 ? FFTW_FORWARD : FFTW_BACKWARD,
                                  FFTW_MEASURE);
        const std::vector<float> x = input(count);
        std::memcpy(buf_, x.data(), sizeof(float) * static_cast<size_t>(count));
    }
    ~fftw_transform() {
        fftwf_destroy_plan(plan_);
        fftwf_free(buf_);
    }
    fftw_transform(const fftw_transform&) = delete;
    fftw_transform& operator=(const fftw_transform&) = delete;

    void run() { fftwf_execute(plan_); }

private:
    float* buf_ = nullptr;
    fftwf_plan plan_ = nullptr;
};

// Seconds per FFTW transform, planned outside the timing.
double fftw_seconds(int points, int sign) {
    fftw_transform fftw(points, sign);
    const int reps = 1 << 22 >> __builtin_ctz(static_cast<unsigned>(points));
    for (int i = 0; i < reps / 8 + 1; ++i) fftw.run();
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < reps; ++i) fftw.run();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count() / reps);
    }
    return best;
}

void bm_dsp_cfft(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    const int sign = static_cast<int>(state.range(1));
    const int count = 2 * points;
    std::vector<float> data = input(count);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        dsp_cfft(count, sign, data.data());
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    const auto t1 = std::chrono::steady_clock::now();
    state.SetItemsProcessed(state.iterations());
    const double own =
        std::chrono::duration<double>(t1 - t0).count() / static_cast<double>(state.iterations());
    const double fftw = fftw_seconds(points, sign);
    state.counters["fftw_ns"] = fftw * 1e9;
    state.counters["vs_fftw"] = own / fftw;
}

void bm_fftw(benchmark::State& state) {
    fftw_transform fftw(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        fftw.run();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int sign : {-1, 1})
        for (int points = 256; points <= 8192; points *= 2) b->Args({points, sign});
}

} // namespace

BENCHMARK(bm_dsp_cfft)->Apply(sizes)->ArgNames({"points", "sign"});
BENCHMARK(bm_fftw)->Apply(sizes)->ArgNames({"points", "sign"});
