#pragma once

#include "Render/SynthesisEngine.h"

#include <memory>
#include <vector>

namespace LRS
{

/** Wraps the engine of a render job and emits plain zeros for long silences
    instead of synthesizing them: on a silence longer than twice the
    threshold the inner engine gets one threshold of it and its input is
    closed; later input is held until the output is one threshold before the
    next note, where the inner engine restarts with that threshold of silence.

    Times given to the inner engine are the wrapper's minus the time offset.
*/
class SilenceSkippingEngineWrapper : public SynthesisEngine
{
public:
    SilenceSkippingEngineWrapper (std::unique_ptr<SynthesisEngine> innerEngine,
                                  int sampleRateToUse = 44100,
                                  double silenceThresholdSeconds = 1.0);
    ~SilenceSkippingEngineWrapper() override;

    void setSampleRate (int sampleRate) override;
    void setStartTime (double seconds) override;
    void addPhoneme (const PhonemeSegment& segment) override;
    void addControlPoint (double time, float f0, float tension, float loudness, float breathiness, float voicing, float gender) override;
    void finishInput() override;
    void render() override;
    bool isReadyToRender() override;
    int getNumAvailableSamples() override;
    bool readSamples (juce::AudioBuffer<float>& buffer) override;
    juce::Array<RenderedPitchPoint> getRenderedPitch (double limit) override;
    juce::Array<PhonemeMark> getRenderedPhonemes (double limit) override;

    /** Zeros emitted per step once nothing is left to synthesize. */
    static constexpr int silenceStep = 4096;

private:
    struct ControlPoint
    {
        double time;
        float f0, tension, loudness, breathiness, voicing, gender;
    };

    bool startsSkip (const PhonemeSegment& segment) const;

    /** Gives the inner engine one threshold of silence and closes its input. */
    void closeInnerWithSilence();

    PhonemeSegment thresholdSilence() const;
    void forward (const ControlPoint& p);
    bool innerHasDeliveredItsInput() const;

    std::unique_ptr<SynthesisEngine> inner;
    int sampleRate;
    double silenceThreshold;
    double outputTime = 0.0;
    double inputTime = 0.0;
    double timeOffset = 0.0;
    bool skipping = false;
    int pendingSilence = 0;
    double resumeTime = 0.0;
    bool finishPending = false;
    std::vector<PhonemeSegment> heldSegments;
    std::vector<ControlPoint> heldControlPoints;

    juce::AudioBuffer<float> scratch;
};

} // namespace LRS
