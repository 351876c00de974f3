/*
 * Streams a render into a buffer and splices it onto what is already stored. writeStart splices
 * into block currentBlock - 1 (or writes plainly at block 0), writeNext goes on a block at a time,
 * and writeEnd splices the held and remaining blocks into what follows. Between calls a writer
 * raises the flag of the block it will write next; another writer finding such a flag in its range
 * waits on writerWait, and a writer whose own flag is gone stops. pendingTail and pendingBlock
 * carry audio, pitch points and marks into the next stored block.
 */
#include "Render/OutputBufferWriter.h"

#include "Render/Splicing.h"

namespace LRS
{

namespace
{
// Two waits on the other writer per call, then "not done".
constexpr int waitBudget = 10;
constexpr int waitCost = 5;

// count must not exceed the buffer's length.
juce::AudioBuffer<float> lastSamples (const juce::AudioBuffer<float>& audio, int count)
{
    juce::AudioBuffer<float> tail (audio.getNumChannels(), count);
    for (int c = 0; c < audio.getNumChannels(); ++c)
        tail.copyFrom (c, 0, audio, c, audio.getNumSamples() - count, count);
    return tail;
}

// Fades `old`'s last `length` samples out while `incoming` at the same
// places fades in.
void crossFadeEnd (juce::AudioBuffer<float>& old, const juce::AudioBuffer<float>& incoming, int length)
{
    const int from = old.getNumSamples() - length;
    for (int c = 0; c < old.getNumChannels(); ++c)
    {
        auto* o = old.getWritePointer (c);
        const auto* in = incoming.getReadPointer (c);
        for (int k = 0; k < length; ++k)
        {
            // Gain runs k / length and never reaches 1: with length 4 the incoming weights are 0,
            // 0.25, 0.5 and 0.75. incoming must have at least as many samples and channels as old.
            const float gain = (float) k / (float) length;
            o[from + k] = o[from + k] * (1.0f - gain) + in[from + k] * gain;
        }
    }
}
} // namespace

OutputBuffer::Writer::Writer (std::shared_ptr<OutputBuffer> bufferToWrite, int startBlockToUse)
    : buffer (std::move (bufferToWrite))
    , currentBlock (startBlockToUse)
    , startBlock (startBlockToUse)
    , blockSize (buffer->getBlockSize())
    , sampleRate (buffer->getSampleRate())
    , overlapLength (buffer->getOverlapLength())
    , numChannels (buffer->getNumChannels())
{
}

OutputBuffer::Writer::~Writer()
{
    // A writer that wrote but never stopped in writeNext or writeEnd clears the flag it raised and
    // wakes waiting writers, so they stop waiting on a block no one will write.
    if (hasWritten && ! released)
    {
        buffer->setWriterPosition (currentBlock, false);
        buffer->writerWait.notifyAll();
    }
}

bool OutputBuffer::Writer::takeWriterPosition (int index)
{
    // Test and clear under the spin lock: of two callers for one flag only one sees true, and a
    // flag removed by a shrink reads false.
    const juce::SpinLock::ScopedLockType hold (buffer->writerPositionLock);
    auto& positions = buffer->writerPositions;
    if (index < 0 || (size_t) index >= positions.size() || ! positions[(size_t) index])
        return false;
    positions[(size_t) index] = false;
    return true;
}

juce::AudioBuffer<float> OutputBuffer::Writer::fullAudio (const OutputBlock& block) const
{
    // Always channel count × block size: shorter input is padded with zeros, extra channels or
    // samples are dropped, and cleared input gives all zeros.
    juce::AudioBuffer<float> audio (numChannels, blockSize);
    audio.clear();
    if (block.audio.hasBeenCleared())
        return audio;
    const int channels = juce::jmin (numChannels, block.audio.getNumChannels());
    const int samples = juce::jmin (blockSize, block.audio.getNumSamples());
    for (int c = 0; c < channels; ++c)
        audio.copyFrom (c, 0, block.audio, c, 0, samples);
    return audio;
}

void OutputBuffer::Writer::store (int index, OutputBlock& block)
{
    // Only zeros: stored as silence, so a silent block stays without audio.
    if (! block.audio.hasBeenCleared() && block.audio.getMagnitude (0, block.audio.getNumSamples()) == 0.0f)
        block.audio.clear();
    buffer->writeBlock (index, block);
}

bool OutputBuffer::Writer::writeFirst (const OutputBlock& block)
{
    {
        const BlockLockTable::ScopedWriteLock locked (*buffer->lockTable, currentBlock);
        if (! locked.isLocked())
            return false;

        buffer->setWriterPosition (currentBlock + 1, true);
        OutputBlock copy { fullAudio (block), block.pitchPoints, block.phonemeMarks };
        store (currentBlock, copy);
        ++currentBlock;
        hasWritten = true;
    }
    // Notified after the write lock is gone, since a listener reading this block on this thread
    // would otherwise wait on its own lock.
    buffer->notifyBlocksUpdated (currentBlock - 1, currentBlock);
    return true;
}

bool OutputBuffer::Writer::writeStart (const OutputBlock& first, const OutputBlock& second, bool& finished)
{
    const int c = currentBlock;
    if (c <= 0)
    {
        // At block 0 there is nothing before to splice into: only second is written, and finished
        // is set when block 0 does not exist.
        finished = ! writeFirst (second);
        return true;
    }

    int budget = waitBudget;
    for (;;)
    {
        BlockLockTable::ScopedRangeWriteLock range (*buffer->lockTable, c - 1, c + 1);
        if (range.getRange().end <= c)
        {
            range.release();
            finished = true;
            return true;
        }

        // Another writer will write block c next; the range is released while waiting so that
        // writer can go on.
        if (buffer->isWriterPosition (c))
        {
            range.release();
            if (budget <= 0)
            {
                finished = false;
                return false;
            }
            buffer->writerWait.wait();
            budget -= waitCost;
            continue;
        }

        buffer->writerWait.notifyAll();

        OutputBlock old;
        buffer->readBlock (c - 1, old);
        // The old block keeps its audio but takes first's pitch points and marks.
        old.audio = fullAudio (old);
        old.pitchPoints = first.pitchPoints;
        old.phonemeMarks = first.phonemeMarks;

        auto firstAudio = fullAudio (first);
        auto secondAudio = fullAudio (second);
        std::vector<float> stream ((size_t) blockSize * 2);
        std::copy (firstAudio.getReadPointer (0), firstAudio.getReadPointer (0) + blockSize, stream.begin());
        std::copy (secondAudio.getReadPointer (0), secondAudio.getReadPointer (0) + blockSize, stream.begin() + blockSize);
        // Only channel 0 of the old block and of first followed by second decides the offset s.
        const int s = Splicing::findStartOffset (old.audio.getReadPointer (0), stream.data(), blockSize, overlapLength);

        if (s < 0)
        {
            // Block size 512 and s -100 give u 100: first's last 100 samples come from second's
            // start, and second, cut to 412 samples, waits as the pending tail while currentBlock
            // stays c.
            const int u = -s;
            Splicing::shiftSamples (firstAudio, -u);
            for (int ch = 0; ch < numChannels; ++ch)
                firstAudio.copyFrom (ch, blockSize - u, secondAudio, ch, 0, u);
            Splicing::shiftSamples (secondAudio, -u);
            secondAudio.setSize (numChannels, blockSize - u, true, false, true);

            // firstAudio only fades the end of the old block here; it is not stored itself.
            crossFadeEnd (old.audio, firstAudio, overlapLength);
            store (c - 1, old);

            pendingTail = std::make_unique<juce::AudioBuffer<float>> (std::move (secondAudio));
            pendingBlock = std::make_unique<OutputBlock>();
            pendingBlock->pitchPoints = second.pitchPoints;
            pendingBlock->phonemeMarks = second.phonemeMarks;
        }
        else
        {
            // With s above 0 the last s samples of second are carried to the next block, and
            // second's first s samples come from first's last s.
            if (s > 0)
                pendingTail = std::make_unique<juce::AudioBuffer<float>> (lastSamples (secondAudio, s));
            else
                pendingTail.reset();
            Splicing::shiftSamples (secondAudio, s);
            for (int ch = 0; ch < numChannels; ++ch)
                secondAudio.copyFrom (ch, 0, firstAudio, ch, blockSize - s, s);
            Splicing::shiftSamples (firstAudio, s);

            // The fade is cut to what the offset leaves: block size 512, overlap 256 and s 400
            // give 112.
            crossFadeEnd (old.audio, firstAudio, juce::jmin (overlapLength, blockSize - s));
            store (c - 1, old);
            OutputBlock secondBlock { std::move (secondAudio), second.pitchPoints, second.phonemeMarks };
            store (c, secondBlock);
            currentBlock = c + 1;
        }

        // Flags the next block as this writer's: c after a negative offset, c + 1 otherwise.
        buffer->setWriterPosition (currentBlock, true);
        hasWritten = true;
        range.release();
        buffer->notifyBlocksUpdated (c - 1, juce::jmax (c - 1, currentBlock));
        finished = false;
        return true;
    }
}

bool OutputBuffer::Writer::writeNext (const OutputBlock& block)
{
    const int c = currentBlock;
    BlockLockTable::ScopedRangeWriteLock range (*buffer->lockTable, c - 1, c + 1);
    const bool wasMine = takeWriterPosition (c);

    // Block c past the end, or the flag gone, for instance removed by a shrink: the writer stops
    // for good, and released keeps the destructor from touching flags.
    if (range.getRange().end <= c || ! wasMine)
    {
        buffer->writerWait.notifyAll();
        range.release();
        released = true;
        return false;
    }

    buffer->setWriterPosition (c + 1, true);
    storeWithPendingTail (block);
    currentBlock = c + 1;
    range.release();
    buffer->notifyBlocksUpdated (c, c + 1);
    return true;
}

void OutputBuffer::Writer::storeWithPendingTail (const OutputBlock& block)
{
    OutputBlock b { fullAudio (block), block.pitchPoints, block.phonemeMarks };

    // With a carry of t samples the block's last t become the next carry and, after shiftSamples,
    // its first t are the current carry.
    if (pendingTail != nullptr && pendingTail->getNumSamples() > 0)
    {
        const int t = pendingTail->getNumSamples();
        auto newTail = lastSamples (b.audio, t);
        Splicing::shiftSamples (b.audio, t);
        for (int ch = 0; ch < numChannels; ++ch)
            b.audio.copyFrom (ch, 0, *pendingTail, ch, 0, t);
        *pendingTail = std::move (newTail);
    }

    if (pendingBlock != nullptr)
    {
        // The stored block gets the pending block's pitch points and marks, and this block's are
        // kept for the next store.
        std::swap (b.pitchPoints, pendingBlock->pitchPoints);
        std::swap (b.phonemeMarks, pendingBlock->phonemeMarks);
    }

    store (currentBlock, b);
}

bool OutputBuffer::Writer::writeEnd (const OutputBlock& held, const std::vector<OutputBlock>& remaining, bool& finished)
{
    const int c = currentBlock;
    const int k = (int) remaining.size();

    int budget = waitBudget;
    for (;;)
    {
        // Locks block c - 1 through block c + k, cut at the end, so the held and all remaining
        // blocks are covered when they fit.
        BlockLockTable::ScopedRangeWriteLock range (*buffer->lockTable, c - 1, c + k + 1);
        const auto locked = range.getRange();

        bool otherWriterInside = false;
        for (int i = c + 1; i < locked.end && ! otherWriterInside; ++i)
            otherWriterInside = buffer->isWriterPosition (i);

        if (otherWriterInside)
        {
            range.release();
            if (budget <= 0)
            {
                finished = false;
                return false;
            }
            buffer->writerWait.wait();
            budget -= waitCost;
            continue;
        }

        const bool wasMine = takeWriterPosition (c);
        buffer->writerWait.notifyAll();
        released = true;
        if (! wasMine || locked.end <= c)
        {
            range.release();
            finished = true;
            return true;
        }

        storeWithPendingTail (held);
        // locked.end - c counts the locked blocks from c on, so more than one means blocks after c
        // can be spliced.
        if (locked.end - c > 1)
            spliceEnd (remaining, locked.end - c);

        range.release();
        // currentBlock is the last block spliceEnd wrote, or c when it wrote none.
        buffer->notifyBlocksUpdated (c, juce::jmax (c, currentBlock + 1));
        finished = false;
        return true;
    }
}

void OutputBuffer::Writer::spliceEnd (const std::vector<OutputBlock>& remaining, int a)
{
    // Block c is already stored, so at most a - 1 remaining blocks fit; t holds them end to end.
    const int numRemaining = juce::jmin (a - 1, (int) remaining.size());
    juce::AudioBuffer<float> t (numChannels, numRemaining * blockSize);
    for (int i = 0; i < numRemaining; ++i)
    {
        const auto audio = fullAudio (remaining[(size_t) i]);
        for (int ch = 0; ch < numChannels; ++ch)
            t.copyFrom (ch, i * blockSize, audio, ch, 0, blockSize);
    }
    int tStart = 0;

    if (pendingTail != nullptr && pendingTail->getNumSamples() > 0)
    {
        ++currentBlock;
        const int tail = pendingTail->getNumSamples();
        // The carry is completed into block c + 1 with the start of t, and a short t leaves the
        // rest zero: block size 512, tail 100 and two remaining blocks give fill 412, and t is
        // read from there on.
        const int fill = juce::jmin (blockSize - tail, t.getNumSamples());
        juce::AudioBuffer<float> completed (numChannels, blockSize);
        completed.clear();
        for (int ch = 0; ch < numChannels; ++ch)
        {
            completed.copyFrom (ch, 0, *pendingTail, ch, 0, tail);
            completed.copyFrom (ch, tail, t, ch, 0, fill);
        }
        tStart = fill;

        if (pendingBlock != nullptr)
        {
            OutputBlock b { std::move (completed), pendingBlock->pitchPoints, pendingBlock->phonemeMarks };
            store (currentBlock, b);
        }
        else
        {
            // Without a pending block only audio is replaced, so the stored pitch points and marks
            // stay.
            buffer->writeAudio (currentBlock, completed);
        }
        pendingTail.reset();
        pendingBlock.reset();
        --a;
    }

    const int oldBlocks = juce::jmax (a - 1, 0);
    juce::AudioBuffer<float> o (numChannels, oldBlocks * blockSize);
    for (int i = 0; i < oldBlocks; ++i)
    {
        OutputBlock stored;
        // Every index read here lies inside the range writeEnd holds.
        buffer->readBlock (currentBlock + 1 + i, stored);
        const auto audio = fullAudio (stored);
        for (int ch = 0; ch < numChannels; ++ch)
            o.copyFrom (ch, i * blockSize, audio, ch, 0, blockSize);
    }

    juce::AudioBuffer<float> newPart (numChannels, t.getNumSamples() - tStart);
    for (int ch = 0; ch < numChannels; ++ch)
        newPart.copyFrom (ch, 0, t, ch, tStart, newPart.getNumSamples());

    const int m = Splicing::bestOverlap (o, newPart, overlapLength);
    // Rounded up to whole blocks: block size 512 and m 700 give 2 blocks of o written back, audio
    // only, as far as o reaches.
    const int blocksChanged = (m + blockSize - 1) / blockSize;
    for (int i = 0; i < blocksChanged && i < oldBlocks; ++i)
    {
        juce::AudioBuffer<float> audio (numChannels, blockSize);
        for (int ch = 0; ch < numChannels; ++ch)
            audio.copyFrom (ch, 0, o, ch, i * blockSize, blockSize);
        ++currentBlock;
        buffer->writeAudio (currentBlock, audio);
    }
}

} // namespace LRS
