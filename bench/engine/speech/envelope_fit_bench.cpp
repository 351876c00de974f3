// Analysis-side kernels: the harmonic envelope of one frame, one Rd fit, the
// building of the template table the fits share, and the source-filter
// conversions of a whole frame set in both directions.
#include "speech/kvox_envelope.h"
#include "speech/kvox_lf.h"
#include "speech/kvox_lip.h"
#include "speech/kvox_rd_fit.h"
#include "speech/kvox_source_filter.h"

#include "dsp/kvox_conf.h"
#include "dsp/kvox_frame.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

std::vector<float> reference_grid() {
    std::vector<float> g(64);
    // The grid runs evenly from 0.02 at i = 0 to 3.0 at i = 63, in 64 points.
    for (int i = 0; i < 64; ++i) g[i] = static_cast<float>(i) * 2.98f * (1.0f / 63.0f) + 0.02f;
    return g;
}

void bm_kvox_harmonic_envelope_db(benchmark::State& state) {
    const int n = 100;
    std::vector<float> amp(n);
    for (int k = 0; k < n; ++k) amp[k] = 1.0f / (1.0f + 0.1f * static_cast<float>(k));
    // 100 harmonics filling the band below half.
    const float f0 = 0.0049f;
    for (auto _ : state) {
        // The returned envelope is freed on every pass, so allocation is part of the timed work.
        float* e = kvox_harmonic_envelope_db(amp.data(), n, f0, 2048);
        benchmark::DoNotOptimize(e);
        std::free(e);
    }
}
BENCHMARK(bm_kvox_harmonic_envelope_db);

void bm_kvox_rd_fit(benchmark::State& state) {
    const std::vector<float> grid = reference_grid();
    // The table is built once outside the loop, so only the fit is timed. It is freed after the
    // loop ends.
    kvox_rd_table* table = kvox_rd_table_new(grid.data(), 64, 80);
    std::vector<float> amp(80);
    // The harmonic amplitudes fall as 1/(k + 1)².
    for (int k = 0; k < 80; ++k) amp[k] = 1.0f / static_cast<float>((k + 1) * (k + 1));
    for (auto _ : state) benchmark::DoNotOptimize(kvox_rd_fit(amp.data(), 80, table));
    // One fit per iteration makes the item rate fits per second.
    state.SetItemsProcessed(state.iterations());
    kvox_rd_table_free(table);
}
BENCHMARK(bm_kvox_rd_fit);

void bm_kvox_rd_table_new(benchmark::State& state) {
    const std::vector<float> grid = reference_grid();
    for (auto _ : state) {
        // The table is built and freed inside the loop, so both are timed.
        kvox_rd_table* table = kvox_rd_table_new(grid.data(), 64, 80);
        benchmark::DoNotOptimize(table);
        kvox_rd_table_free(table);
    }
}
BENCHMARK(bm_kvox_rd_table_new);

} // namespace

namespace {

// 200 voiced frames of a vowel at 44,100 Hz: an LF source of Rd 1.0 through
// two broad resonances and the lip radiation, f0 gliding from 140 to 180 Hz.
kvox_frameset* vowel_frames() {
    kvox_conf_options* o = kvox_conf_options_new();
    kvox_container* conf = kvox_conf_new(o, 22050.0f);
    kvox_conf_options_free(o);
    kvox_container_set_int(conf, kvox_conf_nfrm, 200);
    kvox_frameset* set = kvox_frameset_new(conf, 1);
    kvox_container_free(conf);
    for (int i = 0; i < 200; ++i) {
        // F0 rises by 0.2 Hz per frame, from 140 Hz to 179.8 Hz at frame 199.
        const float f0 = 140.0f + 0.2f * static_cast<float>(i);
        // The harmonic count keeps every harmonic below 22,050 Hz. For example, 22,050/140 gives
        // 157 and 22,050/179.8 gives 122.
        const int n = static_cast<int>(22050.0f / f0);
        std::vector<float> freq(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) freq[k] = static_cast<float>(k + 1) * f0;
        float* s =
            kvox_lf_spectrum(kvox_lf_from_rd(1.0f, 1.0f / f0, 1.0f), freq.data(), n, nullptr);
        kvox_hm* hm = kvox_hm_new(n);
        for (int k = 0; k < n; ++k) {
            const float d1 = (freq[k] - 700.0f) / 300.0f;
            const float d2 = (freq[k] - 1200.0f) / 400.0f;
            // Two Gaussian bumps centred at 700 Hz and 1200 Hz raise the tract gain from 1 up to
            // about 4 and 3.
            const float tract = 1.0f + 3.0f * std::exp(-d1 * d1) + 2.0f * std::exp(-d2 * d2);
            hm->amplitudes[k] = s[k] / static_cast<float>(k + 1) * tract;
            hm->phases[k] = 0.1f * static_cast<float>(k);
        }
        std::free(s);
        // The lip radiation is applied in place to the model's amplitudes and phases.
        kvox_lip_radiation(1.5f, f0, n, hm->amplitudes, hm->phases, 0);
        kvox_container* frame = set->frames[i];
        kvox_container_set_float(frame, kvox_frame_f0, f0);
        kvox_container_set(frame, kvox_frame_hm, hm, kvox_hm_free,
                           static_cast<kvox_copy_fn>(kvox_hm_copy));
    }
    return set;
}

void bm_kvox_frameset_to_source_filter(benchmark::State& state) {
    kvox_frameset* frames = vowel_frames();
    for (auto _ : state) {
        // The conversion changes the set it is given, so each iteration converts a fresh copy.
        // Copying and freeing are kept out of the timing.
        state.PauseTiming();
        kvox_frameset* set = kvox_frameset_copy(frames);
        state.ResumeTiming();
        kvox_frameset_to_source_filter(set, 2048);
        state.PauseTiming();
        kvox_frameset_free(set);
        state.ResumeTiming();
    }
    // Each iteration converts 200 frames, so the item rate is frames per second.
    state.SetItemsProcessed(state.iterations() * 200);
    kvox_frameset_free(frames);
}
BENCHMARK(bm_kvox_frameset_to_source_filter)->Unit(benchmark::kMillisecond);

void bm_kvox_frameset_to_harmonic(benchmark::State& state) {
    kvox_frameset* frames = vowel_frames();
    // The frames are converted once and then lose their harmonic models. kvox_frameset_to_harmonic
    // must therefore rebuild the models from the source-filter members alone.
    kvox_frameset_to_source_filter(frames, 2048);
    for (int i = 0; i < 200; ++i) kvox_container_remove(frames->frames[i], kvox_frame_hm);
    for (auto _ : state) {
        state.PauseTiming();
        kvox_frameset* set = kvox_frameset_copy(frames);
        state.ResumeTiming();
        kvox_frameset_to_harmonic(set);
        state.PauseTiming();
        kvox_frameset_free(set);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 200);
    kvox_frameset_free(frames);
}
BENCHMARK(bm_kvox_frameset_to_harmonic)->Unit(benchmark::kMillisecond);

} // namespace
