#pragma once

#include "UI/ResizableContainerModel.h"

/** The container of the open side panels and the launch bar. Panels may
    float outside the column. */
class SidePanelContainerModel : public ResizableContainerModel
{
public:
    SidePanelContainerModel();

    juce::String getStateKey() const override { return "SidePanelContainerModel"; }
    bool allowsDetachedItems() const override { return true; }

    /** A restored voice panel for a "VoicePanel" node; nothing for any other. */
    std::unique_ptr<ResizableItemModel> createItemForState (const juce::ValueTree& state) override;
};
