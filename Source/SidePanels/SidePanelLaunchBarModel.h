#pragma once

#include "UI/ResizableItemModel.h"

/** The layout item of the side-panel launch bar: a column as wide as one
    launch button. */
class SidePanelLaunchBarModel : public ResizableItemModel
{
public:
    SidePanelLaunchBarModel();

    juce::String getTitle() const override { return {}; }
    int getTitleHeight() const override { return 0; }
    int getMinimumContentLength() const override { return 48; }
    bool showsTitleButton() const override { return false; }
    juce::String getStateKey() const override { return "SidePanelLaunchBar"; }
};
