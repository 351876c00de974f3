/*
 * A single-producer, single-consumer queue built from a chain of rings. The producer writes at a
 * ring's tail and publishes each write with a release store, and the consumer reads at head. When
 * a ring fills, the producer links a new one and never writes to the old ring again; the consumer
 * follows the link once the old ring is drained. oldest trails both so that reclaim can delete the
 * rings the consumer has passed. Capacities run 64, 128, 256, 512 and then stay at 512.
 */
#include "Render/BlockQueue.h"

namespace LRS
{

namespace
{
constexpr size_t firstCapacity = 64;
constexpr size_t largestCapacity = 512;
} // namespace

BlockQueue::Ring::Ring (size_t capacityToUse)
    : capacity (capacityToUse)
    , slots (new std::atomic<Block*>[capacityToUse])
{
    for (size_t i = 0; i < capacity; ++i)
        slots[i].store (nullptr, std::memory_order_relaxed);
}

BlockQueue::BlockQueue()
    : oldest (new Ring (firstCapacity))
    , producerRing (oldest)
    , consumerRing (oldest)
{
}

BlockQueue::~BlockQueue()
{
    // Popping deletes every block still queued; the rings are freed afterwards, starting from
    // oldest.
    while (pop() != nullptr)
    {
    }
    for (auto* r = oldest; r != nullptr;)
    {
        auto* next = r->next.load();
        delete r;
        r = next;
    }
}

void BlockQueue::push (std::unique_ptr<Block> block)
{
    auto* ring = producerRing;
    const auto tail = ring->tail.load (std::memory_order_relaxed);
    // head and tail only grow, so their difference is the fill count and the slot is the counter
    // modulo capacity.
    if (tail - ring->head.load (std::memory_order_acquire) >= ring->capacity)
    {
        auto* grown = new Ring (std::min (ring->capacity * 2, largestCapacity));
        // Linked before the block is written. The consumer reads the new ring's tail with acquire,
        // which orders the slot write.
        ring->next.store (grown, std::memory_order_release);
        producerRing = ring = grown;
        ring->slots[0].store (block.release(), std::memory_order_relaxed);
        ring->tail.store (1, std::memory_order_release);
        return;
    }
    ring->slots[tail % ring->capacity].store (block.release(), std::memory_order_relaxed);
    ring->tail.store (tail + 1, std::memory_order_release);
}

BlockQueue::Block* BlockQueue::peek()
{
    for (;;)
    {
        auto* ring = consumerRing.load (std::memory_order_relaxed);
        const auto head = ring->head.load (std::memory_order_relaxed);
        if (head != ring->tail.load (std::memory_order_acquire))
            return ring->slots[head % ring->capacity].load (std::memory_order_relaxed);

        // Empty: the producer may have moved on to a newer ring. Its last
        // write here came before the link, so a second look is final.
        auto* next = ring->next.load (std::memory_order_acquire);
        // If the tail moved after the link appeared, the late block in the old ring is returned
        // first; the ring is left only once it is empty and linked.
        if (next == nullptr || head != ring->tail.load (std::memory_order_acquire))
            return next == nullptr ? nullptr : ring->slots[head % ring->capacity].load (std::memory_order_relaxed);
        consumerRing.store (next, std::memory_order_release);
    }
}

std::unique_ptr<BlockQueue::Block> BlockQueue::pop()
{
    // peek may advance consumerRing, so the ring is loaded again afterwards.
    if (peek() == nullptr)
        return nullptr;
    auto* ring = consumerRing.load (std::memory_order_relaxed);
    const auto head = ring->head.load (std::memory_order_relaxed);
    // The exchange leaves the slot null, so the queue no longer points at a block it has given
    // away.
    std::unique_ptr<Block> block (ring->slots[head % ring->capacity].exchange (nullptr, std::memory_order_relaxed));
    ring->head.store (head + 1, std::memory_order_release);
    return block;
}

int BlockQueue::size() const
{
    size_t n = 0;
    // Sums from the consumer's ring onward; either side may change the counts while this runs.
    for (auto* r = consumerRing.load (std::memory_order_acquire); r != nullptr; r = r->next.load (std::memory_order_acquire))
        n += r->tail.load (std::memory_order_acquire) - r->head.load (std::memory_order_acquire);
    return (int) n;
}

void BlockQueue::reclaim()
{
    auto* keep = consumerRing.load (std::memory_order_acquire);
    // Keeps the consumer's current ring and deletes only the rings before it.
    while (oldest != keep)
    {
        auto* next = oldest->next.load (std::memory_order_acquire);
        delete oldest;
        oldest = next;
    }
}

} // namespace LRS
