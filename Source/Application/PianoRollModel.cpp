/*
 * Saves and restores the piano roll's seven display switches through one shared table of key and
 * field-pointer pairs, so saving and restoring use the same keys.
 */
#include "Application/PianoRollModel.h"

#include <array>
#include <utility>

namespace
{
// Templated on the model, so the same table yields const pointers for saveState and writable ones
// for restoreState. A new switch needs one entry here and a larger array size.
template <typename Model>
auto switchesOf (Model& model)
{
    return std::array<std::pair<const char*, decltype (&model.showMelodyOutline)>, 7> {
        { { "showMelodyOutline", &model.showMelodyOutline },
          { "showBasePitchCurve", &model.showBasePitchCurve },
          { "showRenderedPitchCurve", &model.showRenderedPitchCurve },
          { "showWaveform", &model.showWaveform },
          { "showPhonemes", &model.showPhonemes },
          { "modeDirectPitchEditing", &model.modeDirectPitchEditing },
          { "modeFreehand", &model.modeFreehand } }
    };
}
} // namespace

void PianoRollModel::notifyChanged()
{
    sendEvent (new EventChanged());
}

juce::ValueTree PianoRollModel::saveState() const
{
    juce::ValueTree state ("PianoRoll");

    for (const auto& [key, value] : switchesOf (*this))
        state.setProperty (key, *value, nullptr);

    return state;
}

void PianoRollModel::restoreState (const juce::ValueTree& state)
{
    for (const auto& [key, value] : switchesOf (*this))
        *value = state.getProperty (key, *value);

    notifyChanged();
}
