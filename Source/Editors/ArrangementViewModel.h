#pragma once

#include "Model/ArrangementSelectionState.h"
#include "Model/Track.h"
#include "UI/CoordinateSystem.h"
#include "UI/ResizableItemModel.h"

#include <memory>

class Project;

/** The arrangement's list of tracks, in display order. */
class TrackContainerModel
{
public:
    /** Takes the project's tracks anew; none for null. */
    void setProject (Project* project);

    /** Follows track additions, removals and display-order changes. Path
        below the project. */
    void handleProjectEvent (const ObjectPath& path, juce::Message* event);

    const juce::Array<Track*>& getTracks() const noexcept { return tracks; }

private:
    Project* project = nullptr;
    juce::Array<Track*> tracks;
};

/** The model of the arrangement pane: its time axis and the selected group
    references.

    Child kinds: 0 the coordinate system, 2 the selection.
*/
class ArrangementViewModel : public ResizableItemModel
{
public:
    ArrangementViewModel();
    ~ArrangementViewModel() override;

    juce::String getTitle() const override;
    int getTitleHeight() const override { return 26; }
    int getMinimumContentLength() const override { return 120; }
    bool showsTitleButton() const override { return false; }
    juce::String getStateKey() const override { return "ArrangementView"; }

    /** The item's state and "snapping", the snap division. */
    juce::ValueTree saveState() const override;

    /** A "snapping" that is neither 0 nor an offered division gives 4. */
    void restoreState (const juce::ValueTree& state) override;

    juce::int32 getIndexOfChild (const NestedObject* child) const override;
    juce::int32 getChildKind (const NestedObject* child) const override;
    NestedObject* getChild (juce::int32 index, juce::int32 kind) const override;

    class EventProjectChanged : public juce::Message
    {
    };

    /** Clears the selection without finishing edits, takes the project's
        tracks and announces the change. */
    void setProject (Project* newProject);
    Project* getProject() const noexcept { return project; }
    TrackContainerModel& getTrackContainer() noexcept { return trackContainer; }

    CoordinateSystem& getCoordinates() noexcept { return *coordinates; }
    ArrangementSelectionState& getSelection() noexcept { return selection; }

private:
    ArrangementSelectionState selection;
    std::unique_ptr<CoordinateSystem> coordinates;
    TrackContainerModel trackContainer;
    Project* project = nullptr;
};
