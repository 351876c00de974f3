#pragma once

#include "Model/NestedObject.h"

#include <limits>

/** The thirteen voice parameters of a group reference. An unset value is a
    quiet NaN and is inherited: from the track's main reference, then from the
    program defaults. */
class VoiceInfo : public NestedObject
{
public:
    static constexpr int numValues = 13;
    static constexpr float unset = std::numeric_limits<float>::quiet_NaN();
    static bool isSet (float value) noexcept { return value == value; }

    VoiceInfo() = default;

    /** Copies the values; the copy is outside any tree. */
    VoiceInfo (const VoiceInfo& other) = default;
    VoiceInfo& operator= (const VoiceInfo& other) = default;

    /** A value copy, not placed in the tree. */
    VoiceInfo clone() const { return *this; }

    /** Overwrites the values; the place in the tree stays. */
    void copyValuesFrom (const VoiceInfo& other);

    /** Two unset values are equal; a set one never equals an unset one. */
    bool equals (const VoiceInfo& other) const noexcept;

    /** The values in their order, 0 to 12. */
    float& getValue (int i) noexcept;
    float getValue (int i) const noexcept;

    /** 0.07, 0.07, 0.15, 0.15, 0.25, 0.2, 0.2, 1, 5.5, 0, 0, 0, 0. */
    static float getProgramDefault (int i) noexcept;

    float tF0Left = unset;
    float tF0Right = unset;
    float dF0Left = unset;
    float dF0Right = unset;
    float tF0VbrStart = unset;
    float tF0VbrLeft = unset;
    float tF0VbrRight = unset;
    float dF0Vbr = unset;
    float fF0Vbr = unset;
    float paramLoudness = unset;
    float paramTension = unset;
    float paramBreathiness = unset;
    float paramGender = unset;
};
