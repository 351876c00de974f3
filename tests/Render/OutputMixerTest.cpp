/*
 * Exercises OutputMixer on projects built in memory. It covers ChannelLayout's channel arithmetic,
 * the settled gain and pan of one track for each input and output layout, solo and mute, and the
 * per-track ramps that smooth gain and pan between mix calls. syncFromProject copies the track
 * mixer values into per-track states, jumping the ramps when its flag is true and ramping
 * otherwise; mix then renders one call into dest. The last tests cover more than 128 tracks and a
 * project that grows while another thread mixes.
 */
#include "Render/OutputMixer.h"
#include "Model/Project.h"
#include "Model/Track.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using LRS::ChannelLayout;
using LRS::OutputMixer;

namespace
{
// A project of `n` tracks with the given mixer values on track 0 onwards.
struct Tracks
{
    // Adds tracks only while fewer than n exist, so any tracks the project already has count
    // toward n.
    explicit Tracks (int n)
    {
        while (project.getNumTracks() < n)
            project.addTrack (std::make_unique<Track>(), -1, false);
    }
    TrackMixer& mixer (int i) { return project.getTrack (i)->mixer; }
    Project project;
};

// A source of `channels` channels holding `value` everywhere.
juce::AudioBuffer<float> constant (int channels, int samples, float value = 1.0f)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, samples);
    return b;
}

juce::AudioBuffer<float> mixOnce (OutputMixer& m, const juce::AudioBuffer<float>& src, int outChannels, ChannelLayout::Code out)
{
    // dest is cleared first, so afterwards it holds only what this mix call produced.
    juce::AudioBuffer<float> dest (outChannels, src.getNumSamples());
    dest.clear();
    m.mix (dest, src, 0, 0, src.getNumSamples(), out);
    return dest;
}
} // namespace

TEST (OutputMixerTest, ChannelIndex)
{
    // Each row gives a layout, a track, side and part, and the channel they map to. The per-track
    // rows fit track × channelsPerGroup + side × parts + part: stereoTwoPartsPerTrack (1, 1, 1) is
    // 4 + 2 + 1 = 7 and monoTwoPartsPerTrack (2, 0, 1) is 4 + 1 = 5. stereoMix keeps only the
    // side, and monoMix is always 0.
    struct Case
    {
        ChannelLayout::Code layout;
        int track, side, part, index;
    };
    const Case cases[] {
        { ChannelLayout::stereoTwoPartsPerTrack, 0, 0, 0, 0 },
        { ChannelLayout::stereoTwoPartsPerTrack, 0, 0, 1, 1 },
        { ChannelLayout::stereoTwoPartsPerTrack, 0, 1, 0, 2 },
        { ChannelLayout::stereoTwoPartsPerTrack, 0, 1, 1, 3 },
        { ChannelLayout::stereoTwoPartsPerTrack, 1, 0, 0, 4 },
        { ChannelLayout::stereoTwoPartsPerTrack, 1, 1, 1, 7 },
        { ChannelLayout::monoTwoPartsPerTrack, 2, 0, 1, 5 },
        { ChannelLayout::monoOnePartPerTrack, 3, 0, 0, 3 },
        { ChannelLayout::stereoMix, 5, 1, 1, 1 },
        { ChannelLayout::monoMix, 5, 1, 1, 0 },
        { ChannelLayout::stereoOnePartPerTrack, 1, 1, 0, 3 },
    };
    // On failure the layout prints in hex, followed by the track, side and part digits run
    // together.
    for (const auto& c : cases)
        EXPECT_EQ (ChannelLayout::channelIndex (c.layout, c.track, c.side, c.part), c.index) << std::hex << c.layout << std::dec << " " << c.track << c.side << c.part;
    EXPECT_EQ (ChannelLayout::channelsPerGroup (ChannelLayout::stereoTwoPartsPerTrack), 4);
}

