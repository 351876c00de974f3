/*
 * Turns phoneme segments and f0 control points into a mono tone. addPhoneme builds note spans on
 * an input time line, addControlPoint fills a time-to-f0 map, and render writes samples while
 * advancing outputPosition. A render call writes 50 silent samples when there is no pitch or no
 * span; otherwise it writes about 0.2 s that sum every span active at each instant, each span with
 * its own phase. Until finishInput is called, isReadyToRender allows rendering only while the
 * input reaches past the output. reset empties everything, including the initial 440 Hz point.
 */
#include "Render/DefaultToneSynthesisEngine.h"

#include <cmath>
#include <limits>

namespace LRS
{

namespace
{
// A segment length that would move the time line to infinity, NaN or
// backwards is refused.
bool isUsableDuration (double d)
{
    return std::isfinite (d) && d >= 0.0;
}

int toSamplePosition (double samples)
{
    // The negated test also catches NaN, which maps to position 0, and values at or past the int
    // maximum clamp there instead of overflowing the cast.
    if (! (samples > 0.0))
        return 0;
    if (samples >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return (int) samples;
}
} // namespace

float DefaultToneSynthesisEngine::interpolateFrequency (double t, double t1, float f1, double t2, float f2)
{
    // The 1e-9 terms keep the quotient finite when t1 equals t2. For example, t 0.5 between (0,
    // 200) and (1, 300) gives about 250.
    return (float) (f1 + (t - t1) / (t2 - t1 + 1e-9) * (f2 - f1 + 1e-9));
}

double DefaultToneSynthesisEngine::spanAmplitude (double t, double start, double end)
{
    double g = 0.3;
    // Within the first 20 ms the level ramps linearly from 0 to 0.3, so 10 ms in gives 0.15.
    if (t < start + 0.02)
        g = (t - start) / 0.02 * 0.3;
    // The fade-out scales whatever level the fade-in gave, so a span shorter than 40 ms never
    // reaches 0.3. For example, 5 ms before the end of a long span gives 0.075.
    if (t > end - 0.02)
        return (end - t) / 0.02 * g;
    return g;
}

double DefaultToneSynthesisEngine::spanDecay (double t, double start)
{
    // Falls from 1 at the span start to the 0.2 floor after about 0.8 s, which is ln 5 divided by
    // 2.
    return std::max (std::exp (2.0 * (start - t)), 0.2);
}

double DefaultToneSynthesisEngine::advancePhase (double phase, float f0, int rate)
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    float p = (float) phase + f0 * twoPi / (float) rate;
    // One subtraction of 2π is enough while a single step stays under 2π, that is, while f0 is
    // below the sample rate.
    if (p > juce::MathConstants<float>::pi)
        p -= twoPi;
    return p;
}

void DefaultToneSynthesisEngine::setSampleRate (int rate)
{
    // Positions are divided by the rate.
    if (rate > 0)
        sampleRate = rate;
}

void DefaultToneSynthesisEngine::setStartTime (double seconds)
{
    // A negative or NaN start maps to sample 0.
    outputPosition = toSamplePosition ((double) sampleRate * seconds);
}

void DefaultToneSynthesisEngine::addPhoneme (const PhonemeSegment& segment)
{
    if (! isUsableDuration (segment.duration))
        return;

    if (segment.note != nullptr)
    {
        // A "-" note that comes before any span is dropped, but its duration still advances
        // inputTime.
        if (segment.note->lyrics == "-" && ! spans.empty())
            spans.back().end += segment.duration;
        else
            spans.push_back ({ inputTime, inputTime + segment.duration, 0.0, 0.0 });
    }
    // Segments without a note still advance the input time line, so later spans start at the right
    // time.
    inputTime += segment.duration;
}

void DefaultToneSynthesisEngine::addControlPoint (double time, float f0, float, float, float, float, float)
{
    // One non-finite point would reach every later sample.
    if (! std::isfinite (time) || ! std::isfinite (f0))
        return;
    // A second point at the same time replaces the first.
    pitchMap[time] = f0;
}

void DefaultToneSynthesisEngine::finishInput()
{
    inputFinished = true;
}

void DefaultToneSynthesisEngine::reset()
{
    clearOutput();
    pitchMap.clear();
    spans.clear();
    outputPosition = 0;
    inputTime = 0.0;
    inputFinished = false;
    pitchPointCounter = 0;
}

bool DefaultToneSynthesisEngine::isReadyToRender()
{
    return inputFinished || inputTime > currentTime();
}

double DefaultToneSynthesisEngine::currentTime() const
{
    return (double) outputPosition / (double) sampleRate;
}

void DefaultToneSynthesisEngine::render()
{
    auto t = currentTime();

    // Drops the pitch points the output has passed, but keeps the last one before t so
    // interpolation still has a left end.
    while (pitchMap.size() > 1 && std::next (pitchMap.begin())->first < t)
        pitchMap.erase (pitchMap.begin());

    // Walks backwards so that erasing does not shift the indices still to visit. A span is removed
    // once it has ended and its last level fell below 0.001.
    for (auto i = spans.size(); i-- > 0;)
        if (spans[i].end < t && spans[i].amplitude < 0.001)
            spans.erase (spans.begin() + (std::ptrdiff_t) i);

    if (pitchMap.empty() || spans.empty())
    {
        // With no pitch or no span, 50 silent samples keep the output time moving, so the
        // readiness check can advance.
        for (int i = 0; i < 50; ++i)
            appendSample (0.0f);
        outputPosition += 50;
        return;
    }

    // A step covers about 0.2 s, roughly 8820 samples at 44100 Hz.
    const auto stepEnd = t + 0.2;
    while (t <= stepEnd)
    {
        if (pitchMap.size() > 1 && std::next (pitchMap.begin())->first <= t)
            pitchMap.erase (pitchMap.begin());

        const auto first = pitchMap.begin();
        // With a single pitch point, both ends of the interpolation are the same entry.
        const auto second = pitchMap.size() > 1 ? std::next (first) : first;
        const auto f0 = interpolateFrequency (t, first->first, first->second, second->first, second->second);

        double s = 0.0;
        double u = 0.0;
        for (auto& span : spans)
        {
            if (span.start > t || t > span.end)
                continue;
            span.amplitude = spanAmplitude (t, span.start, span.end);
            s += std::sin (span.phase) * spanDecay (t, span.start) * span.amplitude;
            u += span.amplitude;
            span.phase = advancePhase (span.phase, f0, sampleRate);
        }

        // A pitch point is recorded every 160th sample, about 3.6 ms at 44100 Hz, but only while
        // some span is sounding.
        if (++pitchPointCounter >= pitchPointInterval)
        {
            pitchPointCounter = 0;
            if (u > 0.001)
                appendPitchPoint ({ t, f0 });
        }

        appendSample ((float) s);
        ++outputPosition;
        t = currentTime();
    }
}

} // namespace LRS
