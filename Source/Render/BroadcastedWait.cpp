#include "Render/BroadcastedWait.h"

#include <vector>

namespace
{
constexpr int waitMs = 5;
}

// A thread's listener list has its own lock, held while it calls
// exitSignalSent, which then takes ours. So our lock is never held while a
// listener list is changed, and exitSignalSent touches no list: the woken
// thread stops listening itself on its way out of wait.

BroadcastedWait::~BroadcastedWait()
{
    std::vector<juce::Thread*> threads;
    {
        const juce::ScopedLock hold (lock);
        for (auto& entry : waiting)
            threads.push_back (entry.first);
        waiting.clear();
    }
    for (auto* t : threads)
    {
        t->removeListener (this);
        t->notify();
    }
}

void BroadcastedWait::wait()
{
    auto* thread = juce::Thread::getCurrentThread();
    if (thread == nullptr)
    {
        for (int i = 0; i < waitMs; ++i)
            juce::Thread::sleep (1);
        return;
    }

    {
        const juce::ScopedLock hold (lock);
        waiting[thread] = false;
    }
    thread->addListener (this);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (;;)
    {
        // An exit asked for before we listened is seen here.
        if (thread->threadShouldExit())
            break;
        thread->wait (waitMs);
        {
            const juce::ScopedLock hold (lock);
            const auto entry = waiting.find (thread);
            if (entry == waiting.end() || entry->second)
                break;
        }
        if (juce::Time::getMillisecondCounterHiRes() - start >= waitMs)
            break;
    }

    {
        const juce::ScopedLock hold (lock);
        waiting.erase (thread);
    }
    thread->removeListener (this);
}

void BroadcastedWait::notifyAll()
{
    const juce::ScopedLock hold (lock);
    for (auto& entry : waiting)
    {
        entry.second = true;
        entry.first->notify();
    }
}

void BroadcastedWait::exitSignalSent()
{
    const juce::ScopedLock hold (lock);
    for (auto entry = waiting.begin(); entry != waiting.end();)
    {
        auto* thread = entry->first;
        if (thread->threadShouldExit())
        {
            entry = waiting.erase (entry);
            thread->notify();
        }
        else
        {
            ++entry;
        }
    }
}
