// Character classes of single code points and the punctuation class table.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace clf {

// Bits returned by classify_char; `other` only when no other bit applies.
struct char_class {
    static constexpr int basic = 0x01;
    static constexpr int kana = 0x02;
    static constexpr int kanji = 0x04;
    static constexpr int digit = 0x08;
    static constexpr int nul = 0x10;
    static constexpr int latin = 0x20;
    static constexpr int other = 0x40;
    static constexpr int space = 0x80;
};

int classify_char(std::int32_t code_point);

// One UTF-8 character -> "period", "comma", "quote", "colon", "semicolon",
// "exclamation", "question", "parenthesis" or "space". Read-only.
const std::unordered_map<std::string, std::string>& punctuation_classes();

// The class name of one character, or an empty text when it has none.
std::string punctuation_class(const std::string& character);

} // namespace clf
