#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

/** The playback model's transport: the framework's transport source, which
    also remembers the rate it was prepared with, since the framework does not
    tell. */
class PlaybackTransport : public juce::AudioTransportSource
{
public:
    PlaybackTransport() = default;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;

    /** The output rate in Hz while prepared; 0 before the first prepare and
        after a release. Safe to read from any thread. */
    double getPreparedSampleRate() const noexcept { return preparedSampleRate.load(); }

private:
    std::atomic<double> preparedSampleRate { 0.0 };

    JUCE_DECLARE_NON_COPYABLE (PlaybackTransport)
};
