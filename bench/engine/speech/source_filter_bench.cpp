// Per-frame costs of the source-filter kernels that every voiced frame goes
// through; the synthesis-stream figures add these up.
#include "speech/kvox_lf.h"
#include "speech/kvox_lip.h"
#include "speech/kvox_pulse.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// range(0): harmonics; range(1): Rd x 10 (10 takes the q < 1 branch, 15 not).
void bm_kvox_lf_spectrum(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const float rd = static_cast<float>(state.range(1)) / 10.0f;
    // Spacing the harmonics at 22050/(n+1) keeps the top harmonic n × f0 below 22050; for n = 110,
    // f0 is about 198.6 Hz and the 110th harmonic is about 21851 Hz.
    const float f0 = 22050.0f / static_cast<float>(n + 1);
    // The LF parameters are built once, outside the timed loop, with the period 1/f0, so each
    // iteration times only the spectrum call.
    const kvox_lf_params lf = kvox_lf_from_rd(rd, 1.0f / f0, 1.0f);
    std::vector<float> freq(static_cast<size_t>(n));
    std::vector<float> phase(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) freq[k] = static_cast<float>(k + 1) * f0;
    for (auto _ : state) {
        float* mag = kvox_lf_spectrum(lf, freq.data(), n, phase.data());
        benchmark::DoNotOptimize(mag);
        // The spectrum buffer is released with std::free every iteration, so its allocation counts
        // toward the measured cost.
        std::free(mag);
    }
}

void bm_kvox_harmonic_min_phase(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<float> amp(static_cast<size_t>(n));
    // The amplitudes fall smoothly and never reach zero: k = 0 gives 1.0, k = 20 gives 0.5, and k
    // = 219 gives about 0.084.
    for (int k = 0; k < n; ++k) amp[k] = 1.0f / (1.0f + 0.05f * static_cast<float>(k));
    for (auto _ : state) {
        float* ph = kvox_harmonic_min_phase(amp.data(), n);
        benchmark::DoNotOptimize(ph);
        std::free(ph);
    }
}

void bm_kvox_lip_radiation(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<float> amp(static_cast<size_t>(n), 1.0f);
    std::vector<float> phase(static_cast<size_t>(n), 0.0f);
    int direction = 0;
    for (auto _ : state) {
        // The bin spacing is 22050/n, about 21.5 Hz for 1025 bins, and amp and phase are changed
        // in place from one iteration to the next.
        kvox_lip_radiation(1.5f, 22050.0f / static_cast<float>(n), n, amp.data(), phase.data(),
                           direction);
        direction = 1 - direction; // keep the values bounded
        benchmark::DoNotOptimize(amp.data());
    }
}

} // namespace

BENCHMARK(bm_kvox_lf_spectrum)->Args({110, 10})->Args({110, 15})->Args({220, 10})->Args({220, 15});
BENCHMARK(bm_kvox_harmonic_min_phase)->Arg(120)->Arg(220);
// 1025 bins is the same count that the stream benchmark sets for kvox_conf_nspec.
BENCHMARK(bm_kvox_lip_radiation)->Arg(1025);
