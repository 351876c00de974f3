#pragma once

#include <memory>

/** Root of every model object that a script can hold.

    An object is owned either by its parent in the model tree or, while it has
    none, by the scripts that hold it. The two trackers are how script wrappers
    share in that: the wrapper creates both the first time it wraps the object;
    model code never creates or reads them. Copies of an object start without
    trackers, since no wrapper refers to a copy yet.
*/
class PartiallyManagedObject
{
public:
    struct OwnershipTracker
    {
        PartiallyManagedObject* object = nullptr;
    };

    PartiallyManagedObject() = default;
    PartiallyManagedObject (const PartiallyManagedObject&) noexcept {}
    PartiallyManagedObject& operator= (const PartiallyManagedObject&) noexcept { return *this; }

    virtual ~PartiallyManagedObject()
    {
        /** Existence first: wrappers must see the object as gone before the
            shared reference cell can go away. */
        existenceTracker.reset();
        referenceTracker.reset();
    }

    /** True when scripts, not a parent, own the object. */
    virtual bool isMemoryManaged() const = 0;

    /** Held strongly by the object and by every wrapper of it. */
    std::shared_ptr<OwnershipTracker> referenceTracker;

    /** Held strongly only by the object (wrappers hold it weakly): it expires
        exactly when the object is destroyed. */
    std::shared_ptr<OwnershipTracker> existenceTracker;
};
