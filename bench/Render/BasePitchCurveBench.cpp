#include "Model/Note.h"
#include "Model/Project.h"
#include "Model/Track.h"
#include "Render/BasePitchCurve.h"

#include <benchmark/benchmark.h>

namespace
{
// The whole default pitch curve of a 200-note group (notes of a quarter
// note with eighth-note rests between some), sampled at the render input's
// step; the figure is samples per second.
void BM_BasePitchCurveGetCurve (benchmark::State& state)
{
    constexpr Blick::Time q = Blick::perQuarter;
    constexpr Blick::Time step = 8820000;
    Project project;
    auto* track = project.getTrack (0);
    Blick::Time t = 0;
    for (int i = 0; i < 200; ++i)
    {
        auto note = std::make_unique<Note>();
        note->onset = t;
        note->duration = q;
        note->pitch = 55 + (i * 7) % 17;
        track->mainGroup.addNote (std::move (note), -1, false);
        t += q + (i % 3 == 0 ? q / 2 : 0);
    }

    BasePitchCurve curve (track->mainReference);
    curve.setNoteRange (0, t);
    curve.updateNotes();
    const int n = (int) (t / step);
    Blick::Time shift = 0;
    for (auto _ : state)
    {
        // A new range each time, so the cache never answers.
        shift = (shift + 1) % 2;
        benchmark::DoNotOptimize (curve.getCurve (shift, t + shift, n));
    }
    state.SetItemsProcessed (state.iterations() * n);
}
} // namespace

BENCHMARK (BM_BasePitchCurveGetCurve)->Unit (benchmark::kMillisecond);
