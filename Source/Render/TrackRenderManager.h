#pragma once

#include "Lyrics/LyricsProcessor.h"
#include "Render/GroupManager.h"

#include <juce_core/juce_core.h>

class Track;

namespace LRS
{
class ProjectManager;
class Scheduler;

/** The group managers of one track: index 0 renders the main reference,
    index i + 1 the track's reference i, always in the document's order.

    Everything runs on the message thread; readers of the group outputs on
    other threads take `lock`, and so does every change of the list.
*/
class TrackRenderManager
{
public:
    TrackRenderManager (ProjectManager& projectManager, Scheduler& scheduler, Track& track);
    ~TrackRenderManager();

    /** `index` in the track's numbering (main = 0). */
    void addRemoveGroupReference (int index, bool removed);
    void moveGroupReference (int from, int to);

    /** Hands each group manager j the entry's group j (null when missing). */
    void setLyricsTrackEntry (const LyricsProcessor::TrackEntry* entry);

    void setVisibleRange (double startSeconds, double endSeconds);
    void updateLengths();

    /** Each group re-renders from `seconds` to its end, with its tail. */
    void invalidateFrom (double seconds);

    /** Null when out of range. */
    GroupManager* getGroupManager (int index) const;
    int getNumGroupManagers() const;

    Track& getTrack() const noexcept { return track; }

    juce::CriticalSection lock;
    juce::OwnedArray<GroupManager> groupManagers;

private:
    const LyricsProcessor::GroupEntry* entryFor (int index) const;

    ProjectManager& projectManager;
    Scheduler& scheduler;
    Track& track;
    const LyricsProcessor::TrackEntry* lyricsTrackEntry = nullptr;

    JUCE_DECLARE_NON_COPYABLE (TrackRenderManager)
};

} // namespace LRS
