#pragma once

#include <juce_core/juce_core.h>

/** The voice that a package holds or updates, as its information entry names it. */
struct PackageInfo
{
    /** The information entry's name and its members. */
    static constexpr const char* entryName = "package-info.json";
    static constexpr const char* nameMember = "name";
    static constexpr const char* versionMember = "version";
    static constexpr const char* requiredVersionMember = "requiredVersion";

    /** The description entry, with its "#lang " section lines. */
    static constexpr const char* descriptionEntryName = "description.txt";

    /** Texts above this size are not read. */
    static constexpr juce::int64 maximumTextSize = 1 << 20;

    PackageInfo() = default;

    /** The record of a JSON object; anything else gives the empty record. */
    explicit PackageInfo (const juce::String& jsonText);

    /** The JSON text of the record, as the package tool writes it. */
    juce::String toJson() const;

    juce::String name;
    juce::int32 version = 0;
    juce::int32 requiredVersion = 0;
};
