#pragma once

#include "Model/NestedObject.h"

#include <juce_data_structures/juce_data_structures.h>

/** Base of every undoable document action.

    An action is recorded after the model has applied the change, so its first
    perform does nothing. It names its target by path and finds it again for
    undo and redo; a target that is gone makes both answer false.
*/
class NestedObject::ActionBase : public juce::UndoableAction
{
public:
    /** Takes the target's current path. */
    explicit ActionBase (const NestedObject& target);
    ~ActionBase() override = default;

    /** The first call only clears `alreadyApplied`; later calls redo. */
    bool perform() override;
    bool undo() override = 0;
    int getSizeInUnits() override { return 10; }
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction*) override { return nullptr; }

    /** An action that changes nothing is deleted instead of being recorded. */
    virtual bool isNoOp() const { return false; }

    /** Re-applies the change. */
    virtual bool redo() { return true; }

    /** Performs an action that no undo manager records, then deletes it. */
    static void applyUnrecorded (ActionBase* action);

    ObjectPath targetPath;
    bool alreadyApplied = true;

protected:
    /** The target found by path now, or null when it is gone or of another class. */
    template <typename Target>
    Target* findTarget() const
    {
        return dynamic_cast<Target*> (TopLevelObject::findObject (targetPath));
    }
};

/** Base of actions that insert or remove one item of a collection. */
class AddRemoveActionBase : public NestedObject::ActionBase
{
public:
    AddRemoveActionBase (const NestedObject& target, juce::int32 itemIndex, bool removal);

    bool undo() override { return isRemoval ? addItem() : removeItem(); }
    bool redo() override { return isRemoval ? removeItem() : addItem(); }

    /** Inserts a fresh copy of the kept item at `index`, unrecorded. */
    virtual bool addItem() = 0;

    /** Removes the item at `index`, unrecorded. */
    virtual bool removeItem() = 0;

    juce::int32 index;
    bool isRemoval;
};
