#pragma once

#include <juce_core/juce_core.h>

/** A shared/exclusive lock for short holds.

    Any number of readers, or one writer. Readers get in whenever no writer
    holds the lock, so the reader side may be entered again by a thread that
    already holds it (nested event delivery relies on this); the price is that
    a stream of overlapping readers can keep a writer waiting. The writer side
    is not re-entrant, and a reader must never ask for the writer side.

    A thread that cannot enter waits on an automatic-reset event in steps of
    at most 5 ms, so a missed signal only costs one time-out.
*/
class ReadWriteSpinLock
{
public:
    ReadWriteSpinLock() = default;

    void enterRead() noexcept;
    void exitRead() noexcept;
    void enterWrite() noexcept;
    void exitWrite() noexcept;

    bool tryEnterRead() noexcept;
    bool tryEnterWrite() noexcept;

    class ScopedReadLock
    {
    public:
        explicit ScopedReadLock (ReadWriteSpinLock& l) noexcept
            : lock (l) { lock.enterRead(); }
        ~ScopedReadLock() noexcept { lock.exitRead(); }

    private:
        ReadWriteSpinLock& lock;
        JUCE_DECLARE_NON_COPYABLE (ScopedReadLock)
    };

    class ScopedWriteLock
    {
    public:
        explicit ScopedWriteLock (ReadWriteSpinLock& l) noexcept
            : lock (l) { lock.enterWrite(); }
        ~ScopedWriteLock() noexcept { lock.exitWrite(); }

    private:
        ReadWriteSpinLock& lock;
        JUCE_DECLARE_NON_COPYABLE (ScopedWriteLock)
    };

private:
    static constexpr int waitStepMs = 5;

    juce::SpinLock guard;
    juce::WaitableEvent released { false };
    juce::int32 writers = 0;
    juce::int32 readers = 0;

    JUCE_DECLARE_NON_COPYABLE (ReadWriteSpinLock)
};
