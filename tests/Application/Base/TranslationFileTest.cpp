/*
 * Tests how translation text is parsed and loaded. It checks which quoted "key" = "value" lines
 * parse() keeps, how the language and Countries headers are read, and how escaped quotes and line
 * breaks reach the LocalisedStrings built by makeLocalisedStrings(). It also checks that read()
 * rejects missing files, contents that are not UTF-8 and contents with a zero byte, while
 * accepting a leading byte order mark.
 */
#include "Application/Base/TranslationFile.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

TEST (TranslationFile, OnlyWellFormedLinesAreKept)
{
    struct Case
    {
        const char* text;
        juce::StringArray lines;
    };

    // Unclosed quotes, a lone key, an empty key or an empty value drop the line. Surrounding
    // spaces are trimmed, backslash-escaped quotes stay inside a key or value, and comment lines
    // and a trailing unclosed line are dropped, with both LF and CRLF separating lines.
    const Case cases[] = {
        { "\"'", {} }, // a quote that never closes: the framework read past the end here
        { "\"", {} },
        { "\"Quit\"", {} },
        { "\"Quit\" = \"Beenden", {} },
        { "\"\" = \"leer\"", {} },
        { "\"Quit\" = \"\"", {} },
        { "  \"Quit\" = \"Beenden\"  ", { "\"Quit\" = \"Beenden\"" } },
        { "\"Say \\\"hi\\\"\" = \"Sag \\\"hallo\\\"\"", { "\"Say \\\"hi\\\"\" = \"Sag \\\"hallo\\\"\"" } },
        { "# a comment\n\"A\" = \"B\"\r\n\"C\" = \"D", { "\"A\" = \"B\"" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TranslationFile::parse (juce::String::fromUTF8 (c.text)).lines, c.lines) << c.text;
}

TEST (TranslationFile, HeadersAndTranslationsReachTheFrameworkStrings)
{
    // The last line has no closing quote, so it is dropped, and translate() returns "broken"
    // unchanged; the escapes in the other lines arrive as real line feeds and quotes.
    const auto contents = TranslationFile::parse (juce::String::fromUTF8 ("language: Deutsch\nCountries:  de at \n\"Quit\" = \"Beenden\"\n\"Line\\n\" = \"Zeile\\n\"\n\"Open \\\"x\\\"\" = \"\\\"x\\\" öffnen\"\n\"broken\" = \""));
    EXPECT_EQ (contents.languageName, "Deutsch");
    // Country codes are split on whitespace, and the extra spaces around "de at" are ignored.
    EXPECT_EQ (contents.countryCodes, juce::StringArray ({ "de", "at" }));

    const auto strings = TranslationFile::makeLocalisedStrings (contents);
    EXPECT_EQ (strings->getLanguageName(), "Deutsch");
    EXPECT_EQ (strings->getCountryCodes(), juce::StringArray ({ "de", "at" }));
    EXPECT_EQ (strings->translate ("Quit"), "Beenden");
    EXPECT_EQ (strings->translate ("Line\n"), "Zeile\n");
    EXPECT_EQ (strings->translate ("Open \"x\""), juce::String::fromUTF8 ("\"x\" öffnen"));
    EXPECT_EQ (strings->translate ("broken"), "broken");
}

TEST (TranslationFile, FilesThatAreNotUtf8AreNotRead)
{
    const ScratchFolder scratch;
    EXPECT_FALSE (TranslationFile::read (scratch.file ("missing.txt")).has_value());
    EXPECT_FALSE (TranslationFile::read (scratch.write ("latin1.txt", "language: Fran\xe7"
                                                                      "ais\n"))
                      .has_value());
    // The explicit length of 13 keeps the embedded zero byte, where a plain literal would end the
    // string at it.
    EXPECT_FALSE (TranslationFile::read (scratch.write ("zero.txt", std::string ("language: A\0B", 13))).has_value());

    const auto withMark = TranslationFile::read (scratch.write ("bom.txt", "\xef\xbb\xbflanguage: Fran\xc3\xa7"
                                                                           "ais\n\"'"));
    ASSERT_TRUE (withMark.has_value());
    EXPECT_EQ (withMark->languageName, juce::String::fromUTF8 ("Fran\xc3\xa7"
                                                               "ais"));
    // After the header, the only line left is an unclosed quote, which is dropped, so no lines
    // remain.
    EXPECT_TRUE (withMark->lines.isEmpty());
}
