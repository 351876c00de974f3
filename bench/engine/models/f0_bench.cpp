// The F0 models over 50 notes: note-parameter prediction, base curve and
// exemplar curve, and loading a handle with a bank of 500 exemplars.
#include "dnni/backend_eigen.h"
#include "fixtures/dnni_writer.h"
#include "fixtures/f0_model_writer.h"
#include "models/exemplar_f0model.h"
#include "models/f0_curve.h"
#include "models/f0model.h"
#include "models/f0model_handle.h"

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using tovek::fixtures::dnni_writer;
using tovek::fixtures::f0_model_writer;

std::vector<float> pattern(int n, int seed) {
    std::vector<float> v;
    // Gives 0.05 * ((i * (seed + 3)) % 9 - 4), which lies in [-0.2, 0.2]. For example, seed 1 and
    // i = 2 give 8 % 9 - 4 = 4, which is 0.2.
    for (int i = 0; i < n; ++i) v.push_back(0.05f * static_cast<float>((i * (seed + 3)) % 9 - 4));
    return v;
}

std::vector<tovek::f0note> fifty_notes() {
    std::vector<tovek::f0note> notes;
    for (int i = 0; i < 50; ++i) {
        tovek::f0note n;
        // Notes 9, 19, ... 49 are pauses, 5 of the 50. Pitch cycles through 55 to 66 in steps of 7
        // mod 12, and duration runs from 0.2 to 0.4.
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
    // Anything other than an exemplar_f0model skips the benchmark before timing starts.
    if (model == nullptr) {
        state.SkipWithError("the model did not load");
        return;
    }
    const std::vector<tovek::f0note> notes = fifty_notes();
    for (auto _ : state) {
        // A fresh copy each iteration means every call starts from the same notes. The copy itself
        // is timed too.
        std::vector<tovek::f0note> work = notes;
        model->model->predict_note_parameters(work);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_PredictNoteParameters);

void BM_EvaluateF0Curve(benchmark::State& state) {
    const std::vector<tovek::f0note> notes = fifty_notes();
    for (auto _ : state) {
        // Timed on its own, with no loaded model. The arguments true, 0.005 and 0 are passed as
        // they stand.
        std::vector<float> curve = tovek::evaluate_f0_curve(notes, true, 0.005, 0);
        benchmark::DoNotOptimize(curve.data());
    }
}
BENCHMARK(BM_EvaluateF0Curve);

// 500 exemplars of 200 rows, features spread over the normalised range.
f0_model_writer large_bank() {
    f0_model_writer m;
    m.input.minimum = {0, 0, 0, 0, 40, -7};
    m.input.maximum = {1, 1, 1, 4, 90, 1};
    m.exemplar.minimum = {-7, -7, -12, 0, 0, 0};
    m.exemplar.maximum = {1, 1, 12, 96, 1, 1};
    m.exemplar.lo = -1;
    m.exemplar.hi = 1;
    for (int i = 0; i < 500; ++i) {
        tovek::fixtures::f0_exemplar e;
        e.rows = 200;
        for (int r = 0; r < 200; ++r) {
            // Each row adds two floats, so a curve holds 400 values. The first value of each pair
            // cycles from -0.05 to 0.05. The second is 0.5 when (r + i) % 5 == 0 and 1 otherwise.
            e.curve.push_back(0.01f * static_cast<float>((r + i) % 11 - 5));
            e.curve.push_back((r + i) % 5 == 0 ? 0.5f : 1.0f);
        }
        for (int k = 0; k < 6; ++k)
            e.features[static_cast<size_t>(k)] =
                static_cast<float>((i * 31 + k * 17) % 200) / 100.0f - 1.0f;
        e.anchor = 100;
        m.exemplars.push_back(e);
    }
    return m;
}

void BM_ExemplarCurve(benchmark::State& state) {
    // The bank is serialised and loaded once, outside timing. A null handle skips the benchmark.
    const auto data = large_bank().file();
    auto handle = tovek::f0model_handle::load(data.data(), static_cast<int32_t>(data.size()));
    if (handle == nullptr) {
        state.SkipWithError("the model did not load");
        return;
    }
    const std::vector<tovek::f0note> notes = fifty_notes();
    for (auto _ : state) {
        std::vector<float> curve = handle->evaluate_exemplar_curve(notes, 0);
        benchmark::DoNotOptimize(curve.data());
    }
}
BENCHMARK(BM_ExemplarCurve);

void BM_F0HandleLoad(benchmark::State& state) {
    const auto data = large_bank().file();
    for (auto _ : state) {
        auto handle = tovek::f0model_handle::load(data.data(), static_cast<int32_t>(data.size()));
        benchmark::DoNotOptimize(handle.get());
    }
    // Each iteration counts the whole serialised bank as bytes processed.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_F0HandleLoad);

} // namespace
