#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

/** Reads the translation files of the "translations" folder: lines of
    `"original" = "translation"`, a `language:` and a `countries:` header, and
    anything else, which is ignored. The framework's own reader of this format
    runs past the end of a line whose quote never closes, so files are read
    here and only well-formed lines reach the framework. */
namespace TranslationFile
{
/** What one file holds. `lines` are the well-formed translation lines,
    exactly as they stood in the file, trimmed. */
struct Contents
{
    juce::String languageName;
    juce::StringArray countryCodes;
    juce::StringArray lines;
};

/** The contents of a text: a translation line whose quotes don't close is
    skipped, and so is one whose original or translation is empty. */
Contents parse (const juce::String& text);

/** The contents of a file, or none when it is missing, unreadable, larger
    than 16 MiB or not valid UTF-8 (after an optional byte-order mark). */
std::optional<Contents> read (const juce::File& file);

/** The framework's localised strings made of the checked contents. */
std::unique_ptr<juce::LocalisedStrings> makeLocalisedStrings (const Contents& contents);
} // namespace TranslationFile
