/*
 * Sorts code points into character classes, and punctuation characters into pause and quote
 * classes. classify_char returns a bit set, so one code point may carry several classes, and it
 * returns other only when none applies. punctuation_class maps one character's UTF-8 text to a
 * class name through a table built on first use, and gives an empty string for anything not
 * listed.
 */
#include "clf/char_class.h"

namespace clf {

// For example, 0x35 gives basic | digit, 0x41 gives basic | latin, 0x20 gives basic | space and 0
// gives basic | nul. 0x3000 is space alone, since it lies above the basic range. A tab gets only
// basic here, though the punctuation table below calls it space.
int classify_char(std::int32_t cp) {
    int bits = 0;
    if (cp < 0xA0) bits |= char_class::basic;
    if ((cp >= 0x3041 && cp <= 0x3096) || (cp >= 0x30A1 && cp <= 0x30FA) || cp == 0x30FC)
        bits |= char_class::kana;
    if ((cp >= 0x4E00 && cp <= 0x9FFF) || cp == 0x3005) bits |= char_class::kanji;
    if (cp >= 0x30 && cp <= 0x39) bits |= char_class::digit;
    if (cp == 0) bits |= char_class::nul;
    if ((cp >= 0x41 && cp <= 0x5A) || (cp >= 0x61 && cp <= 0x7A)) bits |= char_class::latin;
    if (cp == 0x20 || cp == 0x3000) bits |= char_class::space;
    return bits == 0 ? char_class::other : bits;
}

const std::unordered_map<std::string, std::string>& punctuation_classes() {
    // Built on first use, so no static-initialisation order can see it empty.
    static const std::unordered_map<std::string, std::string> table = {
        {".", "period"},
        {"\xE3\x80\x82", "period"}, // U+3002
        {"\xE2\x80\xA6", "period"}, // U+2026
        {",", "comma"},
        {"\xEF\xBC\x8C", "comma"}, // U+FF0C
        {"\xE3\x80\x81", "comma"}, // U+3001
        {"'", "quote"},
        {"\xE2\x80\x98", "quote"}, // U+2018
        {"\xE2\x80\x99", "quote"}, // U+2019
        {"\xE3\x80\x8C", "quote"}, // U+300C
        {"\xE3\x80\x8D", "quote"}, // U+300D
        {"\"", "quote"},
        {"\xE2\x80\x9C", "quote"}, // U+201C
        {"\xE2\x80\x9D", "quote"}, // U+201D
        {"\xE3\x80\x8E", "quote"}, // U+300E
        {"\xE3\x80\x8F", "quote"}, // U+300F
        {"\xE3\x80\x8A", "quote"}, // U+300A
        {"\xE3\x80\x8B", "quote"}, // U+300B
        {":", "colon"},
        {"\xEF\xBC\x9A", "colon"}, // U+FF1A
        {";", "semicolon"},
        {"\xEF\xBC\x9B", "semicolon"}, // U+FF1B
        {"!", "exclamation"},
        {"\xEF\xBC\x81", "exclamation"}, // U+FF01
        {"?", "question"},
        {"\xEF\xBC\x9F", "question"}, // U+FF1F
        {"(", "parenthesis"},
        {")", "parenthesis"},
        {"\xEF\xBC\x88", "parenthesis"}, // U+FF08
        {"\xEF\xBC\x89", "parenthesis"}, // U+FF09
        {"[", "parenthesis"},
        {"]", "parenthesis"},
        {"\xE3\x80\x90", "parenthesis"}, // U+3010
        {"\xE3\x80\x91", "parenthesis"}, // U+3011
        {"{", "parenthesis"},
        {"}", "parenthesis"},
        {"|", "parenthesis"},
        {" ", "space"},
        {"\xE3\x80\x80", "space"}, // U+3000
        {"\t", "space"},
    };
    return table;
}

// Matches whole keys only, so a text of two characters gets an empty class.
std::string punctuation_class(const std::string& character) {
    const auto& table = punctuation_classes();
    auto it = table.find(character);
    return it == table.end() ? std::string() : it->second;
}

} // namespace clf
