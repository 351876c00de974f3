#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** A timer that runs one callback on the message thread. */
class FunctionalTimer : public juce::Timer
{
public:
    explicit FunctionalTimer (std::function<void()> timerCallback)
        : callback (std::move (timerCallback)) {}

    void timerCallback() override
    {
        if (callback)
            callback();
    }

private:
    std::function<void()> callback;

    JUCE_DECLARE_NON_COPYABLE (FunctionalTimer)
};
