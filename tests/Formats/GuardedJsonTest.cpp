#include "GuardedJson.h"

#include <gtest/gtest.h>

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
    };

    for (const auto& c : cases)
        EXPECT_EQ (GuardedJson::measureDepth (juce::String (c.text).getCharPointer()), c.depth) << c.text;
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

TEST (GuardedJson, MissingFolderOrEmptyPathReadsAsEmpty)
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    EXPECT_TRUE (GuardedJson::readFile (juce::File()).isEmpty());
    EXPECT_TRUE (GuardedJson::readFile (temp).isEmpty());
    EXPECT_TRUE (GuardedJson::readFile (temp.getNonexistentChildFile ("missing", ".mpj")).isEmpty());
}
} // namespace
