#include "Model/MessageRelaySingleton.h"

#include "Model/TopLevelMessageListener.h"

MessageRelaySingleton::MessageWithPath::MessageWithPath (const ObjectPath& eventPath, juce::Message* eventToCarry)
    : path (eventPath)
    , event (eventToCarry)
{
}

MessageRelaySingleton::MessageWithPath::~MessageWithPath() = default;

MessageRelaySingleton& MessageRelaySingleton::getInstance()
{
    // Made exactly once even when several threads post the first message
    // together; never destroyed, since messages may still be queued for it.
    static auto* relay = new MessageRelaySingleton();
    return *relay;
}

void MessageRelaySingleton::handleMessage (const juce::Message& message)
{
    auto* wrapped = dynamic_cast<const MessageWithPath*> (&message);

    if (wrapped == nullptr)
        return;

    // Released before the call: from here on dispatch owns the event.
    auto* event = wrapped->event.release();
    TopLevelMessageListener::dispatch (ObjectPath (wrapped->path), event, false);
}
