/*
 * Keeps a container's items in three owned lists and their lengths inside the available length.
 * Adding, moving and removing items edit the lists and post events. Adding, and removing in
 * filling mode, then call redistributeLengths, which walks the items in visual order with
 * VisualIterator, squeezing the items past the changed one and, in filling mode, sharing out spare
 * room. fitItemsToLength applies a new outer length, and the reinsertion hint marks a drop place.
 */
#include "UI/ResizableContainerModel.h"

//==============================================================================
ResizableContainerModel::VisualIterator::VisualIterator (const ResizableContainerModel& c, int l, int i, bool r)
    : container (&c)
    , list (l)
    , index (i)
    , reverse (r)
{
}

ResizableItemModel* ResizableContainerModel::VisualIterator::get() const
{
    return container->getItem (list, index);
}

// Forward steps up the TL list, then jumps to the last BR item and steps down; reverse does the
// mirror. Stepping off the last item of the second list gives index -1, which is what end returns.
ResizableContainerModel::VisualIterator& ResizableContainerModel::VisualIterator::operator++()
{
    const int numTL = container->getNumItems (tlList);
    const int numBR = container->getNumItems (brList);

    if (! reverse)
    {
        if (list == tlList)
        {
            if (index + 1 < numTL)
                ++index;
            else
            {
                list = brList;
                index = numBR - 1;
            }
        }
        else
        {
            --index;
        }
    }
    else
    {
        if (list == brList)
        {
            if (index + 1 < numBR)
                ++index;
            else
            {
                list = tlList;
                index = numTL - 1;
            }
        }
        else
        {
            --index;
        }
    }

    return *this;
}

bool ResizableContainerModel::VisualIterator::operator== (const VisualIterator& other) const
{
    if (container != other.container)
        return false;

    if (list == other.list && index == other.index)
        return true;

    // The visual slot of TL i is i and of BR j is numTL + numBR - 1 - j, so positions in different
    // lists match when the indices sum to the last slot: with 2 TL and 3 BR items, TL 2, one past
    // the TL end, equals BR 2, the first BR item of a forward walk. The walk direction is not
    // compared.
    const int lastVisual = container->getNumItems (tlList) + container->getNumItems (brList) - 1;

    if (list == tlList && other.list == brList)
        return index + other.index == lastVisual;

    if (list == brList && other.list == tlList)
        return index + other.index == lastVisual;

    return false;
}

ResizableContainerModel::VisualIterator ResizableContainerModel::begin (bool reverse) const
{
    // With an empty first list the walk starts at the far end of the other one; with both lists
    // empty begin equals end.
    if (! reverse)
        return lists[tlList].empty() ? VisualIterator (*this, brList, getNumItems (brList) - 1, false)
                                     : VisualIterator (*this, tlList, 0, false);

    return lists[brList].empty() ? VisualIterator (*this, tlList, getNumItems (tlList) - 1, true)
                                 : VisualIterator (*this, brList, 0, true);
}

ResizableContainerModel::VisualIterator ResizableContainerModel::end (bool reverse) const
{
    return reverse ? VisualIterator (*this, tlList, -1, true) : VisualIterator (*this, brList, -1, false);
}

//==============================================================================
ResizableContainerModel::ResizableContainerModel (int mode)
    : ResizableItemModel (attachedBR)
    , layoutMode (mode)
{
}

ResizableContainerModel::~ResizableContainerModel()
{
    deleteFromEnd (lists[detachedList]);
    deleteFromEnd (lists[brList]);
    deleteFromEnd (lists[tlList]);
}

// Deleting from the back means that while an item is destroyed, every item before it still sits at
// its old index.
void ResizableContainerModel::deleteFromEnd (std::vector<std::unique_ptr<ResizableItemModel>>& list)
{
    while (! list.empty())
    {
        // Out of the list first, so the item's destructor never finds itself
        // still held.
        auto item = std::move (list.back());
        list.pop_back();
        item.reset();
    }
}

int ResizableContainerModel::getLeadingMargin() const
{
    return 0;
}

int ResizableContainerModel::getTrailingMargin() const
{
    return 0;
}

bool ResizableContainerModel::allowsDetachedItems() const
{
    return false;
}

// The default makes no item, so restoreState in this class adds none; subclasses map their nodes
// to items here.
std::unique_ptr<ResizableItemModel> ResizableContainerModel::createItemForState (const juce::ValueTree&)
{
    return nullptr;
}

std::vector<std::unique_ptr<ResizableItemModel>>* ResizableContainerModel::getList (int list)
{
    return list >= 0 && list < 3 ? &lists[list] : nullptr;
}

