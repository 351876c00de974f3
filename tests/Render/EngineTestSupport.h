#pragma once

#include "Render/SynthesisEngine.h"

#include <cmath>
#include <memory>
#include <vector>

namespace enginetest
{
constexpr int rate = 44100;

inline LRS::PhonemeSegment noteSegment (double duration, const juce::String& lyrics = "la")
{
    Note note;
    note.lyrics = lyrics;
    return LRS::PhonemeSegment (duration, "a", &note);
}

inline LRS::PhonemeSegment silence (double duration)
{
    return LRS::PhonemeSegment (duration, {});
}

// Steps the engine and reads what it has in blocks of `block` samples until
// `seconds` of output are collected; channel 0 only. Pitch points are
// collected on the way.
struct Drain
{
    std::vector<float> samples;
    std::vector<LRS::RenderedPitchPoint> pitch;

    void run (LRS::SynthesisEngine& engine, double seconds, int block = 441)
    {
        juce::AudioBuffer<float> buffer (2, block);
        const auto target = (size_t) (seconds * rate);
        for (int guard = 0; samples.size() < target && guard < 1000000; ++guard)
        {
            engine.render();
            while (engine.getNumAvailableSamples() >= block && samples.size() < target)
            {
                if (! engine.readSamples (buffer))
                    return;
                samples.insert (samples.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
            }
            for (const auto& p : engine.getRenderedPitch (1.0e9))
                pitch.push_back (p);
        }
    }

    float at (double seconds) const { return samples[(size_t) (seconds * rate)]; }

    // The largest magnitude in [from, to).
    float peak (double from, double to) const
    {
        float m = 0.0f;
        for (auto i = (size_t) (from * rate); i < (size_t) (to * rate) && i < samples.size(); ++i)
            m = std::max (m, std::abs (samples[i]));
        return m;
    }

    // The frequency of the period that contains `seconds`, from the two rising
    // zero crossings around it, interpolated between samples.
    double frequencyAt (double seconds) const
    {
        const auto centre = (size_t) (seconds * rate);
        auto crossing = [this] (size_t i) {
            return (double) i + (double) (-samples[i] / (samples[i + 1] - samples[i]));
        };
        double before = -1.0, after = -1.0;
        for (size_t i = centre; i-- > 1;)
            if (samples[i] < 0.0f && samples[i + 1] >= 0.0f)
            {
                before = crossing (i);
                break;
            }
        for (size_t i = centre; i + 1 < samples.size(); ++i)
            if (samples[i] < 0.0f && samples[i + 1] >= 0.0f)
            {
                after = crossing (i);
                break;
            }
        if (before < 0.0 || after <= before)
            return 0.0;
        return rate / (after - before);
    }
};
} // namespace enginetest
