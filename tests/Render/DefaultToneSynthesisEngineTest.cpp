/*
 * Checks the tone engine's static formulas against hand-worked numbers, then drives whole renders
 * through `Drain` to check the sound that results. The formulas cover frequency interpolation, the
 * span fade and decay envelope, and phase advance. The render tests cover envelope shape, pitch,
 * pitch-point spacing, dash-note continuation, control-point following, readiness, reading and
 * pitch handout. Each engine is prepared at 44100 Hz from time 0 and fed phoneme segments. Most
 * tests then call `finishInput` so the last span can be rendered to its end, and pull output in
 * 441-sample blocks.
 */
#include "Render/DefaultToneSynthesisEngine.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using LRS::DefaultToneSynthesisEngine;
using namespace enginetest;

namespace
{
// Sets the rate and a start time of 0 and returns the same engine so `addPhoneme` can be chained.
// Tests call it before any input, and again after `reset`.
DefaultToneSynthesisEngine& prepare (DefaultToneSynthesisEngine& e)
{
    e.setSampleRate (rate);
    e.setStartTime (0.0);
    return e;
}
} // namespace

TEST (DefaultToneSynthesisEngineTest, FormulasFollowTheirDefinitions)
{
    struct Interpolation
    {
        double t, t1;
        float f1;
        double t2;
        float f2;
        double expected;
    };
    // The 1e-9 in both terms: with one point (t1 = t2) the tone drifts up by
    // (t − t1) Hz.
    const Interpolation interpolations[] = {
        { 0.05, 0.0, 200.0f, 0.1, 400.0f, 300.0 },
        { 0.0, 0.0, 200.0f, 0.1, 400.0f, 200.0 },
        { 0.5, 0.0, 440.0f, 0.0, 440.0f, 440.5 },
        { 1.0, 1.0, 300.0f, 1.0, 300.0f, 300.0 },
    };
    // Row one lies halfway between 200 Hz at 0 s and 400 Hz at 0.1 s, so it gives 300. Row four
    // has t equal to both points, so no drift is added.
    for (const auto& c : interpolations)
        EXPECT_NEAR (DefaultToneSynthesisEngine::interpolateFrequency (c.t, c.t1, c.f1, c.t2, c.f2), c.expected, 1e-3) << c.t;

    struct Envelope
    {
        double t, amplitude, decay;
    };
    // A span from 0 to 2 s.
    const Envelope envelope[] = {
        { 0.0, 0.0, 1.0 },
        { 0.01, 0.15, std::exp (-0.02) },
        { 0.02, 0.3, std::exp (-0.04) },
        { 0.5, 0.3, std::exp (-1.0) },
        { 1.0, 0.3, 0.2 },
        { 1.99, 0.15, 0.2 },
        { 2.0, 0.0, 0.2 },
    };
    // The rows imply a linear 0.02 s fade from 0 to 0.3 at each end, so 0.01 s and 1.99 s both
    // give 0.15. Decay is e^(−2t) until it reaches a floor of 0.2: e^−1 ≈ 0.37 at 0.5 s, but e^−2
    // ≈ 0.135 at 1 s is held at 0.2. In the 0.02 s span below, both fades are at one half, so 0.3
    // × 0.5 × 0.5 = 0.075.
    for (const auto& c : envelope)
    {
        EXPECT_NEAR (DefaultToneSynthesisEngine::spanAmplitude (c.t, 0.0, 2.0), c.amplitude, 1e-9) << c.t;
        EXPECT_NEAR (DefaultToneSynthesisEngine::spanDecay (c.t, 0.0), c.decay, 1e-12) << c.t;
    }
    // A span shorter than both fades multiplies them.
    EXPECT_NEAR (DefaultToneSynthesisEngine::spanAmplitude (0.01, 0.0, 0.02), 0.075, 1e-9);

    // The step is about 0.0627 rad, built in float so that `EXPECT_EQ` can compare exactly. From
    // 3.1 the sum, about 3.163, passes π, so 2π is taken off and the phase comes back near −3.120.
    const float step = 440.0f * juce::MathConstants<float>::twoPi / 44100.0f;
    EXPECT_EQ (DefaultToneSynthesisEngine::advancePhase (0.0, 440.0f, rate), (double) step);
    EXPECT_EQ (DefaultToneSynthesisEngine::advancePhase (3.1, 440.0f, rate),
               (double) ((float) 3.1 + step - juce::MathConstants<float>::twoPi));
}

