#pragma once

#include "Render/OutputBuffer.h"

#include <memory>
#include <vector>

namespace LRS
{

/** How one render job writes its blocks into a group's output buffer: it
    joins the new stretch onto the audio rendered earlier at both ends, and
    carries a shift of less than a block through the middle as a pending
    tail.

    A call that answers "not done" found its blocks claimed by another writer
    and changed nothing; the job keeps its blocks and calls again later.
    Used by one worker at a time.
*/
class OutputBuffer::Writer
{
public:
    ~Writer();

    /** Joins the job's first two blocks onto the old audio: `first` covers
        the same time as the block before the start block, `second` the start
        block. At block 0 `first` is dropped and `second` stored as it is.
        `finished` tells that the writer has nothing more to do. */
    bool writeStart (const OutputBlock& first, const OutputBlock& second, bool& finished);

    /** Stores `block` at block 0; false when the buffer has no block 0. */
    bool writeFirst (const OutputBlock& block);

    /** Stores the next block; false when the writer must stop (its
        position was taken away or the buffer ended). */
    bool writeNext (const OutputBlock& block);

    /** Stores `held`, then joins `remaining` back into the old audio after
        it. */
    bool writeEnd (const OutputBlock& held, const std::vector<OutputBlock>& remaining, bool& finished);

    int getCurrentBlock() const noexcept { return currentBlock; }
    int getStartBlock() const noexcept { return startBlock; }

    /** Samples waiting for the start of the current block. */
    int getPendingTailLength() const noexcept { return pendingTail != nullptr ? pendingTail->getNumSamples() : 0; }

private:
    friend class OutputBuffer;
    Writer (std::shared_ptr<OutputBuffer> bufferToWrite, int startBlockToUse);

    /** The block's audio at full size, zeros where it is silent. */
    juce::AudioBuffer<float> fullAudio (const OutputBlock& block) const;

    /** Stores at the current block, putting the pending tail in front. */
    void storeWithPendingTail (const OutputBlock& block);

    void store (int index, OutputBlock& block);
    void spliceEnd (const std::vector<OutputBlock>& remaining, int a);

    /** Takes position `index` away; answers whether it was set. */
    bool takeWriterPosition (int index);

    std::shared_ptr<OutputBuffer> buffer;
    bool hasWritten = false;
    bool released = false;
    int currentBlock;
    int startBlock;
    const int blockSize;
    const int sampleRate;
    const int overlapLength;
    const int numChannels;
    std::unique_ptr<juce::AudioBuffer<float>> pendingTail;
    std::unique_ptr<OutputBlock> pendingBlock;

    JUCE_DECLARE_NON_COPYABLE (Writer)
};

} // namespace LRS
