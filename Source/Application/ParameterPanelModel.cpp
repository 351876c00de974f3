/*
 * Keeps one automation panel's settings and turns them into a settings node and back. Parameter
 * types are stored by their definition's type name, editing modes by fixed names, and the
 * magnification as a number. The base item's state is saved and restored before the panel's own
 * keys. Each setter sends its event only on an actual change, and restoreState goes through the
 * setters or the same comparison, so restoring the values already held sends nothing.
 */
#include "Application/ParameterPanelModel.h"

#include "Model/ParameterDefinition.h"

ParameterPanelModel::ParameterPanelModel()
    : ResizableItemModel (attachedBR)
{
}

juce::String ParameterPanelModel::getTitle() const
{
    return TRANS ("Parameters");
}

juce::String ParameterPanelModel::getEditingModeName (juce::int32 mode)
{
    // These are the strings written under "editingMode". modeLineEdit and any unknown value share
    // the default branch, so saving an out-of-range mode writes "ModeLineEdit".
    switch (mode)
    {
        case modeMultiEdit:
            return "ModeMultiEdit";
        case modeFreehand:
            return "ModeFreehand";
        default:
            return "ModeLineEdit";
    }
}

// The comparison is exact and case-sensitive: "modefreehand" or an empty name falls through to
// modeLineEdit (2).
juce::int32 ParameterPanelModel::getEditingModeFromName (const juce::String& name)
{
    if (name == "ModeMultiEdit")
        return modeMultiEdit;

    if (name == "ModeFreehand")
        return modeFreehand;

    return modeLineEdit;
}

bool ParameterPanelModel::isValidMagnification (juce::int32 value) noexcept
{
    return value == 1 || value == 2 || value == 4;
}

juce::ValueTree ParameterPanelModel::saveState() const
{
    auto state = ResizableItemModel::saveState();
    // Types are written as definition type names rather than numbers, and restoreState maps them
    // back through findParameterDefinitionByName.
    state.setProperty ("editType", findParameterDefinition (editType).definition.typeName, nullptr);
    state.setProperty ("viewType", findParameterDefinition (viewType).definition.typeName, nullptr);
    state.setProperty ("magnification", magnification, nullptr);
    state.setProperty ("editingMode", getEditingModeName (editingMode), nullptr);
    return state;
}

void ParameterPanelModel::restoreState (const juce::ValueTree& state)
{
    ResizableItemModel::restoreState (state);

    // Both type keys are handled the same way; a key missing from the node keeps the current field
    // and sends no event.
    for (auto [key, field] : { std::pair<const char*, juce::int32*> { "editType", &editType }, { "viewType", &viewType } })
    {
        if (! state.hasProperty (key))
            continue;

        const auto type = findParameterDefinitionByName (state.getProperty (key).toString()).type;

        // Each changed type sends its own event, so a node that changes both sends two
        // EventEditViewTypeChanged.
        if (type != *field)
        {
            *field = type;
            sendEvent (new EventEditViewTypeChanged());
        }
    }

    // The display range scales with the magnification; only the offered
    // steps are taken from a file.
    const juce::int32 savedMagnification = state.getProperty ("magnification", magnification);

    if (isValidMagnification (savedMagnification))
        setMagnification (savedMagnification);

    // This goes through setEditingMode, so EventEditingModeChanged is sent only when the restored
    // mode differs from the current one.
    setEditingMode (getEditingModeFromName (state.getProperty ("editingMode", juce::String()).toString()));
}

void ParameterPanelModel::setMagnification (juce::int32 newMagnification)
{
    if (newMagnification == magnification)
        return;

    magnification = newMagnification;
    sendEvent (new EventMagnificationChanged());
}

void ParameterPanelModel::setEditingMode (juce::int32 newEditingMode)
{
    if (newEditingMode == editingMode)
        return;

    editingMode = newEditingMode;
    sendEvent (new EventEditingModeChanged());
}
