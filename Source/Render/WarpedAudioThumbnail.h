#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <memory>
#include <vector>

namespace juce
{
/** A waveform thumbnail that keeps one { min, max } int8 pair per 32 source
    samples and channel, loads it on the cache's thread, saves and restores it
    in the "jatm" cache format, and draws through a time map: tempo changes
    make equal pixels cover unequal stretches of audio. */
class WarpedAudioThumbnail : public AudioThumbnailBase
{
public:
    struct Entry
    {
        int8 minimum = 0;
        int8 maximum = 0;
    };

    /** The entries of one channel and their cached peak (-1 = not computed). */
    struct LevelArray
    {
        std::vector<Entry> entries;
        mutable int peak = -1;
    };

    class LevelDataSource;

    /** Neither is owned; both must outlive the thumbnail. */
    WarpedAudioThumbnail (AudioFormatManager& formatManager, AudioThumbnailCache& cache);
    ~WarpedAudioThumbnail() override;

    void clear() override;
    bool setSource (InputSource* newSource) override;
    void setReader (AudioFormatReader* newReader, int64 hashCode) override;
    bool loadFrom (InputStream& input) override;
    void saveTo (OutputStream& output) const override;
    int getNumChannels() const noexcept override;
    double getTotalLength() const noexcept override;
    void drawChannel (Graphics& g, const Rectangle<int>& area, double startTime, double endTime, int channel,
                      float verticalZoom) override;
    void drawChannels (Graphics& g, const Rectangle<int>& area, double startTime, double endTime,
                       float verticalZoom) override;
    bool isFullyLoaded() const noexcept override;
    int64 getNumSamplesFinished() const noexcept override;
    float getApproximatePeak() const override;
    void getApproximateMinMax (double startTime, double endTime, int channel, float& minValue,
                               float& maxValue) const noexcept override;
    int64 getHashCode() const override;

    void reset (int numChannels, double sampleRate, int64 totalSamples) override;
    void addBlock (int64 startSample, const AudioBuffer<float>& buffer, int offset, int numSamples) override;

    /** Every channel in its own band of `area`, through `times` (at least
        width + 1 entries: the source time at each column's left edge). */
    void drawChannelsWarped (Graphics& g, const Rectangle<int>& area, const float* times, float verticalZoom);
    void drawChannelWarped (Graphics& g, const Rectangle<int>& area, const float* times, int channel,
                            float verticalZoom);

    double getProportionComplete() const noexcept;

    /** One entry from the lowest and highest sample of its stretch. */
    static Entry makeEntry (float low, float high) noexcept;

    /** A copy of one channel's entries, for inspection. */
    std::vector<Entry> getEntries (int channel) const;
    int getSamplesPerEntry() const noexcept;

    /** Stores `perChannel[c]` from entry `first` on, for each channel present. */
    void setLevels (int64 first, const std::vector<std::vector<Entry>>& perChannel);

private:
    bool setDataSource (std::unique_ptr<LevelDataSource> source);
    void clearChannelData();
    void createChannels (int64 entriesPerChannel);
    void paintChannel (Graphics& g, const Rectangle<int>& area, const float* times, int channel,
                       float verticalZoom) const;

    AudioFormatManager& formatManager;
    AudioThumbnailCache& cache;
    std::unique_ptr<LevelDataSource> source;
    std::vector<LevelArray> channels;
    int samplesPerEntry = 32;
    std::atomic<int64> totalSamples { 0 };
    // Written by the loading thread under the lock, read by painters without it.
    std::atomic<int64> samplesFinished { 0 };
    int numChannels = 0;
    double sampleRate = 0.0;
    CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (WarpedAudioThumbnail)
};
} // namespace juce
