#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

/** True when the bytes are UTF-8 without a single invalid sequence (stray
    continuation bytes, overlong forms, surrogates, values above U+10FFFF, a
    cut-off sequence); NUL bytes count as valid. Plain ASCII, what the
    project writer produces, is checked a word at a time. */
bool isValidUtf8 (const void* data, size_t size) noexcept;

/** The text of bytes from outside, a leading UTF-8 byte-order mark dropped;
    none when they hold a zero byte (it would end the text where no check
    looks) or are not valid UTF-8. */
std::optional<juce::String> decodeStrictUtf8 (const void* data, size_t size);
