/*
 * Stores the rate after each prepare and clears it before each release, so readers see 0 while the
 * transport is unprepared.
 */
#include "Application/PlaybackTransport.h"

void PlaybackTransport::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    juce::AudioTransportSource::prepareToPlay (samplesPerBlockExpected, sampleRate);
    preparedSampleRate.store (sampleRate);
}

void PlaybackTransport::releaseResources()
{
    preparedSampleRate.store (0.0);
    juce::AudioTransportSource::releaseResources();
}