// A single 2 s span is drained for 2.2 s. The measured peaks must follow fade times decay, and the
// 0.2 s after the span must be exactly silent.
TEST (DefaultToneSynthesisEngineTest, ALongNoteFadesInDecaysAndFadesOut)
{
    DefaultToneSynthesisEngine e;
    prepare (e).addPhoneme (noteSegment (2.0));
    e.finishInput();
    Drain out;
    out.run (e, 2.2);

    const auto envelope = [] (double t) {
        return DefaultToneSynthesisEngine::spanAmplitude (t, 0.0, 2.0) * DefaultToneSynthesisEngine::spanDecay (t, 0.0);
    };
    // The peak within one period around each position lies between the
    // envelope at the window's two ends.
    const double halfPeriod = 1.2 / 440.0;
    // The positions cover the fade-in, the decay, the 0.2 floor from 1 s on, and the fade-out.
    for (const double t : { 0.006, 0.012, 0.03, 0.1, 0.3, 0.6, 0.9, 1.5, 1.985, 1.99 })
    {
        SCOPED_TRACE (t);
        const auto a = envelope (t - halfPeriod), b = envelope (t + halfPeriod);
        const auto peak = out.peak (t - halfPeriod, t + halfPeriod);
        EXPECT_GE (peak, std::min (a, b) * 0.97);
        EXPECT_LE (peak, std::max (a, b) * 1.0001);
    }
    EXPECT_EQ (out.peak (2.001, 2.2), 0.0f);
}

TEST (DefaultToneSynthesisEngineTest, SoundsAt440UntilResetThenWaitsForAPitch)
{
    DefaultToneSynthesisEngine e;
    prepare (e).addPhoneme (noteSegment (1.0));
    Drain first;
    first.run (e, 0.5);
    // Expected 440.1 is 440 plus the drift of 0.1 Hz at 0.1 s, as in the single-point formula row.
    EXPECT_NEAR (first.frequencyAt (0.1), 440.1, 0.5);

    // After `reset` and new input but before any control point, each render step yields 50
    // samples. They are all zero and carry no pitch points.
    e.reset();
    prepare (e).addPhoneme (noteSegment (1.0));
    const int before = e.getNumAvailableSamples();
    e.render();
    EXPECT_EQ (e.getNumAvailableSamples() - before, 50);
    Drain silent;
    silent.run (e, 0.2);
    EXPECT_EQ (silent.peak (0.0, 0.2), 0.0f);
    EXPECT_TRUE (silent.pitch.empty());

    // A single point at 300 Hz releases the waiting engine, and the tone that follows is at 300
    // Hz.
    e.addControlPoint (0.0, 300.0f, 0, 0, 0, 0, 0);
    Drain after;
    after.run (e, 0.5);
    EXPECT_NEAR (after.frequencyAt (0.2), 300.0, 1.0);
}

// Two 0.5 s notes are separated by 0.5 s of silence. Pitch points appear only while a span sounds,
// on a 160-sample grid whose first point is sample 159.
TEST (DefaultToneSynthesisEngineTest, PitchPointsEvery160SamplesWhileASpanSounds)
{
    DefaultToneSynthesisEngine e;
    prepare (e).addPhoneme (noteSegment (0.5));
    e.addPhoneme (silence (0.5));
    e.addPhoneme (noteSegment (0.5));
    e.finishInput();
    Drain out;
    out.run (e, 1.7);

    ASSERT_FALSE (out.pitch.empty());
    EXPECT_NEAR (out.pitch.front().time, 159.0 / rate, 1e-12);
    for (size_t i = 1; i < out.pitch.size(); ++i)
    {
        const auto t = out.pitch[i].time;
        EXPECT_TRUE ((t > 0.0 && t <= 0.5) || (t >= 1.0 && t <= 1.5)) << t;
        const auto gap = std::round ((t - out.pitch[i - 1].time) * rate);
        EXPECT_EQ (std::fmod (gap, 160.0), 0.0) << t;
        // Both points lie in the same span, so the gap must be exactly one step. Only the gap
        // across the silence may be a larger multiple of 160.
        if (t <= 0.5 || out.pitch[i - 1].time >= 1.0)
        {
            EXPECT_EQ (gap, 160.0) << t;
        }
    }
    // The second span must also get points close to its end, not just the first.
    EXPECT_GT (out.pitch.back().time, 1.45);
}

// A second note with lyrics "-" must continue the first span with no fades at 0.5 s. With lyrics
// "a" it starts a new span, so the fade-out and fade-in meet at the join.
TEST (DefaultToneSynthesisEngineTest, ADashNoteLengthensThePreviousSpan)
{
    struct Case
    {
        const char* lyrics;
        bool dipsAtTheJoin;
    };
    for (const auto& c : { Case { "-", false }, Case { "a", true } })
    {
        SCOPED_TRACE (c.lyrics);
        DefaultToneSynthesisEngine e;
        prepare (e).addPhoneme (noteSegment (0.5));
        e.addPhoneme (noteSegment (0.5, c.lyrics));
        e.finishInput();
        Drain out;
        out.run (e, 1.1);
        // Around the join the decayed tone of one span is about 0.3 e^-1.
        const auto dip = out.peak (0.499, 0.501);
        // The decayed level near 0.11 is far above the 0.02 threshold, so only a real fade pair
        // can fall below it.
        EXPECT_EQ (dip < 0.02f, c.dipsAtTheJoin) << dip;
        EXPECT_GT (out.peak (0.9, 0.95), 0.0f);
    }
}

