// One voice transform per iteration at a voice's sizes.
#include "models/voice_transformer.h"

#include <vector>

#include <benchmark/benchmark.h>

namespace {

void BM_VoiceTransform(benchmark::State& state) {
    // The component count comes from the benchmark argument, 16 or 64, so only the mixture size
    // changes between runs.
    const auto k = static_cast<std::int32_t>(state.range(0));
    const std::int32_t d = 40, vtmagn = 100, psd = 128;
    tovek::voice_transformer transformer;
    transformer.mixture = tovek::gmm(k, d);
    gmm_model* record = transformer.mixture.record();
    // The means and variances fill all k·d entries. Variances cycle from 0.5 to 0.9, so none is
    // zero or negative.
    for (std::int32_t i = 0; i < k * d; ++i) {
        record->means[i] = static_cast<float>(i % 11) * 0.1f - 0.5f;
        record->variances[i] = 0.5f + static_cast<float>(i % 5) * 0.1f;
    }
    transformer.vtmagn_size = vtmagn;
    transformer.psd_size = psd;
    for (std::int32_t c = 0; c < k; ++c) {
        // Each component gets deltas built from a size and a value that grows with c. Component 0
        // therefore adds zero.
        transformer.vtmagn_deltas.emplace_back(vtmagn, 0.01f * static_cast<float>(c));
        transformer.psd_deltas.emplace_back(psd, -0.02f * static_cast<float>(c));
        transformer.rd_deltas.push_back(0.001f * static_cast<float>(c));
    }
    std::vector<float> features(static_cast<std::size_t>(d));
    // The features repeat with period 7 and are built once, so every iteration transforms the same
    // input.
    for (std::int32_t i = 0; i < d; ++i)
        features[static_cast<std::size_t>(i)] = static_cast<float>(i % 7) * 0.1f;
    for (auto _ : state) {
        tovek::vector_pair out = transformer.transform(features);
        benchmark::DoNotOptimize(out.first.data());
    }
}
BENCHMARK(BM_VoiceTransform)->Arg(16)->Arg(64);

} // namespace
