/*
 * Tests an interval tree of items with start, end and payload, and an index on top of it that
 * stores plain ranges as numbered copies. Hand-picked cases fix which bounds count in tree queries
 * and in what order results come. Further cases check that the index normalizes reversed ranges,
 * numbers identical ranges, removes copies, and maps a time to rows of a sorted range table. A
 * randomized run then drives both through thousands of inserts and removals, checking tree
 * invariants at every step and each query against a brute-force model.
 */
#include "Model/IntervalIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>

using Tree = IntervalIndex::Tree;
using Item = Tree::Item;

namespace
{
// Reduces results to (start, end) pairs so that lists compare without payloads.
std::vector<std::pair<juce::int64, juce::int64>> spans (const std::vector<BlickRange>& ranges)
{
    std::vector<std::pair<juce::int64, juce::int64>> out;
    for (const auto& r : ranges)
        out.emplace_back (r.start, r.end);
    return out;
}

std::vector<std::pair<juce::int64, juce::int64>> spans (const std::vector<Item>& items)
{
    std::vector<std::pair<juce::int64, juce::int64>> out;
    for (const auto& i : items)
        out.emplace_back (i.start, i.end);
    return out;
}

using Spans = std::vector<std::pair<juce::int64, juce::int64>>;
} // namespace

