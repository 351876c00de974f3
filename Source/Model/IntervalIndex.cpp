/*
 * Keeps note time ranges in an interval tree whose payload numbers the copies of each identical
 * range, so equal ranges can be stored and removed one at a time. insert and remove find a range's
 * copies with a contained-range query filtered to exact matches. The public queries strip the
 * payloads and return plain ranges. getIndicesAt maps stored ranges that contain a time back to
 * indices of the caller's start-sorted table, using findEntryAt to reach each range's run of equal
 * starts.
 */
#include "Model/IntervalIndex.h"

#include <algorithm>

// Querying with the range's own bounds is the narrowest tree query that returns every exact copy;
// the filter then drops the shorter or later ranges inside it.
std::vector<IntervalIndex::Tree::Item> IntervalIndex::findCopies (BlickRange r) const
{
    auto copies = tree.findContained (r.start, r.end);
    copies.erase (std::remove_if (copies.begin(), copies.end(), [r] (const Tree::Item& i) { return i.start != r.start || i.end != r.end; }),
                  copies.end());
    return copies;
}

// Numbers start at 1 and go one past the highest number among the existing copies, so copies 1 and
// 3 give 4 and a number freed in the middle is not reused.
void IntervalIndex::insert (Blick::Time a, Blick::Time b)
{
    const auto r = BlickRange::between (a, b);
    juce::uint32 number = 1;

    for (const auto& copy : findCopies (r))
        number = std::max (number, copy.payload + 1);

    tree.insert ({ r.start, r.end, number });
}

void IntervalIndex::remove (Blick::Time a, Blick::Time b)
{
    const auto copies = findCopies (BlickRange::between (a, b));

    if (copies.empty())
        return;

    // Removes the highest-numbered copy, so after insert, insert, remove the copy numbered 1
    // remains.
    auto last = std::max_element (copies.begin(), copies.end(), [] (const Tree::Item& x, const Tree::Item& y) { return x.payload < y.payload; });
    tree.remove (*last);
}

void IntervalIndex::clear()
{
    tree.clear();
}

std::vector<BlickRange> IntervalIndex::findContaining (Blick::Time t) const
{
    const auto items = tree.findContaining (t);
    std::vector<BlickRange> result;
    result.reserve (items.size());

    for (const auto& i : items)
        result.emplace_back (i.start, i.end);

    return result;
}

std::vector<BlickRange> IntervalIndex::findOverlapping (Blick::Time a, Blick::Time b) const
{
    const auto r = BlickRange::between (a, b);
    const auto items = tree.findOverlapping (r.start, r.end);
    std::vector<BlickRange> result;
    result.reserve (items.size());

    for (const auto& i : items)
        result.emplace_back (i.start, i.end);

    return result;
}

// Narrows lo and hi until they are adjacent without ever comparing table[hi], then steps one past
// lo when t is at or beyond lo's end. With starts 0, 10, 20, entry 1 ending at 15 and t = 25, lo
// ends at 1 and the answer is 2. An empty table answers 0.
int IntervalIndex::findEntryAt (const RangeTable& table, Blick::Time t)
{
    const auto n = (int) table.size();

    if (n == 0)
        return 0;

    int lo = 0, hi = n - 1;
    int mid = (lo + hi) / 2;

    while (mid != lo)
    {
        if (table[(size_t) mid].start > t)
            hi = mid;
        else
            lo = mid;

        mid = (lo + hi) / 2;
    }

    if (lo < n - 1 && t >= table[(size_t) lo].end)
        return lo + 1;

    return lo;
}

std::vector<int> IntervalIndex::getIndicesAt (const RangeTable& table, Blick::Time t) const
{
    std::vector<int> result;
    const auto n = (int) table.size();
    const auto found = findContaining (t);

    for (size_t f = 0; f < found.size(); ++f)
    {
        const auto r = found[f];

        // Copies of one range come together and name the same entries.
        if (f > 0 && found[f - 1] == r)
            continue;

        // Only entries equal to r are taken, each inserted at its sorted place, so the result
        // stays ascending.
        auto add = [&] (int i) {
            if (table[(size_t) i] == r)
                result.insert (std::upper_bound (result.begin(), result.end(), i), i);
        };

        auto p = findEntryAt (table, r.start);

        // Past a zero-length entry the lookup lands on the next start; step
        // back so that the entries of this start are still walked.
        if (p < n && p > 0 && table[(size_t) p].start > r.start)
            --p;

        for (int i = p; i >= 0 && i < n && table[(size_t) i].start == r.start; --i)
            add (i);

        for (int i = p + 1; i < n && table[(size_t) i].start == r.start; ++i)
            add (i);
    }

    return result;
}

// The query runs once with the r passed in, so a range that overlaps only the grown span is not
// added.
BlickRange IntervalIndex::getOverlapSpan (BlickRange r) const
{
    for (const auto& other : findOverlapping (r.start, r.end))
        r = r.getUnionWith (other);

    return r;
}
