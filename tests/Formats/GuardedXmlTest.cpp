#include "Formats/GuardedXml.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Foreign files are decoded leniently before the guarded parse: a byte-order
// mark is dropped and bytes that are not UTF-8 become U+FFFD.
TEST (parseXmlGuarded, BytesAreDecodedLenientlyThenGuarded)
{
    const std::string bytes = "\xef\xbb\xbf<r n=\"\xe3\x81\x82\"/>";
    const auto parsed = parseXmlGuarded (bytes.data(), bytes.size());
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getStringAttribute ("n"), juce::String (juce::CharPointer_UTF8 ("\xe3\x81\x82")));

    const std::string latin1 = "<r n=\"caf\xe9\"/>";
    const auto replaced = parseXmlGuarded (latin1.data(), latin1.size());
    ASSERT_NE (replaced, nullptr);
    EXPECT_EQ (replaced->getStringAttribute ("n"), juce::String (juce::CharPointer_UTF8 ("caf\xef\xbf\xbd")));

    const std::string doctype = "<!DOCTYPE r><r/>";
    EXPECT_EQ (parseXmlGuarded (doctype.data(), doctype.size()), nullptr);
}
} // namespace
