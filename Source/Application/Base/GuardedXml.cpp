#include "Application/Base/GuardedXml.h"

#include "Application/Base/Utf8Check.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace GuardedXml
{
namespace
{
bool startsWith (const char* p, const char* prefix) noexcept
{
    return std::strncmp (p, prefix, std::strlen (prefix)) == 0;
}

/** Moves past the next occurrence of the terminator; false when the text ends first. */
bool skipPast (const char*& p, const char* terminator) noexcept
{
    const auto* found = std::strstr (p, terminator);
    if (found == nullptr)
        return false;
    p = found + std::strlen (terminator);
    return true;
}

/** The deepest nesting when every "<name" opens and every "</" and "/>"
    closes, quotes, comments and CDATA ignored. A second opinion beside the
    grammar-aware walk: a broken quote can make that one skip tags the
    framework's parser still nests. */
int quoteBlindDepth (const char* p, int limit) noexcept
{
    int depth = 0, deepest = 0;
    char previous = 0;

    for (; *p != 0; ++p)
    {
        if (*p == '<')
        {
            if (p[1] == '/')
                --depth;
            else if (p[1] != '!' && p[1] != '?' && ++depth > deepest && (deepest = depth) > limit)
                return limit + 1;
        }
        else if (*p == '>' && previous == '/')
        {
            --depth;
        }

        previous = *p;
    }

    return deepest;
}

/** True when a "&#x" reference's hex digits run to the end of the text: the
    framework's parser then steps past the text's terminating zero. */
bool hasUnclosedHexReferenceAtEnd (const char* p) noexcept
{
    for (const char* r = std::strstr (p, "&#"); r != nullptr; r = std::strstr (r + 2, "&#"))
    {
        if (r[2] != 'x' && r[2] != 'X')
            continue;

        const char* q = r + 3;
        while (std::isxdigit ((unsigned char) *q))
            ++q;

        if (*q == 0)
            return true;
    }

    return false;
}

/** An "&" right before a "<" makes the framework's parser read the text up
    to the next ";" as an entity and parse it again as XML, where its end is
    no longer checked. No well-formed document has it. */
bool hasReparsedEntity (const char* p) noexcept
{
    return std::strstr (p, "&<") != nullptr;
}

bool startsWithDoctype (const char* p) noexcept
{
    static constexpr char doctype[] = "<!doctype";
    for (size_t i = 0; i < sizeof (doctype) - 1; ++i)
        if (p[i] == 0 || (char) std::tolower ((unsigned char) p[i]) != doctype[i])
            return false;
    return true;
}
} // namespace

bool isAcceptable (const char* p)
{
    if (quoteBlindDepth (p, maximumDepth) > maximumDepth || hasUnclosedHexReferenceAtEnd (p) || hasReparsedEntity (p))
        return false;

    int depth = 0;
    bool seenElement = false;

    while (*p != 0)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, "<!--"))
        {
            p += 4;
            if (! skipPast (p, "-->"))
                return true; // an open comment hides the rest; the parser refuses it
            continue;
        }

        if (startsWith (p, "<![CDATA["))
        {
            p += 9;
            if (! skipPast (p, "]]>"))
                return true;
            continue;
        }

        if (startsWithDoctype (p))
            return false;

        if (startsWith (p, "<?"))
        {
            // Once the root has begun the framework's parser may never get
            // past one that text follows; before it (the declaration) it is
            // harmless.
            if (seenElement)
                return false;

            p += 2;
            if (! skipPast (p, "?>"))
                return true;
            continue;
        }

        if (p[1] == '/')
        {
            depth = std::max (0, depth - 1);
            p += 2;
            continue;
        }

        // An element's start tag: quoted attribute values may hold '>'. From
        // the first one on, any "<?" is refused, wherever a broken quote
        // may seem to put it.
        if (! seenElement && std::strstr (p, "<?") != nullptr)
            return false;
        seenElement = true;
        ++p;
        char previous = 0;
        while (*p != 0 && *p != '>')
        {
            if (*p == '"' || *p == '\'')
            {
                const char quote = *p++;
                while (*p != 0 && *p != quote)
                    ++p;
                if (*p == 0)
                    return true;
            }
            previous = *p++;
        }

        if (*p == 0)
            return true;

        if (previous != '/' && ++depth > maximumDepth)
            return false;

        ++p;
    }

    return true;
}

std::unique_ptr<juce::XmlElement> parseBytes (const void* data, size_t size)
{
    if (size > maximumBytes)
        return nullptr;

    const auto text = decodeStrictUtf8 (data, size);
    return text.has_value() ? parseText (*text) : nullptr;
}

std::unique_ptr<juce::XmlElement> parseText (const juce::String& text)
{
    if (text.getNumBytesAsUTF8() > maximumBytes || ! isAcceptable (text.toRawUTF8()))
        return nullptr;

    return juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile() || file.getSize() > (juce::int64) maximumBytes)
        return nullptr;

    juce::MemoryBlock block;
    if (! file.loadFileAsData (block))
        return nullptr;

    return parseBytes (block.getData(), block.getSize());
}
} // namespace GuardedXml

std::unique_ptr<juce::XmlElement> parseXmlGuarded (const juce::String& text)
{
    return GuardedXml::parseText (text);
}
