#include "Application/Base/Utf8Check.h"

#include <cstring>

bool isValidUtf8 (const char* text, size_t size) noexcept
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
