#pragma once

#include "Render/PhonemeMark.h"
#include "Render/PhonemeSegment.h"
#include "Render/RenderedPitchPoint.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace LRS
{

/** The streaming interface through which render jobs drive any synthesis
    engine: phoneme segments and control points in seconds go in, `render`
    steps it, and samples, rendered pitch points and phoneme marks come out.

    An engine belongs to one render job and is called from one worker at a
    time; it has no lock.
*/
class SynthesisEngine
{
public:
    SynthesisEngine() = default;
    virtual ~SynthesisEngine();

    /** The output rate in Hz. */
    virtual void setSampleRate (int sampleRate) = 0;

    /** Where the input starts, in seconds. */
    virtual void setStartTime (double seconds) = 0;

    /** Appends one segment; the engine keeps its own copy. */
    virtual void addPhoneme (const PhonemeSegment& segment) = 0;

    /** Appends one control point: f0 in Hz, loudness in dB, the rest as the
        voice parameters. */
    virtual void addControlPoint (double time, float f0, float tension, float loudness, float breathiness, float voicing, float gender) = 0;

    /** No more input follows. */
    virtual void finishInput();

    /** Drops all input, output and state. */
    virtual void reset();

    /** One synthesis step. */
    virtual void render() = 0;

    /** True when a step may run now. */
    virtual bool isReadyToRender() = 0;

    /** Samples waiting to be read. */
    virtual int getNumAvailableSamples() = 0;

    /** Fills the whole buffer; false, with nothing changed, when fewer
        samples are waiting. */
    virtual bool readSamples (juce::AudioBuffer<float>& buffer) = 0;

    /** Hands out waiting pitch points up to the time limit. */
    virtual juce::Array<RenderedPitchPoint> getRenderedPitch (double limit) = 0;

    /** Hands out waiting phoneme marks up to the time limit; none here. */
    virtual juce::Array<PhonemeMark> getRenderedPhonemes (double limit);

private:
    JUCE_DECLARE_NON_COPYABLE (SynthesisEngine)
};

} // namespace LRS
