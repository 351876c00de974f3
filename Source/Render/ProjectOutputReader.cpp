/*
 * Builds one project output block by summing, per track, the output buffers of that track's group
 * managers into that track's channels. readBlock counts the tracks under the track-list lock. For
 * each track it then gathers the group buffers under the list lock and the track manager's lock,
 * sleeping with no lock held until every group has the chunk rendered, and reads the buffers only
 * after both locks are released. getTotalLengthInBlocks takes the same two locks, in the same
 * order, to find the longest buffer.
 */
#include "Render/ProjectOutputReader.h"

#include "Render/GroupManager.h"
#include "Render/ProjectManager.h"
#include "Render/TrackRenderManager.h"

namespace LRS
{

// Each config value is clamped to at least 1, so a config with numChannels 0 still gives every
// track one channel and the block is never empty.
ProjectOutputReader::ProjectOutputReader (ProjectManager& manager)
    : projectManager (manager)
    , blockSize (std::max (1, manager.getConfig().blockSize))
    , sampleRate (std::max (1, manager.getConfig().sampleRate))
    , channelsPerGroup (std::max (1, manager.getConfig().numChannels))
{
}

ProjectOutputReader::~ProjectOutputReader() = default;

std::unique_ptr<juce::AudioBuffer<float>> ProjectOutputReader::readBlock (int b, const AbortCheck& shouldAbort)
{
    // The count is taken once; a track index that is gone by the time it is visited yields a null
    // manager, and that track's channels stay silent.
    int tracks = 0;
    {
        const juce::ScopedLock holdList (projectManager.getTrackListLock());
        tracks = projectManager.getNumTrackManagers();
    }
    // Track t owns channels t × channelsPerGroup onward; e.g. 3 tracks at 2 channels give 6
    // channels, with track 2 on channels 4 and 5. The buffer is cleared because the groups are
    // added into it, not copied.
    auto block = std::make_unique<juce::AudioBuffer<float>> (std::max (1, channelsPerGroup * tracks), blockSize);
    block->clear();
    // A negative index or an empty project returns silence without waiting.
    if (b < 0 || tracks == 0)
        return block;

    for (int t = 0; t < tracks; ++t)
    {
        // The group buffers are collected under the locks and read after
        // them; every wait sleeps holding no lock.
        std::vector<std::shared_ptr<OutputBuffer>> buffers;
        for (;;)
        {
            bool wait = false;
            buffers.clear();
            {
                const juce::ScopedLock holdList (projectManager.getTrackListLock());
                auto* trackManager = projectManager.getTrackManager (t);
                if (trackManager == nullptr)
                    break;
                const juce::ScopedLock hold (trackManager->lock);
                for (auto* group : trackManager->groupManagers)
                {
                    buffers.push_back (group->getOutputBuffer());
                    // The scan stops at the first unrendered group; the partial list is cleared at
                    // the start of the next round.
                    if (! group->isChunkRendered (b))
                    {
                        wait = true;
                        break;
                    }
                }
            }
            if (! wait)
                break;
            // Without an abort check the loop waits for as long as the chunk takes.
            if (shouldAbort && shouldAbort())
                return nullptr;
            juce::Thread::sleep (1);
        }

        for (auto& buffer : buffers)
        {
            if (buffer == nullptr)
                continue;
            const auto read = buffer->readBlockLocked (b);
            // A null or cleared read adds nothing, so that group is silent in this block.
            if (read == nullptr || read->audio.hasBeenCleared())
                continue;
            // Clamped so a buffer with more channels or samples cannot spill into the next track's
            // channels; all groups of a track mix into the same channels.
            const int channels = std::min (channelsPerGroup, read->audio.getNumChannels());
            const int samples = std::min (blockSize, read->audio.getNumSamples());
            for (int j = 0; j < channels; ++j)
                block->addFrom (t * channelsPerGroup + j, 0, read->audio, j, 0, samples);
        }
    }
    return block;
}

// Holds the list lock for the whole scan; 0 when there are no tracks or no buffers.
int ProjectOutputReader::getTotalLengthInBlocks() const
{
    const juce::ScopedLock holdList (projectManager.getTrackListLock());
    int most = 0;
    for (int t = 0; t < projectManager.getNumTrackManagers(); ++t)
    {
        auto* trackManager = projectManager.getTrackManager (t);
        const juce::ScopedLock hold (trackManager->lock);
        for (auto* group : trackManager->groupManagers)
            if (auto buffer = group->getOutputBuffer())
                most = std::max (most, buffer->getNumBlocks());
    }
    return most;
}

} // namespace LRS
