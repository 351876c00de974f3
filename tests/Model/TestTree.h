/*
 * Builds a small object tree and message helpers for the model tests. Node and Root keep their
 * children in owned vectors and answer the NestedObject lookups (index, kind, child by index and
 * kind) by scanning those vectors. SingleChildRoot wraps one embedded child and gives the tree its
 * own juce::UndoManager. TestEvent counts its destructions in one shared static counter, and
 * RecordingListener appends a "name:label" line to a log owned by the caller for each event it
 * receives. A child must be attached through add or setParent before any lookup can find it.
 */
#pragma once

// A small model tree and event helpers shared by the model tests.

#include "Model/NestedObject.h"
#include "Model/TopLevelMessageListener.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testtree
{
/** A node that owns children in one collection (member kind 0). */
class Node : public NestedObject
{
public:
    explicit Node (std::string nodeName = {})
        : name (std::move (nodeName)) {}

    // The parent is set before the child is stored, so it already points at this node when it
    // joins the vector. The returned pointer stays owned by children until take or destruction.
    Node* add (std::unique_ptr<Node> child)
    {
        child->setParent (this);
        children.push_back (std::move (child));
        return children.back().get();
    }

    // index must be below children.size(). Later children shift down by one, and the parent link
    // is cleared so the returned node is detached.
    std::unique_ptr<Node> take (size_t index)
    {
        auto child = std::move (children[index]);
        children.erase (children.begin() + (std::ptrdiff_t) index);
        child->setParent (nullptr);
        return child;
    }

    // Linear scan by pointer; returns -1 when the object is not a direct child, for example after
    // take.
    juce::int32 getIndexOfChild (const NestedObject* child) const override
    {
        for (size_t i = 0; i < children.size(); ++i)
            if (children[i].get() == child)
                return (juce::int32) i;

        return -1;
    }

    // Every child lives in the one collection, so the kind is 0 for a child and -1 for anything
    // else.
    juce::int32 getChildKind (const NestedObject* child) const override
    {
        return getIndexOfChild (child) >= 0 ? 0 : -1;
    }

    // Returns nullptr for any kind other than 0 and for indexes outside 0..size-1 instead of
    // failing.
    NestedObject* getChild (juce::int32 index, juce::int32 kind) const override
    {
        if (kind != 0 || index < 0 || (size_t) index >= children.size())
            return nullptr;

        return children[(size_t) index].get();
    }

    std::string name;
    std::vector<std::unique_ptr<Node>> children;
};

/** A registered root with an undo manager and one child, index 0 of kind 0. */
template <typename Child>
class SingleChildRoot : public TopLevelObject
{
public:
    // Points the embedded child at this root and hands the root its own manager, so edits made
    // through the child are recorded in manager.
    SingleChildRoot()
    {
        child.setParent (this);
        undoManager = &manager;
    }

    juce::int32 getIndexOfChild (const NestedObject* c) const override { return c == &child ? 0 : -1; }
    juce::int32 getChildKind (const NestedObject* c) const override { return c == &child ? 0 : -1; }
    NestedObject* getChild (juce::int32 index, juce::int32 kind) const override
    {
        // Only the pair (0, 0) names the child. The cast drops const because this const method
        // returns a mutable pointer.
        return (index == 0 && kind == 0) ? (NestedObject*) &child : nullptr;
    }

    juce::UndoManager manager;
    Child child;
};

/** A registered root with two child collections: kind 0 and kind 1. */
class Root : public TopLevelObject
{
public:
    // kind selects lists[0] or lists[1] and must be 0 or 1; indexes count within that one list.
    Node* add (int kind, std::unique_ptr<Node> child)
    {
        child->setParent (this);
        auto& list = lists[(size_t) kind];
        list.push_back (std::move (child));
        return list.back().get();
    }

    std::unique_ptr<Node> take (int kind, size_t index)
    {
        auto& list = lists[(size_t) kind];
        auto child = std::move (list[index]);
        list.erase (list.begin() + (std::ptrdiff_t) index);
        child->setParent (nullptr);
        return child;
    }

    // Returns the position inside whichever list holds the child, so the first child of either
    // kind gives 0; pair it with getChildKind to tell them apart.
    juce::int32 getIndexOfChild (const NestedObject* child) const override
    {
        for (const auto& list : lists)
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i].get() == child)
                    return (juce::int32) i;

        return -1;
    }

    juce::int32 getChildKind (const NestedObject* child) const override
    {
        for (size_t k = 0; k < 2; ++k)
            for (const auto& c : lists[k])
                if (c.get() == child)
                    return (juce::int32) k;

        return -1;
    }

    NestedObject* getChild (juce::int32 index, juce::int32 kind) const override
    {
        if (kind < 0 || kind > 1)
            return nullptr;

        const auto& list = lists[(size_t) kind];

        if (index < 0 || (size_t) index >= list.size())
            return nullptr;

        return list[(size_t) index].get();
    }

    // Slot k holds the children of kind k.
    std::vector<std::unique_ptr<Node>> lists[2];
};

/** An event that counts its destructions and carries a label. */
class TestEvent : public juce::Message
{
public:
    explicit TestEvent (std::string eventLabel = {})
        : label (std::move (eventLabel)) {}
    // destroyed is shared by every TestEvent, so tests compare it before and after an action
    // rather than against a fixed number.
    ~TestEvent() override { ++destroyed; }

    std::string label;

    static inline std::atomic<int> destroyed { 0 };
};

/** A receiver that runs an optional action per event, then logs "name:label". */
class RecordingListener final : public TopLevelMessageListener
{
public:
    using Handler = std::function<void (ObjectPath&, juce::Message*)>;

    RecordingListener (juce::int32 listenerKind, std::string listenerName, std::vector<std::string>& sharedLog)
        : TopLevelMessageListener (listenerKind)
        , name (std::move (listenerName))
        , log (sharedLog)
    {
    }

    ~RecordingListener() = default;

    // The line is logged first, so a handler already sees this event's entry when it runs. A
    // message that is not a TestEvent is logged with the label "?".
    void handleEvent (ObjectPath path, juce::Message* event) override
    {
        auto* testEvent = dynamic_cast<TestEvent*> (event);
        log.push_back (name + ":" + (testEvent != nullptr ? testEvent->label : std::string ("?")));
        paths.push_back (path);
        onMessageThread.push_back (juce::MessageManager::getInstance()->isThisTheMessageThread());

        if (handler)
            handler (path, event);
    }

    std::string name;
    // Refers to a vector owned by the caller, which must outlive this listener. Several listeners
    // may append to it, so the order of its lines is the order of delivery.
    std::vector<std::string>& log;
    // paths and onMessageThread get one entry per handled event and stay in step with each other,
    // but not with the shared log.
    std::vector<ObjectPath> paths;
    std::vector<bool> onMessageThread;
    // Optional; when empty, only the recording happens.
    Handler handler;
};
} // namespace testtree
