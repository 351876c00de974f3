#pragma once

// A registered root owning one object, and a receiver that logs the layout
// and coordinate events with the path they came from.

#include "Model/NestedObject.h"
#include "Model/TopLevelMessageListener.h"
#include "UI/CoordinateSystem.h"
#include "UI/ResizableContainerModel.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace layouttest
{
/** A root whose only child, index 0 of kind 0, is the object under test. */
template <typename Child>
class Root : public TopLevelObject
{
public:
    template <typename... Args>
    explicit Root (Args&&... args)
        : child (std::make_unique<Child> (std::forward<Args> (args)...))
    {
        child->setParent (this);
    }

    juce::int32 getIndexOfChild (const NestedObject* c) const override { return c == child.get() ? 0 : -1; }
    juce::int32 getChildKind (const NestedObject* c) const override { return c == child.get() ? 0 : -1; }
    NestedObject* getChild (juce::int32 index, juce::int32 kind) const override
    {
        return index == 0 && kind == 0 ? child.get() : nullptr;
    }

    std::unique_ptr<Child> child;
};

/** "index/kind" steps below the root, outermost first, such as "0/0 1/0". */
inline std::string describePath (const ObjectPath& path)
{
    std::string text;

    // The outermost step is the root's id; it is left out.
    for (size_t i = path.indices.size() - 1; i-- > 0;)
    {
        if (! text.empty())
            text += " ";

        text += std::to_string (path.indices[i]) + "/" + std::to_string (path.kinds[i]);
    }

    return text;
}

inline std::string describeEvent (juce::Message* event)
{
    using Item = ResizableItemModel;
    using Container = ResizableContainerModel;
    std::ostringstream out;

    if (dynamic_cast<Item::EventContentResized*> (event) != nullptr)
        out << "resized";
    else if (dynamic_cast<Item::EventCollapseStatusChange*> (event) != nullptr)
        out << "collapse";
    else if (auto* e = dynamic_cast<Item::EventReattachment*> (event))
        out << "reattach " << e->oldAttachment << ">" << e->newAttachment;
    else if (auto* e = dynamic_cast<Container::EventAddRemoveItem*> (event))
        out << (e->added ? "add " : "remove ") << e->list << "," << e->index;
    else if (auto* e = dynamic_cast<Container::EventReinsertion*> (event))
        out << "reinsert " << e->fromList << "," << e->fromIndex << ">" << e->toList << "," << e->toIndex;
    else if (dynamic_cast<Container::EventClearItems*> (event) != nullptr)
        out << "clear";
    else if (auto* e = dynamic_cast<Container::EventToggleReinsertionHint*> (event))
        out << "hint " << e->list << "," << e->index << (e->visible ? " shown" : " hidden") << (e->atStart ? " start" : " end");
    else if (dynamic_cast<CoordinateSystem::EventUpdate*> (event) != nullptr)
        out << "update";
    else
        out << "other";

    return out.str();
}

/** Logs "<path>: <event>" for every event. */
class EventLog final : public TopLevelMessageListener
{
public:
    EventLog()
        : TopLevelMessageListener (1) {}

    void handleEvent (ObjectPath path, juce::Message* event) override
    {
        entries.push_back (describePath (path) + ": " + describeEvent (event));
        paths.push_back (path);

        if (auto* update = dynamic_cast<CoordinateSystem::EventUpdate*> (event))
            lastUpdate = std::make_unique<CoordinateState> (update->state);
    }

    /** The entries so far, emptying the log. */
    std::vector<std::string> take()
    {
        auto taken = std::move (entries);
        entries.clear();
        paths.clear();
        return taken;
    }

    std::vector<std::string> entries;
    std::vector<ObjectPath> paths;
    std::unique_ptr<CoordinateState> lastUpdate;
};
} // namespace layouttest
