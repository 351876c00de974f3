#pragma once

#include "UI/ResizableItemModel.h"

/** One automation panel below the piano roll: the parameter it edits, the
    one shown behind it, its magnification and its editing mode. */
class ParameterPanelModel : public ResizableItemModel
{
public:
    enum EditingMode
    {
        modeMultiEdit = 0,
        modeFreehand = 1,
        modeLineEdit = 2
    };

    /** editType or viewType changed. */
    class EventEditViewTypeChanged : public juce::Message
    {
    };

    class EventMagnificationChanged : public juce::Message
    {
    };

    class EventEditingModeChanged : public juce::Message
    {
    };

    ParameterPanelModel();

    juce::String getTitle() const override;
    bool hasCollapsedSeparator() const override { return true; }
    int getTitleHeight() const override { return 26; }
    int getMinimumContentLength() const override { return 76; }
    juce::String getStateKey() const override { return "ParameterPanel"; }

    /** The item's state, then "editType" and "viewType" as parameter
        identifiers, "magnification" and "editingMode" by name. */
    juce::ValueTree saveState() const override;

    /** The item's state, then each of the panel's keys; a changed value sends
        its event. A missing "editingMode" gives line editing; a saved
        magnification other than 1, 2 or 4 is ignored. */
    void restoreState (const juce::ValueTree& state) override;

    /** Nothing happens for the stored value. */
    void setMagnification (juce::int32 newMagnification);
    void setEditingMode (juce::int32 newEditingMode);

    /** "ModeMultiEdit", "ModeFreehand", or "ModeLineEdit" for any other value. */
    static juce::String getEditingModeName (juce::int32 mode);

    /** 0 and 1 for the first two names, 2 for any other text. */
    static juce::int32 getEditingModeFromName (const juce::String& name);

    static bool isValidMagnification (juce::int32 magnification) noexcept;

    /** A parameter type, 0 to 6. The parameter editor writes both types and
        sends EventEditViewTypeChanged itself. */
    juce::int32 editType = 0;
    juce::int32 viewType = 2;
    juce::int32 magnification = 1;
    juce::int32 editingMode = modeMultiEdit;
};
