// In-place complex FFT: dsp_cfft on each instruction path against FFTW's
// single-precision plan (FFTW_MEASURE, in place) on the same interleaved
// data. Each dsp_cfft run also times both sides in alternating rounds and
// reports own_ns and fftw_ns, the medians of those rounds, and vs_fftw,
// the ratio of the two medians.
#include "bench_signal.h"
#include "dsp/dsp_fft.h"
#include "dsp_fft_kernels.h"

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
    fftw_transform(int points, int sign) : count_(2 * points) {
        buf_ = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<size_t>(count_)));
        auto* cbuf = reinterpret_cast<fftwf_complex*>(buf_);
        plan_ = fftwf_plan_dft_1d(points, cbuf, cbuf, sign < 0 ? FFTW_FORWARD : FFTW_BACKWARD,
                                  FFTW_MEASURE);
        reload();
    }
    ~fftw_transform() {
        fftwf_destroy_plan(plan_);
        fftwf_free(buf_);
    }
    fftw_transform(const fftw_transform&) = delete;
    fftw_transform& operator=(const fftw_transform&) = delete;

    void run() { fftwf_execute(plan_); }
    void reload() {
        const std::vector<float> x = input(count_);
        std::memcpy(buf_, x.data(), sizeof(float) * static_cast<size_t>(count_));
    }

private:
    int count_;
    float* buf_ = nullptr;
    fftwf_plan plan_ = nullptr;
};

// Makes the path of a benchmark current and restores the previous one.
class isa_scope {
public:
    explicit isa_scope(dsp_fft_isa isa) : saved_(dsp_cfft_isa()), ok_(dsp_cfft_set_isa(isa)) {}
    ~isa_scope() { dsp_cfft_set_isa(saved_); }
    isa_scope(const isa_scope&) = delete;
    isa_scope& operator=(const isa_scope&) = delete;
    bool ok() const { return ok_; }

private:
    dsp_fft_isa saved_;
    bool ok_;
};

template <class F> double seconds_per_call(F&& f, int reps) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) f();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count() / reps;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 != 0 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

void bm_dsp_cfft(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    const int sign = static_cast<int>(state.range(1));
    isa_scope isa(static_cast<dsp_fft_isa>(state.range(2)));
    if (!isa.ok()) {
        state.SkipWithError("instruction set not available");
        return;
    }
    const int count = 2 * points;
    const std::vector<float> x = input(count);
    std::vector<float> data = x;
    for (auto _ : state) {
        dsp_cfft(count, sign, data.data());
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());

    // Side by side: alternating rounds of the same length, each from the
    // same input, so that load on the machine falls on both sides alike.
    fftw_transform fftw(points, sign);
    const int reps = std::max(1, (1 << 20) / points);
    std::vector<double> own, theirs;
    for (int round = 0; round < 15; ++round) {
        data = x;
        own.push_back(seconds_per_call(
            [&] {
                dsp_cfft(count, sign, data.data());
                benchmark::ClobberMemory();
            },
            reps));
        fftw.reload();
        theirs.push_back(seconds_per_call(
            [&] {
                fftw.run();
                benchmark::ClobberMemory();
            },
            reps));
    }
    const double own_median = median(own), fftw_median = median(theirs);
    state.counters["own_ns"] = own_median * 1e9;
    state.counters["fftw_ns"] = fftw_median * 1e9;
    state.counters["vs_fftw"] = own_median / fftw_median;
}

void bm_fftw(benchmark::State& state) {
    fftw_transform fftw(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        fftw.run();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// isa: 0 scalar, 1 SSE2, 2 AVX.
void cfft_sizes(benchmark::internal::Benchmark* b) {
    for (int isa : {0, 1, 2})
        for (int sign : {-1, 1})
            for (int points = 256; points <= 8192; points *= 2) b->Args({points, sign, isa});
}

void fftw_sizes(benchmark::internal::Benchmark* b) {
    for (int sign : {-1, 1})
        for (int points = 256; points <= 8192; points *= 2) b->Args({points, sign});
}

} // namespace

BENCHMARK(bm_dsp_cfft)->Apply(cfft_sizes)->ArgNames({"points", "sign", "isa"});
BENCHMARK(bm_fftw)->Apply(fftw_sizes)->ArgNames({"points", "sign"});
