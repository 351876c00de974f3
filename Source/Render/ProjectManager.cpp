#include "Render/ProjectManager.h"

#include "Model/Project.h"

namespace LRS
{
ProjectAudioSource::ProjectAudioSource (int sampleRate)
    : rate (sampleRate)
{
}

void ProjectAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    info.clearActiveBufferRegion();
}

ProjectManager::ProjectManager (Scheduler& s, Project& p, const LiveRenderConfig& c)
    : scheduler (s)
    , project (p)
    , config (c)
    , audioSource (std::make_unique<ProjectAudioSource> (c.sampleRate))
{
    const ReadWriteSpinLock::ScopedWriteLock writing (timeAxis->getLock());
    timeAxis->copyFrom (p.getTimeAxis());
}

ProjectManager::~ProjectManager() = default;

void ProjectManager::handleEvent (ObjectPath, juce::Message*) {}

void ProjectManager::setVisibleRange (BlickRange range, bool)
{
    pendingVisibleRange = range;
}

void ProjectManager::setPlayheadPosition (double seconds, bool)
{
    playhead = seconds;
}

void ProjectManager::distributeGroupValues (const LyricsProcessor::TrackTable&) {}
} // namespace LRS
