/*
 * Checks that GuardedXml refuses input that the framework's XML parser would misread or that nests
 * too deeply, while still accepting ordinary documents. A table of raw byte strings goes through
 * parseBytes, each row marked with whether a non-null element is expected. A second test runs text
 * through parseXmlGuarded and a default File through parseFile.
 */
#include "Application/Base/GuardedXml.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Passes an explicit length, so rows holding a zero byte reach the parser in full instead of
// ending at the zero.
std::unique_ptr<juce::XmlElement> parseRaw (const std::string& bytes)
{
    return GuardedXml::parseBytes (bytes.data(), bytes.size());
}

// Writes depth opening tags and then as many closing ones, so nested (3) gives
// "<a><a><a></a></a></a>", three levels deep with no self-closing elements.
std::string nested (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}
} // namespace

TEST (GuardedXml, BytesTheFrameworkWouldMisreadAreRefused)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool parses;
    };

    // Rows built with an explicit length keep a zero byte that a literal would cut off. The depth
    // limit is inclusive: maximumDepth levels parse, and one more is refused. Tags inside a
    // comment are not elements, yet 500 of them are still refused, as is deep nesting after a
    // broken quote, while 300 self-closing elements add no depth at all.
    const Case cases[] = {
        { "plain element", "<A x=\"1\"/>", true },
        { "declaration and byte-order mark", "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<A>\xc3\xa9</A>", true },
        { "invalid lead byte after an element", std::string ("<A>\xff", 4), false },
        { "read past the end: invalid bytes in a processing instruction", std::string ("<A>\xc4\xff<?\xff?>", 10), false },
        { "cut-off sequence at the end", "<A>\xe3\x81", false },
        { "zero byte inside", std::string ("<A>\0</A>", 8), false },
        { "DOCTYPE", "<!DOCTYPE A [<!ENTITY e SYSTEM \"/etc/passwd\">]><A>&e;</A>", false },
        { "doctype in lower case", "<!doctype A><A/>", false },
        { "nesting at the limit", nested (GuardedXml::maximumDepth), true },
        { "nesting past the limit", nested (GuardedXml::maximumDepth + 1), false },
        { "10,000 levels", nested (10000), false },
        { "not XML", "not xml", false },
        { "empty", "", false },
        { "nesting inside a comment is not an element", "<A><!--" + nested (40) + "--></A>", true },
        { "but counts against the quote-blind limit", "<A><!--" + nested (500) + "--></A>", false },
        { "a hex reference cut off by the end of the text", "<A>&#x0F3", false },
        { "a hex reference that closes", "<A>&#x0F3;</A>", true },
        // Found by fuzzing: the text up to the next ";" is parsed again as XML,
        // and a reference cut off at its end steps past it.
        { "an entity that begins a tag", "<A><T>&<B>&#x1F3B5;</T></A>", false },
        { "predefined, numeric and unknown entities", "<A>&amp;&lt;b&gt; &#60; &#x3C; &unknown;</A>", true },
        { "a broken quote does not hide deep nesting", "<r a\" b=\"x\">" + nested (200) + "</r>", false },
        { "processing instruction inside an element, text after it", "<A><?p x?>text</A>", false },
        { "the same found by fuzzing settings.xml", "<ApplicationSettings><?G v=\"1\"?>\r\n\rp\n</ApplicationSettings>", false },
        { "processing instructions before the root", "<?xml version=\"1.0\"?><?style x?><A/>", true },
        { "CDATA and attribute values may hold brackets", "<A v=\"<b><c>\" w='>'><![CDATA[<<<]]><B/></A>", true },
        { "self-closing elements add no depth", "<A>" + std::string (600, ' ') + [] { std::string s; for (int i = 0; i < 300; ++i) s += "<b/>"; return s; }() + "</A>", true },
    };

    for (const auto& c : cases)
    {
        const auto element = parseRaw (c.bytes);
        // The streamed row name is the only clue to which row failed, since the loop sets no
        // trace.
        EXPECT_EQ (element != nullptr, c.parses) << c.name;
    }
}

TEST (GuardedXml, TextsAreCheckedLikeBytes)
{
    // Text goes through the same DOCTYPE and depth checks as bytes, and a default File gives null
    // rather than an element.
    EXPECT_NE (parseXmlGuarded (juce::String ("<A><B/></A>")), nullptr);
    EXPECT_EQ (parseXmlGuarded (juce::String ("<!DOCTYPE A><A/>")), nullptr);
    EXPECT_EQ (parseXmlGuarded (juce::String (nested (GuardedXml::maximumDepth + 1))), nullptr);
    EXPECT_EQ (GuardedXml::parseFile (juce::File()), nullptr);

    // A non-ASCII attribute value must come back unchanged through the text path; both sides are
    // decoded from the same UTF-8 bytes.
    const auto element = parseXmlGuarded (juce::String::fromUTF8 ("<A name=\"\xe3\x81\x82\"/>"));
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("name"), juce::String::fromUTF8 ("\xe3\x81\x82"));
}
