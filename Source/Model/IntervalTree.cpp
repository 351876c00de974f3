/*
 * Implements an augmented red-black tree of closed ranges grouped by start: each node holds every
 * item with one start, sorted by end, and records its own largest end plus its subtree's smallest
 * start and largest end. insert and remove either edit a node's item list or add and unlink whole
 * nodes, then refresh the aggregates upward before the colour repair, whose rotations recompute
 * only the two nodes they move. One sentinel stands in for every leaf and for the root's parent;
 * removal borrows its parent link and resets it afterwards. The queries walk in key order and use
 * the aggregates to skip subtrees, and checkInvariants walks the whole tree to verify every rule.
 */
#include "Model/IntervalTree.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace Intervals
{
template <typename K, typename P>
IntervalTree<K, P>::IntervalTree() = default;

template <typename K, typename P>
IntervalTree<K, P>::~IntervalTree()
{
    destroy (root);
}

// Works post-order, so children are freed before their parent. The sentinel ends each branch and
// is never deleted, since it is a member. Recursion depth follows the tree height.
template <typename K, typename P>
void IntervalTree<K, P>::destroy (Node* node) noexcept
{
    if (node == nil)
        return;

    destroy (node->left);
    destroy (node->right);
    delete node;
}

template <typename K, typename P>
void IntervalTree<K, P>::clear()
{
    destroy (root);
    root = nil;
    count = 0;
}

// Every item in a node shares the front item's start, so that start is the node's key. A miss
// answers nullptr rather than the sentinel, which is what remove tests for.
template <typename K, typename P>
typename IntervalTree<K, P>::Node* IntervalTree<K, P>::findNode (K key) const noexcept
{
    auto* node = root;

    while (node != nil)
    {
        const auto nodeKey = node->items.front().start;

        if (key == nodeKey)
            return node;

        node = key < nodeKey ? node->left : node->right;
    }

    return nullptr;
}

// Recomputes a node's subtree aggregates from its items and children;
// answers whether they changed.
template <typename K, typename P>
bool IntervalTree<K, P>::recompute (Node* node) noexcept
{
    // Keys in the right subtree are larger, so the smallest start is the left subtree's, or the
    // node's own when there is no left child. A node without items keeps the minimum it already
    // has.
    auto minStart = node->left != nil ? node->left->subtreeMinStart
                                      : (node->items.empty() ? node->subtreeMinStart : node->items.front().start);
    auto maxEnd = node->ownMaxEnd;

    if (node->left != nil)
        maxEnd = std::max (maxEnd, node->left->subtreeMaxEnd);

    if (node->right != nil)
        maxEnd = std::max (maxEnd, node->right->subtreeMaxEnd);

    // recomputeUpwards uses this flag to stop once a level is unchanged.
    const bool changed = minStart != node->subtreeMinStart || maxEnd != node->subtreeMaxEnd;
    node->subtreeMinStart = minStart;
    node->subtreeMaxEnd = maxEnd;
    return changed;
}

// Brings the aggregates of `node` and its ancestors up to date, stopping at
// the first ancestor that did not change (nothing above it can change then).
template <typename K, typename P>
void IntervalTree<K, P>::recomputeUpwards (Node* node) noexcept
{
    // The node passed in never ends the walk, even when it is unchanged; stopping applies only
    // from its parent upward. Starting at the sentinel walks nothing.
    for (bool first = true; node != nil; node = node->parent, first = false)
        if (! recompute (node) && ! first)
            return;
}

// Brings x's child on `side` up into x's place; x goes down on the other
// side. With side = right this is a left rotation, with side = left a right one.
template <typename K, typename P>
void IntervalTree<K, P>::rotate (Node* x, Link side) noexcept
{
    const auto other = opposite (side);
    auto* y = x->*side;
    // y's inner child moves across to x, which keeps key order, since its keys lie between x's and
    // y's.
    x->*side = y->*other;

    if (y->*other != nil)
        (y->*other)->parent = x;

    transplant (x, y);
    y->*other = x;
    x->parent = y;

    // The node that comes up takes the colour of the one that goes down.
    std::swap (x->colour, y->colour);

    // The subtree as a whole holds the same items: only the two nodes change.
    recompute (x);
    // y is recomputed after x because x is now its child and feeds y's aggregates.
    recompute (y);
}

// Finds either the node with the item's start or the leaf slot where a node for that start
// belongs. Equal items are refused, but items that differ only in payload sit side by side in one
// node.
template <typename K, typename P>
bool IntervalTree<K, P>::insert (const Item& item)
{
    auto* parent = nil;
    auto* node = root;

    while (node != nil)
    {
        const auto nodeKey = node->items.front().start;

        if (item.start == nodeKey)
            break;

        parent = node;
        node = item.start < nodeKey ? node->left : node->right;
    }

    if (node != nil)
    {
        auto& items = node->items;

        if (std::find (items.begin(), items.end(), item) != items.end())
            return false;

        // Before the items with the same end: the first whose end is >= the new one.
        auto pos = std::find_if (items.begin(), items.end(), [&] (const Item& i) { return i.end >= item.end; });
        items.insert (pos, item);

        // The start matches the node's key, so only the largest end can grow. When it does not
        // grow, no aggregate above changes and the walk is skipped.
        if (item.end > node->ownMaxEnd)
        {
            node->ownMaxEnd = item.end;
            recomputeUpwards (node);
        }

        ++count;
        return true;
    }

    // A new node is red with sentinel children, so black heights still hold and only a red parent
    // can break the rules.
    auto* z = new Node();
    z->colour = red;
    z->parent = parent;
    z->left = nil;
    z->right = nil;
    z->ownMaxEnd = item.end;
    z->subtreeMinStart = item.start;
    z->subtreeMaxEnd = item.end;
    z->items.push_back (item);

    if (parent == nil)
        root = z;
    else if (item.start < parent->items.front().start)
        parent->left = z;
    else
        parent->right = z;

    // Ancestors are updated before balancing because each rotation recomputes just its two nodes
    // from their children and leaves everything above as it was.
    recomputeUpwards (parent);
    insertFixup (z);
    ++count;
    return true;
}

template <typename K, typename P>
void IntervalTree<K, P>::insertFixup (Node* z) noexcept
{
    // The root's parent is the black sentinel, so the loop stops below the root. A red parent is
    // never the root, so the grandparent is a real node.
    while (z->parent->colour == red)
    {
        auto* grand = z->parent->parent;

        // The side of the grandparent that the parent hangs on.
        const Link side = z->parent == grand->left ? &Node::left : &Node::right;
        const auto other = opposite (side);
        auto* uncle = grand->*other;

        // With a red uncle, the parent and uncle turn black and the grandparent turns red, and the
        // check moves two levels up. A missing uncle is the black sentinel.
        if (uncle->colour == red)
        {
            z->parent->colour = black;
            uncle->colour = black;
            grand->colour = red;
            z = grand;
        }
        else
        {
            // An inner child is first rotated to the outer side; both nodes are red, so rotate's
            // colour swap changes nothing. After the final rotation the subtree's top is black and
            // the loop ends.
            if (z == z->parent->*other)
            {
                z = z->parent;
                rotate (z, other);
            }

            // Parent (red) comes up black, grandparent goes down red.
            rotate (z->parent->parent, side);
        }
    }

    root->colour = black;
}

template <typename K, typename P>
bool IntervalTree<K, P>::remove (const Item& item)
{
    // Only the node with the item's start can hold the item. If there is no such node or no equal
    // item, the call answers false and nothing changes.
    auto* node = findNode (item.start);

    if (node == nullptr)
        return false;

    auto& items = node->items;
    auto pos = std::find (items.begin(), items.end(), item);

    if (pos == items.end())
        return false;

    items.erase (pos);
    --count;

    if (! items.empty())
    {
        // The own maximum is rescanned only when the removed item carried it. A second item with
        // the same end gives the same value back.
        if (item.end == node->ownMaxEnd)
        {
            node->ownMaxEnd = items.front().end;

            for (const auto& i : items)
                node->ownMaxEnd = std::max (node->ownMaxEnd, i.end);
        }

        recomputeUpwards (node);
        return true;
    }

    // The last item with this start is gone, so the node itself is unlinked.
    eraseNode (node);
    return true;
}

// v's parent is set even when v is the sentinel; removal uses this link to find the parent of the
// slot that was emptied.
template <typename K, typename P>
void IntervalTree<K, P>::transplant (Node* u, Node* v) noexcept
{
    if (u->parent == nil)
        root = v;
    else if (u == u->parent->left)
        u->parent->left = v;
    else
        u->parent->right = v;

    v->parent = u->parent;
}

template <typename K, typename P>
void IntervalTree<K, P>::eraseNode (Node* z)
{
    // With two children the in-order successor's items move into z and the
    // successor is unlinked instead.
    auto* y = z;

    // The successor is the leftmost node of the right subtree, so it has no left child. Its start
    // lies between z's two subtrees, so moving its items into z keeps key order.
    if (z->left != nil && z->right != nil)
    {
        y = z->right;

        while (y->left != nil)
            y = y->left;

        z->items = std::move (y->items);
        z->ownMaxEnd = y->ownMaxEnd;
    }

    auto* x = y->left != nil ? y->left : y->right;
    // Removing a red node leaves black heights unchanged, so only a black one needs repair.
    const auto removedColour = y->colour;
    auto* above = y->parent;

    transplant (y, x); // may point the sentinel's parent at `above`

    // Aggregates first, so the repair's rotations start from true values.
    // Each walk stops where nothing changes any more; z, somewhere above, has
    // taken new items even when the levels between are unchanged, so it gets
    // a walk of its own.
    recomputeUpwards (above);

    if (y != z)
        recomputeUpwards (z);

    if (removedColour == black)
        eraseFixup (x);

    // The sentinel's borrowed parent link is cleared and its colour is set back to black, as
    // checkInvariants expects.
    sentinel.parent = nullptr;
    sentinel.colour = black;
    // Only y is freed: when z had two children, z stays in the tree and now holds y's items.
    delete y;
}

template <typename K, typename P>
void IntervalTree<K, P>::eraseFixup (Node* x) noexcept
{
    // x carries one extra black. The loop ends at the root or at a red x, which the last line
    // turns black to absorb it; the sentinel counts as black.
    while (x != root && x->colour == black)
    {
        // x's side of its parent; w is its sibling.
        const Link side = x == x->parent->left ? &Node::left : &Node::right;
        const auto other = opposite (side);
        auto* w = x->parent->*other;

        // A red sibling is rotated up, so x gets a black sibling. rotate's colour swap makes the
        // old sibling black and the parent red.
        if (w->colour == red)
        {
            rotate (x->parent, other);
            w = x->parent->*other;
        }

        // When both of the sibling's children are black, the sibling turns red and the extra black
        // moves up to the parent.
        if ((w->*side)->colour == black && (w->*other)->colour == black)
        {
            w->colour = red;
            x = x->parent;
        }
        else
        {
            // Near child red, far child black: rotating the sibling toward x makes the near child
            // the new black sibling, with a red far child.
            if ((w->*other)->colour == black)
            {
                rotate (w, side);
                w = x->parent->*other;
            }

            // w (black) comes up with the parent's colour, the parent goes down black.
            (w->*other)->colour = black;
            // This rotation absorbs the extra black, and setting x to the root ends the loop.
            rotate (x->parent, other);
            x = root;
        }
    }

    x->colour = black;
}

//==============================================================================
template <typename K, typename P>
void IntervalTree<K, P>::collectContaining (const Node* node, K t, std::vector<Item>& out) const
{
    // Walks in order: left subtree, then the node, then the right subtree, so the output ascends
    // by start. Left subtrees are handled by recursion, right subtrees by the loop.
    while (node != nil)
    {
        // Ranges are closed, so a subtree whose largest end equals t can still hold a match.
        if (node->left != nil && node->left->subtreeMaxEnd >= t)
            collectContaining (node->left, t, out);

        // Every node after this one in order starts later, so the walk of this subtree ends here.
        if (node->items.front().start > t)
            return;

        // Items are sorted by end, so reading from the back yields ends from the largest down and
        // stops at the first end below t. Ends 3, 7, 9 with t = 5 yield 9, then 7.
        for (auto i = node->items.size(); i > 0 && node->items[i - 1].end >= t; --i)
            out.push_back (node->items[i - 1]);

        node = node->right;

        if (node != nil && node->subtreeMaxEnd < t)
            return;
    }
}

template <typename K, typename P>
void IntervalTree<K, P>::collectOverlapping (const Node* node, K lo, K hi, std::vector<Item>& out) const
{
    while (node != nil)
    {
        // Same walk as collectContaining but with strict tests, so ranges that only touch lo or hi
        // are left out. With lo = 5, an item ending at 5 is skipped.
        if (node->left != nil && node->left->subtreeMaxEnd > lo)
            collectOverlapping (node->left, lo, hi, out);

        if (node->items.front().start >= hi)
            return;

        for (auto i = node->items.size(); i > 0 && node->items[i - 1].end > lo; --i)
            out.push_back (node->items[i - 1]);

        node = node->right;

        if (node != nil && node->subtreeMaxEnd <= lo)
            return;
    }
}

template <typename K, typename P>
void IntervalTree<K, P>::collectContained (const Node* node, K lo, K hi, std::vector<Item>& out) const
{
    while (node != nil)
    {
        // Left keys are smaller than this one, so when this start is below lo, the left subtree is
        // skipped along with the node.
        if (node->items.front().start >= lo)
        {
            collectContained (node->left, lo, hi, out);

            for (const auto& item : node->items)
            {
                // Items ascend by end, so the first item past hi ends the scan, and the output
                // within one start runs from the smallest end up.
                if (item.end > hi)
                    break;

                out.push_back (item);
            }
        }

        node = node->right;

        // Every start in the right subtree is larger than hi, so nothing there can lie inside the
        // range.
        if (node != nil && node->subtreeMinStart > hi)
            return;
    }
}

// Results reserve a quarter of the stored count and give back what they did not use.
template <typename K, typename P>
template <typename Walk>
std::vector<typename IntervalTree<K, P>::Item> IntervalTree<K, P>::query (Walk walk) const
{
    std::vector<Item> out;
    out.reserve (count / 4);
    walk (out);
    out.shrink_to_fit();
    return out;
}

template <typename K, typename P>
std::vector<typename IntervalTree<K, P>::Item> IntervalTree<K, P>::findContaining (K t) const
{
    return query ([&] (std::vector<Item>& out) { collectContaining (root, t, out); });
}

template <typename K, typename P>
std::vector<typename IntervalTree<K, P>::Item> IntervalTree<K, P>::findOverlapping (K lo, K hi) const
{
    return query ([&] (std::vector<Item>& out) { collectOverlapping (root, lo, hi, out); });
}

template <typename K, typename P>
std::vector<typename IntervalTree<K, P>::Item> IntervalTree<K, P>::findContained (K lo, K hi) const
{
    return query ([&] (std::vector<Item>& out) { collectContained (root, lo, hi, out); });
}

//==============================================================================
template <typename K, typename P>
std::string IntervalTree<K, P>::checkNode (const Node* node, const Node* expectedParent, int& blackHeight, size_t& items,
                                           const K* lowerKey, const K* upperKey) const
{
    // The sentinel counts as one black level, the base of the black-height sum.
    if (node == nil)
    {
        blackHeight = 1;
        return {};
    }

    std::ostringstream where;

    if (node->items.empty())
        return "a node without items";

    const auto key = node->items.front().start;
    where << "node " << key << ": ";

    if (node->parent != expectedParent)
        return where.str() + "wrong parent link";

    // lowerKey and upperKey are the nearest ancestor keys on each side and both are exclusive, so
    // no two nodes may share a start.
    if ((lowerKey != nullptr && key <= *lowerKey) || (upperKey != nullptr && key >= *upperKey))
        return where.str() + "key out of order";

    if (node->colour != red && node->colour != black)
        return where.str() + "bad colour";

    if (node->colour == red && (node->left->colour == red || node->right->colour == red))
        return where.str() + "red node with a red child";

    auto ownMax = node->items.front().end;

    for (size_t i = 0; i < node->items.size(); ++i)
    {
        const auto& item = node->items[i];

        if (item.start != key)
            return where.str() + "item with another start";

        if (item.end < item.start)
            return where.str() + "item ends before it starts";

        if (i > 0 && node->items[i - 1].end > item.end)
            return where.str() + "items not sorted by end";

        for (size_t j = 0; j < i; ++j)
            if (node->items[j] == item)
                return where.str() + "duplicate item";

        ownMax = std::max (ownMax, item.end);
    }

    if (node->ownMaxEnd != ownMax)
        return where.str() + "wrong own maximum end";

    int leftHeight = 0, rightHeight = 0;

    if (auto e = checkNode (node->left, node, leftHeight, items, lowerKey, &key); ! e.empty())
        return e;

    if (auto e = checkNode (node->right, node, rightHeight, items, &key, upperKey); ! e.empty())
        return e;

    if (leftHeight != rightHeight)
        return where.str() + "unequal black heights";

    // Aggregates are checked after the children, against the children's values that have just been
    // verified.
    const auto minStart = node->left != nil ? node->left->subtreeMinStart : key;
    auto maxEnd = ownMax;

    if (node->left != nil)
        maxEnd = std::max (maxEnd, node->left->subtreeMaxEnd);

    if (node->right != nil)
        maxEnd = std::max (maxEnd, node->right->subtreeMaxEnd);

    if (node->subtreeMinStart != minStart)
        return where.str() + "wrong subtree minimum start";

    if (node->subtreeMaxEnd != maxEnd)
        return where.str() + "wrong subtree maximum end";

    items += node->items.size();
    // Both heights are equal at this point, so the left one serves; the node adds one level when
    // it is black.
    blackHeight = leftHeight + (node->colour == black ? 1 : 0);
    return {};
}

template <typename K, typename P>
std::string IntervalTree<K, P>::checkInvariants() const
{
    // The sentinel stands in for every leaf, so its colour takes part in every red-child test and
    // in the balancing.
    if (sentinel.colour != black || ! sentinel.items.empty())
        return "sentinel changed";

    if (root != nil && root->colour != black)
        return "red root";

    int blackHeight = 0;
    size_t items = 0;

    if (auto e = checkNode (root, nil, blackHeight, items, nullptr, nullptr); ! e.empty())
        return e;

    if (items != count)
        return "count " + std::to_string (count) + " but " + std::to_string (items) + " items stored";

    return {};
}

// juce::int64 and juce::uint32.
template class IntervalTree<long long, unsigned int>;

} // namespace Intervals
