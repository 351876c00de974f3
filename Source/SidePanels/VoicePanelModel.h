#pragma once

#include "UI/ResizableItemModel.h"

/** The layout item of the voice panel. */
class VoicePanelModel : public ResizableItemModel
{
public:
    VoicePanelModel();

    juce::String getStateKey() const override { return "VoicePanel"; }
};
