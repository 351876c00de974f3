#include "Model/Project.h"
#include "SidePanels/LibraryListContainerModel.h"
#include "SidePanels/SidePanelContainerModel.h"
#include "SidePanels/SidePanelLaunchBarModel.h"
#include "SidePanels/VoicePanelModel.h"

SidePanelLaunchBarModel::SidePanelLaunchBarModel()
    : ResizableItemModel (attachedBR)
{
    setContentLength (48, true);
}

VoicePanelModel::VoicePanelModel()
    : ResizableItemModel (attachedBR)
{
}

SidePanelContainerModel::SidePanelContainerModel()
    : ResizableContainerModel (stacking)
{
}

std::unique_ptr<ResizableItemModel> SidePanelContainerModel::createItemForState (const juce::ValueTree& state)
{
    if (! state.hasType ("VoicePanel"))
        return nullptr;

    auto panel = std::make_unique<VoicePanelModel>();
    panel->restoreState (state);
    return panel;
}

LibraryListContainerModel::LibraryListContainerModel()
    : ResizableContainerModel (listing)
{
}

void LibraryListContainerModel::setProject (Project* newProject)
{
    if (selectedItem >= 0)
        setSelectedItem (-1);

    project = newProject;
    takeLibrary();
}

void LibraryListContainerModel::handleProjectEvent (const ObjectPath&, juce::Message* event)
{
    if (dynamic_cast<Project::EventAddRemoveNoteGroup*> (event) != nullptr
        || dynamic_cast<Project::EventNoteGroupIndexChange*> (event) != nullptr)
        takeLibrary();
}

void LibraryListContainerModel::setSelectedItem (int item)
{
    selectedItem = item;
    sendEvent (new EventSelectionChanged (item));
}

void LibraryListContainerModel::takeLibrary()
{
    groups.clearQuick();

    if (project != nullptr)
        for (int i = 0; i < project->getNumNoteGroupsInLibrary(); ++i)
            groups.add (project->getNoteGroup (i));
}
