#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** An asynchronous updater holding one callback, run on the message loop
    after triggerAsyncUpdate. */
class FunctionalAsyncUpdater : public juce::AsyncUpdater
{
public:
    FunctionalAsyncUpdater() = default;
    ~FunctionalAsyncUpdater() override { cancelPendingUpdate(); }

    std::function<void()> callback;

    void handleAsyncUpdate() override
    {
        if (callback)
            callback();
    }
};
