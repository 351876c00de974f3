/*
 * Plays the rendered project: a loader on a shared time-slice thread reads project blocks in order
 * from nextBlockIndex and pushes them onto readyQueue, and the audio callback mixes the head block
 * at position, then passes it to recycleQueue when it reaches the block's end. Seeks and releases
 * bump resetGeneration, hold resetLock and empty both queues, resetting nextBlockIndex to
 * currentBlockIndex, so that a loader read begun before the reset is thrown away. Every loader
 * slice also schedules handleAsyncUpdate, which keeps both mixers and the project length in step
 * with the document on the message thread.
 */
#include "Render/ProjectAudioSource.h"

#include "Application/Base/ProcessGlobals.h"
#include "Render/ProjectManager.h"

namespace LRS
{

namespace
{
ChannelLayout::Code inputLayoutFor (int channelsPerGroup)
{
    // Two or more channels per group are read as a two-part layout.
    return channelsPerGroup >= 2 ? ChannelLayout::monoTwoPartsPerTrack : ChannelLayout::monoOnePartPerTrack;
}
} // namespace

ProjectAudioSource::ProjectAudioSource (ProjectManager& manager, juce::AudioFormatManager& formats)
    : ProjectOutputReader (manager)
    , mixer (inputLayoutFor (getChannelsPerGroup()))
    , instrumental (std::make_unique<EmbeddedAudioSource> ((double) getReaderSampleRate(), manager.getProject(), true, formats))
{
    // The length is known before the first loader slice runs.
    totalBlocks.store (getTotalLengthInBlocks());
    // After teardown there is no loader: the source stays silent.
    loaderThread = ProcessGlobals::get().getSharedLoaderThread();
    if (loaderThread != nullptr)
    {
        if (! loaderThread->isThreadRunning())
            loaderThread->startThread();
        loaderThread->addTimeSliceClient (this);
    }
}

ProjectAudioSource::~ProjectAudioSource()
{
    // A slice waiting for a block gives up before the thread lets go of us.
    prepared.store (false);
    ++resetGeneration;
    if (loaderThread != nullptr)
        loaderThread->removeTimeSliceClient (this);
    // No mixer sync can run on the message thread after destruction.
    cancelPendingUpdate();
    // Holding the reset lock makes an audio callback still in flight skip its work while the
    // queues are emptied.
    const juce::SpinLock::ScopedLockType reset (resetLock);
    clearQueues();
}

int ProjectAudioSource::getNumReadyBlocks()
{
    const juce::SpinLock::ScopedLockType hold (loaderLock);
    return readyQueue.size();
}

void ProjectAudioSource::clearQueues()
{
    const juce::SpinLock::ScopedLockType hold (loaderLock);
    // Both queues are drained and reclaimed, and the loader starts again at the block currently
    // being played.
    while (readyQueue.pop() != nullptr)
    {
    }
    while (recycleQueue.pop() != nullptr)
    {
    }
    readyQueue.reclaim();
    recycleQueue.reclaim();
    nextBlockIndex.store (currentBlockIndex.load());
}

//==============================================================================
void ProjectAudioSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    instrumental->prepareToPlay (samplesPerBlockExpected, sampleRate);
    // The loader only fills blocks once this is set.
    prepared.store (true);
}

void ProjectAudioSource::releaseResources()
{
    // A second release does nothing.
    if (! prepared.load())
        return;
    prepared.store (false);
    ++resetGeneration;
    {
        const juce::SpinLock::ScopedLockType reset (resetLock);
        // Release rewinds playback to the start.
        position.store (0);
        currentBlockIndex.store (0);
        clearQueues();
    }
    instrumental->releaseResources();
}

void ProjectAudioSource::setNextReadPosition (juce::int64 p)
{
    instrumental->setNextReadPosition (p);
    // An unchanged position keeps the queued blocks, so repeated seeks to the same spot do not
    // refill them.
    if (p == position.load())
        return;

    // Clearing prepared for the reset keeps loader slices idle and makes a waiting read give up;
    // the previous state comes back afterwards.
    const bool wasPrepared = prepared.exchange (false);
    ++resetGeneration;
    {
        const juce::SpinLock::ScopedLockType reset (resetLock);
        position.store (p);
        // With 1,024-sample blocks, p = 5000 lands in block 4; the callback later starts 904
        // samples into it.
        currentBlockIndex.store ((int) std::clamp<juce::int64> (p / getReaderBlockSize(), 0, std::numeric_limits<int>::max()));
        clearQueues();
    }
    prepared.store (wasPrepared);
}

