#pragma once

#include "UI/ResizableContainerModel.h"

#include <utility>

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

    /** Removes the open panel of that kind (its state key), or opens one.
        Kinds without a panel class yet do nothing. Answers whether a panel
        of that kind is open afterwards. */
    bool toggleItem (const juce::String& kind);

    /** Where the open panel of that kind is: (list, index), or (-1, -1). */
    std::pair<int, int> findItem (const juce::String& kind) const;
};
