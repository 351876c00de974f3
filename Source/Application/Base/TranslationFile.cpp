#include "Application/Base/TranslationFile.h"

#include "Application/Base/Utf8Check.h"

namespace TranslationFile
{
namespace
{
constexpr juce::int64 maximumFileSize = (juce::int64) 16 << 20;

/** The position of the quote that closes a string opened before `start`: the
    next '"' not right after a backslash, or -1 when the line ends first. This
    is where the framework looks for it, but it never runs past the line. */
int findClosingQuote (const juce::String& line, int start)
{
    juce::juce_wchar previous = 0;
    auto t = line.getCharPointer() + start;

    for (int i = start;; ++i)
    {
        const auto c = t.getAndAdvance();
        if (c == 0)
            return -1;
        if (c == '"' && previous != '\\')
            return i;
        previous = c;
    }
}

juce::String unescape (const juce::String& s)
{
    return s.replace ("\\\"", "\"").replace ("\\\'", "\'").replace ("\\t", "\t").replace ("\\r", "\r").replace ("\\n", "\n");
}

/** True when both strings of a translation line close and neither is empty. */
bool isWellFormedTranslation (const juce::String& line)
{
    const int originalEnd = findClosingQuote (line, 1);
    if (originalEnd < 0 || unescape (line.substring (1, originalEnd)).isEmpty())
        return false;

    const int translationStart = findClosingQuote (line, originalEnd + 1);
    if (translationStart < 0)
        return false;

    const int translationEnd = findClosingQuote (line, translationStart + 1);
    return translationEnd >= 0 && unescape (line.substring (translationStart + 1, translationEnd)).isNotEmpty();
}
} // namespace

Contents parse (const juce::String& text)
{
    Contents contents;
    juce::StringArray lines;
    lines.addLines (text);

    for (const auto& l : lines)
    {
        const auto line = l.trim();

        if (line.startsWithChar ('"'))
        {
            if (isWellFormedTranslation (line))
                contents.lines.add (line);
        }
        else if (line.startsWithIgnoreCase ("language:"))
        {
            contents.languageName = line.substring (9).trim();
        }
        else if (line.startsWithIgnoreCase ("countries:"))
        {
            contents.countryCodes.addTokens (line.substring (10).trim(), true);
            contents.countryCodes.trim();
            contents.countryCodes.removeEmptyStrings();
        }
    }

    return contents;
}

std::optional<Contents> read (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maximumFileSize)
        return std::nullopt;

    juce::MemoryBlock block;
    if (! file.loadFileAsData (block))
        return std::nullopt;

    const auto text = decodeStrictUtf8 (block.getData(), block.getSize());
    if (! text.has_value())
        return std::nullopt;

    return parse (*text);
}

std::unique_ptr<juce::LocalisedStrings> makeLocalisedStrings (const Contents& contents)
{
    // Only checked lines: the framework parses them the way they were checked.
    juce::String text;
    if (contents.languageName.isNotEmpty())
        text << "language: " << contents.languageName << "\n";
    if (! contents.countryCodes.isEmpty())
        text << "countries: " << contents.countryCodes.joinIntoString (" ") << "\n";
    text << contents.lines.joinIntoString ("\n");

    return std::make_unique<juce::LocalisedStrings> (text, false);
}
} // namespace TranslationFile
