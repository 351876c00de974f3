/*
 * Keeps a buffer's blocks as owned pointers in a vector under one critical section, with null
 * standing for a block never written. Writes build their copy before taking the lock and swap it
 * in, so the replaced block is freed after the lock is released. Reads fetch only the pointer
 * under the lock and copy outside it. create sets weakSelf, which createWriter and addListener
 * lock to hand out the owning pointer.
 */
#include "Render/MemoryOutputBuffer.h"

namespace LRS
{

namespace
{
bool isSilent (const juce::AudioBuffer<float>& audio)
{
    // Cleared audio, or a buffer with no channels or no samples, counts as silence and is stored
    // as no audio.
    return audio.hasBeenCleared() || audio.getNumChannels() == 0 || audio.getNumSamples() == 0;
}
} // namespace

std::shared_ptr<MemoryOutputBuffer> MemoryOutputBuffer::create (int blockSize, int sampleRate, int numChannels)
{
    std::shared_ptr<MemoryOutputBuffer> buffer (new MemoryOutputBuffer (blockSize, sampleRate, numChannels));
    buffer->weakSelf = buffer;
    return buffer;
}

MemoryOutputBuffer::MemoryOutputBuffer (int blockSize, int sampleRate, int numChannels)
    : OutputBuffer (blockSize, sampleRate, numChannels)
{
}

MemoryOutputBuffer::~MemoryOutputBuffer() = default;

void MemoryOutputBuffer::resizeStorage (int, int newCount)
{
    // Declared before the lock, so the blocks a shrink cuts off are destroyed only after the lock
    // is released. Growing adds null entries, which read as silent blocks.
    std::vector<std::unique_ptr<OutputBlock>> dropped;
    {
        const juce::ScopedLock hold (lock);
        const auto n = (size_t) juce::jmax (newCount, 0);
        for (auto i = n; i < blocks.size(); ++i)
            dropped.push_back (std::move (blocks[i]));
        blocks.resize (n);
    }
}

// Block contents are copied outside the storage lock: the caller's block
// lock keeps the block from being replaced meanwhile.

void MemoryOutputBuffer::writeBlock (int index, const OutputBlock& block)
{
    auto copy = std::make_unique<OutputBlock>();
    if (! isSilent (block.audio))
        copy->audio.makeCopyOf (block.audio);
    copy->pitchPoints = block.pitchPoints;
    copy->phonemeMarks = block.phonemeMarks;

    {
        const juce::ScopedLock hold (lock);
        if (index < 0 || (size_t) index >= blocks.size())
            return;
        std::swap (blocks[(size_t) index], copy);
    }
}

void MemoryOutputBuffer::writeAudio (int index, const juce::AudioBuffer<float>& audio)
{
    const bool silent = isSilent (audio);
    juce::AudioBuffer<float> copy;
    if (! silent)
        copy.makeCopyOf (audio);

    const juce::ScopedLock hold (lock);
    if (index < 0 || (size_t) index >= blocks.size())
        return;
    auto& stored = blocks[(size_t) index];
    // A silent write still creates an empty block where none was stored, but leaves stored audio
    // untouched.
    if (stored == nullptr)
        stored = std::make_unique<OutputBlock>();
    if (! silent)
        std::swap (stored->audio, copy);
}

void MemoryOutputBuffer::readBlock (int index, OutputBlock& block)
{
    const OutputBlock* stored = nullptr;
    {
        const juce::ScopedLock hold (lock);
        if (index >= 0 && (size_t) index < blocks.size())
            stored = blocks[(size_t) index].get();
    }

    if (stored == nullptr)
    {
        makeSilentBlock (block);
        return;
    }

    // A block stored silent keeps its pitch points and marks; only its audio comes back as zeros
    // of the full format.
    if (isSilent (stored->audio))
    {
        block.audio.setSize (getNumChannels(), getBlockSize(), false, false, true);
        block.audio.clear();
    }
    else
    {
        block.audio.makeCopyOf (stored->audio);
    }
    block.pitchPoints = stored->pitchPoints;
    block.phonemeMarks = stored->phonemeMarks;
}

} // namespace LRS
