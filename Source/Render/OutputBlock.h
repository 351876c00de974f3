#pragma once

#include "Render/PhonemeMark.h"
#include "Render/RenderedPitchPoint.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace LRS
{

/** One block of a note group's output: audio (channel count × block size;
    an empty buffer reads as silence) and the rendered pitch points and
    phoneme marks that fall into it, in seconds on the group's time line. */
struct OutputBlock
{
    juce::AudioBuffer<float> audio;
    juce::Array<RenderedPitchPoint> pitchPoints;
    juce::Array<PhonemeMark> phonemeMarks;
};

} // namespace LRS
