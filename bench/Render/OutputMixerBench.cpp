#include "Model/Project.h"
#include "Model/Track.h"
#include "Render/OutputMixer.h"

#include <benchmark/benchmark.h>

namespace
{
// One playback call: 128 tracks of voice and aspiration into stereo,
// 512 samples, every track at its own gain and pan; calls per second.
void BM_OutputMixerMix128Tracks (benchmark::State& state)
{
    Project project;
    while (project.getNumTracks() < 128)
        project.addTrack (std::make_unique<Track>(), -1, false);
    for (int i = 0; i < 128; ++i)
    {
        project.getTrack (i)->mixer.gain = -0.05 * i;
        project.getTrack (i)->mixer.pan = (i % 9 - 4) / 4.0;
    }
    LRS::OutputMixer mixer (LRS::ChannelLayout::monoTwoPartsPerTrack);
    mixer.syncFromProject (project, true);

    juce::AudioBuffer<float> src (256, 512), dest (2, 512);
    for (int c = 0; c < 256; ++c)
        for (int i = 0; i < 512; ++i)
            src.setSample (c, i, 0.001f * (float) ((i + c) % 17));

    for (auto _ : state)
    {
        dest.clear();
        mixer.mix (dest, src, 0, 0, 512, LRS::ChannelLayout::stereoMix);
        benchmark::DoNotOptimize (dest.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations());
}
} // namespace

BENCHMARK (BM_OutputMixerMix128Tracks);
