#pragma once

#include "Render/OutputMixer.h"
#include "Render/ProjectOutputReader.h"

#include <atomic>
#include <memory>

namespace LRS
{

/** The rendered project read synchronously for bouncing: each block is read
    when it is needed, waiting until it is rendered, and laid out with one
    stereo group of voice and aspiration per track (0x20000022).

    Used on the bouncer's thread; requestStop and releaseResources end a
    wait from any thread, and the block of an ended wait is silent. */
class BlockingProjectAudioSource : public juce::PositionableAudioSource, public ProjectOutputReader
{
public:
    explicit BlockingProjectAudioSource (ProjectManager& manager);
    ~BlockingProjectAudioSource() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override { return position; }
    juce::int64 getTotalLength() const override { return (juce::int64) getTotalLengthInBlocks() * getReaderBlockSize(); }
    bool isLooping() const override { return false; }
    void setLooping (bool) override {}

    /** Ends a wait for rendering; cleared by prepareToPlay. */
    void requestStop() noexcept { stopRequested.store (true); }

    ChannelLayout::Code outputLayout = ChannelLayout::stereoTwoPartsPerTrack;
    OutputMixer& getMixer() noexcept { return mixer; }

private:
    std::unique_ptr<juce::AudioBuffer<float>> read (int blockIndex);

    juce::int64 position = 0;
    int blockIndex = 0;
    OutputMixer mixer;
    std::unique_ptr<juce::AudioBuffer<float>> currentBlock;
    std::atomic<bool> stopRequested { false };

    JUCE_DECLARE_NON_COPYABLE (BlockingProjectAudioSource)
};

} // namespace LRS
