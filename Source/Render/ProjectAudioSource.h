#pragma once

#include "Application/Base/PlaybackSource.h"
#include "Render/BlockQueue.h"
#include "Render/EmbeddedAudioSource.h"
#include "Render/OutputMixer.h"
#include "Render/ProjectOutputReader.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace LRS
{

/** The rendered project as the transport plays it. A loader on
    "SharedLoaderThread" reads up to three project blocks ahead and hands
    them to the audio thread through a lock-free queue; used blocks go back
    through a second queue to be freed on the loader. The instrumental audio
    is mixed into the same buffer.

    The audio callback allocates nothing, waits for nothing and takes only a
    try-lock: a seek or release empties the ready queue under a reset lock,
    and a callback that meets it leaves its range silent without moving.
*/
class ProjectAudioSource : public PlaybackSource, public ProjectOutputReader, private juce::TimeSliceClient, private juce::AsyncUpdater
{
public:
    ProjectAudioSource (ProjectManager& manager, juce::AudioFormatManager& formats);
    ~ProjectAudioSource() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override { return position.load(); }

    /** The project's length in render-rate samples; only reads an atomic
        the loader and the message thread keep up to date. */
    juce::int64 getTotalLength() const override { return totalBlocks.load() * getReaderBlockSize(); }

    bool isLooping() const override { return false; }
    void setLooping (bool) override {}
    int getSourceSampleRate() const override { return getReaderSampleRate(); }

    EmbeddedAudioSource& getInstrumentalSource() noexcept { return *instrumental; }
    OutputMixer& getMixer() noexcept { return mixer; }

    /** For tests: the blocks waiting for the audio thread. */
    int getNumReadyBlocks();

    /** One loader slice; the milliseconds until the next. */
    int useTimeSlice() override;

    /** The mixers follow the document (message thread). */
    void handleAsyncUpdate() override;

private:
    void fillNextBlock();
    void clearQueues();
    void mixBlock (const juce::AudioSourceChannelInfo& info, BlockQueue::Block& block, int blockOffset, int destOffset, int n);

    std::atomic<bool> prepared { false };
    std::atomic<juce::int64> position { 0 };
    std::atomic<int> currentBlockIndex { 0 };
    std::atomic<int> nextBlockIndex { 0 };
    juce::SpinLock loaderLock;
    BlockQueue readyQueue;
    BlockQueue recycleQueue;
    OutputMixer mixer;
    std::unique_ptr<EmbeddedAudioSource> instrumental;

    /** Held by resets for their whole run; the audio callback try-locks it. */
    juce::SpinLock resetLock;

    /** Bumped by every reset, so that a loader waiting for an older block
        gives up. */
    std::atomic<int> resetGeneration { 0 };
    std::atomic<juce::int64> totalBlocks { 0 };
    juce::TimeSliceThread* loaderThread = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ProjectAudioSource)
};

} // namespace LRS