// Points at 200 Hz (0.5 s) and 400 Hz (0.6 s) give 300 Hz halfway between them. At 0.7 s, 0.1 s
// after the last point, the expected value is 400 plus 0.1 Hz of drift.
TEST (DefaultToneSynthesisEngineTest, FrequencyFollowsTheControlPointsInBetween)
{
    DefaultToneSynthesisEngine e;
    prepare (e).addPhoneme (noteSegment (1.0));
    e.addControlPoint (0.5, 200.0f, 0, 0, 0, 0, 0);
    e.addControlPoint (0.6, 400.0f, 0, 0, 0, 0, 0);
    e.finishInput();
    Drain out;
    out.run (e, 0.8);
    EXPECT_NEAR (out.frequencyAt (0.55), 300.0, 3.0);
    EXPECT_NEAR (out.frequencyAt (0.7), 400.1, 1.0);
}

// With no input the engine is not ready. One 0.1 s note makes it ready, and rendering until it
// stops being ready must produce at least 4410 samples, which is 0.1 s. `finishInput` makes it
// ready again.
TEST (DefaultToneSynthesisEngineTest, ReadyWhileInputIsAheadOfTheOutputOrFinished)
{
    DefaultToneSynthesisEngine e;
    prepare (e);
    EXPECT_FALSE (e.isReadyToRender());
    e.addPhoneme (noteSegment (0.1));
    EXPECT_TRUE (e.isReadyToRender());
    while (e.isReadyToRender())
        e.render();
    EXPECT_GE (e.getNumAvailableSamples(), 4410);
    e.finishInput();
    EXPECT_TRUE (e.isReadyToRender());
}

// A read longer than what is waiting must fail, take no samples and leave the buffer's 7s in
// place. A stereo read of 2000 samples fills channel 0, zeroes channel 1 and lowers the count by
// exactly 2000.
TEST (DefaultToneSynthesisEngineTest, ReadingFillsChannelZeroClearsChannelOneOrChangesNothing)
{
    DefaultToneSynthesisEngine e;
    prepare (e).addPhoneme (noteSegment (1.0));
    e.render();
    const int waiting = e.getNumAvailableSamples();

    juce::AudioBuffer<float> tooLong (2, waiting + 1);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (tooLong.getWritePointer (c), 7.0f, waiting + 1);
    EXPECT_FALSE (e.readSamples (tooLong));
    EXPECT_EQ (e.getNumAvailableSamples(), waiting);
    EXPECT_EQ (tooLong.getSample (0, 0), 7.0f);
    EXPECT_EQ (tooLong.getSample (1, waiting), 7.0f);

    juce::AudioBuffer<float> stereo (2, 2000);
    juce::FloatVectorOperations::fill (stereo.getWritePointer (1), 7.0f, 2000);
    ASSERT_TRUE (e.readSamples (stereo));
    EXPECT_EQ (e.getNumAvailableSamples(), waiting - 2000);
    EXPECT_EQ (stereo.getMagnitude (1, 0, 2000), 0.0f);
    EXPECT_GT (stereo.getMagnitude (0, 0, 2000), 0.1f);
}

// A negative limit returns nothing. The 1000.5-sample limit falls between sample times, so every
// point but the last lies below it and the last lies at or past it. The next, unbounded call
// continues strictly after that last point.
TEST (DefaultToneSynthesisEngineTest, PitchIsHandedOutUpToTheFirstPointAtTheLimit)
{
    DefaultToneSynthesisEngine e;
    prepare (e).addPhoneme (noteSegment (1.0));
    e.render();
    EXPECT_TRUE (e.getRenderedPitch (-100.0).isEmpty());

    const double limit = 1000.5 / rate;
    const auto first = e.getRenderedPitch (limit);
    ASSERT_FALSE (first.isEmpty());
    EXPECT_GE (first.getLast().time, limit);
    for (int i = 0; i + 1 < first.size(); ++i)
        EXPECT_LT (first[i].time, limit);
    const auto rest = e.getRenderedPitch (1.0e9);
    ASSERT_FALSE (rest.isEmpty());
    EXPECT_GT (rest.getFirst().time, first.getLast().time);
}
