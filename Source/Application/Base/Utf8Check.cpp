/*
 * Checks and decodes outside UTF-8. An ASCII fast path scans 8 bytes at a time and hands the rest
 * to the utf8 library; the decoder drops a byte-order mark and refuses zero bytes before
 * converting.
 */
#include "Application/Base/Utf8Check.h"

#include <cstdint>
#include <cstring>

#include <utf8.h>

bool isValidUtf8 (const void* data, size_t size) noexcept
{
    const auto* text = static_cast<const char*> (data);
    constexpr std::uint64_t highBits = 0x8080808080808080ull;
    size_t i = 0;

    for (; i + 8 <= size; i += 8)
    {
        std::uint64_t word;
        std::memcpy (&word, text + i, sizeof (word));

        if ((word & highBits) != 0)
            break;
    }

    // E.g. for 10 ASCII bytes, one word passes, i becomes 8, and the library checks the last 2
    // bytes.
    return i == size || utf8::is_valid (text + i, text + size);
}

std::optional<juce::String> decodeStrictUtf8 (const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        size -= 3;
    }

    if (std::memchr (bytes, 0, size) != nullptr || ! isValidUtf8 (bytes, size))
        return std::nullopt;

    return juce::String::fromUTF8 (bytes, (int) size);
}
