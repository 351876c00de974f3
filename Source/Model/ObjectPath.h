#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Names a node of the model tree by position instead of by pointer.

    One step per level, innermost first: the child's index within its member
    collection and the member kind of that collection. When `valid` is set the
    outermost index is the id of a registered top-level object (with kind 0).
    `detached` records that the node had no top-level ancestor when the path
    was made; such a path never resolves.
*/
class ObjectPath
{
public:
    ObjectPath() = default;
    ObjectPath (const ObjectPath& other) = default;
    ObjectPath& operator= (const ObjectPath& other) = default;

    /** Takes both lists (the source is left with empty lists) and copies both flags. */
    ObjectPath (ObjectPath&& other) noexcept;
    ObjectPath& operator= (ObjectPath&& other) noexcept;

    /** Equal lists and the same `valid` flag; `detached` is not compared. */
    bool operator== (const ObjectPath& other) const noexcept;
    bool operator!= (const ObjectPath& other) const noexcept { return ! operator== (other); }

    /** The outermost index, or -1 for an empty path. */
    juce::int32 getOutermostIndex() const noexcept;

    /** The outermost kind, or -1 for an empty path. */
    juce::int32 getOutermostKind() const noexcept;

    /** Drops the outermost step. The path is never `valid` afterwards. */
    void removeOutermost() noexcept;

    /** One level of a path: the member kind of the child's collection and
        its index there. An empty path reads as the step { -1, -1 }. */
    struct Step
    {
        juce::int32 kind = -1;
        juce::int32 index = -1;

        bool operator== (const Step& other) const noexcept { return kind == other.kind && index == other.index; }
    };

    /** The outermost step, or { -1, -1 } for an empty path. */
    Step getOutermostStep() const noexcept { return { getOutermostKind(), getOutermostIndex() }; }

    /** Returns the outermost step and drops it, as removeOutermost does. */
    Step takeOutermost() noexcept;

    /** True when no step is left. */
    bool isEmpty() const noexcept { return indices.empty() || kinds.empty(); }

    std::vector<juce::int32> indices;
    std::vector<juce::int32> kinds;
    bool valid = false;
    bool detached = false;
};
