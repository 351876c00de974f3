/*
 * Implements the per-block reader and writer locks, the block-count changes, listener registration
 * and the writer-position flags. Every waiter releases the table lock, sleeps on an auto-reset
 * event for at most waitStepMs and checks again, so a shrink can remove a block under it and it
 * then returns false. setNumBlocks orders its steps so that a block can be locked only while its
 * storage and writer flag exist. Writers keep one flag per block marking where a writer will write
 * next.
 */
#include "Render/OutputBuffer.h"

#include "Render/OutputBufferWriter.h"

namespace LRS
{

//==============================================================================
void OutputBuffer::BlockLockTable::signalBoth()
{
    // Unlocking can free a block that a shrink waits on as well as one a locker waits on, so both
    // events are set.
    released.signal();
    resizeReleased.signal();
}

OutputBuffer::BlockLockTable::Range OutputBuffer::BlockLockTable::lockRangeForWrite (int start, int end)
{
    start = juce::jmax (start, 0);
    const juce::ScopedLock hold (lock);
    for (;;)
    {
        if (start >= locks.size())
        {
            // The wait that led here may have taken the only signal of the auto-reset event;
            // setting it again passes the wake-up on to another waiter.
            released.signal();
            return { start, start };
        }
        if (start >= end)
            return { start, start };

        // The range is cut at the end: start 3 and end 5 with four blocks lock only block 3, which
        // the caller sees from the range it gets back.
        const int last = juce::jmin (end, locks.size());
        bool free = true;
        for (int i = start; i < last && free; ++i)
            free = locks[i]->isFree();
        // All or nothing, checked and set under the table lock, so a writer never holds part of a
        // range while it waits for the rest.
        if (free)
        {
            for (int i = start; i < last; ++i)
                locks[i]->writeLocked = true;
            return { start, last };
        }

        // The table lock is released only for the wait and taken again before the next check.
        const juce::ScopedUnlock unlocked (lock);
        released.wait (waitStepMs);
    }
}

void OutputBuffer::BlockLockTable::unlockRange (int start, int end)
{
    {
        const juce::ScopedLock hold (lock);
        for (int i = juce::jmax (start, 0); i < juce::jmin (end, locks.size()); ++i)
            locks[i]->writeLocked = false;
    }
    signalBoth();
}

bool OutputBuffer::BlockLockTable::lockBlockForWrite (int index)
{
    const juce::ScopedLock hold (lock);
    // The bound is checked on each pass, since a shrink during the wait can remove the block; the
    // caller then gets false.
    while (index >= 0 && index < locks.size())
    {
        auto& b = *locks[index];
        if (b.isFree())
        {
            b.writeLocked = true;
            return true;
        }
        const juce::ScopedUnlock unlocked (lock);
        released.wait (waitStepMs);
    }
    released.signal();
    return false;
}

void OutputBuffer::BlockLockTable::unlockBlock (int index)
{
    unlockRange (index, index + 1);
}

bool OutputBuffer::BlockLockTable::lockBlockForRead (int index)
{
    const juce::ScopedLock hold (lock);
    while (index >= 0 && index < locks.size())
    {
        auto& b = *locks[index];
        if (! b.writeLocked)
        {
            ++b.readers;
            return true;
        }
        const juce::ScopedUnlock unlocked (lock);
        released.wait (waitStepMs);
    }
    released.signal();
    return false;
}

void OutputBuffer::BlockLockTable::unlockBlockForRead (int index)
{
    bool lastReader = false;
    {
        const juce::ScopedLock hold (lock);
        // An unmatched release or a block already removed is ignored, and only the last reader
        // leaving wakes waiters.
        if (index >= 0 && index < locks.size() && locks[index]->readers > 0)
            lastReader = --locks[index]->readers == 0;
    }
    if (lastReader)
        signalBoth();
}

void OutputBuffer::BlockLockTable::resize (int newCount)
{
    newCount = juce::jmax (newCount, 0);
    // resizeLock keeps a second resize out while this one waits with the table lock released.
    const juce::ScopedLock resizing (resizeLock);
    const juce::ScopedLock hold (lock);

    if (newCount < locks.size())
    {
        for (;;)
        {
            bool free = true;
            for (int i = newCount; i < locks.size() && free; ++i)
                free = locks[i]->isFree();
            if (free)
                break;
            const juce::ScopedUnlock unlocked (lock);
            resizeReleased.wait (waitStepMs);
        }
        for (int i = newCount; i < locks.size(); ++i)
            locks[i]->writeLocked = true;
        locks.removeRange (newCount, locks.size() - newCount);
    }
    else
    {
        while (locks.size() < newCount)
            locks.add (new BlockLock());
    }
    // Wakes lockers, so those waiting on removed blocks find them gone and return false.
    released.signal();
}

int OutputBuffer::BlockLockTable::size() const
{
    const juce::ScopedLock hold (lock);
    return locks.size();
}

//==============================================================================
OutputBuffer::Listener::~Listener()
{
    detachFromBuffer();
}

void OutputBuffer::Listener::blocksUpdated (int, int) {}

void OutputBuffer::Listener::blocksRemoved (int, int) {}

void OutputBuffer::Listener::detachFromBuffer()
{
    if (buffer == nullptr)
        return;
    {
        const juce::ScopedLock hold (buffer->listenerLock);
        buffer->listeners.removeAllInstancesOf (this);
    }
    // May be the last reference to the buffer.
    buffer.reset();
}

//==============================================================================
OutputBuffer::OutputBuffer (int blockSizeToUse, int sampleRateToUse, int numChannelsToUse)
    : blockSize (juce::jmax (blockSizeToUse, 1))
    , sampleRate (juce::jmax (sampleRateToUse, 1))
    , numChannels (juce::jmax (numChannelsToUse, 1))
    , overlapLength (juce::jmin (blockSize, 256))
    , lockTable (std::make_unique<BlockLockTable>())
{
    jassert (blockSizeToUse >= 1 && sampleRateToUse >= 1 && numChannelsToUse >= 1);
}

OutputBuffer::~OutputBuffer()
{
    // Waits until no block is read or written, then wakes any writer still blocked in writerWait.
    lockTable->resize (0);
    writerWait.notifyAll();
}

void OutputBuffer::setNumBlocks (int newNumBlocks)
{
    newNumBlocks = juce::jmax (newNumBlocks, 0);
    const juce::ScopedLock resizing (resizeLock);
    const int old = lockTable->size();
    if (newNumBlocks == old)
        return;

    // Growing adds the writer flags and storage before the locks, so no one locks a new block
    // before it can be used; shrinking first waits out and removes the locks, so storage and flags
    // go only when no one holds those blocks.
    if (newNumBlocks > old)
    {
        {
            const juce::SpinLock::ScopedLockType hold (writerPositionLock);
            writerPositions.resize ((size_t) newNumBlocks, false);
        }
        resizeStorage (old, newNumBlocks);
        lockTable->resize (newNumBlocks);
    }
    else
    {
        lockTable->resize (newNumBlocks);
        resizeStorage (old, newNumBlocks);
        const juce::SpinLock::ScopedLockType hold (writerPositionLock);
        writerPositions.resize ((size_t) newNumBlocks);
    }

    const juce::ScopedLock hold (listenerLock);
    for (int i = listeners.size(); --i >= 0;)
        listeners.getUnchecked (i)->blocksRemoved (juce::jmin (old, newNumBlocks), juce::jmax (old, newNumBlocks));
}

int OutputBuffer::getNumBlocks() const
{
    return lockTable->size();
}

void OutputBuffer::makeSilentBlock (OutputBlock& block) const
{
    block.audio.setSize (numChannels, blockSize, false, false, true);
    block.audio.clear();
    block.pitchPoints.clearQuick();
    block.phonemeMarks.clearQuick();
}

std::unique_ptr<OutputBlock> OutputBuffer::readBlockLocked (int index)
{
    auto block = std::make_unique<OutputBlock>();
    // Past the end the read lock fails at once and the copy is a silent block; readBlock runs only
    // while the lock is held.
    const BlockLockTable::ScopedReadLock reading (*lockTable, index);
    if (reading.isLocked())
        readBlock (index, *block);
    else
        makeSilentBlock (*block);
    return block;
}

void OutputBuffer::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    // The listener keeps this shared pointer, so the buffer outlives every registered listener.
    auto self = weakSelf.lock();
    jassert (self != nullptr);
    // Registered with another buffer before: that one would keep a pointer
    // to it after it is gone.
    if (listener->buffer != nullptr && listener->buffer != self)
        listener->detachFromBuffer();

    const juce::ScopedLock hold (listenerLock);
    listener->buffer = self;
    listeners.addIfNotAlreadyThere (listener);
}

void OutputBuffer::notifyBlocksUpdated (int first, int end)
{
    const juce::ScopedLock hold (listenerLock);
    for (int i = listeners.size(); --i >= 0;)
        listeners.getUnchecked (i)->blocksUpdated (first, end);
}

std::unique_ptr<OutputBuffer::Writer> OutputBuffer::createWriter (int startBlock)
{
    return std::unique_ptr<Writer> (new Writer (weakSelf.lock(), startBlock));
}

bool OutputBuffer::isWriterPosition (int index)
{
    const juce::SpinLock::ScopedLockType hold (writerPositionLock);
    return index >= 0 && (size_t) index < writerPositions.size() && writerPositions[(size_t) index];
}

void OutputBuffer::setWriterPosition (int index, bool value)
{
    const juce::SpinLock::ScopedLockType hold (writerPositionLock);
    if (index >= 0 && (size_t) index < writerPositions.size())
        writerPositions[(size_t) index] = value;
}

} // namespace LRS
