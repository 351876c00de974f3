#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Intervals
{
/** An augmented red-black tree of closed ranges keyed by their start.

    Each node holds every stored item with its start, sorted by end; nodes
    carry the smallest start and largest end of their subtree, so queries skip
    subtrees that cannot match. Not thread-safe: the owner guards it.

    Instantiated for an int64 key with a uint32 payload.
*/
template <typename Key, typename Payload>
class IntervalTree
{
public:
    struct Item
    {
        Key start {};
        Key end {};
        Payload payload {};

        bool operator== (const Item& other) const noexcept
        {
            return start == other.start && end == other.end && payload == other.payload;
        }
    };

    IntervalTree();
    virtual ~IntervalTree();

    IntervalTree (const IntervalTree&) = delete;
    IntervalTree& operator= (const IntervalTree&) = delete;

    /** False when an equal item (start, end and payload) is already stored. */
    bool insert (const Item& item);

    /** Removes the equal item; false when there is none. */
    bool remove (const Item& item);

    /** Items with start <= t <= end: ascending by start, within one start
        from the largest end down. */
    std::vector<Item> findContaining (Key t) const;

    /** Items with start < hi and end > lo, in the order of findContaining. */
    std::vector<Item> findOverlapping (Key lo, Key hi) const;

    /** Items with start >= lo and end <= hi: ascending by start, within one
        start from the smallest end up. */
    std::vector<Item> findContained (Key lo, Key hi) const;

    void clear();

    size_t size() const noexcept { return count; }
    bool isEmpty() const noexcept { return count == 0; }
    bool rootIsSentinel() const noexcept { return root == nil; }

    /** Checks the red-black rules, the subtree aggregates, the order and
        uniqueness of every node's items and the item count. Answers an empty
        string when all hold, else a description of the first violation. */
    std::string checkInvariants() const;

private:
    struct Node
    {
        std::uint8_t colour = 0; // 1 red, 0 black
        Node* parent = nullptr;
        Node* left = nullptr;
        Node* right = nullptr;
        Key ownMaxEnd {};
        Key subtreeMinStart {};
        Key subtreeMaxEnd {};
        std::vector<Item> items;
    };

    static constexpr std::uint8_t red = 1, black = 0;

    Node sentinel;
    Node* const nil = &sentinel;
    Node* root = nil;
    size_t count = 0;

    Node* findNode (Key key) const noexcept;
    bool recompute (Node* node) noexcept;
    void recomputeUpwards (Node* node) noexcept;
    /** A child link; the balancing code is written once for either side. */
    using Link = Node* Node::*;
    static constexpr Link opposite (Link side) noexcept { return side == &Node::left ? &Node::right : &Node::left; }

    void rotate (Node* x, Link side) noexcept;
    void insertFixup (Node* z) noexcept;
    void transplant (Node* u, Node* v) noexcept;
    void eraseNode (Node* z);
    void eraseFixup (Node* x) noexcept;
    void destroy (Node* node) noexcept;

    template <typename Walk>
    std::vector<Item> query (Walk walk) const;
    void collectContaining (const Node* node, Key t, std::vector<Item>& out) const;
    void collectOverlapping (const Node* node, Key lo, Key hi, std::vector<Item>& out) const;
    void collectContained (const Node* node, Key lo, Key hi, std::vector<Item>& out) const;
    std::string checkNode (const Node* node, const Node* expectedParent, int& blackHeight, size_t& items, const Key* lowerKey, const Key* upperKey) const;
};

} // namespace Intervals
