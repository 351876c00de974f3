#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

namespace LRS
{

/** A lock-free queue of owned project blocks for one producer thread and
    one consumer thread. Its slots are rings: the first holds 64; a full ring
    links a new one of twice the size (at most 512), so pushing never fails
    unless memory runs out. Rings the consumer has left are freed by
    reclaim, which the thread that may allocate and free calls. */
class BlockQueue
{
public:
    using Block = juce::AudioBuffer<float>;

    BlockQueue();

    /** Deletes every block still queued. No thread may use it then. */
    ~BlockQueue();

    /** Producer: takes ownership. */
    void push (std::unique_ptr<Block> block);

    /** Consumer: the oldest block, still queued, or null. */
    Block* peek();

    /** Consumer: takes the oldest block out, or null. */
    std::unique_ptr<Block> pop();

    /** Either side: how many blocks are queued (a snapshot). */
    int size() const;

    /** Frees the rings the consumer has left. Call from the producer's
        thread, or from the consumer's when the producer cannot run. */
    void reclaim();

private:
    struct Ring
    {
        explicit Ring (size_t capacityToUse);

        const size_t capacity;
        std::unique_ptr<std::atomic<Block*>[]> slots;
        std::atomic<size_t> head { 0 }; ///< next slot to read, consumer
        std::atomic<size_t> tail { 0 }; ///< next slot to write, producer
        std::atomic<Ring*> next { nullptr };
    };

    Ring* oldest;       ///< freed up to the consumer's ring by reclaim
    Ring* producerRing; ///< the producer's
    std::atomic<Ring*> consumerRing;

    JUCE_DECLARE_NON_COPYABLE (BlockQueue)
};

} // namespace LRS
