/*
 * Checks decodeTextBytes against a table of byte strings. Each case gives raw bytes, the expected
 * UTF-8 result, and a label that SCOPED_TRACE prints on failure. Besides matching the exact text,
 * every result must be valid UTF-8.
 */
#include "Formats/TextDecoding.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The UTF-8 form of the replacement character U+FFFD, expected in place of each bad sequence.
const std::string fffd = "\xef\xbf\xbd";

std::string utf8Of (const juce::String& text)
{
    return text.toStdString();
}

TEST (decodeTextBytes, InvalidSequencesBecomeReplacementCharacters)
{
    struct Case
    {
        const char* label;
        std::string bytes;
        std::string expected; // UTF-8
    };

    // Covers byte-order marks in UTF-8 and in both UTF-16 orders, malformed UTF-8, NUL bytes,
    // broken surrogate pairs, an odd trailing UTF-16 byte, and empty input. Cases that contain NUL
    // use std::string's length constructor, because a plain literal would end at the first zero
    // byte.
    const Case cases[] = {
        { "plain ASCII", "la ra", "la ra" },
        { "valid UTF-8", "\xe3\x81\x82", "\xe3\x81\x82" },
        { "a UTF-8 byte-order mark is skipped", "\xef\xbb\xbf"
                                                "a",
          "a" },
        { "a stray continuation byte", "a\x80"
                                       "b",
          "a" + fffd + "b" },
        { "an overlong slash", "\xc0\xaf", fffd },
        { "an encoded surrogate", "\xed\xa0\x80", fffd },
        { "above U+10FFFF", "\xf4\x90\x80\x80", fffd },
        { "a cut-off sequence at the end", "a\xe3\x81", "a" + fffd },
        { "a cut-off sequence inside", "\xe3\x81"
                                       "a",
          fffd + "a" },
        { "NUL", std::string ("a\0b", 3), "a" + fffd + "b" },
        { "UTF-16 LE", std::string ("\xff\xfe"
                                    "a\0B0",
                                    6),
          "a\xe3\x81\x82" },
        { "UTF-16 BE", std::string ("\xfe\xff\0a0B", 6), "a\xe3\x81\x82" },
        { "UTF-16 LE pair", std::string ("\xff\xfe\x3d\xd8\x00\xde", 6), "\xf0\x9f\x98\x80" },
        { "UTF-16 unpaired high surrogate", std::string ("\xff\xfe\x3d\xd8"
                                                         "a\0",
                                                         6),
          fffd + "a" },
        { "UTF-16 lone low surrogate", std::string ("\xff\xfe\x00\xde", 4), fffd },
        { "UTF-16 high surrogate at the end", std::string ("\xff\xfe\x3d\xd8", 4), fffd },
        { "UTF-16 NUL and an odd byte", std::string ("\xff\xfe\0\0x", 5), fffd + fffd },
        { "nothing", "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto decoded = decodeTextBytes (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (utf8Of (decoded), c.expected);
        EXPECT_TRUE (isValidUtf8 (decoded.toRawUTF8(), decoded.getNumBytesAsUTF8()));
    }
}
} // namespace