void ProjectAudioSource::mixBlock (const juce::AudioSourceChannelInfo& info, BlockQueue::Block& block, int blockOffset, int destOffset, int n)
{
    // A one-channel destination gets the mono mix, every other one the stereo mix.
    const auto layout = info.buffer->getNumChannels() == 1 ? ChannelLayout::monoMix : ChannelLayout::stereoMix;
    mixer.mix (*info.buffer, block, info.startSample + destOffset, blockOffset, n, layout);
    instrumental->getNextAudioBlock ({ info.buffer, info.startSample + destOffset, n });
}

void ProjectAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // Cleared first, so each early return leaves silence.
    info.clearActiveBufferRegion();
    const juce::SpinLock::ScopedTryLockType reset (resetLock);
    if (! reset.isLocked())
        return; // a seek or release is emptying the queues

    auto* head = readyQueue.peek();
    // With no block ready the range stays silent and position does not move, so playback resumes
    // where it stopped once the loader catches up.
    if (head == nullptr)
        return;

    const int size = getReaderBlockSize();
    const auto p = position.load();
    // With 1,024-sample blocks, p = 5000 and 512 samples wanted: offset 904, first = 120, rest =
    // 392; position reaches 5120, the head block is retired, and 392 samples come from the next
    // block.
    const int offset = (int) (p % size);
    const int first = std::min (info.numSamples, size - offset);
    const int rest = info.numSamples - first;

    mixBlock (info, *head, offset, 0, first);
    position.store (p + first);
    // The callback ended inside the head block, which stays queued.
    if ((p + first) % size != 0)
        return;

    // The audio thread frees nothing: the used block goes back to the loader through the recycle
    // queue.
    recycleQueue.push (readyQueue.pop());
    ++currentBlockIndex;
    if (rest == 0)
        return;

    // If the next block is not ready, the rest stays silent and position stops at the block
    // boundary.
    if (auto* next = readyQueue.peek())
    {
        mixBlock (info, *next, 0, first, rest);
        position.store (p + first + rest);
    }
}

//==============================================================================
int ProjectAudioSource::useTimeSlice()
{
    // Idle slices come back after 20 ms.
    if (! prepared.load())
        return 20;
    triggerAsyncUpdate();
    totalBlocks.store (getTotalLengthInBlocks());
    // Reads only while two or fewer blocks wait, so at most three are queued; returning 0 asks for
    // the next slice at once.
    if (getNumReadyBlocks() <= 2)
    {
        fillNextBlock();
        return 0;
    }
    return 20;
}

void ProjectAudioSource::fillNextBlock()
{
    // Generation and index are taken before the read, which may block for a long time.
    const int generation = resetGeneration.load();
    const int index = nextBlockIndex.load();
    // The read is abandoned as soon as playback is released or a reset happens.
    auto block = readBlock (index, [this, generation] { return ! prepared.load() || resetGeneration.load() != generation; });

    const juce::SpinLock::ScopedLockType hold (loaderLock);
    // A block made for an index a reset has moved away from stays out.
    if (block != nullptr && prepared.load() && resetGeneration.load() == generation && index == nextBlockIndex.load())
    {
        readyQueue.push (std::move (block));
        ++nextBlockIndex;
    }
    // Blocks the audio thread has finished with are drained and reclaimed here, on the loader
    // thread.
    while (recycleQueue.pop() != nullptr)
    {
    }
    readyQueue.reclaim();
    recycleQueue.reclaim();
}

void ProjectAudioSource::handleAsyncUpdate()
{
    // Without jump, gain and pan changes glide in over the mixer's ramps.
    mixer.syncFromProject (projectManager.getProject(), false);
    instrumental->syncMixer (false);
    instrumental->checkSync();
    totalBlocks.store (getTotalLengthInBlocks());
}

} // namespace LRS
