/*
 * Checks that parseXmlGuarded returns a document for ordinary XML. It returns null for document
 * type declarations, for nesting deeper than 128 levels, for a processing instruction inside an
 * element, and for non-XML or empty text. Its byte overload reads UTF-8 that starts with a
 * byte-order mark.
 */
#include "Formats/GuardedXml.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST (parseXmlGuarded, TurnsAwayDocumentTypesDeepNestingAndNonXml)
{
    struct Case
    {
        const char* label;
        juce::String text;
        bool parses;
    };

    // Builds depth opening <a> tags followed by their closing tags, giving exactly that nesting
    // depth: 128 parses and 129 does not.
    const auto nested = [] (int depth) {
        return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth);
    };

    const Case cases[] = {
        { "a small document", "<?xml version=\"1.0\"?><r a=\"1\"><b/><c>t</c></r>", true },
        { "128 levels", nested (128), true },
        { "129 levels", nested (129), false },
        { "10,000 levels", nested (10000), false },
        { "empty tags do not nest", "<r>" + juce::String::repeatedString ("<b/>", 500) + "</r>", true },
        { "tags inside comments, CDATA and values parse",
          "<r><!--" + juce::String::repeatedString ("<a>", 40) + "--><![CDATA[" + juce::String::repeatedString ("<a>", 40)
              + "]]><b v=\"" + juce::String::repeatedString ("<a>", 40) + "\"/></r>",
          true },
        { "a document type", "<!DOCTYPE r [<!ENTITY a \"b\">]><r>&a;</r>", false },
        { "a document type in lower case", "<!doctype r><r/>", false },
        { "a processing instruction before the root", "<?xml version=\"1.0\"?><?app x?><r/>", true },
        // The framework's parser would never return from this one.
        { "a processing instruction inside an element", "<r><?x?>t</r>", false },
        { "a broken quote does not hide deep nesting", "<r a\" b=\"x\">" + nested (200) + "</r>", false },
        { "not XML", "not xml", false },
        { "empty", "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (parseXmlGuarded (c.text) != nullptr, c.parses);
    }

    // A UTF-8 byte-order mark comes before the root, and the attribute value must come back as the
    // same character decoded from its three UTF-8 bytes.
    const std::string bytes = "\xef\xbb\xbf<r n=\"\xe3\x81\x82\"/>";
    const auto parsed = parseXmlGuarded (bytes.data(), bytes.size());
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getStringAttribute ("n"), juce::String (juce::CharPointer_UTF8 ("\xe3\x81\x82")));
}
} // namespace
