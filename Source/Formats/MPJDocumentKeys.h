#pragma once

#include "Formats/MPJSchema.h"
#include "Model/Note.h"
#include "Model/VoiceInfo.h"

#include <juce_core/juce_core.h>

/** The member names of the native document as identifiers, made once and
    shared by its reader and writer. */
namespace MPJDocument
{
/** The document's member names. */
struct Keys
{
#define MPJ_DECLARE_KEY(name) const juce::Identifier name { #name };
    MPJ_SCHEMA_MEMBERS (MPJ_DECLARE_KEY)
#undef MPJ_DECLARE_KEY

    juce::Identifier attributeFloats[NoteAttributes::numFloats];
    juce::Identifier voiceValues[VoiceInfo::numValues];

    Keys()
    {
        for (int i = 0; i < NoteAttributes::numFloats; ++i)
            attributeFloats[i] = MPJSchema::noteAttributeFloats[i];

        for (int i = 0; i < VoiceInfo::numValues; ++i)
            voiceValues[i] = MPJSchema::voiceValues[i];
    }
};

/** The one shared instance. */
const Keys& keys();
} // namespace MPJDocument
