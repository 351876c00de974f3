/*
 * Holds the fixed table of automation parameter rows, built once, and answers lookups into it by
 * type number or by type name. Also converts interpolation method numbers to and from their words.
 */
#include "Model/ParameterDefinition.h"

const std::vector<ParameterDefinition>& getParameterDefinitions()
{
    // A function-local static, built on the first call; C++ guarantees that initialization runs
    // once even across threads.
    static const std::vector<ParameterDefinition> table {
        { 0, "Pitch Deviation", "pitchDelta", juce::Range<float> (-1200.0f, 1200.0f), "cents", "cents", true, 0.0f },
        { 1, "Vibrato Envelope", "vibratoEnv", juce::Range<float> (0.0f, 2.0f), "x", "x", true, 1.0f },
        { 2, "Loudness", "loudness", juce::Range<float> (-48.0f, 12.0f), "dB", "dB", true, 0.0f },
        { 3, "Tension", "tension", juce::Range<float> (-1.0f, 1.0f), "Tense", "Relaxed", false, 0.0f },
        { 4, "Breathiness", "breathiness", juce::Range<float> (-1.0f, 1.0f), "Breathy", "Clean", false, 0.0f },
        { 5, "Voicing", "voicing", juce::Range<float> (0.0f, 1.0f), "Voiced", "Unvoiced", false, 1.0f },
        { 6, "Gender", "gender", juce::Range<float> (-1.0f, 1.0f), "Masculine", "Feminine", false, 0.0f },
    };

    return table;
}

ParameterDefinitionMatch findParameterDefinition (juce::int32 type)
{
    const auto& table = getParameterDefinitions();

    // Linear search on the type field, not on the row's position.
    for (int i = 0; i < (int) table.size(); ++i)
        if (table[(size_t) i].type == type)
            return { table[(size_t) i], i };

    // An unknown type gives the first row with an index equal to the row count: type 9 yields the
    // Pitch Deviation row and index 7, so callers can tell a miss by the index.
    return { table.front(), (int) table.size() };
}

const ParameterDefinition& findParameterDefinitionByName (const juce::String& typeName)
{
    const auto& table = getParameterDefinitions();

    // Exact, case-sensitive match on typeName; no match falls back to the first row.
    for (const auto& row : table)
        if (row.typeName == typeName)
            return row;

    return table.front();
}

juce::String interpolationMethodToString (juce::int32 method)
{
    switch (method)
    {
        case InterpolationMethod::linear:
            return "linear";
        case InterpolationMethod::cosine:
            return "cosine";
        case InterpolationMethod::cubic:
            return "cubic";
        default:
            // Any other number gives an empty string.
            return {};
    }
}

juce::int32 interpolationMethodFromString (const juce::String& text)
{
    // Case-sensitive: "Cosine" falls through to linear, as does "linear" itself.
    if (text == "cosine")
        return InterpolationMethod::cosine;

    if (text == "cubic")
        return InterpolationMethod::cubic;

    return InterpolationMethod::linear;
}
