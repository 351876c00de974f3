#pragma once

#include "Model/Blick.h"
#include "Model/IntervalTree.h"

#include <vector>

/** The time ranges of a note list, for hit tests, overlap marking and the
    spans of edits.

    Identical ranges are stored as numbered copies. The range table that some
    lookups take is the note list's: entry i is the range of note i, sorted by
    start. The index has no lock: its owner guards it.
*/
class IntervalIndex
{
public:
    using Tree = Intervals::IntervalTree<Blick::Time, juce::uint32>;
    using RangeTable = std::vector<BlickRange>;

    /** Stores the range between a and b (in either order) as one more copy. */
    void insert (Blick::Time a, Blick::Time b);

    /** Removes the copy of that range with the largest number; nothing when
        the range is not stored. */
    void remove (Blick::Time a, Blick::Time b);

    void clear();

    /** One entry per stored copy, in the tree's order. */
    std::vector<BlickRange> findContaining (Blick::Time t) const;

    /** Stored copies overlapping the range between a and b (touching ends do not count). */
    std::vector<BlickRange> findOverlapping (Blick::Time a, Blick::Time b) const;

    /** Where t falls in a table sorted by start. */
    static int findEntryAt (const RangeTable& table, Blick::Time t);

    /** Table indices, ascending and each once, whose stored ranges contain t. */
    std::vector<int> getIndicesAt (const RangeTable& table, Blick::Time t) const;

    /** The union of r with every stored range that overlaps it. */
    BlickRange getOverlapSpan (BlickRange r) const;

    const Tree& getTree() const noexcept { return tree; }

private:
    Tree tree;

    std::vector<Tree::Item> findCopies (BlickRange r) const;
};
