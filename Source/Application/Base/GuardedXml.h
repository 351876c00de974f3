#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** XML parsing for files from outside: settings.xml, and the XML project
    formats. The framework's parser trusts its input: it reads invalid UTF-8
    past the end of its buffer, resolves entities of a DOCTYPE (also from
    other files) and recurses once per element. Every such text is turned
    away before the framework sees it. */
namespace GuardedXml
{
/** Texts longer than this (in UTF-8 bytes) are not parsed. */
constexpr size_t maximumBytes = (size_t) 256 << 20;

/** Deeper element nesting than this is not accepted. */
constexpr int maximumDepth = 128;

/** True when the text has no DOCTYPE, no processing instruction inside an
    element and no element nested deeper than maximumDepth; comments, CDATA
    sections and quoted attribute values are skipped. The depth is also
    counted blind to quotes, comments and CDATA, and that count too must stay
    within maximumDepth. The text ends at a zero byte. */
bool isAcceptable (const char* utf8);

/** The root element of raw bytes, or null when they are too many, are not
    valid UTF-8 after an optional UTF-8 byte-order mark, or fail
    isAcceptable or the framework's parser. */
std::unique_ptr<juce::XmlElement> parseBytes (const void* data, size_t size);

/** The root element of a text already decoded, or null as for parseBytes. */
std::unique_ptr<juce::XmlElement> parseText (const juce::String& text);

/** The file's root element, or null when it is missing, unreadable, larger
    than maximumBytes or refused by parseBytes. */
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file);
} // namespace GuardedXml

/** The element of a text, as GuardedXml::parseText: null for text that is
    empty, too large, not XML, holds a document type declaration or nests
    deeper than GuardedXml::maximumDepth. */
std::unique_ptr<juce::XmlElement> parseXmlGuarded (const juce::String& text);
