// Smoothing and resampling costs: the moving average should not depend on
// its width; the resampler is timed against the per-call design it
// replaced (filter designed and every weight computed on each call, output
// and filtered copies allocated), with and without the caller's buffers.
#include "dsp/dsp_interp.h"
#include "dsp/dsp_numeric.h"
#include "dsp/dsp_window.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<float> curve(int n) {
    std::vector<float> v(static_cast<size_t>(n));
    uint32_t s = 4242u;
    for (float& f : v) {
        s = s * 1664525u + 1013904223u;
        f = static_cast<float>(s >> 8) / static_cast<float>(1 << 24);
    }
    return v;
}

void bm_dsp_moving_average(benchmark::State& state) {
    const std::vector<float> x = curve(10000);
    const float width = static_cast<float>(state.range(0));
    for (auto _ : state) {
        float* y = dsp_moving_average(x.data(), 10000, width);
        benchmark::DoNotOptimize(y);
        std::free(y);
    }
}

// The resampler as it computed before its caches, same arithmetic.
float* per_call_resample(const float* x, int count, float ratio, int* out_count) {
    const int out_n = dsp_round_i32(static_cast<double>(static_cast<float>(count) * ratio));
    *out_count = out_n;
    float* out = dsp_alloc_array_zeroed<float>(out_n);
    float* filtered = nullptr;
    const float* s = x;
    if (ratio < 1.0f) {
        const double v = static_cast<double>(16.0f * ratio);
        float mask[32] = {};
        const int whole = static_cast<int>(std::floor(v));
        for (int i = 0; i <= whole; ++i) mask[i] = 1.0f;
        mask[static_cast<int>(std::ceil(v))] = static_cast<float>(v - std::floor(v));
        for (int i = 1; i <= 15; ++i) mask[32 - i] = mask[i];
        mask[16] = mask[15];
        const float step = static_cast<float>(6.283185307179586 / 32.0);
        float h[32];
        for (int j = 0; j < 32; ++j) {
            const float angle = static_cast<float>(j) * step;
            float sum = 0.0f;
            for (int k = 0; k < 32; ++k)
                sum = sum + mask[k] * std::cos(angle * static_cast<float>(k));
            h[j] = sum * 0.03125f;
        }
        float* w = dsp_window("hamming", 32);
        float g[32];
        for (int t = 0; t < 32; ++t) g[t] = h[(t + 16) % 32] * w[t];
        std::free(w);
        float* padded = dsp_alloc_array_zeroed<float>(count + 63);
        std::memcpy(padded + 31, x, static_cast<size_t>(count) * sizeof(float));
        filtered = dsp_alloc_array_zeroed<float>(count + 31);
        for (int e = 0; e < count + 31; ++e) {
            float acc = 0.0f;
            for (int t = 0; t < 32; ++t) acc = acc + g[t] * padded[e + 31 - t];
            if (e >= 16) filtered[e - 16] = acc;
        }
        std::free(padded);
        s = filtered;
    }
    for (int j = 0; j < out_n; ++j) {
        const float q = static_cast<float>(j) / ratio;
        const double fl = std::floor(static_cast<double>(q));
        if (!(fl < 2147483648.0)) continue;
        const int64_t i0 = static_cast<int64_t>(fl);
        const float f = q - static_cast<float>(i0);
        float r = out[j];
        for (int k = -3; k <= 4; ++k) {
            const int64_t o = i0 + k;
            if (!(0 < o && o < count)) continue;
            r = dsp_lanczos_weight(f - static_cast<float>(k)) * s[o] + r;
        }
        out[j] = r;
    }
    std::free(filtered);
    return out;
}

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

// ratio_milli: the ratio in thousandths; 1088 stands for 48000 / 44100.
float ratio_of(int64_t milli) {
    return milli == 1088 ? 48000.0f / 44100.0f : static_cast<float>(milli) / 1000.0f;
}

// form: 0 the allocating call, 1 the caller's buffers. Reports today_ns and
// own_ns, medians of alternating rounds, and vs_today, their ratio.
void bm_dsp_resample(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const float ratio = ratio_of(state.range(1));
    const bool into = state.range(2) != 0;
    const std::vector<float> x = curve(n);
    std::vector<float> out(static_cast<size_t>(std::max(1, dsp_resample_count(n, ratio))));
    std::vector<float> work(static_cast<size_t>(std::max(1, dsp_resample_work_count(n, ratio))));
    auto own = [&] {
        if (into) {
            benchmark::DoNotOptimize(dsp_resample(x.data(), n, ratio, out.data(),
                                                  static_cast<int>(out.size()), work.data(),
                                                  static_cast<int>(work.size())));
        } else {
            int count = 0;
            float* y = dsp_resample(x.data(), n, ratio, &count);
            benchmark::DoNotOptimize(y);
            std::free(y);
        }
        benchmark::ClobberMemory();
    };
    auto today = [&] {
        int count = 0;
        float* y = per_call_resample(x.data(), n, ratio, &count);
        benchmark::DoNotOptimize(y);
        std::free(y);
        benchmark::ClobberMemory();
    };
    for (auto _ : state) own();
    const int reps = std::max(1, (1 << 18) / n);
    std::vector<double> ours, theirs;
    for (int round = 0; round < 11; ++round) {
        ours.push_back(seconds_per_call(own, reps));
        theirs.push_back(seconds_per_call(today, reps));
    }
    const double a = median(ours), b = median(theirs);
    state.counters["own_ns"] = a * 1e9;
    state.counters["today_ns"] = b * 1e9;
    state.counters["vs_today"] = a / b;
}

void resample_cases(benchmark::internal::Benchmark* b) {
    for (int into : {0, 1})
        for (int milli : {500, 1088, 2000})
            for (int n : {1024, 16384}) b->Args({n, milli, into});
}

} // namespace

BENCHMARK(bm_dsp_moving_average)->Arg(2)->Arg(200)->ArgName("width");
BENCHMARK(bm_dsp_resample)->Apply(resample_cases)->ArgNames({"count", "ratio_milli", "into"});