int ResizableContainerModel::getNumItems (int list) const
{
    return list >= 0 && list < 3 ? (int) lists[list].size() : 0;
}

ResizableItemModel* ResizableContainerModel::getItem (int list, int index) const
{
    if (list < 0 || list >= 3 || index < 0 || index >= (int) lists[list].size())
        return nullptr;

    return lists[list][(size_t) index].get();
}

bool ResizableContainerModel::locateItem (const ResizableItemModel* item, int& list, int& index) const
{
    for (int l = 0; l < 3; ++l)
    {
        for (size_t i = 0; i < lists[l].size(); ++i)
        {
            if (lists[l][i].get() == item)
            {
                list = l;
                index = (int) i;
                return true;
            }
        }
    }

    list = -1;
    index = -1;
    return false;
}

juce::int32 ResizableContainerModel::getIndexOfChild (const NestedObject* child) const
{
    int list, index;
    // A child that is not an item casts to null, which no stored item equals since addItem refuses
    // null, so the result is -1.
    locateItem (dynamic_cast<const ResizableItemModel*> (child), list, index);
    return index;
}

juce::int32 ResizableContainerModel::getChildKind (const NestedObject* child) const
{
    int list, index;
    locateItem (dynamic_cast<const ResizableItemModel*> (child), list, index);
    return list;
}

NestedObject* ResizableContainerModel::getChild (juce::int32 index, juce::int32 kind) const
{
    return getItem (kind, index);
}

//==============================================================================
juce::ValueTree ResizableContainerModel::saveState() const
{
    auto state = ResizableItemModel::saveState();

    for (const auto& list : lists)
        for (const auto& item : list)
            state.appendChild (item->saveState(), nullptr);

    return state;
}

void ResizableContainerModel::restoreState (const juce::ValueTree& state)
{
    // Each item goes through addItem, so its list follows its own saved attachment and its order
    // within a list the saved order; each addition also posts an event and redistributes lengths.
    for (const auto& child : state)
        if (auto item = createItemForState (child))
            addItem (std::move (item));

    ResizableItemModel::restoreState (state);
}

//==============================================================================
void ResizableContainerModel::addItem (std::unique_ptr<ResizableItemModel> item)
{
    if (item == nullptr)
        return;

    // Anything other than the two attached values goes to the detached list.
    const int list = item->attachment == attachedTL ? tlList : (item->attachment == attachedBR ? brList : detachedList);
    item->setParent (this);
    lists[list].push_back (std::move (item));
    const int index = (int) lists[list].size() - 1;

    sendEvent (new EventAddRemoveItem (true, list, index));
    redistributeLengths (list, index);
}

void ResizableContainerModel::removeItem (int list, int index)
{
    auto* items = getList (list);

    if (items == nullptr || index < 0 || index >= (int) items->size())
    {
        jassertfalse;
        return;
    }

    {
        // The item lives until this block ends, after it is erased, so it is destroyed outside the
        // list and before the event is posted.
        auto removed = std::move ((*items)[(size_t) index]);
        items->erase (items->begin() + index);
    }

    sendEvent (new EventAddRemoveItem (false, list, index));

    // Only filling mode re-fills the freed space, and only when an item is left. It starts from
    // index 0 of the list the item left, or of the other list if that one is now empty: removing
    // the last TL item with BR items left starts from BR 0.
    if (layoutMode == filling && (! lists[tlList].empty() || ! lists[brList].empty()))
    {
        int target = list;

        if (lists[tlList].empty())
            target = brList;
        else if (lists[brList].empty())
            target = tlList;

        redistributeLengths (target, 0);
    }
}

void ResizableContainerModel::reinsertItem (int fromList, int fromIndex, int toList, int toIndex)
{
    auto* source = getList (fromList);
    auto* destination = getList (toList);

    if (source == nullptr || destination == nullptr || fromIndex < 0 || fromIndex >= (int) source->size())
    {
        jassertfalse;
        return;
    }

    if (fromList == toList)
    {
        // An index past the end clamps to the last place: with 3 items, 7 becomes 2.
        const int target = std::min (std::max (toIndex, 0), (int) source->size() - 1);

        if (target == fromIndex)
            return;

        auto item = std::move ((*source)[(size_t) fromIndex]);
        source->erase (source->begin() + fromIndex);
        source->insert (source->begin() + target, std::move (item));
    }
    else
    {
        auto item = std::move ((*source)[(size_t) fromIndex]);
        source->erase (source->begin() + fromIndex);

        auto* moved = item.get();

        if (toIndex >= 0 && toIndex < (int) destination->size())
            destination->insert (destination->begin() + toIndex, std::move (item));
        else
            destination->push_back (std::move (item));

        // The item's own event carries the old and new attachment and is posted before the field
        // changes; the container's event follows.
        if (moved->attachment != toList)
        {
            const int old = moved->attachment;
            moved->sendEvent (new EventReattachment (old, toList));
            moved->attachment = toList;
        }
    }

    sendEvent (new EventReinsertion (fromList, fromIndex, toList, toIndex));
}

