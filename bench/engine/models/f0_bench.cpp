// The F0 models' note-parameter prediction and base curve over 50 notes.
#include "dnni/backend_eigen.h"
#include "fixtures/dnni_writer.h"
#include "fixtures/f0_model_writer.h"
#include "models/exemplar_f0model.h"
#include "models/f0_curve.h"
#include "models/f0model.h"

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using tovek::fixtures::dnni_writer;
using tovek::fixtures::f0_model_writer;

std::vector<float> pattern(int n, int seed) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(0.05f * static_cast<float>((i * (seed + 3)) % 9 - 4));
    return v;
}

std::vector<tovek::f0note> fifty_notes() {
    std::vector<tovek::f0note> notes;
    for (int i = 0; i < 50; ++i) {
        tovek::f0note n;
        n.kind = i % 10 == 9 ? tovek::f0note::kind_pause : tovek::f0note::kind_sung;
        n.pitch = 55 + (i * 7) % 12;
        n.duration = 0.2 + 0.05 * (i % 5);
        n.phonemes = "k a";
        notes.push_back(n);
    }
    return notes;
}

void BM_PredictNoteParameters(benchmark::State& state) {
    f0_model_writer m;
    m.network =
        dnni_writer::sequential({dnni_writer::linear(32, 6, pattern(192, 1), pattern(32, 2)),
                                 dnni_writer::activation("moda1"),
                                 dnni_writer::linear(5, 32, pattern(160, 3), pattern(5, 4))});
    m.input.minimum = {0, 0, 0, 0, 40, -7};
    m.input.maximum = {1, 1, 1, 4, 90, 1};
    const auto data = m.file();
    tovek::f0model::loader loader(dnni::backend_eigen::instance());
    auto root = loader.load(data.data(), static_cast<int32_t>(data.size()));
    auto* model = dynamic_cast<tovek::exemplar_f0model*>(root.get());
    if (model == nullptr) {
        state.SkipWithError("the model did not load");
        return;
    }
    const std::vector<tovek::f0note> notes = fifty_notes();
    for (auto _ : state) {
        std::vector<tovek::f0note> work = notes;
        model->model->predict_note_parameters(work);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_PredictNoteParameters);

void BM_EvaluateF0Curve(benchmark::State& state) {
    const std::vector<tovek::f0note> notes = fifty_notes();
    for (auto _ : state) {
        std::vector<float> curve = tovek::evaluate_f0_curve(notes, true, 0.005, 0);
        benchmark::DoNotOptimize(curve.data());
    }
}
BENCHMARK(BM_EvaluateF0Curve);

} // namespace
