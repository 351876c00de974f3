#pragma once

#include "Render/BroadcastedWait.h"
#include "Render/OutputBlock.h"

#include <memory>
#include <vector>

namespace LRS
{

/** The rendered output of one note group: a sequence of fixed-size blocks of
    audio, pitch points and phoneme marks.

    Render workers write blocks through writers, the playback loader, the
    bouncer and the display cache read them, and the message thread changes
    the block count. Every block access holds that block's lock in the lock
    table, so no reader sees a block half written.

    Lock order: the resize lock, then the lock table's resize lock, then the
    lock table's lock. The writer-position spin lock and the storage lock are
    taken alone. Listeners are called under the listener lock and must not
    touch the listener registry.

    Buffers are owned by std::shared_ptr (made by the storage class's create).
*/
class OutputBuffer
{
public:
    class BlockLock;
    class BlockLockTable;
    class Listener;
    class Writer;

    virtual ~OutputBuffer();

    /** Changes the block count; shrinking waits until no one reads or writes
        the blocks that go. Listeners hear blocksRemoved (min, max) of the
        old and new count. */
    void setNumBlocks (int newNumBlocks);

    int getNumBlocks() const;

    /** A copy of block `index`; past the end, a silent block without
        waiting. */
    std::unique_ptr<OutputBlock> readBlockLocked (int index);

    /** Registers the listener (once), which then keeps this buffer alive. */
    void addListener (Listener* listener);

    /** Tells every listener, the last registered first, that blocks
        [first, end) were rewritten. */
    void notifyBlocksUpdated (int first, int end);

    /** A writer whose first block is `startBlock`. */
    std::unique_ptr<Writer> createWriter (int startBlock);

    /** Fills `block` as a block that was never written: silent audio of
        the buffer's format, no pitch points, no marks. */
    void makeSilentBlock (OutputBlock& block) const;

    int getBlockSize() const noexcept { return blockSize; }
    int getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    int getOverlapLength() const noexcept { return overlapLength; }

    /** Storage: replaces block `index` with a copy of `block`; audio marked
        clear is stored as no audio. Called with the block write-locked. */
    virtual void writeBlock (int index, const OutputBlock& block) = 0;

    /** Storage: replaces only the audio of block `index`, unless `audio` is
        marked clear. Called with the block write-locked. */
    virtual void writeAudio (int index, const juce::AudioBuffer<float>& audio) = 0;

    /** Storage: fills `block` with a copy of block `index`, silent audio of
        full size where none is stored. Called with the block locked. */
    virtual void readBlock (int index, OutputBlock& block) = 0;

protected:
    /** A block size, sample rate and channel count of at least 1. */
    OutputBuffer (int blockSizeToUse, int sampleRateToUse, int numChannelsToUse);

    /** Storage: the count changes from oldCount to newCount. */
    virtual void resizeStorage (int oldCount, int newCount) = 0;

    /** Set once by the storage class's create. */
    std::weak_ptr<OutputBuffer> weakSelf;

private:
    friend class Writer;

    /** Whether a writer's next block is `index`; false past the end. */
    bool isWriterPosition (int index);
    void setWriterPosition (int index, bool value);

    const int blockSize;
    const int sampleRate;
    const int numChannels;
    const int overlapLength;

    juce::CriticalSection resizeLock;
    std::unique_ptr<BlockLockTable> lockTable;
    std::vector<bool> writerPositions;
    juce::SpinLock writerPositionLock;
    BroadcastedWait writerWait;
    juce::CriticalSection listenerLock;
    juce::Array<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (OutputBuffer)
};

/** The lock of one block: its readers and whether a writer holds it. */
class OutputBuffer::BlockLock
{
public:
    int readers = 0;
    bool writeLocked = false;

    bool isFree() const noexcept { return readers == 0 && ! writeLocked; }
};

/** One lock per block. Every wait polls in 5 ms steps and checks again
    under the lock, so a lost wake-up costs at most 5 ms. */
class OutputBuffer::BlockLockTable
{
public:
    struct Range
    {
        int start = 0;
        int end = 0;

        bool isEmpty() const noexcept { return end <= start; }
    };

    BlockLockTable() = default;

    /** Waits until every block of [start, min (end, count)) is free and
        write-locks them; answers the locked range, empty when start is past
        the end. */
    Range lockRangeForWrite (int start, int end);
    void unlockRange (int start, int end);

    /** False at once for a block past the end. */
    bool lockBlockForWrite (int index);
    void unlockBlock (int index);

    /** False at once for a block past the end. */
    bool lockBlockForRead (int index);
    void unlockBlockForRead (int index);

    /** Shrinking waits until the blocks that go are free. */
    void resize (int newCount);

    int size() const;

    /** Releases a read lock on every way out of a scope. */
    class ScopedReadLock
    {
    public:
        ScopedReadLock (BlockLockTable& t, int i)
            : table (t)
            , index (i)
            , locked (t.lockBlockForRead (i)) {}
        ~ScopedReadLock()
        {
            if (locked)
                table.unlockBlockForRead (index);
        }
        bool isLocked() const noexcept { return locked; }

    private:
        BlockLockTable& table;
        const int index;
        const bool locked;
        JUCE_DECLARE_NON_COPYABLE (ScopedReadLock)
    };

    /** Releases a single write lock on every way out of a scope. */
    class ScopedWriteLock
    {
    public:
        ScopedWriteLock (BlockLockTable& t, int i)
            : table (t)
            , index (i)
            , locked (t.lockBlockForWrite (i)) {}
        ~ScopedWriteLock()
        {
            if (locked)
                table.unlockBlock (index);
        }
        bool isLocked() const noexcept { return locked; }

    private:
        BlockLockTable& table;
        const int index;
        const bool locked;
        JUCE_DECLARE_NON_COPYABLE (ScopedWriteLock)
    };

    /** Releases a write range on every way out of a scope (or earlier). */
    class ScopedRangeWriteLock
    {
    public:
        ScopedRangeWriteLock (BlockLockTable& t, int start, int end)
            : table (t)
            , range (t.lockRangeForWrite (start, end)) {}
        ~ScopedRangeWriteLock() { release(); }
        void release()
        {
            if (! range.isEmpty())
                table.unlockRange (range.start, range.end);
            range = { range.start, range.start };
        }
        Range getRange() const noexcept { return range; }

    private:
        BlockLockTable& table;
        Range range;
        JUCE_DECLARE_NON_COPYABLE (ScopedRangeWriteLock)
    };

private:
    static constexpr int waitStepMs = 5;

    juce::CriticalSection lock;
    juce::CriticalSection resizeLock;
    juce::WaitableEvent released;
    juce::WaitableEvent resizeReleased;
    juce::OwnedArray<BlockLock> locks;

    void signalBoth();

    JUCE_DECLARE_NON_COPYABLE (BlockLockTable)
};

/** Hears about rewritten blocks and count changes of one buffer. Registered
    listeners keep their buffer alive; the destructor unregisters. */
class OutputBuffer::Listener
{
public:
    Listener() = default;
    virtual ~Listener();

    /** Blocks [first, end) were rewritten. */
    virtual void blocksUpdated (int first, int end);

    /** Blocks [first, end) were added or removed. */
    virtual void blocksRemoved (int first, int end);

protected:
    /** Unregisters now. A listener whose callbacks use its own members
        calls this first in its destructor, so that no callback reaches it
        while it is being destroyed. */
    void detachFromBuffer();

private:
    friend class OutputBuffer;
    std::shared_ptr<OutputBuffer> buffer;

    JUCE_DECLARE_NON_COPYABLE (Listener)
};

} // namespace LRS