void ResizableContainerModel::clearItems()
{
    // Clearing an empty container posts no event, and no lengths are redistributed.
    const bool hadItems = ! lists[0].empty() || ! lists[1].empty() || ! lists[2].empty();

    deleteFromEnd (lists[detachedList]);
    deleteFromEnd (lists[brList]);
    deleteFromEnd (lists[tlList]);

    if (hadItems)
        sendEvent (new EventClearItems());
}

//==============================================================================
void ResizableContainerModel::redistributeLengths (int list, int index)
{
    if (layoutMode == listing)
        return;

    // BR and detached items start in reverse. A detached item takes no place, so the walk starts
    // from the first item of a reverse walk instead, BR 0 or else the last TL item; the direction
    // is then set again from where it landed.
    VisualIterator changedPosition (*this, list, index, list != tlList);

    if (list == detachedList)
        changedPosition = begin (true);

    auto* changed = changedPosition.get();

    if (changed == nullptr)
        return;

    bool reverse = changedPosition.list != tlList;
    changedPosition.reverse = reverse;

    {
        // The walk goes away from the changed item's own end, so the items past it are the ones
        // that give room. When it is last in that walk the direction flips: with only TL items A
        // and B and B changed, the reverse walk starts at B, so before is 0 and A gives.
        auto next = changedPosition;
        ++next;

        if (next == end (reverse))
            reverse = ! reverse;
    }

    changedPosition.reverse = reverse;
    const auto first = begin (reverse);
    const auto last = end (reverse);

    int before = 0;

    for (auto it = first; it != changedPosition && it != last; ++it)
        before += it.get()->getTotalLength();

    int after = 0;
    auto afterChanged = changedPosition;
    ++afterChanged;

    for (auto it = afterChanged; it != last; ++it)
        after += it.get()->getTotalLength();

    const int changedLength = changed->getTotalLength();
    // Items before the changed one are never resized. Example: available 300, no margins, TL items
    // 100, changed 150, then 80: room is 300 - 100 - 80 = 120 and excess 30.
    const int room = availableLength - getTrailingMargin() - getLeadingMargin() - before - after;
    int excess = changedLength - room;

    if (excess > 0)
    {
        // Collapsed items are skipped. Continuing the example, the item of 80 with a minimum of 50
        // gives all 30 and ends at 50; with a minimum of 60 it gives 20, drops to 60, and 10 is
        // left over.
        for (auto it = afterChanged; it != last && excess > 0; ++it)
        {
            auto* item = it.get();

            if (item->collapsed)
                continue;

            const int minLength = item->getMinimumContentLength() + item->getTitleHeight();
            const int current = item->getTotalLength();

            if (current - excess >= minLength)
            {
                item->setContentLength (current - excess - item->getTitleHeight(), false);
                excess = 0;
            }
            else
            {
                item->setContentLength (item->getMinimumContentLength(), false);
                excess -= current - minLength;
            }
        }

        // What no other item could give is cut from the changed one, even
        // below its own minimum. It keeps what the others gave: cutting it to
        // the room of before the walk would leave that part empty, a hole in
        // a filling container.
        if (excess > 0)
            changed->setContentLength (changedLength - excess - changed->getTitleHeight(), false);
    }
    else if (excess < 0 && layoutMode == filling)
    {
        // Stacking mode leaves spare room as a gap. Here every expanded TL and BR item, the
        // changed one included, gets a share in walk order, the + 1 rounding up so a remainder is
        // handed out too: spare 10 over 3 items gives 4, 4 and 2.
        const int spare = room - changedLength;
        const int numExpanded = getNumExpandedItems();

        if (numExpanded == 0)
            return;

        const int share = spare / numExpanded + 1;
        int remaining = spare;

        for (auto it = first; it != last && remaining > 0; ++it)
        {
            auto* item = it.get();

            if (item->collapsed)
                continue;

            const int given = std::min (share, remaining);
            item->setContentLength (item->contentLength + given, false);
            remaining -= given;
        }
    }
}

