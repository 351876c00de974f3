#pragma once

#include <juce_core/juce_core.h>

/** JSON parsing for files from outside. The framework's parser recurses once
    per bracket and counts string sizes in int, so deep or huge input is
    turned away before it gets there. */
namespace GuardedJson
{
/** Deeper bracket nesting than this is not accepted. */
constexpr int maximumDepth = 64;

/** Bytes past the end of the text that readFile allocates (zeroed), so
    that parsers which read ahead in blocks need no copy of the file. */
constexpr size_t readAheadPadding = 64;

/** Files larger than this are not read. */
constexpr juce::int64 maximumFileSize = (juce::int64) 1 << 30;

/** The deepest bracket nesting outside strings; stops counting once past
    `limit` and answers limit + 1. */
int measureDepth (juce::String::CharPointerType text, int limit = maximumDepth);

/** The nesting of a text and whether its numbers fit the framework's parser. */
struct TextShape
{
    int depth = 0;          ///< as measureDepth answers
    bool numbersFit = true; ///< false when an integer part exceeds the 64-bit range or an exponent 99,999

    /** Every number with a point or an exponent has at most 18 significant
        digits (or had the rest zeroed) and an exponent within ±308, so the
        framework's reader rounds it as a correctly rounding parser does. */
    bool numbersExact = true;

    /** No string holds an escaped zero or surrogate, and no key is empty:
        the framework's parser refuses or re-encodes those where others
        accept them. */
    bool stringsPlain = true;
};

/** measureDepth, and a look at every number outside strings.

    With `zeroDroppedDigits` the text is written to: the digits the
    framework's parser ignores (past the 18th significant one of a number
    with a point or an exponent) become zeros. Every parser then reads the
    value the framework reads, and the framework reads the same as before. */
TextShape measureShape (juce::String::CharPointerType text, int limit = maximumDepth, bool zeroDroppedDigits = false);

/** The parsed object or array; void for text that is empty, not valid JSON,
    nested deeper than maximumDepth, or holding a number the framework's
    parser would overflow on. The text ends at a zero byte. */
juce::var parse (const juce::String& text);

/** The file as text, or empty when it is missing, not a file, unreadable or
    larger than maximumFileSize. */
juce::String readFile (const juce::File& file);

/** readFile, then parse. */
juce::var parseFile (const juce::File& file);
} // namespace GuardedJson
