#include "Render/SynthesisEngine.h"

namespace LRS
{

SynthesisEngine::~SynthesisEngine() = default;

void SynthesisEngine::finishInput() {}

void SynthesisEngine::reset() {}

juce::Array<PhonemeMark> SynthesisEngine::getRenderedPhonemes (double)
{
    return {};
}

} // namespace LRS
