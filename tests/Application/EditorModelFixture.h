/*
 * Shared setup for the editor model tests. EditorModelTest builds the project and its references,
 * connects the undo manager, has the UI model create its default items and takes the note editor
 * from it. Receiver gets every top-level event. Those whose path starts at ApplicationStandIn are
 * named by describe() and logged with their paths, and those from the project are passed on to the
 * note editor by track or group.
 */
#pragma once

// A project with two tracks (the first with three group references, the
// last of them to a group named "chorus"; the second empty), a stand-in for
// the application model that holds the UI model at kind 1 and hands the
// project's events to the note editor model, and an event log.

#include "Application/BlickBasedEditorModel.h"
#include "Application/ParameterPanelModel.h"
#include "Application/UIModel.h"
#include "Editors/ArrangementViewModel.h"
#include "Model/NoteGroup.h"
#include "Model/Project.h"
#include "Model/TopLevelMessageListener.h"
#include "Model/Track.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editorfixture
{
/** Holds the UI model as its child of kind 1, index 0. */
class ApplicationStandIn : public TopLevelObject
{
public:
    // Setting the parent makes paths from the UI tree start here, so findObject can walk back down
    // through getChild.
    ApplicationStandIn() { ui.setParent (this); }

    juce::int32 getIndexOfChild (const NestedObject* c) const override { return c == &ui ? 0 : -1; }
    juce::int32 getChildKind (const NestedObject* c) const override { return c == &ui ? 1 : -1; }
    NestedObject* getChild (juce::int32 index, juce::int32 kind) const override
    {
        // getChild is const but hands out a mutable child, hence the cast.
        return index == 0 && kind == 1 ? const_cast<ApplicationModel::UIModel*> (&ui) : nullptr;
    }

    ApplicationModel::UIModel ui;
};

// Names each event type the tests compare against. Selection events carry their by-removal flag,
// and add/remove events carry list and index: an addition to list 1 at index 1 reads "add 1,1".
// Any other type gives "other".
inline std::string describe (juce::Message* event)
{
    if (dynamic_cast<BlickBasedEditorModel::EventTrackSwitched*> (event) != nullptr)
        return "track switched";
    if (dynamic_cast<BlickBasedEditorModel::EventGroupSwitched*> (event) != nullptr)
        return "group switched";
    if (dynamic_cast<CoordinateSystem::EventUpdate*> (event) != nullptr)
        return "coordinates";
    if (dynamic_cast<PianoRollModel::EventChanged*> (event) != nullptr)
        return "piano roll";
    if (dynamic_cast<ParameterPanelModel::EventEditViewTypeChanged*> (event) != nullptr)
        return "edit/view type";
    if (dynamic_cast<ParameterPanelModel::EventMagnificationChanged*> (event) != nullptr)
        return "magnification";
    if (dynamic_cast<ParameterPanelModel::EventEditingModeChanged*> (event) != nullptr)
        return "editing mode";
    if (dynamic_cast<ResizableItemModel::EventContentResized*> (event) != nullptr)
        return "resized";
    if (dynamic_cast<ResizableItemModel::EventCollapseStatusChange*> (event) != nullptr)
        return "collapse";
    if (dynamic_cast<ResizableItemModel::EventReattachment*> (event) != nullptr)
        return "reattach";
    if (auto* e = dynamic_cast<ResizableContainerModel::EventAddRemoveItem*> (event))
        return std::string (e->added ? "add " : "remove ") + std::to_string (e->list) + "," + std::to_string (e->index);
    if (dynamic_cast<ResizableContainerModel::EventReinsertion*> (event) != nullptr)
        return "reinsert";
    if (auto* e = dynamic_cast<NoteSelectable::EventNoteSelection*> (event))
        return std::string (e->selected ? "note selected" : "note unselected") + (e->byRemoval ? " by removal" : "");
    if (dynamic_cast<NoteSelectable::EventClearNotes*> (event) != nullptr)
        return "clear notes";
    if (auto* e = dynamic_cast<NoteGroupReferenceSelectable::EventGroupSelection*> (event))
        return std::string (e->selected ? "group selected" : "group unselected") + (e->byRemoval ? " by removal" : "");
    if (dynamic_cast<NoteGroupReferenceSelectable::EventClearGroups*> (event) != nullptr)
        return "clear groups";
    if (dynamic_cast<TrackInnerSelectionState::EventClearParameters*> (event) != nullptr)
        return "clear points";
    return "other";
}

/** Logs the events of the stand-in's tree and hands the project's track
    and library events to the note editor model, as the application model
    does. */
class Receiver final : public TopLevelMessageListener
{
public:
    Receiver (ApplicationStandIn& a, Project& p)
        : TopLevelMessageListener (2)
        , application (a)
        , project (p)
    {
    }

    void handleEvent (ObjectPath path, juce::Message* event) override
    {
        // Events from the application tree are only logged, never forwarded.
        if (path.getOutermostIndex() == application.id)
        {
            entries.push_back (describe (event));
            paths.push_back (path);
            return;
        }

        auto* editor = application.ui.getNoteEditorModel();

        // Project events are dropped when no note editor exists or the path starts at another
        // object.
        if (editor == nullptr || path.getOutermostIndex() != project.id)
            return;

        // Once the project's own level is removed, the next kind decides. Kind 2 goes to
        // handleTrackEvent only for the editor's current track, and kind 1 goes to
        // handleGroupEvent. Each gets the path below that level.
        path.removeOutermost();

        if (path.getOutermostKind() == 2 && project.getTrack (path.getOutermostIndex()) == editor->getCurrentTrack())
        {
            path.removeOutermost();
            editor->handleTrackEvent (path, event);
        }
        else if (path.getOutermostKind() == 1)
        {
            path.removeOutermost();
            editor->handleGroupEvent (path, event);
        }
    }

    std::vector<std::string> take()
    {
        // Clearing after the move leaves the log empty. paths are discarded, not returned, so read
        // paths before calling take().
        auto taken = std::move (entries);
        entries.clear();
        paths.clear();
        return taken;
    }

    ApplicationStandIn& application;
    Project& project;
    std::vector<std::string> entries;
    std::vector<ObjectPath> paths;
};

class EditorModelTest : public ::testing::Test
{
protected:
    EditorModelTest()
    {
        // Attached first so that later calls with undo on record into manager.
        project.undoManager = &manager;
        // The project already has a track at index 0. A second, empty one is added after it.
        full = project.getTrack (0);
        project.addTrack (Track::createInProject (project), -1, false);
        empty = project.getTrack (1);

        const char* names[] = { "verse", "bridge", "chorus" };

        for (int i = 0; i < 3; ++i)
        {
            project.addNoteGroup (std::make_unique<NoteGroup> (names[i]), -1, false);
            auto reference = NoteGroupReference::createForTarget (project.getNoteGroup (i), false);
            // The offsets are 4, 8 and 12 quarters for i = 0, 1, 2.
            reference->timeOffset = (i + 1) * 4 * Blick::perQuarter;
            full->addGroupReference (std::move (reference), 0, false);
        }

        application.ui.createDefaultItems();
        editor = application.ui.getNoteEditorModel();
        // Tests start with nothing to undo and an empty log.
        manager.clearUndoHistory();
        receiver.take();
    }

    // Members are built in this order and destroyed in reverse. So manager outlives project, and
    // receiver, declared last, is built after the application and project it refers to and
    // destroyed before them.
    juce::UndoManager manager;
    Project project;
    Track* full = nullptr;
    Track* empty = nullptr;
    ApplicationStandIn application;
    BlickBasedEditorModel* editor = nullptr;
    Receiver receiver { application, project };
};
} // namespace editorfixture
