#pragma once

#include "Model/NestedObject.h"

/** Base of the objects that hold what the user has selected in an editor.

    A selection holds plain pointers to document objects and never owns them.
    Selecting is never recorded; ending a selection can end the edits of the
    selected objects, and those are.
*/
class SelectionStateBase : public NestedObject
{
public:
    SelectionStateBase() = default;
    ~SelectionStateBase() override = default;

    /** Anything selected at all. */
    virtual bool hasSelectedContent() const = 0;

    /** Some selected object is in the middle of an edit. */
    virtual bool hasUnfinishedEdits() const = 0;

    /** Empties the whole selection, ending open edits when asked; answers
        whether an edit was ended. */
    virtual bool clearAll (bool finishEdits) = 0;

    /** True while one of the state's own multi-object operations, or a
        paste into it, is running. The editor models skip the clearing they
        do on document feedback while this is set: finishing the first of
        several objects would otherwise clear the selection of the others. */
    bool isApplyingOwnEdits() const noexcept { return operatingDepth > 0; }

    /** Marks a stretch of code as the state's own operation. Nestable. */
    class OperatingScope
    {
    public:
        explicit OperatingScope (SelectionStateBase& s) noexcept
            : state (s)
        {
            ++state.operatingDepth;
        }
        ~OperatingScope() { --state.operatingDepth; }

    private:
        SelectionStateBase& state;
        JUCE_DECLARE_NON_COPYABLE (OperatingScope)
    };

    /** While clear, every selection event is deleted unsent. */
    bool announceChanges = true;

protected:
    /** Sends the event from this state's path, or deletes it while changes
        are not announced. Takes ownership. */
    void sendOrDrop (juce::Message* event)
    {
        if (announceChanges)
            sendEvent (event);
        else
            delete event;
    }

private:
    int operatingDepth = 0;

    JUCE_DECLARE_NON_COPYABLE (SelectionStateBase)
};
