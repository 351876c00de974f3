/*
 * Holds the arrangement pane's model: a coordinate system for the time axis with its snap
 * division, a selection, and a track list that follows the current project. The coordinate system
 * and the selection are the item's only children, addressed by kind 0 and kind 2, each at index 0.
 * Beyond the base item's state, the only setting saved and restored is the snap division, and
 * restore accepts only offered divisions. setProject clears the selection, rereads the tracks and
 * then announces the change; TrackContainerModel keeps its list current by rereading it on track
 * addition, removal or display-order events.
 */
#include "Editors/ArrangementViewModel.h"

#include "Model/Project.h"

namespace
{
constexpr int defaultSnapping = 4;
}

// Both children are parented to this item before the limits, scale and snap are set; the time
// limit spans 100 quarters.
ArrangementViewModel::ArrangementViewModel()
    : ResizableItemModel (attachedBR)
    , coordinates (std::make_unique<CoordinateSystem> (5.0 / (double) Blick::perQuarter, 100.0 / (double) Blick::perQuarter, 50.0, 150.0))
{
    selection.setParent (this);
    coordinates->setParent (this);
    coordinates->setTimeLimits (0, 100.0 * (double) Blick::perQuarter);
    coordinates->setTimeScale (20.0 / (double) Blick::perQuarter);
    coordinates->setValueScale (80);
    coordinates->setSnapDivision (defaultSnapping);
}

ArrangementViewModel::~ArrangementViewModel()
{
    coordinates.reset();
}

juce::String ArrangementViewModel::getTitle() const
{
    return TRANS ("Arrangement");
}

juce::ValueTree ArrangementViewModel::saveState() const
{
    auto state = ResizableItemModel::saveState();
    state.setProperty ("snapping", coordinates->getSnapDivision(), nullptr);
    return state;
}

void ArrangementViewModel::restoreState (const juce::ValueTree& state)
{
    ResizableItemModel::restoreState (state);

    // settings.xml may hold anything; only the offered grids are taken.
    const int snapping = state.getProperty ("snapping", defaultSnapping);
    coordinates->setSnapDivision (CoordinateSystem::isOfferedSnapDivision (snapping) ? snapping : defaultSnapping);
}

juce::int32 ArrangementViewModel::getIndexOfChild (const NestedObject* child) const
{
    // Each kind has exactly one child, so any known child sits at index 0.
    return getChildKind (child) >= 0 ? 0 : -1;
}

juce::int32 ArrangementViewModel::getChildKind (const NestedObject* child) const
{
    // The null check keeps a null argument from matching coordinates once the destructor has reset
    // it.
    if (child != nullptr && child == coordinates.get())
        return 0;

    if (child == &selection)
        return 2;

    return -1;
}

// The index is ignored; kind 1 and any unknown kind answer null.
NestedObject* ArrangementViewModel::getChild (juce::int32, juce::int32 kind) const
{
    if (kind == 0)
        return coordinates.get();

    if (kind == 2)
        return const_cast<ArrangementSelectionState*> (&selection);

    return nullptr;
}

void ArrangementViewModel::setProject (Project* newProject)
{
    // The selection is cleared before the project pointer changes, and the event is sent last, so
    // listeners already find the new project and its tracks in place.
    selection.clearAll (false);
    project = newProject;
    trackContainer.setProject (newProject);
    sendEvent (new EventProjectChanged());
}

void TrackContainerModel::setProject (Project* newProject)
{
    project = newProject;
    // A null project leaves the list empty.
    tracks.clearQuick();

    if (project != nullptr)
        tracks = project->getTracksInDisplayOrder();
}

void TrackContainerModel::handleProjectEvent (const ObjectPath&, juce::Message* event)
{
    // Any other event, or a null project, leaves the list as it is; otherwise the whole list is
    // taken again.
    if (project != nullptr
        && (dynamic_cast<Project::EventAddRemoveTrack*> (event) != nullptr
            || dynamic_cast<Project::EventDisplayOrderUpdate*> (event) != nullptr))
        tracks = project->getTracksInDisplayOrder();
}
