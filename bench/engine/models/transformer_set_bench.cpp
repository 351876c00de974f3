// One frame of a transformer set per iteration: four voice transformers and a
// default, at F0 values between the keys.
#include "models/simple_transformer.h"
#include "models/transformer_set.h"
#include "models/voice_transformer.h"

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

// Each voice is built the same way as in the single-transformer benchmark. Only its target_f0
// differs, and its source F0 is fixed at 220 Hz.
std::unique_ptr<tovek::voice_transformer>
make_voice(float target_f0, std::int32_t k, std::int32_t d, std::int32_t vtmagn, std::int32_t psd) {
    auto t = std::make_unique<tovek::voice_transformer>();
    t->mixture = tovek::gmm(k, d);
    gmm_model* record = t->mixture.record();
    for (std::int32_t i = 0; i < k * d; ++i) {
        record->means[i] = static_cast<float>(i % 11) * 0.1f - 0.5f;
        record->variances[i] = 0.5f + static_cast<float>(i % 5) * 0.1f;
    }
    t->source_f0 = 220.0f;
    t->target_f0 = target_f0;
    t->vtmagn_size = vtmagn;
    t->psd_size = psd;
    for (std::int32_t c = 0; c < k; ++c) {
        t->vtmagn_deltas.emplace_back(vtmagn, 0.01f * static_cast<float>(c));
        t->psd_deltas.emplace_back(psd, -0.02f * static_cast<float>(c));
        t->rd_deltas.push_back(0.001f * static_cast<float>(c));
    }
    return t;
}

void BM_TransformerSetTransform(benchmark::State& state) {
    const std::int32_t k = 16, d = 40, vtmagn = 100, psd = 128;
    tovek::transformer_set set;
    // The keys lie on both sides of the 220 Hz source: two below it and two above it.
    for (float key : {110.0f, 165.0f, 330.0f, 440.0f})
        set.transformers.push_back(make_voice(key, k, d, vtmagn, psd));
    set.source_f0 = 220.0f;
    // insert_neutral is called after the four keyed transformers and source_f0 are in place, and
    // before the default is attached.
    set.insert_neutral();
    // The default applies the same constant deltas, 0.5 for vtmagn and -0.5 for psd, whatever the
    // input.
    auto fixed = std::make_unique<tovek::simple_transformer>();
    fixed->vtmagn_size = vtmagn;
    fixed->psd_size = psd;
    fixed->vtmagn_delta.assign(vtmagn, 0.5f);
    fixed->psd_delta.assign(psd, -0.5f);
    set.default_transformer = std::move(fixed);

    std::vector<float> features(static_cast<std::size_t>(d));
    for (std::int32_t i = 0; i < d; ++i)
        features[static_cast<std::size_t>(i)] = static_cast<float>(i % 7) * 0.1f;
    // Each F0 falls between neighbouring keys or the source. For example, 130 lies between 110 and
    // 165, 190 between 165 and 220, 250 between 220 and 330, and 380 between 330 and 440.
    const float f0s[] = {130.0f, 190.0f, 250.0f, 380.0f};
    std::size_t i = 0;
    for (auto _ : state) {
        // i++ & 3 cycles through 0, 1, 2, 3, so every F0 is used in turn. When the size_t counter
        // wraps, it still keeps that order.
        tovek::vector_pair out = set.transform(features, f0s[i++ & 3]);
        benchmark::DoNotOptimize(out.first.data());
    }
}
BENCHMARK(BM_TransformerSetTransform);

} // namespace
