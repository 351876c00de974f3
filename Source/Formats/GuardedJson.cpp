#include "Formats/GuardedJson.h"

#include "Application/Base/Utf8Check.h"
#include "Formats/TextDecoding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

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
    digit,
    minus,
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
        for (int c = '0'; c <= '9'; ++c)
            classes[(size_t) c] = digit;
        classes['-'] = minus;
    }

    return classes;
}

constexpr auto outsideStrings = makeByteClasses (false);
constexpr auto insideStrings = makeByteClasses (true);

/** Exponents above this are refused: the framework's number reader sums
    them in an int without a check. Every double lies far inside it. */
constexpr juce::int64 largestExponent = 99999;

bool isDigit (unsigned char c) noexcept { return c >= '0' && c <= '9'; }

/** The framework keeps this many significant digits and drops the rest. */
constexpr int exactDigits = 18;

/** Beyond this exponent the framework answers 0 or infinity itself. */
constexpr juce::int64 exactExponent = 308;

int hexValue (unsigned char c) noexcept
{
    return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) c);
}

/** Whether the escape whose "u" `byte` points at encodes zero or a surrogate. */
bool isOddUnicodeEscape (const unsigned char* byte) noexcept
{
    if (*byte != 'u')
        return false;

    int code = 0;

    for (int i = 1; i <= 4; ++i)
    {
        const auto digit = hexValue (byte[i]);

        if (digit < 0)
            return false;

        code = code * 16 + digit;
    }

    return code == 0 || (code >= 0xd800 && code <= 0xdfff);
}

/** Reads the number whose first digit `byte` points at, leaving `byte` after
    it. False when the framework's parser would overflow on it: an integer
    part beyond the 64-bit range (it is summed in int64 before any fraction or
    exponent is seen) or an exponent beyond largestExponent. */
bool numberFits (const unsigned char*& byte, bool& exact, bool zeroDropped) noexcept
{
    constexpr auto largest = (juce::uint64) std::numeric_limits<juce::int64>::max();
    juce::uint64 magnitude = 0;
    bool fits = true;
    int digits = 0;
    const auto* start = byte;

    for (; isDigit (*byte); ++byte)
    {
        const auto d = (juce::uint64) (*byte - '0');
        if (magnitude > (largest - d) / 10)
            fits = false;
        else
            magnitude = magnitude * 10 + d;

        // Leading zeros of the integer part are not counted; every digit of
        // the fraction is.
        if (digits > 0 || d != 0)
            ++digits;
    }

    const auto* endOfInteger = byte;

    if (*byte == '.')
        for (++byte; isDigit (*byte); ++byte)
            ++digits;

    // Integers are summed exactly; only numbers with a point or an exponent
    // lose their digits past the 18th.
    const bool isDouble = endOfInteger != byte || *byte == 'e' || *byte == 'E';

    if (isDouble && digits > exactDigits)
    {
        if (zeroDropped)
        {
            auto* d = const_cast<unsigned char*> (start);
            int counted = 0;

            for (; d != byte; ++d)
            {
                if (! isDigit (*d) || (counted == 0 && *d == '0' && d < endOfInteger))
                    continue;

                if (++counted > exactDigits)
                    *d = '0';
            }
        }
        else
        {
            exact = false;
        }
    }

    if (*byte == 'e' || *byte == 'E')
    {
        ++byte;
        if (*byte == '+' || *byte == '-')
            ++byte;

        juce::int64 exponent = 0;
        for (; isDigit (*byte); ++byte)
        {
            exponent = exponent * 10 + (*byte - '0');
            if (exponent > exactExponent)
                exact = false;
            if (exponent > largestExponent)
            {
                fits = false;
                exponent = largestExponent;
            }
        }
    }

    return fits;
}
} // namespace

int measureDepth (juce::String::CharPointerType text, int limit)
{
    return measureShape (text, limit).depth;
}

TextShape measureShape (juce::String::CharPointerType text, int limit, bool zeroDroppedDigits)
{
    // Bytes, not characters: in UTF-8 every byte of a multi-byte character is
    // above 127, so quotes, backslashes and brackets are found the same way,
    // and an escape that skips a lead byte leaves only bytes that match nothing.
    const auto* byte = reinterpret_cast<const unsigned char*> (text.getAddress());
    int depth = 0, deepest = 0;
    TextShape shape;
    const auto answer = [&] (int measured) {
        shape.depth = measured;
        return shape;
    };

    for (;;)
    {
        while (outsideStrings[*byte] == plain)
            ++byte;

        switch (outsideStrings[*byte++])
        {
            case end:
                return answer (deepest);

            case opening:
                if (++depth > deepest && (deepest = depth) > limit)
                    return answer (limit + 1);
                break;

            case closing:
                depth = std::max (0, depth - 1);
                break;

            case quote:
            {
                const bool empty = *byte == '"';

                for (;;)
                {
                    while (insideStrings[*byte] == plain)
                        ++byte;

                    const auto c = insideStrings[*byte++];

                    if (c == backslash && isOddUnicodeEscape (byte))
                        shape.stringsPlain = false;

                    if (c == end || (c == backslash && *byte++ == 0))
                        return answer (deepest);

                    if (c == quote)
                        break;
                }

                if (empty)
                {
                    auto next = byte;

                    while (*next == ' ' || *next == '\t' || *next == '\n' || *next == '\r')
                        ++next;

                    if (*next == ':')
                        shape.stringsPlain = false;
                }
                break;
            }

            case minus:
                // The framework's parser takes whatever follows a minus (after
                // white space) as the first digit, with the value c - '0': a
                // letter there starts a number it sums without a check.
                while (*byte == ' ' || *byte == '\t' || *byte == '\r' || *byte == '\n')
                    ++byte;
                if (! isDigit (*byte))
                    shape.numbersFit = false;
                break;

            case digit:
                --byte;
                shape.numbersFit = numberFits (byte, shape.numbersExact, zeroDroppedDigits) && shape.numbersFit;
                break;

            default:
                break;
        }
    }
}

namespace
{
juce::var parseValid (const juce::String& text);
}

juce::var parse (const juce::String& text)
{
    if (text.isEmpty())
        return {};

    // A string made from bytes that are not UTF-8 keeps them as they are:
    // the framework's decoder then reads some of them as other characters (a
    // lone continuation byte as an ASCII digit, which the byte scan would
    // miss) and may run past the end. Such bytes become U+FFFD first, as in
    // every other text from outside.
    if (! isValidUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return parseValid (decodeTextBytes (text.toRawUTF8(), text.getNumBytesAsUTF8()));

    return parseValid (text);
}

namespace
{
juce::var parseValid (const juce::String& text)
{
    if (const auto shape = measureShape (text.getCharPointer()); shape.depth > maximumDepth || ! shape.numbersFit)
        return {};

    juce::var result;

    if (juce::JSON::parse (text, result).failed())
        return {};

    return result;
}
} // namespace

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
    text.preallocateBytes (size + readAheadPadding);
    auto* buffer = text.getCharPointer().getAddress();
    std::memset (buffer + size, 0, readAheadPadding);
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

    if (hasByteOrderMark || ! isValidUtf8 (buffer, numRead))
        return juce::String::createStringFromData (buffer, (int) numRead);

    return text;
}

juce::var parseFile (const juce::File& file)
{
    return parse (readFile (file));
}
} // namespace GuardedJson
