#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** True when the bytes are what the framework's UTF-8 decoder can read
    without running past them: the answer of CharPointer_UTF8::isValidString,
    with a fast path for plain ASCII, which is checked a word at a time. A
    zero byte ends the check, as it ends the framework's strings. */
bool isValidUtf8 (const char* text, size_t size) noexcept;
