#pragma once

#include "Render/SynthesisEngine.h"

#include <vector>

namespace LRS
{

/** An engine that keeps its rendered samples and pitch points in waiting
    lists: readSamples fills channel 0 (and clears channel 1 of a two-channel
    buffer), getRenderedPitch hands out points up to and including the first
    one at or after the limit. */
class MapBufferedSynthesisEngine : public SynthesisEngine
{
public:
    MapBufferedSynthesisEngine() = default;

    int getNumAvailableSamples() override;
    bool readSamples (juce::AudioBuffer<float>& buffer) override;
    juce::Array<RenderedPitchPoint> getRenderedPitch (double limit) override;

protected:
    void appendSample (float sample) { samples.push_back (sample); }
    void appendPitchPoint (RenderedPitchPoint point) { pitchPoints.push_back (point); }

    /** Empties both waiting lists. */
    void clearOutput();

private:
    // Read from the front; the consumed part is dropped once it is the larger
    // half, so reading costs no shifting per block.
    std::vector<float> samples;
    size_t samplesHead = 0;
    std::vector<RenderedPitchPoint> pitchPoints;
    size_t pitchHead = 0;
};

} // namespace LRS
