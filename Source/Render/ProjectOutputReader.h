#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>

namespace LRS
{
class ProjectManager;

/** Builds one project block, two channels per track (voice, aspiration),
    from the output buffers of every group of every track, waiting while a
    group's chunk is not rendered yet. */
class ProjectOutputReader
{
public:
    /** Answers true when a waiting read should give up. */
    using AbortCheck = std::function<bool()>;

    explicit ProjectOutputReader (ProjectManager& manager);
    virtual ~ProjectOutputReader();

    /** Block `blockIndex`: waits in 1 ms rounds, holding no lock, until
        every group has rendered it; null when `shouldAbort` answers true
        during a wait. */
    std::unique_ptr<juce::AudioBuffer<float>> readBlock (int blockIndex, const AbortCheck& shouldAbort = {});

    /** The greatest block count over all group output buffers. */
    int getTotalLengthInBlocks() const;

    int getReaderBlockSize() const noexcept { return blockSize; }
    int getReaderSampleRate() const noexcept { return sampleRate; }
    int getChannelsPerGroup() const noexcept { return channelsPerGroup; }

protected:
    ProjectManager& projectManager;
    const int blockSize;
    const int sampleRate;
    const int channelsPerGroup;

private:
    JUCE_DECLARE_NON_COPYABLE (ProjectOutputReader)
};

} // namespace LRS
