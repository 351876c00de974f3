#pragma once

#include "Application/Base/PlaybackSource.h"

#include <atomic>
#include <limits>

// A playback source of silence with a settable length and rate. It counts the
// samples read and remembers where it was last moved to and the lowest
// position it was ever moved to, so tests see what the transport did to it.
class FakePlaybackSource : public PlaybackSource
{
public:
    FakePlaybackSource (juce::int64 lengthInSamples, int rate)
        : length (lengthInSamples)
        , sampleRate (rate) {}

    int getSourceSampleRate() const override { return sampleRate.load(); }
    void setSourceSampleRate (int rate) { sampleRate.store (rate); }

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}

    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        info.clearActiveBufferRegion();
        // Like a file reader, the position runs on past the end; that is how
        // the transport notices that the stream finished.
        position.fetch_add (info.numSamples);
        samplesRead.fetch_add (info.numSamples);
    }

    void setNextReadPosition (juce::int64 newPosition) override
    {
        position.store (newPosition);
        lastSetPosition.store (newPosition);
        auto lowest = lowestSetPosition.load();
        while (newPosition < lowest && ! lowestSetPosition.compare_exchange_weak (lowest, newPosition))
        {
        }
    }

    juce::int64 getNextReadPosition() const override { return position.load(); }
    juce::int64 getTotalLength() const override { return length.load(); }
    void setTotalLength (juce::int64 newLength) { length.store (newLength); }

    bool isLooping() const override { return false; }
    void setLooping (bool) override {}

    std::atomic<juce::int64> length;
    std::atomic<int> sampleRate;
    std::atomic<juce::int64> position { 0 };
    std::atomic<juce::int64> samplesRead { 0 };
    std::atomic<juce::int64> lastSetPosition { -1 };
    std::atomic<juce::int64> lowestSetPosition { std::numeric_limits<juce::int64>::max() };
};
