#pragma once

#include "Application/Base/ApplicationSettings.h"
#include "Application/Base/PlaybackSource.h"
#include "Lyrics/LyricsProcessor.h"
#include "Model/Blick.h"
#include "Model/ObjectPath.h"
#include "Model/TimeAxis.h"
#include "Render/BlockingProjectAudioSource.h"
#include "Render/ProjectAudioSource.h"
#include "Render/TrackRenderManager.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

class Project;

namespace LRS
{
class GroupManager;
class Scheduler;

/** The render system's mirror of one open project: one track render
    manager per track, one group manager per group reference, and a private
    copy of the time axis for the render threads.

    Every document event of the project reaches handleEvent (after the
    lyrics processor has seen it) and goes to the group managers it
    concerns. Everything runs on the message thread; readers of the group
    outputs on other threads take the track render managers' locks.
*/
class ProjectManager : private juce::Timer
{
public:
    ProjectManager (Scheduler& scheduler, Project& project, const LiveRenderConfig& config);
    ~ProjectManager() override;

    /** An event of the project, path below the project. */
    virtual void handleEvent (ObjectPath path, juce::Message* event);

    /** -1.0 with `follow` false: stopped, the last playhead chunk stays. */
    virtual void setPlayheadPosition (double seconds, bool follow);

    /** Without `apply` the range waits until the view has been still for
        three timer ticks. */
    virtual void setVisibleRange (BlickRange range, bool apply);

    /** Hands the lyrics results to the track and group render managers; the
        table must outlive this manager or be handed over again. */
    virtual void distributeGroupValues (const LyricsProcessor::TrackTable& results);

    virtual PlaybackSource& getProjectAudioSource() { return *audioSource; }

    /** The source the bouncer reads. */
    BlockingProjectAudioSource& getBlockingSource() { return *blockingSource; }

    /** The jobs alive over all groups; safe from any thread. */
    int countActiveJobs();

    /** Null when either index is out of range; group 0 is the main reference. */
    GroupManager* getGroupManager (int trackIndex, int groupIndex) const;

    /** Held by threads other than the message thread while they look up
        track render managers, and by the message thread while it changes
        the list. */
    juce::CriticalSection& getTrackListLock() const noexcept { return trackListLock; }

    int getNumTrackManagers() const noexcept { return trackManagers.size(); }
    TrackRenderManager* getTrackManager (int index) const noexcept { return trackManagers[index]; }

    Scheduler& getScheduler() const noexcept { return scheduler; }
    Project& getProject() const noexcept { return project; }
    const LiveRenderConfig& getConfig() const noexcept { return liveRenderConfig; }
    BlickRange getPendingVisibleRange() const noexcept { return pendingVisibleRange; }
    int getVisibleRangeCountdown() const noexcept { return visibleRangeCountdown; }

    /** The render system's own copy of the project's time axis. Render
        threads convert times with it under its read lock; the message thread
        replaces it under the write lock. */
    const TimeAxis& getTimeAxis() const noexcept { return *timeAxis; }

    /** The same copy, for render jobs that may outlive this manager. */
    std::shared_ptr<const TimeAxis> getSharedTimeAxis() const noexcept { return timeAxis; }

    /** Counts the timer's ticks of a waiting visible range (every 100 ms). */
    void timerCallback() override;

private:
    void handleTimeAxisEvent (juce::Message* event);
    void handleTrackEvent (int trackIndex, ObjectPath path, juce::Message* event);

    juce::OwnedArray<TrackRenderManager> trackManagers;
    mutable juce::CriticalSection trackListLock;
    const LyricsProcessor::TrackTable* lyricsResults = nullptr;
    const std::shared_ptr<TimeAxis> timeAxis = std::make_shared<TimeAxis>();
    const LiveRenderConfig liveRenderConfig;
    /** The readers of the instrumental files (the basic formats). */
    juce::AudioFormatManager formats;
    std::unique_ptr<ProjectAudioSource> audioSource;
    std::unique_ptr<BlockingProjectAudioSource> blockingSource;
    Scheduler& scheduler;
    Project& project;
    BlickRange pendingVisibleRange;
    int visibleRangeCountdown = -1;

    JUCE_DECLARE_NON_COPYABLE (ProjectManager)
};
} // namespace LRS
