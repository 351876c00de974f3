#pragma once

#include "Model/ObjectPath.h"
#include "Model/PartiallyManagedObject.h"

#include <juce_events/juce_events.h>

namespace juce
{
class UndoManager;
}

/** A node of the model tree.

    A container owns its children and sets their parent when it takes them in;
    a child keeps no other reference to its container. A container overrides
    getIndexOfChild, getChildKind and getChild together, answers -1 from the
    first two for an object it does not hold, and getChild (getIndexOfChild (c),
    getChildKind (c)) gives back c for each of its children.

    The tree is used on the message thread only.
*/
class NestedObject : public PartiallyManagedObject
{
public:
    class ActionBase;

    NestedObject() = default;

    /** A copy starts outside any tree. */
    NestedObject (const NestedObject& other) noexcept
        : PartiallyManagedObject (other) {}

    /** Assignment copies content only; the object stays where it is in its tree. */
    NestedObject& operator= (const NestedObject&) noexcept { return *this; }

    ~NestedObject() override = default;

    /** True when the object has no parent. */
    bool isMemoryManaged() const override;

    virtual void setParent (NestedObject* newParent);
    virtual NestedObject* getParent() const;
    virtual juce::int32 getIndexOfChild (const NestedObject* child) const;
    virtual juce::int32 getChildKind (const NestedObject* child) const;
    virtual NestedObject* getChild (juce::int32 index, juce::int32 kind) const;

    /** Hands an undo action up the tree to the undo manager of the tree's
        top-level object; a detached node applies it unrecorded. The action is
        always consumed. */
    virtual void performAction (ActionBase* action);

    /** Asks the tree's undo manager to start a new undo step (nothing for a
        detached node). */
    virtual void beginNewTransaction();

    /** The path from the registered root down to this node. */
    ObjectPath getPath() const;

    /** The node that a path relative to this one names, or null. */
    NestedObject* resolvePath (const ObjectPath& relativePath);

    /** This node's index in its parent's collection, or -1 without a parent. */
    juce::int32 getIndexInParent() const;

    /** Announces a change of this object to every top-level listener and
        takes ownership of the event. Events of detached objects are dropped. */
    void sendEvent (juce::Message* event);

protected:
    NestedObject* parent = nullptr;

    friend class TopLevelObject;

    /** Walks the first `numSteps` steps of a path, outermost first, from this node. */
    NestedObject* resolveSteps (const ObjectPath& path, size_t numSteps);
};

/** The registered root of a model tree (a project, the application model).

    Registered in a process-wide list for exactly its lifetime, under a unique
    id that is never reused. Every undo action performed below it goes to its
    undo manager, when it has one.
*/
class TopLevelObject : public NestedObject
{
public:
    TopLevelObject();
    ~TopLevelObject() override;

    bool isMemoryManaged() const override;
    void performAction (ActionBase* action) override;
    void beginNewTransaction() override;

    /** The object a path names now, or null. */
    static NestedObject* findObject (const ObjectPath& path);

    /** The registered top-level object with this id, or null. */
    static TopLevelObject* findById (juce::int32 id);

    /** Identifies the undo step just before the manager's current position:
        unique for every transaction of the process, 0 when there is nothing
        to undo. */
    static juce::int64 getUndoTransactionId (const juce::UndoManager& manager);

    const juce::int32 id;

    /** Set when a script creates the object, so that the last script
        reference destroys it. */
    bool memoryManaged = false;

    /** Not owned. */
    juce::UndoManager* undoManager = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE (TopLevelObject)
};
