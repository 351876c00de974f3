#include "Render/TrackRenderManager.h"

#include "Model/Track.h"

namespace LRS
{

TrackRenderManager::TrackRenderManager (ProjectManager& projectManagerToUse, Scheduler& schedulerToUse, Track& trackToUse)
    : projectManager (projectManagerToUse)
    , scheduler (schedulerToUse)
    , track (trackToUse)
{
    const juce::ScopedLock hold (lock);
    for (int i = 0; i <= track.getNumReferences(); ++i)
        if (auto* reference = track.getGroupReference (i))
            groupManagers.add (new GroupManager (projectManager, scheduler, *reference));
}

TrackRenderManager::~TrackRenderManager()
{
    // Taken out under the lock, deleted outside it: a reader never sees a
    // manager being destroyed.
    juce::OwnedArray<GroupManager> old;
    {
        const juce::ScopedLock hold (lock);
        old.swapWith (groupManagers);
    }
}

const LyricsProcessor::GroupEntry* TrackRenderManager::entryFor (int index) const
{
    return lyricsTrackEntry != nullptr ? lyricsTrackEntry->groups[index] : nullptr;
}

void TrackRenderManager::addRemoveGroupReference (int index, bool removed)
{
    std::unique_ptr<GroupManager> gone;
    {
        const juce::ScopedLock hold (lock);
        if (removed)
        {
            if (index >= 0 && index < groupManagers.size())
                gone.reset (groupManagers.removeAndReturn (index));
            return;
        }
    }

    auto* reference = track.getGroupReference (index);
    if (reference == nullptr)
        return;
    auto made = std::make_unique<GroupManager> (projectManager, scheduler, *reference);
    made->setLyricsEntry (entryFor (index));

    const juce::ScopedLock hold (lock);
    groupManagers.insert (juce::jlimit (0, groupManagers.size(), index), made.release());
}

void TrackRenderManager::moveGroupReference (int from, int to)
{
    const juce::ScopedLock hold (lock);
    if (from < 0 || from >= groupManagers.size())
        return;
    groupManagers.move (from, juce::jlimit (0, groupManagers.size() - 1, to));
}

void TrackRenderManager::setLyricsTrackEntry (const LyricsProcessor::TrackEntry* entry)
{
    lyricsTrackEntry = entry;
    for (int j = 0; j < groupManagers.size(); ++j)
        groupManagers.getUnchecked (j)->setLyricsEntry (entryFor (j));
}

void TrackRenderManager::setVisibleRange (double startSeconds, double endSeconds)
{
    for (auto* m : groupManagers)
        m->setVisibleRange (startSeconds, endSeconds);
}

void TrackRenderManager::updateLengths()
{
    for (auto* m : groupManagers)
        m->updateLength (false);
}

void TrackRenderManager::invalidateFrom (double seconds)
{
    for (auto* m : groupManagers)
        m->invalidate (seconds - 1.0, m->secondsOf (m->getGroupEnd()) + 1.0);
}

GroupManager* TrackRenderManager::getGroupManager (int index) const
{
    const juce::ScopedLock hold (lock);
    return groupManagers[index];
}

int TrackRenderManager::getNumGroupManagers() const
{
    const juce::ScopedLock hold (lock);
    return groupManagers.size();
}

} // namespace LRS
