#include "Render/SilenceSkippingEngineWrapper.h"

#include <cmath>

namespace LRS
{

namespace
{
bool isUsableDuration (double d)
{
    return std::isfinite (d) && d >= 0.0;
}
} // namespace

SilenceSkippingEngineWrapper::SilenceSkippingEngineWrapper (std::unique_ptr<SynthesisEngine> innerEngine,
                                                            int sampleRateToUse,
                                                            double silenceThresholdSeconds)
    : inner (std::move (innerEngine))
    , sampleRate (sampleRateToUse > 0 ? sampleRateToUse : 44100)
    , silenceThreshold (silenceThresholdSeconds)
{
    jassert (inner != nullptr);
}

SilenceSkippingEngineWrapper::~SilenceSkippingEngineWrapper() = default;

void SilenceSkippingEngineWrapper::setSampleRate (int rate)
{
    if (rate > 0)
        sampleRate = rate;
    inner->setSampleRate (rate);
}

void SilenceSkippingEngineWrapper::setStartTime (double seconds)
{
    inner->setStartTime (seconds - timeOffset);
    outputTime = seconds;
}

bool SilenceSkippingEngineWrapper::startsSkip (const PhonemeSegment& segment) const
{
    return segment.note == nullptr && segment.duration > 2.0 * silenceThreshold;
}

PhonemeSegment SilenceSkippingEngineWrapper::thresholdSilence() const
{
    return PhonemeSegment (silenceThreshold, {});
}

void SilenceSkippingEngineWrapper::closeInnerWithSilence()
{
    inner->addPhoneme (thresholdSilence());
    inner->finishInput();
    skipping = true;
}

void SilenceSkippingEngineWrapper::addPhoneme (const PhonemeSegment& segment)
{
    if (! isUsableDuration (segment.duration))
        return;

    if (skipping)
    {
        heldSegments.push_back (segment);
    }
    else if (startsSkip (segment))
    {
        closeInnerWithSilence();
        resumeTime = inputTime + segment.duration - silenceThreshold;
        // It opens the inner engine's next phrase.
        heldSegments.insert (heldSegments.begin(), thresholdSilence());
    }
    else
    {
        inner->addPhoneme (segment);
        inputTime += segment.duration;
    }
}

void SilenceSkippingEngineWrapper::addControlPoint (double time, float f0, float tension, float loudness, float breathiness, float voicing, float gender)
{
    if (! std::isfinite (time) || ! std::isfinite (f0))
        return;

    const ControlPoint p { time, f0, tension, loudness, breathiness, voicing, gender };
    if (! heldSegments.empty() && time >= resumeTime)
        heldControlPoints.push_back (p);
    else
        forward (p);
}

void SilenceSkippingEngineWrapper::forward (const ControlPoint& p)
{
    inner->addControlPoint (p.time - timeOffset, p.f0, p.tension, p.loudness, p.breathiness, p.voicing, p.gender);
}

void SilenceSkippingEngineWrapper::finishInput()
{
    if (skipping)
    {
        finishPending = true;
        return;
    }
    inner->finishInput();
    skipping = true;
}

bool SilenceSkippingEngineWrapper::innerHasDeliveredItsInput() const
{
    return skipping && outputTime > inputTime;
}

void SilenceSkippingEngineWrapper::render()
{
    if (innerHasDeliveredItsInput())
    {
        // The inner engine's tail after its input is replaced by zeros.
        const int waiting = inner->getNumAvailableSamples();
        pendingSilence += waiting;
        if (waiting != 0)
            inner->reset();

        const double d = outputTime + (double) pendingSilence / (double) sampleRate;
        if (d < resumeTime || heldSegments.empty())
        {
            pendingSilence += silenceStep;
            return;
        }

        inputTime = timeOffset = resumeTime;
        skipping = false;
        inner->reset();
        inner->setStartTime (d - timeOffset);

        size_t processed = 0;
        bool skipAgain = false;
        while (processed < heldSegments.size())
        {
            const auto& segment = heldSegments[processed++];
            resumeTime += segment.duration;
            if (startsSkip (segment))
            {
                closeInnerWithSilence();
                resumeTime -= silenceThreshold;
                skipAgain = true;
                break;
            }
            inner->addPhoneme (segment);
            inputTime = resumeTime;
        }
        heldSegments.erase (heldSegments.begin(), heldSegments.begin() + (std::ptrdiff_t) processed);
        if (skipAgain)
            heldSegments.insert (heldSegments.begin(), thresholdSilence());

        size_t forwarded = 0;
        if (skipping)
        {
            while (forwarded < heldControlPoints.size() && heldControlPoints[forwarded].time < inputTime)
                forward (heldControlPoints[forwarded++]);
        }
        else
        {
            if (finishPending)
            {
                finishPending = false;
                inner->finishInput();
                skipping = true;
            }
            for (; forwarded < heldControlPoints.size(); ++forwarded)
                forward (heldControlPoints[forwarded]);
        }
        heldControlPoints.erase (heldControlPoints.begin(), heldControlPoints.begin() + (std::ptrdiff_t) forwarded);
    }

    inner->render();
}

bool SilenceSkippingEngineWrapper::isReadyToRender()
{
    return inner->isReadyToRender();
}

int SilenceSkippingEngineWrapper::getNumAvailableSamples()
{
    if (innerHasDeliveredItsInput())
        return pendingSilence;
    return inner->getNumAvailableSamples() + pendingSilence;
}

bool SilenceSkippingEngineWrapper::readSamples (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    bool done = false;

    if (pendingSilence == 0)
    {
        done = inner->readSamples (buffer);
    }
    else if (pendingSilence >= n)
    {
        buffer.clear();
        pendingSilence -= n;
        done = true;
    }
    else
    {
        const int fromInner = n - pendingSilence;
        if (inner->getNumAvailableSamples() < fromInner)
            return false;

        scratch.setSize (buffer.getNumChannels(), fromInner, false, false, true);
        if (inner->readSamples (scratch))
        {
            buffer.clear();
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.copyFrom (c, pendingSilence, scratch, c, 0, fromInner);
            pendingSilence = 0;
            done = true;
        }
    }

    if (done)
        outputTime += (double) n / (double) sampleRate;
    return done;
}

juce::Array<RenderedPitchPoint> SilenceSkippingEngineWrapper::getRenderedPitch (double limit)
{
    auto points = inner->getRenderedPitch (limit - timeOffset);
    for (auto& p : points)
        p.time += timeOffset;
    return points;
}

juce::Array<PhonemeMark> SilenceSkippingEngineWrapper::getRenderedPhonemes (double limit)
{
    auto marks = inner->getRenderedPhonemes (limit - timeOffset);
    for (auto& m : marks)
        m.start += timeOffset;
    return marks;
}

} // namespace LRS
