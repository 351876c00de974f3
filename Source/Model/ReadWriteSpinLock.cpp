/*
 * Every entry point holds the spin lock guard only while it tests and updates the writer and
 * reader counts. A thread that cannot enter releases guard, waits on released for at most
 * waitStepMs, and tests again. exitRead and exitWrite signal released when their count drops to
 * zero; the try variants test once and never wait.
 */
#include "Model/ReadWriteSpinLock.h"

void ReadWriteSpinLock::enterRead() noexcept
{
    for (;;)
    {
        {
            const juce::SpinLock::ScopedLockType sl (guard);

            if (writers == 0)
            {
                ++readers;
                return;
            }
        }

        // The wait is outside guard's scope, so a leaving thread can take guard to signal.
        released.wait (waitStepMs);
    }
}

void ReadWriteSpinLock::exitRead() noexcept
{
    const juce::SpinLock::ScopedLockType sl (guard);
    jassert (readers > 0);

    if (--readers == 0)
        released.signal();
}

void ReadWriteSpinLock::enterWrite() noexcept
{
    for (;;)
    {
        {
            const juce::SpinLock::ScopedLockType sl (guard);

            if (writers + readers == 0)
            {
                writers = 1;
                return;
            }
        }

        released.wait (waitStepMs);
    }
}

void ReadWriteSpinLock::exitWrite() noexcept
{
    const juce::SpinLock::ScopedLockType sl (guard);
    jassert (writers == 1);

    if (--writers == 0)
        released.signal();
}

bool ReadWriteSpinLock::tryEnterRead() noexcept
{
    const juce::SpinLock::ScopedLockType sl (guard);

    if (writers != 0)
        return false;

    ++readers;
    return true;
}

bool ReadWriteSpinLock::tryEnterWrite() noexcept
{
    const juce::SpinLock::ScopedLockType sl (guard);

    if (writers + readers != 0)
        return false;

    writers = 1;
    return true;
}
