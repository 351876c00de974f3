#include "Formats/GuardedXml.h"

#include "Formats/TextDecoding.h"

#include <cstring>

namespace
{
/** The index of the first "<" that starts neither a processing
    instruction nor a declaration or comment; -1 when there is none. */
int firstElementStart (const juce::String& text)
{
    for (int at = text.indexOfChar ('<'); at >= 0; at = text.indexOfChar (at + 1, '<'))
    {
        const auto next = text[at + 1];

        if (next == '?' || next == '!')
        {
            // Past the end of that construct, so "<" inside it is not counted.
            const auto end = text.indexOf (at, next == '?' ? "?>" : ">");

            if (end < 0)
                return -1;

            at = end;
            continue;
        }

        return at;
    }

    return -1;
}

/** The deepest nesting when every "<name" opens, every "</" and "/>"
    closes, quotes and comments ignored. A second opinion beside the
    grammar-aware count: a broken quote can make that one skip tags the
    framework's parser still nests. */
int quoteBlindDepth (const juce::String& text, int limit)
{
    int depth = 0, deepest = 0;
    juce::juce_wchar previous = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c == '<')
        {
            const auto next = p[1];

            if (next == '/')
                --depth;
            else if (next != '!' && next != '?' && ++depth > deepest && (deepest = depth) > limit)
                return limit + 1;
        }
        else if (c == '>' && previous == '/')
        {
            --depth;
        }

        previous = c;
    }

    return deepest;
}
} // namespace

namespace GuardedXml
{
int measureDepth (const juce::String& text, int limit)
{
    // The framework's parser loops forever on a processing instruction
    // inside an element that text follows. Only the prologue may hold one:
    // any "<?" after the first element start is refused, wherever it sits,
    // so that no disagreement about where a tag ends can let one through.
    if (const auto root = firstElementStart (text); root >= 0 && text.indexOf (root, "<?") >= 0)
        return -1;

    if (const auto blind = quoteBlindDepth (text, limit); blind > limit)
        return blind;

    auto p = text.getCharPointer();
    int depth = 0, deepest = 0;

    // Moves p past the end marker; false when the text ends first.
    auto skipPast = [&p] (const char* marker) {
        const auto length = (int) std::strlen (marker);

        for (; ! p.isEmpty(); ++p)
            if (p.compareUpTo (juce::CharPointer_ASCII (marker), length) == 0)
            {
                p += length;
                return true;
            }

        return false;
    };

    auto startsWith = [&p] (const char* prefix) {
        return p.compareUpTo (juce::CharPointer_ASCII (prefix), (int) std::strlen (prefix)) == 0;
    };

    while (! p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith ("<!--"))
        {
            if (! skipPast ("-->"))
                break;
        }
        else if (startsWith ("<![CDATA["))
        {
            if (! skipPast ("]]>"))
                break;
        }
        else if (startsWith ("<?"))
        {
            if (! skipPast ("?>"))
                break;
        }
        else if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
        {
            return -1;
        }
        else if (startsWith ("</"))
        {
            --depth;

            if (! skipPast (">"))
                break;
        }
        else
        {
            // An opening or empty tag: walk to its end outside quoted values.
            ++p;
            bool closedEmpty = false;
            juce::juce_wchar quote = 0, previous = 0;

            for (; ! p.isEmpty(); ++p)
            {
                const auto c = *p;

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    closedEmpty = previous == '/';
                    break;
                }

                previous = c;
            }

            if (p.isEmpty())
                break;

            ++p;

            if (! closedEmpty && ++depth > deepest)
            {
                deepest = depth;

                if (deepest > limit)
                    return limit + 1;
            }
        }
    }

    return deepest;
}
} // namespace GuardedXml

std::unique_ptr<juce::XmlElement> parseXmlGuarded (const juce::String& text)
{
    if (text.isEmpty() || (juce::int64) text.getNumBytesAsUTF8() > GuardedXml::maximumTextSize)
        return {};

    const auto depth = GuardedXml::measureDepth (text);

    if (depth < 0 || depth > GuardedXml::maximumDepth)
        return {};

    return juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> parseXmlGuarded (const void* data, size_t size)
{
    return parseXmlGuarded (decodeTextBytes (data, size));
}
