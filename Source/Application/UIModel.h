#pragma once

#include "Application/ApplicationModel.h"
#include "SidePanels/LibraryListContainerModel.h"
#include "SidePanels/SidePanelContainerModel.h"
#include "UI/ResizableContainerModel.h"

class ArrangementViewModel;
class BlickBasedEditorModel;

/** The root layout of the main window: the arrangement and the note editor
    share its height, and it holds the side-panel column and the library
    list. Saved as "UIModel" in the "UILayout" settings.

    Child kinds: 0 to 2 the lists, 3 the side-panel container, 4 the library
    list.
*/
class ApplicationModel::UIModel : public ResizableContainerModel
{
public:
    UIModel();

    /** The library list, then the side panels, then the two views. */
    ~UIModel() override;

    juce::String getTitle() const override { return {}; }
    int getTitleHeight() const override { return 0; }
    int getMinimumContentLength() const override { return 300; }
    juce::String getStateKey() const override { return "UIModel"; }

    juce::int32 getIndexOfChild (const NestedObject* child) const override;
    juce::int32 getChildKind (const NestedObject* child) const override;
    NestedObject* getChild (juce::int32 index, juce::int32 kind) const override;

    /** The note editor, then the arrangement, into the BR list; the launch
        bar into the side-panel column. The one place that builds them. */
    void createDefaultItems();

    /** The items' states in list order, then "SidePanelContainerModel";
        of its own keys only "attachmentMode". */
    juce::ValueTree saveState() const override;

    /** Puts the two views in the saved order and restores them and the side
        panels; other children are ignored. Sets layoutRestored. */
    void restoreState (const juce::ValueTree& state) override;

    SidePanelContainerModel& getSidePanels() noexcept { return sidePanels; }
    LibraryListContainerModel& getLibraryList() noexcept { return libraryList; }

    /** Owned by the BR list once created; null before createDefaultItems. */
    ArrangementViewModel* getArrangementModel() const noexcept { return arrangementModel; }
    BlickBasedEditorModel* getNoteEditorModel() const noexcept { return noteEditorModel; }

    /** Set once a layout was restored or built; only then is it saved. */
    bool layoutRestored = false;

private:
    SidePanelContainerModel sidePanels;
    LibraryListContainerModel libraryList;
    ArrangementViewModel* arrangementModel = nullptr;
    BlickBasedEditorModel* noteEditorModel = nullptr;

    void restoreView (ResizableItemModel* view, int position, const juce::ValueTree& state);
};
