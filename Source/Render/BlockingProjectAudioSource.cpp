/*
 * Plays the project's rendered output by waiting for each block from the ProjectOutputReader base
 * instead of skipping blocks that are not ready. position is the sample position and blockIndex is
 * position divided by the block size; currentBlock holds the block that is being played.
 * prepareToPlay clears the stop flag and syncs the mixer, and releaseResources sets the flag so
 * that a waiting read returns.
 */
#include "Render/BlockingProjectAudioSource.h"

#include "Render/ProjectManager.h"

namespace LRS
{

BlockingProjectAudioSource::BlockingProjectAudioSource (ProjectManager& manager)
    : ProjectOutputReader (manager)
    , mixer (getChannelsPerGroup() >= 2 ? ChannelLayout::monoTwoPartsPerTrack : ChannelLayout::monoOnePartPerTrack)
{
}

BlockingProjectAudioSource::~BlockingProjectAudioSource() = default;

void BlockingProjectAudioSource::prepareToPlay (int, double)
{
    stopRequested.store (false);
    mixer.syncFromProject (projectManager.getProject(), false);
}

void BlockingProjectAudioSource::releaseResources()
{
    stopRequested.store (true);
    position = 0;
    blockIndex = 0;
    currentBlock.reset();
}

void BlockingProjectAudioSource::setNextReadPosition (juce::int64 p)
{
    if (p == position)
        return;
    currentBlock.reset();
    position = p;
    // With a block size of 4096, position 10000 gives block 2; the clamp keeps the index within
    // int.
    blockIndex = (int) std::clamp<juce::int64> (p / getReaderBlockSize(), 0, std::numeric_limits<int>::max());
}

std::unique_ptr<juce::AudioBuffer<float>> BlockingProjectAudioSource::read (int index)
{
    // The predicate lets a stop request end the wait, which yields null.
    auto block = readBlock (index, [this] { return stopRequested.load(); });
    if (block == nullptr)
    {
        // A stopped wait: a silent block, which the bouncer discards.
        block = std::make_unique<juce::AudioBuffer<float>> (std::max (1, getChannelsPerGroup()), getReaderBlockSize());
        block->clear();
    }
    return block;
}

void BlockingProjectAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // The output is cleared before mixing, so anything left unmixed plays as silence.
    info.clearActiveBufferRegion();
    if (currentBlock == nullptr)
        currentBlock = read (blockIndex);

    const int size = getReaderBlockSize();
    const int offset = (int) (position % size);
    // Plays up to the end of the current block: with size 4096, position 4000 and 512 samples,
    // offset is 4000, first is 96 and rest is 416.
    const int first = std::min (info.numSamples, size - offset);
    const int rest = info.numSamples - first;

    mixer.mix (*info.buffer, *currentBlock, info.startSample, offset, first, outputLayout);
    position += first;

    // At a block boundary the next block is loaded, and the remaining samples are read from its
    // start.
    if (position % size == 0)
    {
        ++blockIndex;
        currentBlock = read (blockIndex);
        if (rest != 0)
        {
            mixer.mix (*info.buffer, *currentBlock, info.startSample + first, 0, rest, outputLayout);
            position += rest;
        }
    }
}

} // namespace LRS
