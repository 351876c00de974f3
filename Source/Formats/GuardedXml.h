#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** XML parsing for files from outside. The framework's document parser
    resolves external entities by reading other files, expands entities that
    name each other without a limit and recurses once per nesting level, so
    text with a document type, deep nesting or a huge size is turned away
    before it gets there. */
namespace GuardedXml
{
/** Deeper element nesting than this is not accepted. */
constexpr int maximumDepth = 128;

/** Longer texts (in UTF-8 bytes) are not accepted. */
constexpr juce::int64 maximumTextSize = (juce::int64) 256 << 20;

/** The deepest element nesting, skipping comments, CDATA sections,
    processing instructions and quoted attribute values; stops counting once
    past `limit` and answers limit + 1. -1 when the text holds a document
    type declaration, or a processing instruction inside an element (the
    framework's parser never returns from one that text follows). */
int measureDepth (const juce::String& text, int limit = maximumDepth);
} // namespace GuardedXml

/** The document element, or null for text that is empty, too large, not
    XML, holds a document type declaration or a processing instruction
    inside an element, or nests deeper than GuardedXml::maximumDepth. */
std::unique_ptr<juce::XmlElement> parseXmlGuarded (const juce::String& text);

/** The bytes decoded with decodeTextBytes, then parseXmlGuarded. */
std::unique_ptr<juce::XmlElement> parseXmlGuarded (const void* data, size_t size);
