#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** The slot of a lazily created process-wide object: a lock and a pointer.
    The object is created at most once per run; while its constructor runs
    and after it was deleted, the slot answers null. */
class SingletonSlot
{
public:
    SingletonSlot() = default;
    /** Only the lock goes: whatever is left in the slot is deleted by
        destroy, at the application's shutdown. */
    ~SingletonSlot() = default;

    template <typename T>
    T* get() const noexcept
    {
        return static_cast<T*> (instance.load (std::memory_order_acquire));
    }

    /** Answers the object, creating it with create() on first use. */
    template <typename T, typename Create>
    T* getOrCreate (Create&& create)
    {
        if (auto* existing = instance.load (std::memory_order_acquire))
            return static_cast<T*> (existing);

        const juce::ScopedLock sl (lock);

        if (auto* existing = instance.load (std::memory_order_acquire))
            return static_cast<T*> (existing);

        /** Set before constructing: a getInstance from inside the
            constructor (the lock is re-entrant) then sees null. */
        if (createdOnce)
            return nullptr;

        createdOnce = true;
        T* object = create();
        deleter = [] (void* p) { delete static_cast<T*> (p); };
        instance.store (object, std::memory_order_release);
        return object;
    }

    /** Deletes the object under the lock and closes the slot for good.
        Answers whether there was an object. */
    bool destroy()
    {
        const juce::ScopedLock sl (lock);
        createdOnce = true;

        auto* object = instance.exchange (nullptr, std::memory_order_acq_rel);
        if (object == nullptr)
            return false;

        deleter (object);
        return true;
    }

private:
    juce::CriticalSection lock;
    std::atomic<void*> instance { nullptr };
    void (*deleter) (void*) = nullptr;
    bool createdOnce = false;

    JUCE_DECLARE_NON_COPYABLE (SingletonSlot)
};

/** A process-wide pointer without a lock of its own, whose object (when it
    still exists) is deleted when the process globals are torn down. */
class ExitDeletedPointer
{
public:
    ExitDeletedPointer() = default;
    ~ExitDeletedPointer() { deleteObject(); }

    template <typename T>
    T* get() const noexcept
    {
        return static_cast<T*> (instance.load (std::memory_order_acquire));
    }

    /** Takes ownership; an object held before is deleted. */
    template <typename T>
    void reset (T* object)
    {
        deleteObject();
        deleter = [] (void* p) { delete static_cast<T*> (p); };
        instance.store (object, std::memory_order_release);
    }

    void deleteObject()
    {
        if (auto* object = instance.exchange (nullptr, std::memory_order_acq_rel))
            deleter (object);
    }

private:
    std::atomic<void*> instance { nullptr };
    void (*deleter) (void*) = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ExitDeletedPointer)
};
