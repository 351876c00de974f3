#pragma once

#include "Model/NestedObject.h"

#include <juce_data_structures/juce_data_structures.h>

/** The display switches of the piano roll. The views and commands write the
    fields, then call notifyChanged. */
class PianoRollModel : public NestedObject
{
public:
    class EventChanged : public juce::Message
    {
    };

    PianoRollModel() = default;

    bool showMelodyOutline = true;
    bool showBasePitchCurve = true;
    bool showRenderedPitchCurve = true;
    bool showWaveform = true;
    bool showPhonemes = false;
    bool modeDirectPitchEditing = false;
    bool modeFreehand = false;

    /** Sends EventChanged. */
    void notifyChanged();

    /** A "PianoRoll" node with the seven switches. */
    juce::ValueTree saveState() const;

    /** Takes each switch the node has, keeps the others, then sends one
        EventChanged. */
    void restoreState (const juce::ValueTree& state);

private:
    JUCE_DECLARE_NON_COPYABLE (PianoRollModel)
};
