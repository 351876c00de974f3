#pragma once

#include "Render/ChannelLayout.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>

class Project;
class TrackMixer;

namespace LRS
{

/** Applies every track's gain, pan, mute and solo to rendered or
    instrumental audio and routes it into the layout a destination wants.
    Gain and pan follow the document through 16-step linear ramps, one step
    per mix call, so that changes during playback do not click.

    syncFromProject runs on the message thread and writes only the stored
    values; mix runs on one audio or worker thread and alone uses the ramps.
    Channel states come in blocks of 128 that are appended and never moved,
    so a project may have any number of tracks and mix never allocates.
*/
class OutputMixer
{
public:
    /** One track's settings and ramps. */
    class ChannelState
    {
    public:
        ChannelState();

        /** Copies the mixer's settings; with `jump` the ramps too (only while
            nothing mixes). */
        void setFrom (const TrackMixer& mixer, bool jump);

        std::atomic<bool> mute { false };
        std::atomic<bool> solo { false };
        std::atomic<float> pan { 0.0f };
        std::atomic<float> gain { 0.0f };
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> panRamp;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainRamp;
    };

    static constexpr int statesPerBlock = 128;
    static constexpr int rampSteps = 16;

    explicit OutputMixer (ChannelLayout::Code inputLayout);
    ~OutputMixer();

    /** Copies every track's mixer into its channel state, adding states
        when the project has more tracks. */
    void syncFromProject (const Project& project, bool jump);

    /** Adds `numSamples` of `src` (the input layout) from `srcStart` into
        `dest` (laid out by `outputLayout`) from `destStart`, advancing every
        mixed track's ramps by one step. Clears nothing. */
    void mix (juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& src, int destStart, int srcStart, int numSamples, ChannelLayout::Code outputLayout);

    /** The state of track `index`, or null past the states there are. */
    ChannelState* getState (int index) const noexcept;

    int getNumStates() const noexcept { return numStates.load (std::memory_order_acquire); }
    ChannelLayout::Code getInputLayout() const noexcept { return inputLayout; }

    /** 10^(dB / 20) in double precision, as float. */
    static float decibelsToGain (float decibels) noexcept;

    /** Adds one channel with a gain going from `start` to `end`: constant
        gains use the framework's add, ramps sample k at
        start + k × (end − start) / n. */
    static void addRamped (juce::AudioBuffer<float>& dest, int destChannel, int destStart, const juce::AudioBuffer<float>& src, int srcChannel, int srcStart, int n, float start, float end);

private:
    using Block = std::array<ChannelState, statesPerBlock>;
    static constexpr int maxBlocks = 1024;

    void ensureStates (int count);

    const ChannelLayout::Code inputLayout;
    std::array<std::atomic<Block*>, maxBlocks> blocks {};
    std::atomic<int> numStates { 0 };

    JUCE_DECLARE_NON_COPYABLE (OutputMixer)
};

} // namespace LRS
