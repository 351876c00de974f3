#pragma once

#include "Render/OutputBuffer.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace LRS
{

/** The display cache of one group's output for the piano roll: per slot
    (one output block) the waveform peaks, the rendered pitch and the
    phoneme marks, computed on a one-thread pool for the visible slots only,
    and one repaint message for any number of finished jobs.

    Render workers call blocksUpdated and blocksRemoved under the output
    buffer's listener lock; they take only this cache's own lock and queue
    jobs. Everything else runs on the message thread. Jobs hold shared
    references, so a buffer outlives its queued jobs.
*/
class VisualizationBuffer : public OutputBuffer::Listener, private juce::MessageListener, public std::enable_shared_from_this<VisualizationBuffer>
{
public:
    class Listener;
    class DataReceiver;
    class DataRemover;
    class CacheUpdateMessage;

    struct PeakEntry
    {
        double time = 0.0;
        float minimum = 0.0f;
        float maximum = 0.0f;
    };

    /** One slot's display data. */
    struct SlotData
    {
        std::vector<PeakEntry> peaks;
        juce::Array<RenderedPitchPoint> pitch;
        juce::Array<PhonemeMark> marks;
    };

    static constexpr int peakWindow = 64;

    /** Registered with the output buffer. Jobs go to `pool`, or to the
        process's display pool when null (none once it is torn down). */
    static std::shared_ptr<VisualizationBuffer> create (std::shared_ptr<OutputBuffer> outputBuffer, juce::ThreadPool* pool = nullptr);

    ~VisualizationBuffer() override;

    void setListener (Listener* newListener);

    /** Seconds; the slots they touch are read if not cached, the others
        dropped. */
    void setVisibleRange (double startSeconds, double endSeconds);

    /** Copies, under the cache's lock. Slots not loaded give two zero
        entries. */
    std::vector<PeakEntry> getWaveformPeaks();
    juce::Array<RenderedPitchPoint> getRenderedPitch();
    juce::Array<PhonemeMark> getPhonemeMarks();

    void blocksUpdated (int first, int end) override;
    void blocksRemoved (int first, int end) override;

    /** The display data of block `slot` (any thread). */
    static SlotData computeSlot (const OutputBlock& block, int slot, int blockSize, int sampleRate);

    /** For tests: whether a receiver for the slot is queued or running. */
    bool isInFlight (int slot);

private:
    VisualizationBuffer (std::shared_ptr<OutputBuffer> outputBuffer, juce::ThreadPool* pool);

    void handleMessage (const juce::Message& message) override;
    void queueReceivers (const std::vector<int>& slots);
    void finishSlot (int slot, std::unique_ptr<SlotData> data);
    void removeSlots (int first, int end);
    void postUpdate();
    juce::ThreadPool* getPool() const;

    const std::shared_ptr<OutputBuffer> source;
    juce::ThreadPool* const ownPool;
    juce::CriticalSection lock;
    std::map<int, std::unique_ptr<SlotData>> cache;
    juce::SparseSet<int> inFlight;
    juce::SparseSet<int> dirty;
    int visibleFirst = 0;
    int visibleEnd = 0;
    std::atomic<bool> messagePending { false };
    Listener* listener = nullptr;

    JUCE_DECLARE_NON_COPYABLE (VisualizationBuffer)
};

/** Hears when a buffer has new display data (message thread). Its
    destructor detaches it from every buffer it listens to. */
class VisualizationBuffer::Listener
{
public:
    Listener() = default;
    virtual ~Listener();
    virtual void cacheUpdated (VisualizationBuffer& buffer) = 0;

private:
    friend class VisualizationBuffer;
    std::vector<std::shared_ptr<VisualizationBuffer>> buffers;

    JUCE_DECLARE_NON_COPYABLE (Listener)
};

} // namespace LRS
