#pragma once

#include "Formats/ProjectFormat.h"

#include <functional>

/** Project files of the first product generation (".qmr", JSON). They are
    converted in memory into a native document of version 100 and read by
    the native reader, so that its rules and repairs apply to them too.
    Import only. */
class QMRProjectFormat : public ImportOnlyProjectFormat
{
public:
    std::unique_ptr<Project> load (const juce::File& file) override;

    /** Parses and converts the text of a legacy file, then reads it as a
        native document. `file` resolves relative audio names. */
    std::unique_ptr<Project> loadFromText (const juce::String& text, const juce::File& file);

    /** Reads a native document through a temporary native format; the
        project has no file of its own. On failure the native format's
        message becomes this one's. */
    std::unique_ptr<Project> readConverted (const juce::var& nativeRoot, const juce::File& file);

    /** The native document of a parsed legacy root, its members in the
        order the native reader needs ("version" before "time"). */
    static juce::var convertDocument (const juce::var& legacyRoot);

    /** The native time axis object: meter and tempo marks. */
    static juce::var convertTime (const juce::var& legacyRoot);

    /** The native track of a legacy track. */
    static juce::var convertTrack (const juce::var& legacyTrack);

    /** Every member of a legacy mixer, "muted" stored as "mute". */
    static juce::var convertMixer (const juce::var& legacyMixer);

    /** The native parameters object of a legacy track's curves. */
    static juce::var convertParameters (const juce::var& legacyTrack);

    /** The native note of a legacy note; void for anything but an object. */
    static juce::var convertNote (const juce::var& legacyNote);

    /** The native instrumental track of a legacy root. */
    static juce::var convertInstrumental (const juce::var& legacyRoot);

    /** Appends the converted elements of source's member to target. A missing
        member is an empty array; elements without a value, and elements the
        converter gives no value for, are skipped. */
    static void convertArray (juce::Array<juce::var>& target, const juce::var& source, const juce::Identifier& member,
                              const std::function<juce::var (const juce::var&)>& converter);
};
