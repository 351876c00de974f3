#include "Model/NestedObject.h"

#include "Model/ActionBase.h"
#include "Model/ReadWriteSpinLock.h"
#include "Model/TopLevelMessageListener.h"

#include <algorithm>
#include <atomic>

//==============================================================================
bool NestedObject::isMemoryManaged() const
{
    return parent == nullptr;
}

void NestedObject::setParent (NestedObject* newParent)
{
    parent = newParent;
}

NestedObject* NestedObject::getParent() const
{
    return parent;
}

juce::int32 NestedObject::getIndexOfChild (const NestedObject*) const
{
    return 0;
}

juce::int32 NestedObject::getChildKind (const NestedObject*) const
{
    return 0;
}

NestedObject* NestedObject::getChild (juce::int32, juce::int32) const
{
    return nullptr;
}

void NestedObject::performAction (ActionBase* action)
{
    if (action == nullptr)
        return;

    if (parent != nullptr)
        parent->performAction (action);
    else
        ActionBase::applyUnrecorded (action);
}

void NestedObject::beginNewTransaction()
{
    if (parent != nullptr)
        parent->beginNewTransaction();
}

ObjectPath NestedObject::getPath() const
{
    ObjectPath path;
    const NestedObject* node = this;

    for (;;)
    {
        // The top-level test comes first: a root is a root whatever its parent.
        if (auto* top = dynamic_cast<const TopLevelObject*> (node))
        {
            path.indices.push_back (top->id);
            path.kinds.push_back (0);
            path.valid = true;
            path.detached = false;
            return path;
        }

        auto* up = node->getParent();

        if (up == nullptr)
        {
            path.valid = false;
            path.detached = true;
            return path;
        }

        path.indices.push_back (up->getIndexOfChild (node));
        path.kinds.push_back (up->getChildKind (node));
        node = up;
    }
}

NestedObject* NestedObject::resolveSteps (const ObjectPath& path, size_t numSteps)
{
    // A malformed path (lists of different lengths) names nothing.
    if (path.indices.size() != path.kinds.size() || numSteps > path.indices.size())
        return nullptr;

    NestedObject* node = this;

    for (size_t i = numSteps; i > 0 && node != nullptr; --i)
        node = node->getChild (path.indices[i - 1], path.kinds[i - 1]);

    return node;
}

NestedObject* NestedObject::resolvePath (const ObjectPath& relativePath)
{
    return resolveSteps (relativePath, relativePath.indices.size());
}

juce::int32 NestedObject::getIndexInParent() const
{
    return parent != nullptr ? parent->getIndexOfChild (this) : -1;
}

void NestedObject::sendEvent (juce::Message* event)
{
    if (event == nullptr)
        return;

    auto path = getPath();

    if (path.detached)
    {
        delete event;
        return;
    }

    TopLevelMessageListener::dispatch (path, event);
}

//==============================================================================
namespace
{
struct TopLevelRegistry
{
    struct Entry
    {
        juce::int32 id;
        TopLevelObject* object;
    };

    ReadWriteSpinLock lock;
    std::vector<Entry> entries; // in construction order
    juce::int32 nextId = 0;

    // The id is kept beside the pointer so that searches never read a member
    // of an object that may still be in its constructor on another thread.
    juce::int32 add (TopLevelObject* object)
    {
        const ReadWriteSpinLock::ScopedWriteLock sl (lock);
        const auto newId = nextId++;
        entries.push_back ({ newId, object });
        return newId;
    }

    void remove (TopLevelObject* object)
    {
        const ReadWriteSpinLock::ScopedWriteLock sl (lock);
        entries.erase (std::remove_if (entries.begin(), entries.end(), [object] (const Entry& e) { return e.object == object; }),
                       entries.end());
    }
};

// Built on first use and never destroyed, so that top-level objects that
// outlive the other statics at exit still find it.
TopLevelRegistry& getTopLevelRegistry()
{
    static auto* registry = new TopLevelRegistry();
    return *registry;
}
} // namespace

TopLevelObject::TopLevelObject()
    : id (getTopLevelRegistry().add (this))
{
}

TopLevelObject::~TopLevelObject()
{
    getTopLevelRegistry().remove (this);
}

bool TopLevelObject::isMemoryManaged() const
{
    return memoryManaged;
}

namespace
{
// Transactions are named by a serial number: their creation times may be
// equal, and the saved state is told by transaction.
juce::String makeTransactionName()
{
    static std::atomic<juce::int64> lastSerial { 0 };
    return juce::String (++lastSerial);
}
} // namespace

void TopLevelObject::performAction (ActionBase* action)
{
    if (action == nullptr)
        return;

    std::unique_ptr<ActionBase> owned (action);

    if (owned->isNoOp())
        return;

    // During an undo or redo the manager refuses new actions (a listener
    // reacting to the undo's events); apply those unrecorded instead.
    if (undoManager == nullptr || undoManager->isPerformingUndoRedo())
    {
        ActionBase::applyUnrecorded (owned.release());
        return;
    }

    if (undoManager->perform (owned.release()) && undoManager->getUndoDescription().isEmpty())
        undoManager->setCurrentTransactionName (makeTransactionName());
}

void TopLevelObject::beginNewTransaction()
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction (makeTransactionName());
}

juce::int64 TopLevelObject::getUndoTransactionId (const juce::UndoManager& manager)
{
    if (! manager.canUndo())
        return 0;

    return manager.getUndoDescription().getLargeIntValue();
}

//==============================================================================
NestedObject::ActionBase::ActionBase (const NestedObject& target)
    : targetPath (target.getPath())
{
}

bool NestedObject::ActionBase::perform()
{
    if (alreadyApplied)
    {
        alreadyApplied = false;
        return true;
    }

    return redo();
}

void NestedObject::ActionBase::applyUnrecorded (ActionBase* action)
{
    const std::unique_ptr<ActionBase> owned (action);

    if (owned != nullptr && ! owned->isNoOp())
        owned->perform();
}

AddRemoveActionBase::AddRemoveActionBase (const NestedObject& target, juce::int32 itemIndex, bool removal)
    : ActionBase (target)
    , index (itemIndex)
    , isRemoval (removal)
{
}

TopLevelObject* TopLevelObject::findById (juce::int32 idToFind)
{
    auto& registry = getTopLevelRegistry();
    const ReadWriteSpinLock::ScopedReadLock sl (registry.lock);

    for (const auto& entry : registry.entries)
        if (entry.id == idToFind)
            return entry.object;

    return nullptr;
}

NestedObject* TopLevelObject::findObject (const ObjectPath& path)
{
    if (! path.valid || path.indices.empty())
        return nullptr;

    // The registry lock is held for the search only, not for the walk down.
    auto* top = findById (path.indices.back());

    if (top == nullptr)
        return nullptr;

    return top->resolveSteps (path, path.indices.size() - 1);
}
