#pragma once

#include "Application/Base/ApplicationSettings.h"
#include "Application/Base/PlaybackSource.h"
#include "Lyrics/LyricsProcessor.h"
#include "Model/Blick.h"
#include "Model/ObjectPath.h"
#include "Model/TimeAxis.h"

#include <atomic>
#include <memory>

class Project;

namespace LRS
{
class Scheduler;

/** The project audio source while nothing renders: silence of no length. */
class ProjectAudioSource : public PlaybackSource
{
public:
    explicit ProjectAudioSource (int sampleRate);

    int getSourceSampleRate() const override { return rate; }
    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    void setNextReadPosition (juce::int64 newPosition) override { position.store (newPosition); }
    juce::int64 getNextReadPosition() const override { return position.load(); }
    juce::int64 getTotalLength() const override { return 0; }
    bool isLooping() const override { return false; }

private:
    const int rate;
    std::atomic<juce::int64> position { 0 };
};

/** The render-side mirror of one project. Renders nothing yet: it keeps the
    configuration, the visible range and the playhead it is given, and plays
    silence. Deleting it leaves the project untouched. */
class ProjectManager
{
public:
    ProjectManager (Scheduler& scheduler, Project& project, const LiveRenderConfig& config);
    virtual ~ProjectManager();

    /** An event of the project, path below the project. */
    virtual void handleEvent (ObjectPath path, juce::Message* event);

    /** Without `apply` the range only waits for the manager's own timer. */
    virtual void setVisibleRange (BlickRange range, bool apply);

    /** -1.0 with `focus` false: no playhead (stopped). */
    virtual void setPlayheadPosition (double seconds, bool focus);

    /** Hands the lyrics results to the track and group render managers. */
    virtual void distributeGroupValues (const LyricsProcessor::TrackTable& results);

    virtual PlaybackSource& getProjectAudioSource() { return *audioSource; }

    Scheduler& getScheduler() const noexcept { return scheduler; }
    Project& getProject() const noexcept { return project; }
    const LiveRenderConfig& getConfig() const noexcept { return config; }
    BlickRange getPendingVisibleRange() const noexcept { return pendingVisibleRange; }
    double getPlayheadPosition() const noexcept { return playhead; }

    /** The render system's own copy of the project's time axis. Render
        threads convert times with it under its read lock; the message thread
        replaces it under the write lock. */
    const TimeAxis& getTimeAxis() const noexcept { return *timeAxis; }

    /** The same copy, for render jobs that may outlive this manager. */
    std::shared_ptr<const TimeAxis> getSharedTimeAxis() const noexcept { return timeAxis; }

private:
    Scheduler& scheduler;
    Project& project;
    const LiveRenderConfig config;
    const std::shared_ptr<TimeAxis> timeAxis = std::make_shared<TimeAxis>();
    std::unique_ptr<ProjectAudioSource> audioSource;
    BlickRange pendingVisibleRange;
    double playhead = -1.0;

    JUCE_DECLARE_NON_COPYABLE (ProjectManager)
};
} // namespace LRS
