#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One row of the table of the seven automation parameter types. With
    `unitLabels` set both labels hold the unit; otherwise they name the ends
    of the range. */
struct ParameterDefinition
{
    juce::int32 type;
    juce::String displayName;
    juce::String typeName; ///< the identifier used in files and scripts
    juce::Range<float> range;
    juce::String maxLabel;
    juce::String minLabel;
    bool unitLabels;
    float defaultValue;
};

namespace ParameterType
{
enum : juce::int32
{
    pitchDelta = 0,
    vibratoEnv,
    loudness,
    tension,
    breathiness,
    voicing,
    gender,
    count
};
}

/** The seven rows, in type order. */
const std::vector<ParameterDefinition>& getParameterDefinitions();

struct ParameterDefinitionMatch
{
    const ParameterDefinition& definition;
    int index;
};

/** The row of a type; for an unknown type the first row with index 7. */
ParameterDefinitionMatch findParameterDefinition (juce::int32 type);

/** The row whose typeName matches; the first row when none does. */
const ParameterDefinition& findParameterDefinitionByName (const juce::String& typeName);

namespace InterpolationMethod
{
enum : juce::int32
{
    linear = 0,
    cosine = 1,
    cubic = 2
};
}

/** "linear", "cosine", "cubic", or empty for any other number. */
juce::String interpolationMethodToString (juce::int32 method);

/** 0, 1 or 2 for those three words, 0 for anything else. */
juce::int32 interpolationMethodFromString (const juce::String& text);
