#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** An audio source the playback model can play: the render system's project
    audio source implements it.

    Positions and lengths are in the source's own samples, at the rate that
    getSourceSampleRate answers; the transport resamples to the device.

    getNextReadPosition and getTotalLength must be safe to call from the
    message thread while the audio thread reads blocks: implementations keep
    both values in std::atomic<juce::int64>, so a read never tears.
*/
class PlaybackSource : public juce::PositionableAudioSource
{
public:
    ~PlaybackSource() override;

    /** The rate of the source's own samples, in Hz. */
    virtual int getSourceSampleRate() const = 0;
};
