#pragma once

#include "Model/ObjectPath.h"
#include "Render/OutputMixer.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <vector>

class Project;
class Track;

namespace LRS
{

/** Plays the instrumental audio file of every track, each from its track's
    offset, through the tracks' mixer settings, and adds the result into its
    owner's buffer. For playback it reads ahead on "SharedAudioLoaderThread";
    for bouncing it reads on the caller's thread.

    The entry list, each entry's delay and its transport are guarded by one
    spin lock: the audio thread holds it while it walks the entries, the
    message thread only to swap an entry or store a delay, and replaced
    transports are deleted after it is released.
*/
class EmbeddedAudioSource : public juce::PositionableAudioSource
{
public:
    /** `formats` must outlive the source. */
    EmbeddedAudioSource (double sampleRate, Project& project, bool readAhead, juce::AudioFormatManager& formats);
    ~EmbeddedAudioSource() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override { return position.load(); }
    juce::int64 getTotalLength() const override;
    bool isLooping() const override { return false; }
    void setLooping (bool) override {}

    /** Opens track i's file; a file no format reads keeps what was there. */
    void loadTrackAudio (int trackIndex);

    /** Places track i's file against the position; starts it unless
        released. */
    void reposition (int trackIndex);

    /** Pulls back every reader more than two blocks behind (message thread). */
    void checkSync();

    void syncMixer (bool jump);

    /** An event of the project, path below the project (message thread). */
    void handleEvent (const ObjectPath& path, juce::Message* event);

    /** The bouncer asks for one stereo group per track. */
    void setOutputLayout (ChannelLayout::Code layout) noexcept { outputLayout = layout; }

    OutputMixer& getMixer() noexcept { return mixer; }
    int getNumEntries() const;

    /** For tests: the samples still to wait before track i's file starts. */
    juce::int64 getDelay (int trackIndex) const;
    bool hasTransport (int trackIndex) const;

    /** For tests: track i's transport, or null. */
    juce::AudioTransportSource* getTransport (int trackIndex) const;

private:
    struct Entry
    {
        Track* track = nullptr;
        juce::int64 onset = 0;
        juce::int64 delay = 0;
        std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
        std::unique_ptr<juce::AudioTransportSource> transport;
        double fileSampleRate = 0.0;

        /** Prepared since the source's last preparation. */
        bool prepared = false;
    };

    std::unique_ptr<Entry> makeEntry (Track& track);
    void renderSlice (juce::AudioBuffer<float>& dest, int destStart, int n);

    Project& project;
    juce::AudioFormatManager& formats;
    ChannelLayout::Code outputLayout = ChannelLayout::stereoMix;
    std::atomic<juce::int64> position { 0 };
    std::atomic<double> sampleRate;
    const bool readAhead;
    std::atomic<bool> released { false };
    juce::AudioBuffer<float> trackBuffer;
    juce::AudioBuffer<float> scratch;
    OutputMixer mixer { ChannelLayout::stereoOnePartPerTrack };
    std::vector<std::unique_ptr<Entry>> entries;
    juce::SpinLock entryLock;
    juce::TimeSliceThread* loaderThread = nullptr;
    std::atomic<int> preparedBlockSize { 0 };

    JUCE_DECLARE_NON_COPYABLE (EmbeddedAudioSource)
};

} // namespace LRS
