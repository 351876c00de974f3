/*
 * Keeps the render state of a project in step with the document. One TrackRenderManager per track,
 * kept in track order, owns the group managers of that track; document events are routed by their
 * object path to the managers concerned, which invalidate what they have rendered. The manager
 * holds its own copy of the time axis under a read-write spin lock, replaced whole on each tempo
 * event, so that readers convert times without touching the document. It owns both audio sources
 * and a 100 ms timer that applies a visible range once it has stopped changing. trackListLock
 * guards changes to the track list against countActiveJobs.
 */
#include "Render/ProjectManager.h"

#include "Model/Automation.h"
#include "Model/Note.h"
#include "Model/NoteGroupReference.h"
#include "Model/Project.h"
#include "Model/Track.h"
#include "Render/GroupManager.h"

namespace LRS
{
//==============================================================================
ProjectManager::ProjectManager (Scheduler& s, Project& p, const LiveRenderConfig& c)
    : liveRenderConfig (c)
    , scheduler (s)
    , project (p)
{
    {
        // The copy is written under its lock, just as tempo events replace it later.
        const ReadWriteSpinLock::ScopedWriteLock writing (timeAxis->getLock());
        timeAxis->copyFrom (p.getTimeAxis());
    }

    // Managers are created in track order, so manager i serves track i throughout this file.
    for (int i = 0; i < project.getNumTracks(); ++i)
        trackManagers.add (new TrackRenderManager (*this, scheduler, *project.getTrack (i)));

    // Formats are registered before the audio source, which is handed them for the instrumental
    // audio.
    formats.registerBasicFormats();
    audioSource = std::make_unique<ProjectAudioSource> (*this, formats);
    blockingSource = std::make_unique<BlockingProjectAudioSource> (*this);
    // The timer only drives the delayed visible-range update.
    startTimer (100);
}

ProjectManager::~ProjectManager()
{
    // The timer stops first, then the sources that read from the managers go before the managers
    // themselves.
    stopTimer();
    blockingSource.reset();
    audioSource.reset();
    // The list is emptied under the lock but the managers are destroyed after it is released, when
    // gone leaves scope; countActiveJobs then sees an empty list.
    juce::OwnedArray<TrackRenderManager> gone;
    {
        const juce::ScopedLock holdList (trackListLock);
        gone.swapWith (trackManagers);
    }
}

//==============================================================================
void ProjectManager::handleEvent (ObjectPath path, juce::Message* event)
{
    // Reposition events change no render state and are dropped before anything sees them.
    if (event == nullptr || dynamic_cast<Note::EventReposition*> (event) != nullptr)
        return;

    // The instrumental source sees every other event, including the structural ones below.
    audioSource->getInstrumentalSource().handleEvent (path, event);

    // An empty path addresses the project itself.
    if (path.isEmpty())
    {
        if (auto* e = dynamic_cast<Project::EventAddRemoveTrack*> (event))
        {
            // The lyrics processor has already rebuilt its entries for this
            // change: every pointer into the old ones goes first.
            if (lyricsResults != nullptr)
                distributeGroupValues (*lyricsResults);

            if (e->isRemoval)
            {
                // The removed manager is destroyed after the list lock is released.
                std::unique_ptr<TrackRenderManager> gone;
                {
                    const juce::ScopedLock holdList (trackListLock);
                    // An index outside the list is ignored.
                    if (e->index >= 0 && e->index < trackManagers.size())
                        gone.reset (trackManagers.removeAndReturn (e->index));
                }
            }
            else if (auto* track = project.getTrack (e->index))
            {
                // The manager is built outside the lock; the insert index is clamped, so index 7
                // with 5 managers appends at 5.
                auto* made = new TrackRenderManager (*this, scheduler, *track);
                const juce::ScopedLock holdList (trackListLock);
                trackManagers.insert (juce::jlimit (0, trackManagers.size(), e->index), made);
            }
            // Redistributed again so each manager gets the entry for its new index.
            if (lyricsResults != nullptr)
                distributeGroupValues (*lyricsResults);
        }
        return;
    }

    // The outermost step picks the child; the rest of the path goes on to its handler.
    const auto step = path.takeOutermost();
    switch (step.kind)
    {
        case Project::ChildKind::timeAxis:
            handleTimeAxisEvent (event);
            break;

        case Project::ChildKind::libraryGroup:
        {
            // An event for a group that no longer exists is dropped.
            auto* group = project.getNoteGroup (step.index);
            if (group == nullptr)
                break;
            for (auto* t : trackManagers)
            {
                // Managers are collected under the track's lock and notified after it is released,
                // so their handlers run without it.
                juce::Array<GroupManager*> concerned;
                {
                    const juce::ScopedLock hold (t->lock);
                    for (auto* m : t->groupManagers)
                        if (m->getGroupReference().getTarget() == group)
                            concerned.add (m);
                }
                for (auto* m : concerned)
                    m->handleNoteGroupEvent (path, event);
            }
            break;
        }

        case Project::ChildKind::track:
            handleTrackEvent (step.index, std::move (path), event);
            break;

        default: // the render configuration changes no render state
            break;
    }
}

void ProjectManager::handleTrackEvent (int trackIndex, ObjectPath path, juce::Message* event)
{
    // An index outside the list gives null here, and the event is dropped.
    auto* t = trackManagers[trackIndex];
    if (t == nullptr)
        return;

    if (path.isEmpty())
    {
        const bool structural = dynamic_cast<Track::EventAddRemoveGroupReference*> (event) != nullptr
                                || dynamic_cast<Track::EventGroupReferenceIndexChange*> (event) != nullptr;
        // The lyrics processor has already rebuilt the entries of this track:
        // every pointer into the old ones goes first, and once more after the
        // change, when the managers are in the new order.
        if (structural && lyricsResults != nullptr)
            distributeGroupValues (*lyricsResults);

        bool changed = false;
        if (auto* e = dynamic_cast<Track::EventAddRemoveGroupReference*> (event))
        {
            t->addRemoveGroupReference (e->trackIndex, e->removed);
            changed = true;
        }
        else if (auto* e2 = dynamic_cast<Track::EventGroupReferenceIndexChange*> (event))
        {
            t->moveGroupReference (e2->oldTrackIndex, e2->newTrackIndex);
            changed = true;
        }
        if (changed && lyricsResults != nullptr)
            distributeGroupValues (*lyricsResults);
        return;
    }

    const auto step = path.takeOutermost();
    // groupManagers[0] serves the main reference, and reference i is at i + 1.
    const int numManagers = t->groupManagers.size();
    switch (step.kind)
    {
        case Track::ChildKind::mainReference:
        {
            if (auto* main = t->groupManagers[0])
                main->handleGroupReferenceEvent (path, event);

            // The other references inherit these from the main one.
            const bool dictionary = dynamic_cast<NoteGroupReference::EventDictionaryChange*> (event) != nullptr;
            const bool database = dynamic_cast<NoteGroupReference::EventDatabaseChange*> (event) != nullptr;
            auto* voice = dynamic_cast<NoteGroupReference::EventVoiceChange*> (event);
            // Only dictionary changes, database changes and final voice changes reach the other
            // references; a voice change that is not final stops here.
            if (! (dictionary || database || (voice != nullptr && voice->final)))
                break;
            for (int i = 1; i < numManagers; ++i)
            {
                auto* m = t->groupManagers[i];
                const auto& reference = m->getGroupReference();
                // A dictionary change only affects references with no dictionary of their own, a
                // database change only those with no database name; a final voice change
                // invalidates every reference.
                if ((dictionary && reference.dictionary.isEmpty()) || (database && reference.database.name.isEmpty()) || voice != nullptr)
                    m->invalidateAll();
            }
            break;
        }

        case Track::ChildKind::reference:
            if (auto* m = t->groupManagers[step.index + 1])
                m->handleGroupReferenceEvent (path, event);
            break;

        case Track::ChildKind::mainGroup:
        {
            auto* main = t->groupManagers[0];
            if (main == nullptr)
                break;
            // Kind and index are read from the path before it is handed to the main manager.
            const bool toAutomation = ! path.isEmpty() && path.getOutermostKind() == NoteGroup::ChildKind::automation;
            const int type = path.getOutermostIndex();
            main->handleNoteGroupEvent (path, event);

            auto* modified = dynamic_cast<Automation::EventDataModified*> (event);
            // Only automation edits that change the data reach the other references.
            if (! toAutomation || modified == nullptr || ! modified->differ)
                break;
            auto* automation = t->getTrack().mainGroup.getParameter (type);
            if (automation == nullptr)
                break;
            // The other references are invalidated over the changed shape range, together with the
            // main reference's onset.
            const auto onset = t->getTrack().mainReference.getOnset();
            for (int i = 1; i < numManagers; ++i)
                t->groupManagers.getUnchecked (i)->invalidateAutomation (*automation, modified->shapeRange, onset);
            break;
        }

        default: // the mixer changes no render state
            break;
    }
}

void ProjectManager::handleTimeAxisEvent (juce::Message* event)
{
    auto* tempo = dynamic_cast<TimeAxis::EventTempoUpdate*> (event);
    if (tempo == nullptr)
        return; // measure marks do not change timing

    // The copy is replaced whole: mirroring one mark per event would drift
    // for good after a single event missed or applied out of order.
    {
        const ReadWriteSpinLock::ScopedWriteLock writing (timeAxis->getLock());
        timeAxis->copyFrom (project.getTimeAxis());
    }

    // The tempo change's position is turned into seconds, and every track updates its lengths and
    // invalidates from that point on.
    const double from = project.getTimeAxis().getSecondsFromBlick (tempo->position);
    for (auto* t : trackManagers)
    {
        t->updateLengths();
        t->invalidateFrom (from);
    }
}

//==============================================================================
void ProjectManager::setPlayheadPosition (double seconds, bool follow)
{
    for (auto* t : trackManagers)
        for (auto* m : t->groupManagers)
            m->setPlayheadPosition (seconds, follow);
}

void ProjectManager::setVisibleRange (BlickRange range, bool apply)
{
    if (! apply)
    {
        // A pending range restarts the countdown; the timer applies it on its third tick without a
        // newer range, 200 to 300 ms later.
        pendingVisibleRange = range;
        visibleRangeCountdown = 0;
        return;
    }

    double start, end;
    {
        const ReadWriteSpinLock::ScopedReadLock reading (timeAxis->getLock());
        start = timeAxis->getSecondsFromBlick (range.start);
        // A range whose end lies before its start is narrowed to its start.
        end = std::max (start, timeAxis->getSecondsFromBlick (range.end));
    }
    for (auto* t : trackManagers)
        t->setVisibleRange (start, end);
    // −1 stops the timer from applying the range again until a new one is pending.
    visibleRangeCountdown = -1;
}

void ProjectManager::timerCallback()
{
    if (visibleRangeCountdown < 0)
        return;
    if (++visibleRangeCountdown > 2)
        setVisibleRange (pendingVisibleRange, true);
}

void ProjectManager::distributeGroupValues (const LyricsProcessor::TrackTable& results)
{
    // The table is kept and redistributed on later structural events, so it must outlive its use
    // here.
    lyricsResults = &results;
    for (int i = 0; i < trackManagers.size(); ++i)
        trackManagers.getUnchecked (i)->setLyricsTrackEntry (results.getTrack (i));
}

int ProjectManager::countActiveJobs()
{
    // The list lock is taken before each track's lock.
    const juce::ScopedLock holdList (trackListLock);
    int n = 0;
    for (auto* t : trackManagers)
    {
        const juce::ScopedLock hold (t->lock);
        for (auto* m : t->groupManagers)
            n += m->countActiveJobs();
    }
    return n;
}

GroupManager* ProjectManager::getGroupManager (int trackIndex, int groupIndex) const
{
    // Null for a track index outside the list.
    auto* t = trackManagers[trackIndex];
    return t != nullptr ? t->getGroupManager (groupIndex) : nullptr;
}
} // namespace LRS
