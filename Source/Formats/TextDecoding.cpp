/*
 * Turns the bytes of outside text files into valid strings. It reads a size-limited file, chooses
 * UTF-16 or UTF-8 by the byte-order mark, and replaces every invalid sequence and every NUL with
 * U+FFFD. UTF-16 is recoded into UTF-8 before the framework's string is built, so both paths end
 * in the same conversion.
 */
#include "Formats/TextDecoding.h"

#include <utf8.h>

#include <string>

namespace
{
constexpr juce::uint32 replacement = 0xfffd;

juce::String fromUtf8WithoutNul (std::string text)
{
    std::string result;
    result.reserve (text.size());

    for (const char c : text)
    {
        // The text is valid UTF-8 here, and every byte of a multi-byte sequence is 0x80 or above,
        // so a zero byte is always a NUL character.
        if (c == 0)
            utf8::append (replacement, std::back_inserter (result));
        else
            result.push_back (c);
    }

    return juce::String::fromUTF8 (result.data(), (int) result.size());
}

juce::String decodeUtf16 (const juce::uint8* bytes, size_t size, bool bigEndian)
{
    std::string utf8Text;
    // A 2-byte unit gives at most 3 UTF-8 bytes, and a surrogate pair's 4 bytes give 4.
    utf8Text.reserve (size * 3 / 2);
    auto unitAt = [&] (size_t i) {
        return (juce::uint32) (bigEndian ? (bytes[i] << 8) | bytes[i + 1] : bytes[i] | (bytes[i + 1] << 8));
    };

    size_t i = 0;

    for (; i + 1 < size; i += 2)
    {
        auto unit = unitAt (i);

        if (unit >= 0xd800 && unit <= 0xdbff)
        {
            // The low unit counts only when both of its bytes are present. Otherwise 0 is used,
            // which fails the range check below.
            const auto low = i + 3 < size ? unitAt (i + 2) : 0u;

            if (low >= 0xdc00 && low <= 0xdfff)
            {
                // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The extra step of 2 skips the low unit just used.
                unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                i += 2;
            }
            else
            {
                // Only the unpaired high surrogate is replaced; the unit after it is decoded on
                // its own in the next round.
                unit = replacement;
            }
        }
        else if ((unit >= 0xdc00 && unit <= 0xdfff) || unit == 0)
        {
            unit = replacement;
        }

        utf8::append (unit, std::back_inserter (utf8Text));
    }

    // A byte left over is a cut-off unit.
    if (i < size)
        utf8::append (replacement, std::back_inserter (utf8Text));

    return juce::String::fromUTF8 (utf8Text.data(), (int) utf8Text.size());
}
} // namespace

bool readTextFileBytes (const juce::File& file, juce::MemoryBlock& bytes)
{
    // The block is emptied first, so it is empty whenever the function returns false.
    bytes.reset();

    if (! file.existsAsFile() || file.getSize() > maximumTextFileSize)
        return false;

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return false;

    // The size is read again from the open stream: the file may have grown.
    const auto size = stream.getTotalLength();

    if (size < 0 || size > maximumTextFileSize)
        return false;

    bytes.setSize ((size_t) size);
    return stream.read (bytes.getData(), (int) size) == (int) size;
}

juce::String decodeTextBytes (const void* data, size_t size)
{
    // Null or empty input gives empty text.
    if (data == nullptr || size == 0 || size > (size_t) maximumTextFileSize)
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (size >= 2 && bytes[0] == 0xff && bytes[1] == 0xfe)
        return decodeUtf16 (bytes + 2, size - 2, false);

    if (size >= 2 && bytes[0] == 0xfe && bytes[1] == 0xff)
        return decodeUtf16 (bytes + 2, size - 2, true);

    if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
    {
        // The UTF-8 mark is dropped so that it does not become the first character.
        bytes += 3;
        size -= 3;
    }

    const auto* text = reinterpret_cast<const char*> (bytes);
    std::string valid;
    valid.reserve (size);
    utf8::replace_invalid (text, text + size, std::back_inserter (valid));
    return fromUtf8WithoutNul (std::move (valid));
}
