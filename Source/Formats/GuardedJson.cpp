#include "Formats/GuardedJson.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace GuardedJson
{
namespace
{
enum ByteClass : unsigned char
{
    plain,
    quote,
    backslash,
    opening,
    closing,
    end
};

/** What a byte means outside strings (`inString` false) or inside them. */
constexpr std::array<ByteClass, 256> makeByteClasses (bool inString)
{
    std::array<ByteClass, 256> classes {};
    classes[0] = end;
    classes['"'] = quote;

    if (inString)
    {
        classes['\\'] = backslash;
    }
    else
    {
        classes['['] = classes['{'] = opening;
        classes[']'] = classes['}'] = closing;
    }

    return classes;
}

constexpr auto outsideStrings = makeByteClasses (false);
constexpr auto insideStrings = makeByteClasses (true);

/** What CharPointer_UTF8::isValidString answers, with a fast path for the
    plain ASCII the writer produces: whole words are checked at once. */
bool isValidUTF8 (const char* text, size_t size)
{
    constexpr juce::uint64 highBits = 0x8080808080808080ull, lowBits = 0x0101010101010101ull;
    size_t i = 0;

    for (; i + 8 <= size; i += 8)
    {
        juce::uint64 word;
        std::memcpy (&word, text + i, sizeof (word));

        // A byte above 127 or a zero byte ends the fast path.
        if (((word | ((word - lowBits) & ~word)) & highBits) != 0)
            break;
    }

    return juce::CharPointer_UTF8::isValidString (text + i, (int) (size - i));
}
} // namespace

int measureDepth (juce::String::CharPointerType text, int limit)
{
    // Bytes, not characters: in UTF-8 every byte of a multi-byte character is
    // above 127, so quotes, backslashes and brackets are found the same way,
    // and an escape that skips a lead byte leaves only bytes that match nothing.
    const auto* byte = reinterpret_cast<const unsigned char*> (text.getAddress());
    int depth = 0, deepest = 0;

    for (;;)
    {
        while (outsideStrings[*byte] == plain)
            ++byte;

        switch (outsideStrings[*byte++])
        {
            case end:
                return deepest;

            case opening:
                if (++depth > deepest && (deepest = depth) > limit)
                    return limit + 1;
                break;

            case closing:
                depth = std::max (0, depth - 1);
                break;

            case quote:
                for (;;)
                {
                    while (insideStrings[*byte] == plain)
                        ++byte;

                    const auto c = insideStrings[*byte++];

                    if (c == end || (c == backslash && *byte++ == 0))
                        return deepest;

                    if (c == quote)
                        break;
                }
                break;

            default:
                break;
        }
    }
}

juce::var parse (const juce::String& text)
{
    if (text.isEmpty() || measureDepth (text.getCharPointer()) > maximumDepth)
        return {};

    juce::var result;

    if (juce::JSON::parse (text, result).failed())
        return {};

    return result;
}

juce::String readFile (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile() || file.getSize() > maximumFileSize)
        return {};

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return {};

    // The bytes go straight into the string's own buffer: a project can be
    // a hundred megabytes, and a second copy of it costs as much as parsing.
    const auto size = (size_t) std::clamp<juce::int64> (stream.getTotalLength(), 0, maximumFileSize);
    juce::String text;
    text.preallocateBytes (size);
    auto* buffer = text.getCharPointer().getAddress();
    size_t numRead = 0;

    while (numRead < size)
    {
        const auto n = stream.read (buffer + numRead, (int) std::min<size_t> (size - numRead, 1 << 24));

        if (n <= 0)
            break;

        numRead += (size_t) n;
    }

    buffer[numRead] = 0;

    // Anything but plain UTF-8 is decoded as the framework decodes files:
    // UTF-16 or UTF-8 with a byte-order mark, and Windows-1252 for bytes
    // that are not UTF-8. The text ends at the first zero byte either way.
    const auto* bytes = reinterpret_cast<const juce::uint8*> (buffer);
    const bool hasByteOrderMark = numRead >= 2
                                  && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
                                      || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)
                                      || (numRead >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes)));

    if (hasByteOrderMark || ! isValidUTF8 (buffer, numRead))
        return juce::String::createStringFromData (buffer, (int) numRead);

    return text;
}

juce::var parseFile (const juce::File& file)
{
    return parse (readFile (file));
}
} // namespace GuardedJson
