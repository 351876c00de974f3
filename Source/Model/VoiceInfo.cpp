/*
 * Maps the indices 0 to 12 to the thirteen float members through a table of member pointers, so
 * copying, comparing and default lookup each loop over one index. Indices out of range are
 * clamped: getValue (20) reads paramGender and getValue (-1) reads tF0Left.
 */
#include "Model/VoiceInfo.h"

namespace
{
using Member = float VoiceInfo::*;

// The order here fixes the index of each value and must match programDefaults.
constexpr Member members[VoiceInfo::numValues] = {
    &VoiceInfo::tF0Left, &VoiceInfo::tF0Right, &VoiceInfo::dF0Left, &VoiceInfo::dF0Right,
    &VoiceInfo::tF0VbrStart, &VoiceInfo::tF0VbrLeft, &VoiceInfo::tF0VbrRight, &VoiceInfo::dF0Vbr,
    &VoiceInfo::fF0Vbr, &VoiceInfo::paramLoudness, &VoiceInfo::paramTension,
    &VoiceInfo::paramBreathiness, &VoiceInfo::paramGender
};

constexpr float programDefaults[VoiceInfo::numValues] = {
    0.07f, 0.07f, 0.15f, 0.15f, 0.25f, 0.2f, 0.2f, 1.0f, 5.5f, 0.0f, 0.0f, 0.0f, 0.0f
};
} // namespace

void VoiceInfo::copyValuesFrom (const VoiceInfo& other)
{
    // Unset NaN values are copied as they are.
    for (int i = 0; i < numValues; ++i)
        getValue (i) = other.getValue (i);
}

bool VoiceInfo::equals (const VoiceInfo& other) const noexcept
{
    for (int i = 0; i < numValues; ++i)
    {
        const auto a = getValue (i), b = other.getValue (i);

        // isSet is checked first because NaN never equals itself, which would make two unset
        // values unequal.
        if (isSet (a) != isSet (b) || (isSet (a) && a != b))
            return false;
    }

    return true;
}

float& VoiceInfo::getValue (int i) noexcept
{
    return this->*members[juce::jlimit (0, numValues - 1, i)];
}

float VoiceInfo::getValue (int i) const noexcept
{
    return this->*members[juce::jlimit (0, numValues - 1, i)];
}

float VoiceInfo::getProgramDefault (int i) noexcept
{
    return programDefaults[juce::jlimit (0, numValues - 1, i)];
}
