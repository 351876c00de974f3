#pragma once

#include "Model/ObjectPath.h"

#include <juce_events/juce_events.h>

/** A receiver of every change event of the model.

    Receivers are served by kind: 2 (the application model side) first, then 1
    (the user-interface side), then 0, each kind in registration order.
    Delivery is synchronous and depth first: an event sent from inside a
    handler reaches every receiver before the outer delivery goes on.

    A receiver constructed while its thread is delivering an event is served
    from the next event on; one destroyed then is never called again.
*/
class TopLevelMessageListener
{
public:
    /** Delivers the event to every registered receiver, then deletes it.
        With `asynchronous` set the pair is posted to the message thread and
        delivered there later, in posting order; nothing is delivered now. */
    static void dispatch (const ObjectPath& path, juce::Message* event, bool asynchronous = false);

    /** `path` is the receiver's own copy, which it may strip. The event is
        valid during the call only; the receiver neither keeps nor deletes it. */
    virtual void handleEvent (ObjectPath path, juce::Message* event) = 0;

    const juce::int32 kind;

protected:
    /** Registers the receiver; a kind outside 0..2 is served as kind 0. */
    explicit TopLevelMessageListener (juce::int32 listenerKind);

    /** Deregisters the receiver. Not virtual: receivers are never deleted
        through this base. */
    ~TopLevelMessageListener();

private:
    JUCE_DECLARE_NON_COPYABLE (TopLevelMessageListener)
};
