#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** A short wait that any thread can cut short for every waiter at once.

    wait returns after about 5 ms at most, earlier on notifyAll, and at once
    when the waiting thread is asked to exit.
*/
class BroadcastedWait : public juce::Thread::Listener
{
public:
    BroadcastedWait() = default;

    /** Wakes every waiting thread and stops listening to them. */
    ~BroadcastedWait() override;

    /** Waits up to about 5 ms. On a thread that is not a juce::Thread it
        sleeps 1 ms at a time for 5 ms. */
    void wait();

    /** Wakes every waiting thread. */
    void notifyAll();

    /** A waiting thread was asked to exit: it stops waiting at once. */
    void exitSignalSent() override;

private:
    juce::CriticalSection lock;
    std::map<juce::Thread*, bool> waiting;

    JUCE_DECLARE_NON_COPYABLE (BroadcastedWait)
};