void ResizableContainerModel::fitItemsToLength (int length)
{
    // Growing: the new length is taken and redistribution from BR 0, or else TL 0, hands the room
    // out in filling mode; in stacking mode it stays a gap.
    if (length > availableLength)
    {
        availableLength = length;

        if (! lists[brList].empty())
            redistributeLengths (brList, 0);
        else if (! lists[tlList].empty())
            redistributeLengths (tlList, 0);

        return;
    }

    int total = getTLItemsLength() + getBRItemsLength();
    const int room = length - getTrailingMargin() - getLeadingMargin();

    // Shrinking walks in visual order from TL 0, cutting each expanded item to what the others
    // leave it, but not below its minimum, until the total fits. Example: room 200, items 100, 80
    // and 60: the first is cut to 200 - 140 = 60 and the loop stops; with a minimum of 90 it stops
    // at 90 and the second goes to 50.
    for (auto it = begin (false); it != end (false); ++it)
    {
        auto* item = it.get();

        if (item->collapsed)
            continue;

        if (room >= total)
            break;

        total -= item->getTotalLength();
        const int target = room - total;
        const int newLength = std::max (target, item->getMinimumContentLength() + item->getTitleHeight());
        total += newLength;
        item->setContentLength (newLength - item->getTitleHeight(), false);

        if (newLength == target)
            break;
    }

    // When the items end at a total of 240 against a length of 200, with no margins, the available
    // length becomes 240.
    availableLength = std::max (length, getTrailingMargin() + getLeadingMargin() + total);
}

//==============================================================================
int ResizableContainerModel::getNumExpandedItems() const
{
    int count = 0;

    for (int l : { tlList, brList })
        for (const auto& item : lists[l])
            if (! item->collapsed)
                ++count;

    return count;
}

int ResizableContainerModel::getTLItemsLength() const
{
    int sum = 0;

    for (const auto& item : lists[tlList])
        sum += item->getTotalLength();

    return sum;
}

int ResizableContainerModel::getBRItemsLength() const
{
    int sum = 0;

    for (const auto& item : lists[brList])
        sum += item->getTotalLength();

    return sum;
}

juce::Range<int> ResizableContainerModel::getContentRange() const
{
    // The end counts back from the title and content, less the trailing margin, and never falls
    // before the start. Title 20, margins 5 and content 200 give 25 to 215; collapsed gives the
    // empty range at 25.
    const int start = getLeadingMargin() + getTitleHeight();
    return { start, std::max (start, getTitleHeight() + (collapsed ? 0 : contentLength) - getTrailingMargin()) };
}

//==============================================================================
void ResizableContainerModel::setReinsertionHint (int list, int index, bool atStart)
{
    hintList = list;
    hintIndex = index;
    hintAtStart = atStart;
    hintVisible = true;
    sendEvent (new EventToggleReinsertionHint (list, index, true, atStart));
}

void ResizableContainerModel::hideReinsertionHint()
{
    // The stored list and index stay; only the flag and the event say the hint is gone.
    hintVisible = false;
    sendEvent (new EventToggleReinsertionHint (-1, -1, false, false));
}

juce::Range<int> ResizableContainerModel::getReinsertionHintRange()
{
    if (! hintVisible || (hintList != tlList && hintList != brList))
        return {};

    // An index past the end of TL points at the last TL item's end, and past the end of BR at the
    // last BR item's start, both the edges facing the gap; the stored hint is changed to match
    // without an event. An empty list gives the pixel where its first item would begin.
    if (hintList == tlList && hintIndex >= getNumItems (tlList))
    {
        if (lists[tlList].empty())
        {
            const int s = getLeadingMargin() + getTitleHeight();
            return { s, s + 1 };
        }

        hintIndex = getNumItems (tlList) - 1;
        hintAtStart = false;
    }
    else if (hintList == brList && hintIndex >= getNumItems (brList))
    {
        if (lists[brList].empty())
        {
            const int e = getTotalLength() - getTrailingMargin();
            return { e - 1, e };
        }

        hintIndex = getNumItems (brList) - 1;
        hintAtStart = true;
    }

    auto* item = getItem (hintList, hintIndex);

    if (item == nullptr)
        return {};

    const auto r = item->getRangeInContainer();
    // An item at 40 to 90 gives 40 to 41 at its start or 89 to 90 at its end.
    return hintAtStart ? juce::Range<int> (r.getStart(), r.getStart() + 1) : juce::Range<int> (r.getEnd() - 1, r.getEnd());
}