TEST (IntervalTreeTest, QueryBoundsAndOrder)
{
    Tree tree;
    // Items go in out of start order, with shared starts, a zero-length item and a negative start.
    for (const auto& i : std::vector<Item> { { 0, 10, 1 }, { 0, 5, 2 }, { 0, 20, 3 }, { 5, 5, 4 }, { 10, 15, 5 }, { -5, 0, 6 } })
        ASSERT_TRUE (tree.insert (i));

    EXPECT_EQ (tree.checkInvariants(), "");
    EXPECT_EQ (tree.size(), 6u);
    // An identical item, payload included, is refused; the same span with payload 7 is a separate
    // item.
    EXPECT_FALSE (tree.insert ({ 0, 10, 1 }));
    EXPECT_TRUE (tree.insert ({ 0, 10, 7 }));
    EXPECT_TRUE (tree.remove ({ 0, 10, 7 }));

    struct Case
    {
        const char* what;
        std::vector<Item> found;
        Spans expected;
    };

    // Containing takes start <= t <= end, and overlapping takes start < hi and end > lo; both sort
    // by start, then longer end first. Contained takes start >= lo and end <= hi, sorted by start,
    // then shorter end first. So (5, 5) overlaps (4, 6) but neither (5, 10) nor (0, 5).
    const Case cases[] = {
        { "containing: the end counts", tree.findContaining (10), { { 0, 20 }, { 0, 10 }, { 10, 15 } } },
        { "containing: the start counts", tree.findContaining (0), { { -5, 0 }, { 0, 20 }, { 0, 10 }, { 0, 5 } } },
        { "containing: zero-length at its start", tree.findContaining (5), { { 0, 20 }, { 0, 10 }, { 0, 5 }, { 5, 5 } } },
        { "overlapping: touching ends do not count", tree.findOverlapping (10, 15), { { 0, 20 }, { 10, 15 } } },
        { "overlapping: zero-length item strictly inside", tree.findOverlapping (4, 6), { { 0, 20 }, { 0, 10 }, { 0, 5 }, { 5, 5 } } },
        { "overlapping: zero-length item at the query's start", tree.findOverlapping (5, 10), { { 0, 20 }, { 0, 10 } } },
        { "overlapping: zero-length item at the query's end", tree.findOverlapping (0, 5), { { 0, 20 }, { 0, 10 }, { 0, 5 } } },
        { "overlapping: zero-length query", tree.findOverlapping (5, 5), { { 0, 20 }, { 0, 10 } } },
        { "contained: from the smallest end up", tree.findContained (0, 10), { { 0, 5 }, { 0, 10 }, { 5, 5 } } },
        { "contained: ends inside", tree.findContained (-5, 15), { { -5, 0 }, { 0, 5 }, { 0, 10 }, { 5, 5 }, { 10, 15 } } },
        { "contained: nothing", tree.findContained (1, 4), {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (spans (c.found), c.expected) << c.what;
}

TEST (IntervalTreeTest, RemovalEdgeCases)
{
    Tree tree;
    // An empty tree's root is the sentinel.
    EXPECT_TRUE (tree.rootIsSentinel());
    EXPECT_FALSE (tree.remove ({ 1, 2, 1 }));

    tree.insert ({ 1, 2, 1 });
    // Removal needs start, end and payload all equal; each near miss leaves the item in place.
    EXPECT_FALSE (tree.remove ({ 1, 2, 2 }));
    EXPECT_FALSE (tree.remove ({ 1, 3, 1 }));
    EXPECT_FALSE (tree.remove ({ 0, 2, 1 }));
    EXPECT_EQ (tree.size(), 1u);
    EXPECT_EQ (tree.checkInvariants(), "");

    EXPECT_TRUE (tree.remove ({ 1, 2, 1 }));
    EXPECT_TRUE (tree.rootIsSentinel());
    EXPECT_TRUE (tree.isEmpty());
    EXPECT_TRUE (tree.findContaining (1).empty());
    EXPECT_EQ (tree.checkInvariants(), "");

    for (juce::uint32 i = 0; i < 100; ++i)
        tree.insert ({ (juce::int64) i % 7, (juce::int64) i, i });
    tree.clear();
    EXPECT_TRUE (tree.rootIsSentinel());
    EXPECT_EQ (tree.size(), 0u);
}

TEST (IntervalIndexTest, IdenticalRangesAreNumberedCopies)
{
    IntervalIndex index;
    // insert (10, 0) stores the same range as (0, 10), so two copies exist, carrying payloads 1
    // and 2.
    index.insert (10, 0);
    index.insert (0, 10);
    index.insert (0, 5);

    auto copies = index.getTree().findContained (0, 10);
    std::vector<juce::uint32> numbers;
    for (const auto& i : copies)
        if (i.end == 10)
            numbers.push_back (i.payload);
    std::sort (numbers.begin(), numbers.end());
    EXPECT_EQ (numbers, (std::vector<juce::uint32> { 1, 2 }));

    // A table laid out like a note list: sorted by start, ties by length, each copy on its own
    // row. At 3 every row contains the time; at 7 only the two (0, 10) rows do.
    const IntervalIndex::RangeTable table { { 0, 5 }, { 0, 10 }, { 0, 10 } };
    EXPECT_EQ (index.getIndicesAt (table, 3), (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (index.getIndicesAt (table, 7), (std::vector<int> { 1, 2 }));

    // Removing takes the copy with the largest number; the other stays.
    index.remove (0, 10);
    copies = index.getTree().findContained (0, 10);
    ASSERT_EQ (copies.size(), 2u);
    EXPECT_EQ (index.findContaining (7), (std::vector<BlickRange> { { 0, 10 } }));
    // Copy 2 is added again, then both copies are removed, one through a reversed call.
    index.insert (0, 10);
    index.remove (10, 0);
    index.remove (0, 10);
    EXPECT_TRUE (index.findContaining (7).empty());

    // A range never stored: nothing happens.
    index.remove (1, 2);
    // Only (0, 5) is left.
    EXPECT_EQ (index.getTree().size(), 1u);

    EXPECT_EQ (index.findOverlapping (6, 1), index.findOverlapping (1, 6));
    // The span is the union of the query with every stored range that overlaps it. (0, 5) overlaps
    // (4, 20), giving (0, 20), but only touches (5, 20), which comes back unchanged.
    EXPECT_EQ (index.getOverlapSpan ({ 4, 20 }), BlickRange (0, 20));
    EXPECT_EQ (index.getOverlapSpan ({ 5, 20 }), BlickRange (5, 20));
}

TEST (IntervalIndexTest, FindEntryAt)
{
    struct Case
    {
        const char* what;
        IntervalIndex::RangeTable table;
        juce::int64 t;
        int expected;
    };

    // At 10 the next entry wins only once entry 0 has ended there. At 35, in the gap between (20,
    // 30) and (40, 50), the answer is 2. An empty table and a time before everything both give 0.
    const Case cases[] = {
        { "empty table", {}, 5, 0 },
        { "one entry", { { 0, 10 } }, 50, 0 },
        { "at the start of entry 1, entry 0 ended", { { 0, 10 }, { 10, 20 } }, 10, 1 },
        { "at the start of entry 1, entry 0 still running", { { 0, 15 }, { 10, 20 } }, 10, 0 },
        { "inside entry 0", { { 0, 10 }, { 10, 20 } }, 5, 0 },
        { "before everything", { { 0, 10 }, { 10, 20 } }, -5, 0 },
        { "past the end", { { 0, 10 }, { 10, 20 }, { 30, 40 } }, 100, 2 },
        { "in a gap", { { 0, 10 }, { 20, 30 }, { 40, 50 }, { 60, 70 } }, 35, 2 },
        { "the last entry is never bisected", { { 0, 10 }, { 20, 30 }, { 200, 300 } }, 100, 2 },
        { "a running entry keeps t", { { 0, 100 }, { 10, 20 }, { 30, 40 } }, 15, 1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (IntervalIndex::findEntryAt (c.table, c.t), c.expected) << c.what;
}

TEST (IntervalIndexTest, ZeroLengthEntryIsFoundAtItsStart)
{
    // A zero-length entry followed by a later start: the lookup lands past it.
    IntervalIndex index;
    // At 0 only the zero-length row contains the time, at 5 only the second row, and at 3, between
    // them, neither.
    const IntervalIndex::RangeTable table { { 0, 0 }, { 5, 6 } };
    for (const auto& r : table)
        index.insert (r.start, r.end);

    EXPECT_EQ (index.getIndicesAt (table, 0), std::vector<int> { 0 });
    EXPECT_EQ (index.getIndicesAt (table, 5), std::vector<int> { 1 });
    EXPECT_TRUE (index.getIndicesAt (table, 3).empty());
}

TEST (IntervalIndexTest, RandomSequencesMatchABruteForceModel)
{
    // Seed 42 spreads keys over 2000 values; the others use 60, which gives many equal starts.
    for (unsigned seed : { 1u, 2u, 3u, 42u })
    {
        std::mt19937 rng (seed);
        Tree tree;
        IntervalIndex index;
        std::vector<Item> model;                             // the tree's items
        std::vector<BlickRange> held;                        // the index's ranges, one per copy
        const juce::int64 keySpan = seed == 42u ? 2000 : 60; // few keys: many equal starts

        // Keys run from -keySpan/4 to keySpan - keySpan/4 - 1, so -15 to 44 for 60, which includes
        // negatives.
        auto randomKey = [&] { return (juce::int64) (rng() % keySpan) - keySpan / 4; };
        // About a quarter of lengths are 0; the rest range from 0 to 29.
        auto randomLength = [&] { return (juce::int64) (rng() % 4 == 0 ? 0 : rng() % 30); };

        for (int step = 0; step < 10000; ++step)
        {
            // About one step in three is a removal, once anything is stored.
            const bool removal = ! model.empty() && rng() % 3 == 0;

            if (removal)
            {
                const auto victim = model[rng() % model.size()];
                ASSERT_TRUE (tree.remove (victim));
                model.erase (std::find (model.begin(), model.end(), victim));
                // The tree holds no duplicates, so a second removal of the same item must fail.
                EXPECT_FALSE (tree.remove (victim));

                const auto r = held[rng() % held.size()];
                // Tree and index change independently: the index drops a random held range, passed
                // reversed to exercise normalization.
                index.remove (r.end, r.start);
                held.erase (std::find (held.begin(), held.end(), r));
            }
            else
            {
                const auto start = randomKey();
                // Payloads 0 to 2 let up to three tree items share one span.
                const Item item { start, start + randomLength(), (juce::uint32) (rng() % 3) };
                const bool present = std::find (model.begin(), model.end(), item) != model.end();
                // insert must refuse exactly the items already present.
                ASSERT_EQ (tree.insert (item), ! present);
                if (! present)
                    model.push_back (item);

                // The index takes every range as a new copy, duplicates included.
                index.insert (item.start, item.end);
                held.push_back ({ item.start, item.end });
            }

            ASSERT_EQ (tree.checkInvariants(), "") << "seed " << seed << " step " << step;
            ASSERT_EQ (tree.size(), model.size());
            ASSERT_EQ (index.getTree().checkInvariants(), "") << "seed " << seed << " step " << step;
            ASSERT_EQ (index.getTree().size(), held.size());

            // Queries run every 50th step, while invariants are checked at every step.
            if (step % 50 != 0)
                continue;

            const auto t = randomKey();
            const auto lo = randomKey();
            const auto hi = lo + randomLength();

            // Tree queries against the model, each result in the order its query promises.
            auto expectContaining = model, expectOverlapping = model, expectContained = model;
            // A stable sort leaves equal spans in the model's insertion order, not in payload
            // order, so spans are compared first and full items afterwards.
            auto byStartThenEndDown = [] (const Item& a, const Item& b) { return a.start != b.start ? a.start < b.start : a.end > b.end; };
            auto byStartThenEndUp = [] (const Item& a, const Item& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; };
            std::erase_if (expectContaining, [&] (const Item& i) { return ! (i.start <= t && t <= i.end); });
            std::erase_if (expectOverlapping, [&] (const Item& i) { return ! (i.start < hi && i.end > lo); });
            std::erase_if (expectContained, [&] (const Item& i) { return ! (i.start >= lo && i.end <= hi); });
            std::stable_sort (expectContaining.begin(), expectContaining.end(), byStartThenEndDown);
            std::stable_sort (expectOverlapping.begin(), expectOverlapping.end(), byStartThenEndDown);
            std::stable_sort (expectContained.begin(), expectContained.end(), byStartThenEndUp);

            const auto containing = tree.findContaining (t);
            const auto overlapping = tree.findOverlapping (lo, hi);
            const auto contained = tree.findContained (lo, hi);
            ASSERT_EQ (spans (containing), spans (expectContaining)) << "seed " << seed << " step " << step;
            ASSERT_EQ (spans (overlapping), spans (expectOverlapping)) << "seed " << seed << " step " << step;
            ASSERT_EQ (spans (contained), spans (expectContained)) << "seed " << seed << " step " << step;

            // Same items, not only the same spans.
            auto sortedItems = [] (std::vector<Item> v) {
                // Sorting both sides by start, end and payload compares the found items as
                // multisets.
                std::sort (v.begin(), v.end(), [] (const Item& a, const Item& b) { return std::tie (a.start, a.end, a.payload) < std::tie (b.start, b.end, b.payload); });
                return v;
            };
            ASSERT_EQ (sortedItems (containing), sortedItems (expectContaining));

            // Index queries against its own model.
            std::vector<BlickRange> expectIndexContaining, expectIndexOverlapping;
            // The expected overlap span starts as the query and grows by each overlapping range.
            BlickRange span (lo, hi);
            for (const auto& r : held)
            {
                if (r.start <= t && t <= r.end)
                    expectIndexContaining.push_back (r);
                if (r.start < hi && r.end > lo)
                {
                    expectIndexOverlapping.push_back (r);
                    span = span.getUnionWith (r);
                }
            }
            auto byStartEndDown = [] (const BlickRange& a, const BlickRange& b) { return a.start != b.start ? a.start < b.start : a.end > b.end; };
            std::sort (expectIndexContaining.begin(), expectIndexContaining.end(), byStartEndDown);
            std::sort (expectIndexOverlapping.begin(), expectIndexOverlapping.end(), byStartEndDown);
            ASSERT_EQ (spans (index.findContaining (t)), spans (expectIndexContaining));
            // The query ends are passed reversed to check that the index normalizes them.
            ASSERT_EQ (spans (index.findOverlapping (hi, lo)), spans (expectIndexOverlapping));
            ASSERT_EQ (index.getOverlapSpan ({ lo, hi }), span);

            // A note list's table: every held range, sorted by start, ties by length.
            auto table = held;
            // Sorted the way a note list is: by start, ties by length.
            std::stable_sort (table.begin(), table.end(), [] (const BlickRange& a, const BlickRange& b) { return a.start != b.start ? a.start < b.start : a.getLength() < b.getLength(); });
            std::vector<int> expectIndices;
            for (int i = 0; i < (int) table.size(); ++i)
                if (table[(size_t) i].start <= t && t <= table[(size_t) i].end)
                    expectIndices.push_back (i);
            ASSERT_EQ (index.getIndicesAt (table, t), expectIndices) << "seed " << seed << " step " << step;

            // The copies of each range are numbered 1 to their count: removal
            // always takes the largest number, so no gap ever opens.
            std::map<std::pair<juce::int64, juce::int64>, std::vector<juce::uint32>> numbers;
            // The full int64 range returns every stored item.
            for (const auto& i : index.getTree().findContained (std::numeric_limits<juce::int64>::min(), std::numeric_limits<juce::int64>::max()))
                numbers[{ i.start, i.end }].push_back (i.payload);
            for (auto& [range, found] : numbers)
            {
                std::sort (found.begin(), found.end());
                const auto copies = std::count (held.begin(), held.end(), BlickRange (range.first, range.second));
                ASSERT_EQ (found.size(), (size_t) copies);
                // The payloads must run exactly from 1 to the copy count; three held copies give
                // 1, 2, 3.
                for (size_t n = 0; n < found.size(); ++n)
                    ASSERT_EQ (found[n], n + 1) << "range " << range.first << " " << range.second;
            }
        }
    }
}
