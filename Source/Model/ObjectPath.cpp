/*
 * Implements moving, comparison and outermost-step access for a position path whose two parallel
 * lists end with the outermost step.
 */
#include "Model/ObjectPath.h"

// The source's lists are cleared explicitly, since a moved-from vector is only guaranteed valid,
// not empty; its flags are copied and left as they were.
ObjectPath::ObjectPath (ObjectPath&& other) noexcept
    : indices (std::move (other.indices))
    , kinds (std::move (other.kinds))
    , valid (other.valid)
    , detached (other.detached)
{
    other.indices.clear();
    other.kinds.clear();
}

ObjectPath& ObjectPath::operator= (ObjectPath&& other) noexcept
{
    // Guards self-move, which would otherwise empty the path's own lists.
    if (this != &other)
    {
        indices = std::move (other.indices);
        kinds = std::move (other.kinds);
        valid = other.valid;
        detached = other.detached;
        other.indices.clear();
        other.kinds.clear();
    }

    return *this;
}

bool ObjectPath::operator== (const ObjectPath& other) const noexcept
{
    // detached plays no part in equality.
    return valid == other.valid && indices == other.indices && kinds == other.kinds;
}

juce::int32 ObjectPath::getOutermostIndex() const noexcept
{
    // The last element is the outermost step.
    return indices.empty() ? -1 : indices.back();
}

juce::int32 ObjectPath::getOutermostKind() const noexcept
{
    return kinds.empty() ? -1 : kinds.back();
}

ObjectPath::Step ObjectPath::takeOutermost() noexcept
{
    // Read before removal, so an empty path yields { -1, -1 } and stays empty.
    const auto step = getOutermostStep();
    removeOutermost();
    return step;
}

void ObjectPath::removeOutermost() noexcept
{
    if (! indices.empty())
        indices.pop_back();

    if (! kinds.empty())
        kinds.pop_back();

    // Cleared even for an empty path, since the new outermost index is no longer a top-level id.
    valid = false;
}
