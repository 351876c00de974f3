#include "Render/VisualizationBuffer.h"

#include "Application/Base/ProcessGlobals.h"

#include <cmath>

namespace LRS
{

class VisualizationBuffer::CacheUpdateMessage : public juce::Message
{
};

namespace
{
// A job can hold the last reference to its buffer, which is a message
// listener: that reference is let go on the message thread, never while
// the message thread may be delivering to the buffer.
void releaseOnMessageThread (std::shared_ptr<VisualizationBuffer>& buffer)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (buffer == nullptr || mm == nullptr || mm->isThisTheMessageThread())
        return;
    juce::MessageManager::callAsync ([kept = std::move (buffer)] {});
}
} // namespace

class VisualizationBuffer::DataReceiver : public juce::ThreadPoolJob
{
public:
    DataReceiver (std::shared_ptr<VisualizationBuffer> b, int s)
        : juce::ThreadPoolJob ("DataReceiver")
        , buffer (std::move (b))
        , slot (s) {}

    ~DataReceiver() override { releaseOnMessageThread (buffer); }

    JobStatus runJob() override
    {
        auto& out = *buffer->source;
        const auto block = out.readBlockLocked (slot);
        buffer->finishSlot (slot, std::make_unique<SlotData> (computeSlot (*block, slot, out.getBlockSize(), out.getSampleRate())));
        return jobHasFinished;
    }

private:
    std::shared_ptr<VisualizationBuffer> buffer;
    const int slot;
};

class VisualizationBuffer::DataRemover : public juce::ThreadPoolJob
{
public:
    DataRemover (std::shared_ptr<VisualizationBuffer> b, int f, int e)
        : juce::ThreadPoolJob ("DataRemover")
        , buffer (std::move (b))
        , first (f)
        , end (e) {}

    ~DataRemover() override { releaseOnMessageThread (buffer); }

    JobStatus runJob() override
    {
        buffer->removeSlots (first, end);
        return jobHasFinished;
    }

private:
    std::shared_ptr<VisualizationBuffer> buffer;
    const int first, end;
};

//==============================================================================
VisualizationBuffer::Listener::~Listener()
{
    for (auto& b : buffers)
    {
        const juce::ScopedLock hold (b->lock);
        if (b->listener == this)
            b->listener = nullptr;
    }
}

//==============================================================================
std::shared_ptr<VisualizationBuffer> VisualizationBuffer::create (std::shared_ptr<OutputBuffer> outputBuffer, juce::ThreadPool* pool)
{
    std::shared_ptr<VisualizationBuffer> made (new VisualizationBuffer (outputBuffer, pool));
    outputBuffer->addListener (made.get());
    return made;
}

VisualizationBuffer::VisualizationBuffer (std::shared_ptr<OutputBuffer> outputBuffer, juce::ThreadPool* pool)
    : source (std::move (outputBuffer))
    , ownPool (pool)
{
}

VisualizationBuffer::~VisualizationBuffer()
{
    // First, so that no render worker calls in while the cache goes.
    detachFromBuffer();
}

juce::ThreadPool* VisualizationBuffer::getPool() const
{
    return ownPool != nullptr ? ownPool : ProcessGlobals::get().getDisplayJobPool();
}

bool VisualizationBuffer::isInFlight (int slot)
{
    const juce::ScopedLock hold (lock);
    return inFlight.contains (slot);
}

void VisualizationBuffer::setListener (Listener* newListener)
{
    Listener* previous = nullptr;
    {
        const juce::ScopedLock hold (lock);
        previous = listener;
        listener = newListener;
    }
    if (previous == newListener)
        return;
    if (newListener != nullptr)
        newListener->buffers.push_back (shared_from_this());
    if (previous != nullptr)
    {
        auto& list = previous->buffers;
        list.erase (std::remove_if (list.begin(), list.end(), [this] (auto& b) { return b.get() == this; }), list.end());
    }
}

void VisualizationBuffer::queueReceivers (const std::vector<int>& slots)
{
    auto* pool = getPool();
    auto self = weak_from_this().lock();
    if (pool == nullptr || self == nullptr)
        return;
    for (int slot : slots)
    {
        {
            const juce::ScopedLock hold (lock);
            if (inFlight.contains (slot))
                continue;
            inFlight.addRange ({ slot, slot + 1 });
        }
        pool->addJob (new DataReceiver (self, slot), true);
    }
}

void VisualizationBuffer::setVisibleRange (double a, double b)
{
    std::vector<int> wanted;
    {
        const juce::ScopedLock hold (lock);
        const double slotLength = (double) source->getBlockSize() / (double) source->getSampleRate();
        const auto clampSlot = [] (double v) { return (int) std::clamp (v, -1.0e9, 1.0e9); };
        int first = std::isnan (a) ? 0 : clampSlot (std::floor (a / slotLength));
        const int end = std::isnan (b) ? 0 : clampSlot (std::ceil (b / slotLength));
        if (end < first)
            first = end;
        visibleFirst = first;
        visibleEnd = end;

        for (int i = std::max (0, first); i < end && i < source->getNumBlocks(); ++i)
            if (cache.count (i) == 0 && ! inFlight.contains (i))
                wanted.push_back (i);
        for (auto it = cache.begin(); it != cache.end();)
            it = (it->first < first || it->first >= end) ? cache.erase (it) : std::next (it);
    }
    queueReceivers (wanted);
}

