// Analysis of a synthetic vowel: one second at 44100 Hz, f0 200 Hz, 100
// harmonics of falling amplitude.
#include "speech/kvox_analysis_measures.h"
#include "speech/kvox_analysis_stages.h"
#include "speech/kvox_analyze.h"
#include "speech/kvox_harmonic_estimate.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr float k_fs = 44100.0f;
// The hop is 5 ms, which is 220.5 samples at 44,100 Hz.
constexpr float k_thop = 0.005f;

std::vector<float> vowel(int n) {
    std::vector<float> x(n, 0.0f);
    // The vowel has harmonics k = 1 to 100 of 200 Hz with amplitude 0.5/k. The top one, at 20 kHz,
    // stays below the 22,050 Hz Nyquist frequency. The k² phases keep the peaks from lining up.
    for (int j = 0; j < n; ++j) {
        double s = 0.0;
        for (int k = 1; k <= 100; ++k)
            s += 0.5 / k * std::cos(6.283185307179586 * k * 200.0 * j / k_fs + 0.3 * k * k);
        x[j] = static_cast<float>(s);
    }
    return x;
}

void bm_harmonic_estimate_frames(benchmark::State& state) {
    const int method = static_cast<int>(state.range(0));
    const std::vector<float> x = vowel(44100);
    // One second at a 5 ms hop spans frame times 0 to 200, which is 201 frames.
    const int nframes = 201;
    const std::vector<float> f0(nframes, 200.0f);
    std::vector<int32_t> counts(nframes);
    std::vector<float*> amps(nframes), phases(nframes);
    for (auto _ : state) {
        // The call returns per-frame arrays that are freed at the end of each pass. Resetting to
        // null first means a frame the call leaves untouched is freed as null, a no-op, rather
        // than freed twice.
        std::fill(counts.begin(), counts.end(), 0);
        std::fill(amps.begin(), amps.end(), nullptr);
        std::fill(phases.begin(), phases.end(), nullptr);
        kvox_harmonic_estimate_frames(x.data(), 44100, k_fs, f0.data(), nframes, k_thop, 4.0f, 100,
                                      method, counts.data(), amps.data(), phases.data());
        benchmark::DoNotOptimize(amps.data());
        // Freeing inside the loop adds the cost of free to the timed work.
        for (int i = 0; i < nframes; ++i) {
            std::free(amps[i]);
            std::free(phases[i]);
        }
    }
    // kIsIterationInvariantRate multiplies the value by the iteration count and divides by the
    // elapsed time. This gives frames per second.
    state.counters["frames_per_second"] = benchmark::Counter(
        static_cast<double>(nframes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(bm_harmonic_estimate_frames)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("method")
    ->Unit(benchmark::kMillisecond);

void bm_refine_f0(benchmark::State& state) {
    // The signal is a pure tone at 100 or 300 Hz. Each iteration resets f0 to a value 2% high, 102
    // or 306 Hz, because refinement writes its result back into the same array.
    const double f = static_cast<double>(state.range(0));
    std::vector<float> x(44100);
    for (int j = 0; j < 44100; ++j)
        x[j] = static_cast<float>(0.5 * std::cos(6.283185307179586 * f * j / k_fs));
    const int nframes = 201;
    std::vector<float> f0(nframes);
    for (auto _ : state) {
        std::fill(f0.begin(), f0.end(), static_cast<float>(f * 1.02));
        kvox_refine_f0(x.data(), 44100, k_fs, f0.data(), nframes, k_thop);
        benchmark::DoNotOptimize(f0.data());
    }
    state.counters["frames_per_second"] = benchmark::Counter(
        static_cast<double>(nframes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(bm_refine_f0)->Arg(100)->Arg(300)->ArgName("f0")->Unit(benchmark::kMillisecond);

void bm_weighted_group_delay(benchmark::State& state) {
    std::vector<float> frame(1024);
    for (int j = 0; j < 1024; ++j)
        frame[j] = static_cast<float>(std::sin(0.37 * j) * 0.3 + 1e-3 * (j % 7));
    for (auto _ : state) {
        // The returned array is freed each pass, so the timing includes its allocation.
        float* d = dsp_weighted_group_delay(frame.data(), 1024, 11);
        benchmark::DoNotOptimize(d);
        std::free(d);
    }
}
BENCHMARK(bm_weighted_group_delay);

// Two seconds of the vowel with white noise of standard deviation 0.01,
// its frame set as the analysis driver makes it, and the residual taken as
// the noise alone.
struct stage_fixture {
    // Two seconds at a 5 ms hop give 401 frames, all at 200 Hz.
    stage_fixture() : x(vowel(88200)), residual(88200), f0(401, 200.0f) {
        // The fixed seed makes the noise identical on every run.
        std::mt19937 rng(5);
        std::normal_distribution<double> g(0.0, 0.01);
        for (size_t j = 0; j < x.size(); ++j) {
            residual[j] = static_cast<float>(g(rng));
            // The same draw is added to x and stored as the residual. The residual is therefore
            // exactly x minus the clean vowel.
            x[j] += residual[j];
        }
        // The fixture owns options, and the destructor frees them.
        options = kvox_conf_options_new();
    }
    ~stage_fixture() { kvox_conf_options_free(options); }
    kvox_frameset* new_set() const {
        // The configuration is made at half the sampling rate, 22,050 Hz. The frame count is set
        // on it before the set is built, and it is freed once the set exists.
        kvox_container* conf = kvox_conf_new(options, 0.5f * k_fs);
        kvox_container_set_int(conf, kvox_conf_nfrm, static_cast<int32_t>(f0.size()));
        kvox_frameset* set = kvox_frameset_new(conf, 1);
        kvox_container_free(conf);
        return set;
    }
    std::vector<float> x, residual, f0;
    kvox_conf_options* options;
};

void bm_analyze_noise_psd(benchmark::State& state) {
    const stage_fixture f;
    // A single set is reused across iterations, so each call writes into a set that earlier
    // iterations have already filled.
    kvox_frameset* set = f.new_set();
    const int nframes = static_cast<int>(f.f0.size());
    for (auto _ : state) {
        kvox_analyze_noise_psd(f.options, f.x.data(), f.residual.data(), 88200, k_fs, nframes, set);
    }
    kvox_frameset_free(set);
    state.counters["frames_per_second"] = benchmark::Counter(
        static_cast<double>(nframes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(bm_analyze_noise_psd)->Unit(benchmark::kMillisecond);

void bm_analyze_bands(benchmark::State& state) {
    const stage_fixture f;
    kvox_frameset* set = f.new_set();
    const int nframes = static_cast<int>(f.f0.size());
    for (auto _ : state) {
        kvox_analyze_bands(f.options, f.x.data(), f.residual.data(), 88200, k_fs, f.f0.data(),
                           nframes, set);
    }
    kvox_frameset_free(set);
    state.counters["frames_per_second"] = benchmark::Counter(
        static_cast<double>(nframes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(bm_analyze_bands)->Unit(benchmark::kMillisecond);

// The whole analysis with the default options on one second of the vowel
// with noise: seconds of signal analysed per second.
void bm_analyze(benchmark::State& state) {
    std::vector<float> x = vowel(44100);
    std::mt19937 rng(9);
    std::normal_distribution<double> g(0.0, 0.001);
    for (float& v : x) v += static_cast<float>(g(rng));
    kvox_conf_options* o = kvox_conf_options_new();
    // This is 200 frames over one second, not the 201 used by the single-stage benchmarks.
    const int nframes = 200;
    std::vector<float> f0(nframes);
    for (auto _ : state) {
        // The track is refilled before each call, so every iteration starts from the same 200 Hz
        // values.
        std::fill(f0.begin(), f0.end(), 200.0f);
        kvox_frameset* set =
            kvox_analyze(o, x.data(), 44100, k_fs, f0.data(), nullptr, nframes, nullptr, nullptr);
        benchmark::DoNotOptimize(set);
        kvox_frameset_free(set);
    }
    kvox_conf_options_free(o);
    // One second of signal per iteration makes this counter seconds of signal analysed per second.
    state.counters["signal_seconds_per_second"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(bm_analyze)->Unit(benchmark::kMillisecond);

} // namespace
