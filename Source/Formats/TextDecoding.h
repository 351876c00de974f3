#pragma once

#include "Application/Base/Utf8Check.h"

#include <juce_core/juce_core.h>

#include <cstddef>

/** Text files from outside larger than this are not read: decoding may
    triple the size, and the framework's strings count in int. */
constexpr juce::int64 maximumTextFileSize = (juce::int64) 256 << 20;

/** The file's bytes, or false when it is missing, not a file, unreadable
    or larger than maximumTextFileSize. */
bool readTextFileBytes (const juce::File& file, juce::MemoryBlock& bytes);

/** Text of a file from outside: a UTF-8 byte-order mark is skipped, UTF-16
    LE or BE with a byte-order mark is decoded, and everything else is read
    as UTF-8. Every invalid sequence (stray continuation bytes, overlong
    forms, surrogates, values above U+10FFFF, a cut-off sequence, an
    unpaired UTF-16 surrogate) and every NUL becomes U+FFFD, so the result is
    always valid text for the readers behind (the language front end reads
    lyrics as UTF-8). More than maximumTextFileSize bytes give empty text. */
juce::String decodeTextBytes (const void* data, size_t size);
