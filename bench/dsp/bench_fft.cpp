// In-place complex FFT: dsp_cfft against FFTW's single-precision plan on the
// same interleaved data. Each dsp_cfft run reports "vs_fftw", the ratio of
// its time per transform to FFTW's at the same size and exponent sign.
#include "dsp_fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

// Fixed-seed linear congruential generator, so every size and both benchmarks transform the same
// data. The top 24 bits of the state, less 2^23 and divided by 2^23, give values in [-1, 1).
std::vector<float> input(int count) {
    std::vector<float> v(static_cast<size_t>(count));
    uint32_t s = 12345u;
    for (float& f : v) {
        s = s * 1664525u + 1013904223u;
        f = static_cast<float>(static_cast<int32_t>(s >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
    }
    return v;
}

// Seconds per FFTW transform, planned with FFTW_MEASURE outside the timing.
double fftw_seconds(int points, int sign) {
    const int count = 2 * points;
    auto* buf = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<size_t>(count)));
    auto* cbuf = reinterpret_cast<fftwf_complex*>(buf);
    // A negative sign maps to FFTW's forward transform and any other to backward. FFTW_MEASURE may
    // overwrite the buffer while planning, so the input is copied in only after the plan exists.
    fftwf_plan plan = fftwf_plan_dft_1d(points, cbuf, cbuf, sign < 0 ? FFTW_FORWARD : FFTW_BACKWARD,
                                        FFTW_MEASURE);
    const std::vector<float> x = input(count);
    std::memcpy(buf, x.data(), sizeof(float) * static_cast<size_t>(count));
    // Repetitions fall as size grows: 2^22 shifted right by log2(points), e.g. 256 points gives
    // 16,384 runs and 8192 gives 512, about 2^22 points per round. The trailing-zero count equals
    // log2 only for powers of two, which sizes() supplies.
    const int reps = 1 << 22 >> __builtin_ctz(static_cast<unsigned>(points));
    // Warm-up of about an eighth of a round before any timing.
    for (int i = 0; i < reps / 8 + 1; ++i) fftwf_execute(plan);
    // Keeps the fastest of five rounds, so a round slowed by other load does not count.
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < reps; ++i) fftwf_execute(plan);
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count() / reps);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(buf);
    return best;
}

void bm_dsp_cfft(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    const int sign = static_cast<int>(state.range(1));
    const int count = 2 * points;
    std::vector<float> data = input(count);
    // Own wall-clock timing around the loop, used only for the ratio to FFTW.
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The count passed is floats, twice the complex points; data is never reset, so each
        // iteration transforms the previous iteration's output.
        dsp_cfft(count, sign, data.data());
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    const auto t1 = std::chrono::steady_clock::now();
    state.SetItemsProcessed(state.iterations());
    const double own = std::chrono::duration<double>(t1 - t0).count() /
                       static_cast<double>(state.iterations());
    // FFTW is timed after the loop, outside the benchmark's own timing; a vs_fftw above 1 means
    // dsp_cfft took longer per transform.
    const double fftw = fftw_seconds(points, sign);
    state.counters["fftw_ns"] = fftw * 1e9;
    state.counters["vs_fftw"] = own / fftw;
}

void bm_fftw(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    const int sign = static_cast<int>(state.range(1));
    const int count = 2 * points;
    auto* buf = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<size_t>(count)));
    auto* cbuf = reinterpret_cast<fftwf_complex*>(buf);
    fftwf_plan plan = fftwf_plan_dft_1d(points, cbuf, cbuf, sign < 0 ? FFTW_FORWARD : FFTW_BACKWARD,
                                        FFTW_MEASURE);
    const std::vector<float> x = input(count);
    std::memcpy(buf, x.data(), sizeof(float) * static_cast<size_t>(count));
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    fftwf_destroy_plan(plan);
    fftwf_free(buf);
}

// Two signs by six sizes, 256 to 8192 doubling, gives twelve runs per benchmark.
void sizes(benchmark::internal::Benchmark* b) {
    for (int sign : {-1, 1})
        for (int points = 256; points <= 8192; points *= 2) b->Args({points, sign});
}

} // namespace

BENCHMARK(bm_dsp_cfft)->Apply(sizes)->ArgNames({"points", "sign"});
BENCHMARK(bm_fftw)->Apply(sizes)->ArgNames({"points", "sign"});
