#pragma once

#include <cstddef>

/** True when the bytes are UTF-8 without a single invalid sequence (stray
    continuation bytes, overlong forms, surrogates, values above U+10FFFF, a
    cut-off sequence); NUL bytes count as valid. Plain ASCII, what the
    project writer produces, is checked a word at a time. */
bool isValidUtf8 (const void* data, size_t size) noexcept;
