#include "Model/TopLevelMessageListener.h"

#include "Model/MessageRelaySingleton.h"
#include "Model/ReadWriteSpinLock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace
{
constexpr int numKinds = 3;

int slotOfKind (juce::int32 kind) noexcept
{
    return (kind >= 0 && kind < numKinds) ? (int) kind : 0;
}

/** One kind's receivers in registration order. Entries are atomic because a
    receiver destroyed during a delivery blanks its entry in place while other
    threads may be reading the list; the list itself only changes under the
    registry's writer side. */
class ListenerList
{
public:
    size_t size() const noexcept { return count; }

    TopLevelMessageListener* get (size_t i) const noexcept
    {
        return slots[i].load (std::memory_order_acquire);
    }

    void blank (TopLevelMessageListener* listener) noexcept
    {
        for (size_t i = 0; i < count; ++i)
            if (get (i) == listener)
                slots[i].store (nullptr, std::memory_order_release);
    }

    /** Drops blank entries and entries equal to `removed`, then appends `added`. */
    void rebuild (TopLevelMessageListener* removed, const std::vector<TopLevelMessageListener*>& added)
    {
        std::vector<TopLevelMessageListener*> live;
        live.reserve (count + added.size());

        for (size_t i = 0; i < count; ++i)
            if (auto* l = get (i); l != nullptr && l != removed)
                live.push_back (l);

        live.insert (live.end(), added.begin(), added.end());

        auto fresh = std::make_unique<std::atomic<TopLevelMessageListener*>[]> (live.size());

        for (size_t i = 0; i < live.size(); ++i)
            fresh[i].store (live[i], std::memory_order_relaxed);

        slots = std::move (fresh);
        count = live.size();
    }

private:
    std::unique_ptr<std::atomic<TopLevelMessageListener*>[]> slots;
    size_t count = 0;
};

struct ListenerRegistry
{
    ReadWriteSpinLock lock;
    std::array<ListenerList, numKinds> lists;

    // Receivers constructed, and entries blanked, by threads that hold the
    // reader side inside a delivery; folded into the lists by the writer side
    // once that delivery has ended.
    std::mutex pendingMutex;
    std::vector<TopLevelMessageListener*> pending;
    std::atomic<bool> needsUpkeep { false };

    /** Folds the pending receivers into their lists in construction order,
        drops blank entries and every entry of `removed`. The caller holds the
        writer side. */
    void foldLocked (TopLevelMessageListener* removed)
    {
        const std::lock_guard<std::mutex> pl (pendingMutex);
        pending.erase (std::remove (pending.begin(), pending.end(), removed), pending.end());

        for (int k = 0; k < numKinds; ++k)
        {
            std::vector<TopLevelMessageListener*> added;

            for (auto* l : pending)
                if (slotOfKind (l->kind) == k)
                    added.push_back (l);

            lists[(size_t) k].rebuild (removed, added);
        }

        pending.clear();
    }
};

// Built on first use and never destroyed, so that receivers and events that
// outlive the other statics at exit still find it.
ListenerRegistry& getListenerRegistry()
{
    static auto* registry = new ListenerRegistry();
    return *registry;
}

// How many deliveries this thread is inside; while above zero the thread
// holds the registry's reader side and must not ask for the writer side.
thread_local int dispatchDepth = 0;

struct DepthScope
{
    DepthScope() noexcept { ++dispatchDepth; }
    ~DepthScope() noexcept { --dispatchDepth; }
};

void deliver (const ObjectPath& path, juce::Message* event)
{
    auto& registry = getListenerRegistry();

    {
        const ReadWriteSpinLock::ScopedReadLock sl (registry.lock);
        const DepthScope depth;

        for (int k = numKinds; --k >= 0;)
        {
            const auto& list = registry.lists[(size_t) k];

            for (size_t i = 0; i < list.size(); ++i)
                if (auto* listener = list.get (i))
                    listener->handleEvent (path, event);
        }
    }

    if (dispatchDepth == 0 && registry.needsUpkeep.exchange (false))
    {
        const ReadWriteSpinLock::ScopedWriteLock sl (registry.lock);
        registry.foldLocked (nullptr);
    }
}
} // namespace

//==============================================================================
TopLevelMessageListener::TopLevelMessageListener (juce::int32 listenerKind)
    : kind (listenerKind)
{
    auto& registry = getListenerRegistry();

    if (dispatchDepth > 0)
    {
        // This thread holds the reader side: taking the writer side would
        // never succeed. The outermost delivery folds the receiver in.
        const std::lock_guard<std::mutex> pl (registry.pendingMutex);
        registry.pending.push_back (this);
        registry.needsUpkeep = true;
        return;
    }

    const ReadWriteSpinLock::ScopedWriteLock sl (registry.lock);

    {
        const std::lock_guard<std::mutex> pl (registry.pendingMutex);
        registry.pending.push_back (this);
    }

    registry.foldLocked (nullptr);
}

TopLevelMessageListener::~TopLevelMessageListener()
{
    auto& registry = getListenerRegistry();

    if (dispatchDepth > 0)
    {
        const std::lock_guard<std::mutex> pl (registry.pendingMutex);
        auto& pending = registry.pending;
        pending.erase (std::remove (pending.begin(), pending.end(), this), pending.end());
        registry.lists[(size_t) slotOfKind (kind)].blank (this);
        registry.needsUpkeep = true;
        return;
    }

    const ReadWriteSpinLock::ScopedWriteLock sl (registry.lock);
    registry.foldLocked (this);
}

void TopLevelMessageListener::dispatch (const ObjectPath& path, juce::Message* event, bool asynchronous)
{
    if (event == nullptr)
        return;

    if (! asynchronous)
    {
        const std::unique_ptr<juce::Message> owned (event);
        deliver (path, event);
        return;
    }

    auto& registry = getListenerRegistry();
    const ReadWriteSpinLock::ScopedReadLock sl (registry.lock);
    // If posting fails (no message manager, or it is quitting) the framework
    // drops the wrapper, and the wrapper deletes the event.
    MessageRelaySingleton::getInstance().postMessage (new MessageRelaySingleton::MessageWithPath (path, event));
}