void VisualizationBuffer::blocksUpdated (int first, int end)
{
    std::vector<int> wanted;
    {
        const juce::ScopedLock hold (lock);
        for (int i = std::max (first, visibleFirst); i < std::min (end, visibleEnd); ++i)
        {
            // A slot whose receiver already read the old block is read once
            // more when that receiver is done.
            if (inFlight.contains (i))
                dirty.addRange ({ i, i + 1 });
            else
                wanted.push_back (i);
        }
    }
    queueReceivers (wanted);
}

void VisualizationBuffer::blocksRemoved (int first, int end)
{
    auto* pool = getPool();
    auto self = weak_from_this().lock();
    {
        const juce::ScopedLock hold (lock);
        inFlight.removeRange ({ first, std::max (first, end) });
        dirty.removeRange ({ first, std::max (first, end) });
    }
    if (pool != nullptr && self != nullptr)
        pool->addJob (new DataRemover (self, first, end), true);
}

void VisualizationBuffer::finishSlot (int slot, std::unique_ptr<SlotData> data)
{
    bool again = false;
    {
        const juce::ScopedLock hold (lock);
        const bool visible = slot >= visibleFirst && slot < visibleEnd;
        if (inFlight.contains (slot) && visible)
            cache[slot] = std::move (data);
        inFlight.removeRange ({ slot, slot + 1 });
        if (dirty.contains (slot))
        {
            dirty.removeRange ({ slot, slot + 1 });
            again = visible;
        }
    }
    if (again)
        queueReceivers ({ slot });
    postUpdate();
}

void VisualizationBuffer::removeSlots (int first, int end)
{
    {
        const juce::ScopedLock hold (lock);
        for (auto it = cache.lower_bound (first); it != cache.end() && it->first < end;)
            it = cache.erase (it);
    }
    postUpdate();
}

void VisualizationBuffer::postUpdate()
{
    if (! messagePending.exchange (true))
        postMessage (new CacheUpdateMessage());
}

void VisualizationBuffer::handleMessage (const juce::Message& message)
{
    if (dynamic_cast<const CacheUpdateMessage*> (&message) == nullptr)
        return;
    messagePending.store (false);
    Listener* l = nullptr;
    {
        const juce::ScopedLock hold (lock);
        l = listener;
    }
    if (l != nullptr)
        l->cacheUpdated (*this);
}

//==============================================================================
VisualizationBuffer::SlotData VisualizationBuffer::computeSlot (const OutputBlock& block, int slot, int blockSize, int sampleRate)
{
    SlotData data;
    const auto& audio = block.audio;
    const int length = audio.getNumSamples();
    const bool cleared = audio.hasBeenCleared();

    std::vector<float> mono ((size_t) length, 0.0f);
    if (! cleared)
        for (int c = 0; c < audio.getNumChannels(); ++c)
            juce::FloatVectorOperations::add (mono.data(), audio.getReadPointer (c), length);

    double firstAudible = 1.0e10, lastAudible = -1.0e10;
    for (int k = 0; k + peakWindow <= length; k += peakWindow)
    {
        float lo = 0.0f, hi = 0.0f;
        if (! cleared)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (mono.data() + k, peakWindow);
            lo = range.getStart();
            hi = range.getEnd();
        }
        const double t = ((double) k + (double) slot * blockSize + 32.0) / (double) sampleRate;
        data.peaks.push_back ({ t, lo, hi });
        if (lo < -0.001f || hi > 0.001f)
        {
            firstAudible = std::min (firstAudible, t);
            lastAudible = std::max (lastAudible, t);
        }
    }

    const double spacing = (double) peakWindow / (double) sampleRate;
    for (const auto& p : block.pitchPoints)
    {
        if (p.value == 0.0f || p.time < firstAudible || p.time > lastAudible)
            continue;
        if (! data.pitch.isEmpty() && p.time < data.pitch.getLast().time + spacing)
            continue;
        data.pitch.add (p);
    }
    data.marks = block.phonemeMarks;
    return data;
}

std::vector<VisualizationBuffer::PeakEntry> VisualizationBuffer::getWaveformPeaks()
{
    const juce::ScopedLock hold (lock);
    std::vector<PeakEntry> out;
    const double size = source->getBlockSize(), rate = source->getSampleRate();
    for (int i = visibleFirst; i < visibleEnd; ++i)
    {
        if (auto it = cache.find (i); it != cache.end())
        {
            out.insert (out.end(), it->second->peaks.begin(), it->second->peaks.end());
            continue;
        }
        out.push_back ({ (32.0 + i * size) / rate, 0.0f, 0.0f });
        out.push_back ({ (32.0 + (i + 1) * size) / rate, 0.0f, 0.0f });
    }
    return out;
}

juce::Array<RenderedPitchPoint> VisualizationBuffer::getRenderedPitch()
{
    const juce::ScopedLock hold (lock);
    juce::Array<RenderedPitchPoint> out;
    for (auto& [slot, data] : cache)
        if (slot >= visibleFirst && slot < visibleEnd)
            out.addArray (data->pitch);
    return out;
}

juce::Array<PhonemeMark> VisualizationBuffer::getPhonemeMarks()
{
    const juce::ScopedLock hold (lock);
    juce::Array<PhonemeMark> out;
    for (auto& [slot, data] : cache)
        if (slot >= visibleFirst && slot < visibleEnd)
            out.addArray (data->marks);
    return out;
}

} // namespace LRS