TEST (OutputMixerTest, GainsWithSettledRamps)
{
    struct Case
    {
        const char* name;
        double gain, pan;
        ChannelLayout::Code in, out;
        int outChannels;
        float left, right; // the right one is not checked for a mono output
    };
    // g6 is the amplitude of -6 dB, about 0.501.
    const double g6 = std::pow (10.0, -6.0 / 20.0);
    // The rows fit a pan law that keeps the side the pan points to at full gain and scales the
    // other side by 1 - |pan|, so pan 0.5 gives left g6 × 0.5 and right g6. A two-part input
    // summed into a one-part output doubles each side, because both parts hold 1.
    const std::vector<Case> cases {
        { "pan -1 on a stereo output: all left", 0.0, -1.0, ChannelLayout::monoOnePartPerTrack, ChannelLayout::stereoMix, 2, 1.0f, 0.0f },
        { "pan +1: all right", 0.0, 1.0, ChannelLayout::monoOnePartPerTrack, ChannelLayout::stereoMix, 2, 0.0f, 1.0f },
        { "pan 0: both sides at full gain", 0.0, 0.0, ChannelLayout::monoOnePartPerTrack, ChannelLayout::stereoMix, 2, 1.0f, 1.0f },
        { "gain -6 dB and pan 0.5", -6.0, 0.5, ChannelLayout::monoOnePartPerTrack, ChannelLayout::stereoMix, 2, (float) (g6 * 0.5), (float) g6 },
        { "a mono output ignores pan", -6.0, 0.8, ChannelLayout::monoOnePartPerTrack, ChannelLayout::monoMix, 1, (float) g6, 0.0f },
        { "a one-part output sums voice and aspiration with the same gains", -6.0, -0.5, ChannelLayout::monoTwoPartsPerTrack, ChannelLayout::stereoMix, 2, (float) g6 * 2.0f, (float) (g6 * 0.5) * 2.0f },
        { "a stereo input keeps its sides", 0.0, 0.0, ChannelLayout::stereoOnePartPerTrack, ChannelLayout::stereoMix, 2, 1.0f, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Tracks t (1);
        t.mixer (0).gain = c.gain;
        t.mixer (0).pan = c.pan;
        OutputMixer m (c.in);
        // Passing true jumps the ramps to the track's values, so the first mix already uses the
        // settled gains.
        m.syncFromProject (t.project, true);
        // The source is one track's group of channels, all 1.
        auto src = constant (ChannelLayout::channelsPerGroup (c.in), 64);
        // A stereo input gets 0.5 on its second channel, so its two sides can be told apart after
        // mixing.
        if (ChannelLayout::isStereo (c.in))
            juce::FloatVectorOperations::fill (src.getWritePointer (1), 0.5f, 64);
        const auto out = mixOnce (m, src, c.outChannels, c.out);
        EXPECT_NEAR (out.getSample (0, 10), c.left, 1.0e-4f);
        if (c.outChannels > 1)
        {
            EXPECT_NEAR (out.getSample (1, 10), c.right, 1.0e-4f);
        }
    }
}

TEST (OutputMixerTest, SoloSilencesEveryUnsoloedTrackAndASoloedMutedTrackPlays)
{
    // Tracks 0 and 3 are soloed, 3 is also muted, 2 is only muted and 1 is left plain; the
    // expected outputs are 1, 0, 0 and 1.
    Tracks t (4);
    t.mixer (0).solo = true;
    t.mixer (2).mute = true;
    t.mixer (3).solo = true;
    t.mixer (3).mute = true;
    OutputMixer m (ChannelLayout::monoOnePartPerTrack);
    // Without a jump, solo and mute take effect through the ramps, so the mix runs 200 times
    // before the last output is checked.
    m.syncFromProject (t.project, false);
    const auto src = constant (4, 32);
    juce::AudioBuffer<float> out;
    for (int call = 0; call < 200; ++call)
        out = mixOnce (m, src, 4, ChannelLayout::monoOnePartPerTrack);
    EXPECT_FLOAT_EQ (out.getSample (0, 5), 1.0f);
    EXPECT_FLOAT_EQ (out.getSample (1, 5), 0.0f);
    EXPECT_FLOAT_EQ (out.getSample (2, 5), 0.0f);
    EXPECT_FLOAT_EQ (out.getSample (3, 5), 1.0f);
}

TEST (OutputMixerTest, Ramps)
{
    const auto src = constant (1, 100);
    const auto call = [&src] (OutputMixer& m) { return mixOnce (m, src, 1, ChannelLayout::monoMix); };

    {
        SCOPED_TRACE ("muting falls by a sixteenth of the remaining distance per call; unmuting is back 16 calls later");
        Tracks t (1);
        OutputMixer m (ChannelLayout::monoOnePartPerTrack);
        m.syncFromProject (t.project, true);
        // The gain ramp, in dB, falls toward -100, and each call keeps 15/16 of the distance left.
        // From 0 dB, for example, one call leaves 93.75 of the distance, which is -6.25 dB.
        auto& ramp = m.getState (0)->gainRamp;
        t.mixer (0).mute = true;
        m.syncFromProject (t.project, false);
        float before = ramp.getCurrentValue();
        for (int k = 0; k < 30; ++k)
        {
            call (m);
            const float now = ramp.getCurrentValue();
            EXPECT_NEAR (now + 100.0f, (before + 100.0f) * 15.0f / 16.0f, 1.0e-3f) << k;
            before = now;
        }
        t.mixer (0).mute = false;
        m.syncFromProject (t.project, false);
        // After unmuting, the ramp returns in a straight line and is expected to reach 0 dB at the
        // 16th call and not before.
        for (int k = 1; k <= 16; ++k)
        {
            call (m);
            if (k < 16)
            {
                EXPECT_NE (ramp.getCurrentValue(), 0.0f) << k;
            }
        }
        EXPECT_EQ (ramp.getCurrentValue(), 0.0f);
    }
    {
        SCOPED_TRACE ("-6 dB to 0 dB in exactly 16 calls, linear in dB per call and in amplitude within a call");
        Tracks t (1);
        t.mixer (0).gain = -6.0;
        OutputMixer m (ChannelLayout::monoOnePartPerTrack);
        m.syncFromProject (t.project, true);
        t.mixer (0).gain = 0.0;
        m.syncFromProject (t.project, false);
        auto& ramp = m.getState (0)->gainRamp;
        // Each call moves the gain by 6/16 = 0.375 dB, and within a call the 100 samples
        // interpolate amplitude linearly, so sample 37 is a0 + 0.37 × (a1 - a0).
        for (int k = 1; k <= 16; ++k)
        {
            const float db0 = ramp.getCurrentValue();
            const auto out = call (m);
            const float db1 = ramp.getCurrentValue();
            EXPECT_NEAR (db1 - db0, 6.0f / 16.0f, 1.0e-5f) << k;
            const float a0 = OutputMixer::decibelsToGain (db0), a1 = OutputMixer::decibelsToGain (db1);
            for (int i : { 0, 37, 99 })
                EXPECT_NEAR (out.getSample (0, i), a0 + (float) i * (a1 - a0) / 100.0f, 1.0e-6f) << k << " " << i;
        }
        EXPECT_EQ (ramp.getCurrentValue(), 0.0f);
        // With the ramp settled at 0 dB, a further call passes the source at unity gain.
        const auto settled = call (m);
        EXPECT_FLOAT_EQ (settled.getSample (0, 50), 1.0f);
    }
    {
        SCOPED_TRACE ("syncFromProject with jump sets both ramps at once");
        Tracks t (1);
        t.mixer (0).gain = -20.0;
        t.mixer (0).pan = 0.25;
        OutputMixer m (ChannelLayout::monoOnePartPerTrack);
        // A jumping sync puts both ramps on their targets, with nothing left to smooth.
        m.syncFromProject (t.project, true);
        EXPECT_EQ (m.getState (0)->gainRamp.getCurrentValue(), -20.0f);
        EXPECT_EQ (m.getState (0)->panRamp.getCurrentValue(), 0.25f);
        EXPECT_FALSE (m.getState (0)->gainRamp.isSmoothing());
    }
    {
        SCOPED_TRACE ("the ramp's target semantics: an unchanged target does nothing, a new one restarts 16 steps from the current value");
        // Pins down the linear juce::SmoothedValue the mixer's ramps rely on. reset (16) sets 16
        // steps, so 0 to -16 moves -1 per step and four steps give -4. Setting the same target
        // again keeps the step, so the next value is -5. A new target of 12 spreads 17 over 16
        // fresh steps, after which the value stays exactly 12.
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> r;
        r.reset (16);
        r.setCurrentAndTargetValue (0.0f);
        r.setTargetValue (-16.0f);
        for (int i = 0; i < 4; ++i)
            r.getNextValue();
        EXPECT_FLOAT_EQ (r.getCurrentValue(), -4.0f);
        r.setTargetValue (-16.0f);
        EXPECT_FLOAT_EQ (r.getNextValue(), -5.0f);
        r.setTargetValue (12.0f);
        EXPECT_FLOAT_EQ (r.getNextValue(), -5.0f + 17.0f / 16.0f);
        for (int i = 1; i < 16; ++i)
            r.getNextValue();
        EXPECT_EQ (r.getCurrentValue(), 12.0f);
        EXPECT_EQ (r.getNextValue(), 12.0f);
    }
}

TEST (OutputMixerTest, MoreThan128TracksAreMixedAtTheirOwnGains)
{
    // Track 128 at -12 dB should come out at 10^(-12/20), about 0.251, while its neighbour 127
    // stays at unity, so track 128's own gain reaches its channel.
    Tracks t (129);
    t.mixer (128).gain = -12.0;
    OutputMixer m (ChannelLayout::monoOnePartPerTrack);
    m.syncFromProject (t.project, true);
    EXPECT_GE (m.getNumStates(), 129);
    const auto out = mixOnce (m, constant (129, 16), 129, ChannelLayout::monoOnePartPerTrack);
    EXPECT_NEAR (out.getSample (128, 3), std::pow (10.0f, -12.0f / 20.0f), 1.0e-6f);
    EXPECT_FLOAT_EQ (out.getSample (127, 3), 1.0f);
    // Asking for the state one past the last returns null.
    EXPECT_EQ (m.getState (m.getNumStates()), nullptr);
}

TEST (OutputMixerTest, GrowingTheProjectWhileAnotherThreadMixesIsRaceFree)
{
    Tracks t (1);
    OutputMixer m (ChannelLayout::monoOnePartPerTrack);
    m.syncFromProject (t.project, true);
    std::atomic<bool> stop { false };
    std::atomic<int> calls { 0 };
    // The mixer thread renders 300-channel buffers in a loop, so every track the main thread adds
    // already has a channel to mix into.
    std::thread mixer ([&] {
        const auto src = constant (300, 64);
        juce::AudioBuffer<float> dest (300, 64);
        while (! stop)
        {
            dest.clear();
            m.mix (dest, src, 0, 0, 64, ChannelLayout::monoOnePartPerTrack);
            ++calls;
        }
    });
    // Tracks are added one at a time, each at -3 dB and synced without a jump, while the other
    // thread keeps mixing. The test expects neither thread to fail and the states to reach 300.
    while (t.project.getNumTracks() < 300)
    {
        t.project.addTrack (std::make_unique<Track>(), -1, false);
        t.mixer (t.project.getNumTracks() - 1).gain = -3.0;
        m.syncFromProject (t.project, false);
    }
    // Waits for at least 20 mix calls, so the mixer thread has surely run, however late it
    // started.
    while (calls.load() < 20)
        std::this_thread::yield();
    stop = true;
    mixer.join();
    EXPECT_GE (m.getNumStates(), 300);
}
