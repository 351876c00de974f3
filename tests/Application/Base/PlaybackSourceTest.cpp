#include "FakePlaybackSource.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr int blockSize = 512;
constexpr double deviceRate = 44100.0;

void pullBlocks (juce::AudioTransportSource& transport, int count)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int i = 0; i < count; ++i)
        transport.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, blockSize));
}
} // namespace

// The playback model divides the source's read position by the source's own
// rate, so the position must count the source's samples, not the device's,
// whatever the two rates are.
TEST (PlaybackSourceTest, ReadPositionCountsTheSourcesOwnSamplesThroughTheTransport)
{
    for (const int sourceRate : { 44100, 22050, 48000, 8000 })
    {
        SCOPED_TRACE (sourceRate);
        FakePlaybackSource source (sourceRate * 60, sourceRate);
        juce::AudioTransportSource transport;
        transport.prepareToPlay (blockSize, deviceRate);
        transport.setSource (&source, 0, nullptr, (double) sourceRate);
        transport.start();

        constexpr int blocks = 200;
        pullBlocks (transport, blocks);

        const double deviceSeconds = blocks * blockSize / deviceRate;
        const double sourceSeconds = (double) source.getNextReadPosition() / sourceRate;
        // The resampler reads a few samples ahead of what it hands out.
        EXPECT_NEAR (sourceSeconds, deviceSeconds, 8.0 / sourceRate);
        EXPECT_EQ (source.samplesRead.load(), source.getNextReadPosition());

        transport.setSource (nullptr);
        transport.releaseResources();
    }
}

// The message thread reads the positions while the audio thread advances
// them; run under ThreadSanitizer this shows the contract holds.
TEST (PlaybackSourceTest, PositionsCanBeReadWhileAnotherThreadPullsBlocks)
{
    FakePlaybackSource source (44100 * 600, 44100);
    juce::AudioTransportSource transport;
    transport.prepareToPlay (blockSize, deviceRate);
    transport.setSource (&source, 0, nullptr, 44100.0);
    transport.start();

    std::atomic<bool> done { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int i = 0; i < 2000; ++i)
            transport.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, blockSize));
        done = true;
    });

    juce::int64 previous = 0;
    bool alwaysForward = true;
    while (! done)
    {
        const auto position = source.getNextReadPosition();
        alwaysForward = alwaysForward && position >= previous && position <= source.getTotalLength();
        previous = position;
    }
    audio.join();

    EXPECT_TRUE (alwaysForward);
    transport.setSource (nullptr);
}
