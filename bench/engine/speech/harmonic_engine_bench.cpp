// The harmonic analysis engine's services on one second of a 44,100 Hz
// voiced signal; rates are seconds of signal per second.
#include "speech/kvox_harmonic_engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr int32_t k_rate = 44100;

// The vowel has 20 harmonics with amplitude 0.5/k and phase 0.3·k. At 200 Hz, the top harmonic
// lies at 4 kHz.
std::vector<float> vowel(double f0, int32_t n) {
    std::vector<float> x(static_cast<size_t>(n));
    for (int32_t t = 0; t < n; ++t) {
        double v = 0.0;
        for (int k = 1; k <= 20; ++k)
            v += 0.5 / k * std::cos(6.283185307179586 * k * f0 * t / k_rate + 0.3 * k);
        x[static_cast<size_t>(t)] = static_cast<float>(v);
    }
    return x;
}

void BM_HarmonicNoiseSplit(benchmark::State& state) {
    const double f0 = static_cast<double>(state.range(0));
    const std::vector<float> x = vowel(f0, k_rate);
    std::vector<int32_t> positions;
    std::vector<float> track;
    // Positions fall every 221 samples from 0 to 43,979, which is 200 frames. F0 is given as a
    // fraction of the sampling rate: 200/44,100 ≈ 0.00454.
    for (int32_t p = 0; p < k_rate; p += 221) {
        positions.push_back(p);
        track.push_back(static_cast<float>(f0 / k_rate));
    }
    // The outputs are sized to the signal once and overwritten on every call.
    std::vector<float> noise(x.size()), harm(x.size());
    for (auto _ : state) {
        kvox_harmonic_noise_split(x.data(), k_rate, positions.data(), track.data(),
                                  static_cast<int32_t>(track.size()), noise.data(), harm.data());
        benchmark::DoNotOptimize(harm.data());
    }
    // One second of signal per iteration, divided by elapsed time, gives seconds of signal per
    // second.
    state.counters["signal_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HarmonicNoiseSplit)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// 200 frames of a 200 Hz vowel, hop 220 samples, 100 harmonics each.
struct vowel_frames {
    static constexpr int32_t nfrm = 200;
    static constexpr int32_t nhar = 100;
    // The signal has 221·200 = 44,200 samples, while frames sit every 220 samples. The last frame,
    // at 43,780, is followed by 420 samples.
    std::vector<float> x = vowel(200.0, 221 * nfrm);
    std::vector<int32_t> positions;
    std::vector<float> f0;
    std::vector<int32_t> counts = std::vector<int32_t>(nfrm, nhar);
    std::vector<std::vector<float>> re_rows, im_rows;
    std::vector<float*> re, im;
    vowel_frames() {
        for (int32_t i = 0; i < nfrm; ++i) {
            positions.push_back(i * 220);
            // F0 is stored as a fraction of the sampling rate, as in the split benchmark.
            f0.push_back(static_cast<float>(200.0 / k_rate));
        }
        // re and im hold raw pointers into the rows. They are taken after the rows are built, and
        // the rows are not resized afterwards, so the pointers stay valid.
        re_rows.assign(nfrm, std::vector<float>(nhar, 0.0f));
        im_rows.assign(nfrm, std::vector<float>(nhar, 0.0f));
        for (int32_t i = 0; i < nfrm; ++i) {
            re.push_back(re_rows[i].data());
            im.push_back(im_rows[i].data());
        }
    }
    int32_t nsample() const { return static_cast<int32_t>(x.size()); }
};

void frames_counter(benchmark::State& state) {
    // Each iteration covers all 200 frames, so the counter gives frames per second.
    state.counters["frames_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * vowel_frames::nfrm, benchmark::Counter::kIsRate);
}

void BM_SampleHarmonics(benchmark::State& state) {
    vowel_frames v;
    for (auto _ : state) {
        // The argument, 0 or 1, is passed as the mode. The harmonic values are written into the re
        // and im rows, and the returned gain array is freed on every pass.
        float* gain = kvox_sample_harmonics(
            v.x.data(), v.nsample(), v.positions.data(), v.f0.data(), v.counts.data(), v.nfrm,
            static_cast<int32_t>(state.range(0)), v.re.data(), v.im.data());
        benchmark::DoNotOptimize(gain);
        std::free(gain);
    }
    frames_counter(state);
}
BENCHMARK(BM_SampleHarmonics)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_HarmonicBandPower(benchmark::State& state) {
    vowel_frames v;
    for (auto _ : state) {
        kvox_harmonic_band_power(v.x.data(), v.nsample(), v.positions.data(), v.f0.data(),
                                 v.counts.data(), v.nfrm, 1147, v.re.data());
        benchmark::DoNotOptimize(v.re_rows[0].data());
    }
    frames_counter(state);
}
BENCHMARK(BM_HarmonicBandPower)->Unit(benchmark::kMillisecond);

void BM_ResynthHarmonics(benchmark::State& state) {
    vowel_frames v;
    // The harmonics are sampled once before the loop, so resynthesis works from measured values
    // rather than zeros. The gain array is not needed and is freed.
    float* gain = kvox_sample_harmonics(v.x.data(), v.nsample(), v.positions.data(), v.f0.data(),
                                        v.counts.data(), v.nfrm, 0, v.re.data(), v.im.data());
    std::free(gain);
    for (auto _ : state) {
        // Each pass rebuilds the whole signal from the same rows and frees the result.
        float* y = kvox_resynth_harmonics(v.re.data(), v.im.data(), v.counts.data(), v.nfrm,
                                          v.positions.data(), v.f0.data(), 0, v.nsample());
        benchmark::DoNotOptimize(y);
        std::free(y);
    }
    frames_counter(state);
}
BENCHMARK(BM_ResynthHarmonics)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// One pass of the engine on one second of a 16,000 Hz vowel (200 Hz,
// frames every 80 samples, 40 harmonics).
void BM_HarmonicAnalysisOnePass(benchmark::State& state) {
    constexpr int32_t fs = 16000;
    std::vector<float> x(fs);
    for (int32_t t = 0; t < fs; ++t) {
        double v = 0.0;
        for (int k = 1; k <= 20; ++k)
            v += 0.5 / k * std::cos(6.283185307179586 * k * 200.0 * t / fs);
        x[static_cast<size_t>(t)] = static_cast<float>(v);
    }
    std::vector<int32_t> pos, nhar;
    std::vector<float> f0;
    // Frames fall every 80 samples, which is 5 ms at 16 kHz, giving 200 frames.
    for (int32_t p = 0; p < fs; p += 80) {
        pos.push_back(p);
        f0.push_back(200.0f);
        // 40 harmonics of 200 Hz reach 8 kHz, the Nyquist frequency at 16 kHz. The signal itself
        // holds only 20 of them.
        nhar.push_back(40);
    }
    kvox_harmonic_analysis_options o = kvox_harmonic_analysis_options_default();
    // The default options are changed only in pass count and in the interharmonic setting taken
    // from the argument.
    o.npass = 1;
    o.interharmonic = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        float* r =
            kvox_harmonic_analysis(x.data(), fs, pos.data(), f0.data(), nhar.data(),
                                   static_cast<int32_t>(pos.size()), fs, o, nullptr, nullptr);
        benchmark::DoNotOptimize(r);
        std::free(r);
    }
    state.counters["signal_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HarmonicAnalysisOnePass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// All five passes on one second of a 44,100 Hz vowel (200 Hz, 20 harmonics,
// frames every 221 samples, counts up to the Nyquist frequency), harmonics
// (0) and the components between them (1).
void BM_HarmonicAnalysisFivePasses(benchmark::State& state) {
    const std::vector<float> x = vowel(200.0, k_rate);
    std::vector<int32_t> pos, nhar;
    std::vector<float> f0;
    for (int32_t p = 0; p < k_rate; p += 221) {
        pos.push_back(p);
        f0.push_back(200.0f);
        // 110 harmonics of 200 Hz reach 22 kHz, just below the 22,050 Hz Nyquist frequency. The
        // signal carries only the first 20.
        nhar.push_back(110);
    }
    kvox_harmonic_analysis_options o = kvox_harmonic_analysis_options_default();
    // Only interharmonic is changed, so the default pass count applies.
    o.interharmonic = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        float* r =
            kvox_harmonic_analysis(x.data(), k_rate, pos.data(), f0.data(), nhar.data(),
                                   static_cast<int32_t>(pos.size()), k_rate, o, nullptr, nullptr);
        benchmark::DoNotOptimize(r);
        std::free(r);
    }
    state.counters["signal_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HarmonicAnalysisFivePasses)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
