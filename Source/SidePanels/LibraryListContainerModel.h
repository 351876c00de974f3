#pragma once

#include "Model/ObjectPath.h"
#include "UI/ResizableContainerModel.h"

class NoteGroup;
class Project;

/** The scrolling list of the project's note-group library. */
class LibraryListContainerModel : public ResizableContainerModel
{
public:
    /** The selected item changed; -1 for none. */
    class EventSelectionChanged : public juce::Message
    {
    public:
        explicit EventSelectionChanged (int item)
            : selectedItem (item) {}
        const int selectedItem;
    };

    LibraryListContainerModel();

    /** Drops a selection (announcing it), then takes the project's library. */
    void setProject (Project* newProject);

    /** Follows the library's additions, removals and moves. Path below the
        project. */
    void handleProjectEvent (const ObjectPath& path, juce::Message* event);

    void setSelectedItem (int item);
    int getSelectedItem() const noexcept { return selectedItem; }
    const juce::Array<NoteGroup*>& getGroups() const noexcept { return groups; }

private:
    Project* project = nullptr;
    juce::Array<NoteGroup*> groups;
    int selectedItem = -1;
    void takeLibrary();
};
