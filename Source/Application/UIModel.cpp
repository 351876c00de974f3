/*
 * Builds and persists the main window's root layout. The side-panel column and library list are
 * members parented to this container and reported as child kinds 3 and 4 at index 0. The two
 * editor views are created only in createDefaultItems and are then owned by the BR list, with this
 * object keeping plain pointers to them. Restoring matches saved children to those pointers by
 * node type instead of creating new views.
 */
#include "Application/UIModel.h"

#include "Application/BlickBasedEditorModel.h"
#include "Editors/ArrangementViewModel.h"
#include "SidePanels/SidePanelLaunchBarModel.h"

ApplicationModel::UIModel::UIModel()
    : ResizableContainerModel (filling)
{
    sidePanels.setParent (this);
    libraryList.setParent (this);
}

ApplicationModel::UIModel::~UIModel() = default;

juce::int32 ApplicationModel::UIModel::getIndexOfChild (const NestedObject* child) const
{
    // Each fixed child is alone in its kind, so its index is 0.
    if (child != nullptr && (child == &sidePanels || child == &libraryList))
        return 0;

    return ResizableContainerModel::getIndexOfChild (child);
}

juce::int32 ApplicationModel::UIModel::getChildKind (const NestedObject* child) const
{
    if (child == nullptr)
        return -1;

    if (child == &sidePanels)
        return 3;

    if (child == &libraryList)
        return 4;

    return ResizableContainerModel::getChildKind (child);
}

NestedObject* ApplicationModel::UIModel::getChild (juce::int32 index, juce::int32 kind) const
{
    // Kinds 3 and 4 hold only index 0; any other index gives null.
    if (kind == 3)
        return index == 0 ? const_cast<SidePanelContainerModel*> (&sidePanels) : nullptr;

    if (kind == 4)
        return index == 0 ? const_cast<LibraryListContainerModel*> (&libraryList) : nullptr;

    return ResizableContainerModel::getChild (index, kind);
}

void ApplicationModel::UIModel::createDefaultItems()
{
    auto arrangement = std::make_unique<ArrangementViewModel>();
    auto noteEditor = std::make_unique<BlickBasedEditorModel>();
    // The plain pointers are taken before the unique pointers are moved into the list.
    arrangementModel = arrangement.get();
    noteEditorModel = noteEditor.get();

    addItem (std::move (noteEditor));
    addItem (std::move (arrangement));

    auto launchBar = std::make_unique<SidePanelLaunchBarModel>();
    auto* bar = launchBar.get();
    sidePanels.addItem (std::move (launchBar));
    bar->setContentLength (48, true);
}

juce::ValueTree ApplicationModel::UIModel::saveState() const
{
    auto state = ResizableContainerModel::saveState();
    state.getOrCreateChildWithName ("SidePanelContainerModel", nullptr).copyPropertiesAndChildrenFrom (sidePanels.saveState(), nullptr);
    state.removeProperty ("contentLength", nullptr);
    state.removeProperty ("collapsed", nullptr);
    return state;
}

void ApplicationModel::UIModel::restoreView (ResizableItemModel* view, int position, const juce::ValueTree& state)
{
    if (view == nullptr)
        return;

    int list, index;

    // A view moves only when it sits in the BR list at an index other than its saved position. For
    // example, with the arrangement saved as child 0 but found at index 1, it is reinserted at 0.
    if (locateItem (view, list, index) && list == brList && index != position)
        reinsertItem (brList, index, brList, position);

    view->restoreState (state);
}

void ApplicationModel::UIModel::restoreState (const juce::ValueTree& state)
{
    // The child index serves as the list position. This lines up because saveState writes the
    // items first, in list order, before the side-panel node.
    for (int i = 0; i < state.getNumChildren(); ++i)
    {
        const auto child = state.getChild (i);

        if (child.hasType ("ArrangementView"))
            restoreView (arrangementModel, i, child);
        else if (child.hasType ("BlickBasedEditor"))
            restoreView (noteEditorModel, i, child);
        else if (child.hasType ("SidePanelContainerModel"))
            sidePanels.restoreState (child);
    }

    // This flag is set even when the node had no recognised children.
    layoutRestored = true;
}
