#pragma once

#include "Model/ObjectPath.h"

#include <juce_events/juce_events.h>

#include <memory>

/** Delivers asynchronously dispatched events on the message thread.

    Created on the first asynchronous dispatch and kept until the process ends.
*/
class MessageRelaySingleton : public juce::MessageListener
{
public:
    /** An event with the path it was dispatched for. The wrapper owns the
        event until the relay hands it on, so an undelivered wrapper (dropped
        at shutdown, or refused by the queue) deletes it. */
    class MessageWithPath : public juce::Message
    {
    public:
        MessageWithPath (const ObjectPath& eventPath, juce::Message* eventToCarry);
        ~MessageWithPath() override;

        const ObjectPath path;

        const juce::Message* getEvent() const noexcept { return event.get(); }

    private:
        friend class MessageRelaySingleton;

        mutable std::unique_ptr<juce::Message> event;

        JUCE_DECLARE_NON_COPYABLE (MessageWithPath)
    };

    static MessageRelaySingleton& getInstance();

    void handleMessage (const juce::Message& message) override;

private:
    MessageRelaySingleton() = default;

    JUCE_DECLARE_NON_COPYABLE (MessageRelaySingleton)
};
