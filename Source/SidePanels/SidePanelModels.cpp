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
