#include "Formats/GuardedJson.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST (GuardedJson, DepthCountsBracketsOutsideStringsOnly)
{
    struct Case
    {
        const char* text;
        int depth;
    };

    const Case cases[] = {
        { "", 0 },
        { "{}", 1 },
        { "{\"a\": [[1], {\"b\": []}]}", 4 },
        { "[\"[[[[\"]", 1 },
        { "[\"\\\"[[[\"]", 1 },
        { "[\"\\\\\", [[]]]", 3 },
        { "]]]][", 1 },
        // Multi-byte characters, also right after a backslash, never end a string.
        { "[\"\\\u00e9]\", [\"\U0001F3B5[\"]]", 2 },
        { "{\"\u6b4c\": [\"\\\u6b4c\\\"[\"]}", 2 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (GuardedJson::measureDepth (juce::String::fromUTF8 (c.text).getCharPointer()), c.depth) << c.text;
}

TEST (GuardedJson, DeepOrInvalidTextGivesVoid)
{
    EXPECT_TRUE (GuardedJson::parse (juce::String::repeatedString ("[", 100000)).isVoid());
    EXPECT_TRUE (GuardedJson::parse (juce::String::repeatedString ("[", 65) + juce::String::repeatedString ("]", 65)).isVoid());
    EXPECT_TRUE (GuardedJson::parse (juce::String::repeatedString ("[", 64) + juce::String::repeatedString ("]", 64)).isArray());
    EXPECT_TRUE (GuardedJson::parse ("{\"a\": ").isVoid());
    EXPECT_TRUE (GuardedJson::parse ("").isVoid());
    EXPECT_TRUE (GuardedJson::parse ("{\"a\": 1}").isObject());
}

// The framework's parser sums an integer part in int64 and an exponent in
// int, without checks: such numbers are turned away before it sees them.
TEST (GuardedJson, NumbersThatWouldOverflowTheParserGiveVoid)
{
    struct Case
    {
        const char* text;
        bool parses;
    };

    const Case cases[] = {
        { "{\"m\":9223372036854775807}", true },
        { "{\"m\":-9223372036854775807}", true },
        { "{\"m\":9223372036854775808}", false },
        { "{\"m\":-9223372036854775808}", false },
        { "{\"m\":99999999999999999999}", false },
        { "{\"m\":99999999999999999999.5}", false },
        { "{\"m\":0.99999999999999999999999999}", true },
        { "{\"m\":00000000000000000000000001}", true }, // leading zeros add nothing
        { "{\"o\":1e222222222", false },
        { "{\"o\":1e222222222}", false },
        { "{\"o\":1e-9999999999}", false },
        { "{\"o\":1e99999}", true }, // fits; reads as infinity
        { "{\"o\":1e100000}", false },
        { "{\"o\":2.5E+300}", true },
        { "[3e3333333333", false },
        { "[-e0000000000000000000000000003]", false }, // a letter after a minus is summed as a digit
        { "[- 5, -0.5, -1e-3]", true },
        { "{\"s\":\"99999999999999999999 1e9999999999\"}", true }, // inside a string
    };

    for (const auto& c : cases)
    {
        const auto shape = GuardedJson::measureShape (juce::String (c.text).getCharPointer());
        const auto parsed = GuardedJson::parse (c.text);
        EXPECT_EQ (! parsed.isVoid(), c.parses) << c.text;
        if (! c.parses && juce::String (c.text).endsWithChar ('}'))
            EXPECT_FALSE (shape.numbersFit) << c.text;
    }

    EXPECT_EQ (GuardedJson::measureShape (juce::String ("[[1e5], 12]").getCharPointer()).depth, 2);

    // Lone continuation bytes kept in a string read as ASCII digits to the
    // framework's decoder: they count as the digits they become.
    const std::string hidden = "[-1" + std::string (30, '\xb9') + "]";
    EXPECT_TRUE (GuardedJson::parse (juce::String::fromUTF8 (hidden.data(), (int) hidden.size())).isVoid());
}

TEST (GuardedJson, ShapeTellsWhatOtherParsersWouldReadDifferently)
{
    struct Case
    {
        const char* text;
        bool numbersExact, stringsPlain;
        const char* zeroed; ///< the text after zeroing the digits the framework drops
    };

    const Case cases[] = {
        { R"({"a":0.123456789012345678})", true, true, nullptr },
        { R"({"a":0.0000123456789012345678})", true, true, R"({"a":0.0000123456789012340000})" },
        { R"({"a":000123456789012345678901.5})", true, true, R"({"a":000123456789012345678000.0})" },
        { R"({"a":-1234567890123456789e-5})", true, true, R"({"a":-1234567890123456780e-5})" },
        { R"({"a":123456789012345678901})", true, true, nullptr }, // an integer: summed exactly
        { R"({"a":1e308, "b":-2.5e-308})", true, true, nullptr },
        { R"({"a":1e309})", false, true, nullptr },
        { R"({"a":1e-309})", false, true, nullptr },
        { R"({"a":"0.00001234567890123456789 \u0000"})", true, false, nullptr },
        { R"({"a":"\ud800"})", true, false, nullptr },
        { R"({"a":"\udfff \u00e9 \u0041"})", true, false, nullptr },
        { R"({"a":"\u00e9 \\u0000"})", true, true, nullptr }, // an escaped backslash
        { R"({"": 1})", true, false, nullptr },
        { R"({"a": "", "b": [""]})", true, true, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const juce::String text (c.text);
        const auto shape = GuardedJson::measureShape (text.getCharPointer());
        EXPECT_EQ (shape.stringsPlain, c.stringsPlain);
        EXPECT_EQ (shape.numbersExact, c.numbersExact && c.zeroed == nullptr);

        auto copy = juce::String (c.text) + "";
        const auto zeroedShape = GuardedJson::measureShape (copy.getCharPointer(), GuardedJson::maximumDepth, true);
        EXPECT_EQ (copy, juce::String (c.zeroed != nullptr ? c.zeroed : c.text));
        EXPECT_EQ (zeroedShape.numbersExact, c.numbersExact);

        // The framework reads the zeroed text exactly as the original.
        EXPECT_EQ (juce::JSON::toString (GuardedJson::parse (copy)), juce::JSON::toString (GuardedJson::parse (text)));
    }
}

TEST (GuardedJson, MissingFolderOrEmptyPathReadsAsEmpty)
{
    const ScratchFolder scratch;
    EXPECT_TRUE (GuardedJson::readFile (juce::File()).isEmpty());
    EXPECT_TRUE (GuardedJson::readFile (scratch.get()).isEmpty());
    EXPECT_TRUE (GuardedJson::readFile (scratch.file ("missing.mpj")).isEmpty());
}
} // namespace

TEST (GuardedJson, FileTextIsDecodedAsTheFrameworkDecodesBytes)
{
    const auto file = juce::File::createTempFile (".mpj");

    const std::vector<std::vector<unsigned char>> cases = {
        { '{', '}' },
        { '{', '"', 0xe6, 0xad, 0x8c, '"', '}' }, // UTF-8
        { 0xef, 0xbb, 0xbf, '[', '1', ']' },      // UTF-8 with a byte-order mark
        { 0xff, 0xfe, '[', 0, '2', 0, ']', 0 },   // UTF-16, little-endian
        { 0xfe, 0xff, 0, '[', 0, '3', 0, ']' },   // UTF-16, big-endian
        { '[', '"', 0xe9, '"', ']' },             // not UTF-8: Windows-1252
        { '[', '4', ']', 0 },                     // as saved, with the final zero
        { '[', '5', ']', 0, 0xff, 'x' },          // the text ends at the zero
        { 0xe9 },
        { '[' },
    };

    for (const auto& bytes : cases)
    {
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        const auto expected = juce::String::createStringFromData (bytes.data(), (int) bytes.size());
        const auto text = GuardedJson::readFile (file);
        EXPECT_EQ (text, expected) << expected;
        EXPECT_EQ (text.getNumBytesAsUTF8(), expected.getNumBytesAsUTF8());
    }

    file.deleteFile();
}

#include "TestProjects.h"

#include <unistd.h>

TEST (GuardedJson, FilesOverTheSizeLimitAreNotRead)
{
    // A sparse file: it costs no disk space, and only its size matters.
    ScratchFolder scratch;
    const auto file = scratch.file ("huge.mpj");
    ASSERT_TRUE (file.replaceWithText ("{}"));
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), GuardedJson::maximumFileSize + 1), 0);

    EXPECT_TRUE (GuardedJson::readFile (file).isEmpty());

    MPJProjectFormat format;
    EXPECT_EQ (format.load (file), nullptr);
    EXPECT_EQ (format.errorMessage, "Expected Project object, got: null");
}
