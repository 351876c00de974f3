/*
 * Implements the layout models of the side column: the launch bar and voice panel items, a
 * stacking container that opens and closes panels by state key, and a listing container that
 * mirrors the project's note-group library. toggleItem uses findItem to choose between removing
 * and adding, and saved state is rebuilt through createItemForState. The library list holds its
 * own array of group pointers, which takeLibrary rebuilds whenever the project changes and on
 * library events.
 */
#include "Model/Project.h"
#include "SidePanels/LibraryListContainerModel.h"
#include "SidePanels/SidePanelContainerModel.h"
#include "SidePanels/SidePanelLaunchBarModel.h"
#include "SidePanels/VoicePanelModel.h"

SidePanelLaunchBarModel::SidePanelLaunchBarModel()
    : ResizableItemModel (attachedBR)
{
    // Matches getMinimumContentLength, so the bar starts exactly one launch button wide.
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

std::pair<int, int> SidePanelContainerModel::findItem (const juce::String& kind) const
{
    // Scans list indices 0 to 2 in order and returns the first match, so with duplicates only the
    // earliest one is found and removed by toggleItem.
    for (int list = 0; list < 3; ++list)
        for (int i = 0; i < getNumItems (list); ++i)
            if (auto* item = getItem (list, i); item != nullptr && item->getStateKey() == kind)
                return { list, i };
    return { -1, -1 };
}

bool SidePanelContainerModel::toggleItem (const juce::String& kind)
{
    if (const auto [list, index] = findItem (kind); list >= 0)
    {
        removeItem (list, index);
        return false;
    }

    if (kind != "VoicePanel")
        return false;

    addItem (std::make_unique<VoicePanelModel>());
    return true;
}

LibraryListContainerModel::LibraryListContainerModel()
    : ResizableContainerModel (listing)
{
}

void LibraryListContainerModel::setProject (Project* newProject)
{
    // The deselection is announced while the old groups are still held, before the project is
    // swapped.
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
    // Sent even when the item is unchanged.
    sendEvent (new EventSelectionChanged (item));
}

void LibraryListContainerModel::takeLibrary()
{
    groups.clearQuick();

    // A null project leaves the list empty.
    if (project != nullptr)
        for (int i = 0; i < project->getNumNoteGroupsInLibrary(); ++i)
            groups.add (project->getNoteGroup (i));
}
