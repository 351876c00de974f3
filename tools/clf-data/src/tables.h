#pragma once
// Hand-written language tables of the data tool: phone lists, the Mandarin
// initials x finals grid, the kana tables and the Japanese onset table.

#include <string>
#include <utility>
#include <vector>

namespace clfdata {

// One phone of a phone list: its name and its class name.
struct phone {
    std::string name;
    std::string cls;
};

const std::vector<phone>& english_phones();
const std::vector<phone>& mandarin_xsampa_phones();
const std::vector<phone>& mandarin_pinyin_c_phones();
const std::vector<phone>& japanese_romaji_phones();

// A toneless Mandarin syllable as "cedict" spells it, with its phonemes in
// both phoneme sets.
struct mandarin_syllable {
    std::string spelling;
    std::vector<std::string> xsampa;
    std::vector<std::string> pinyin_c;
};

// Every syllable of the initials x finals grid plus the few interjection
// syllables, sorted by spelling.
std::vector<mandarin_syllable> mandarin_syllables();

// Kana character (UTF-8) and its romaji.
using kana_entry = std::pair<std::string, std::string>;

const std::vector<kana_entry>& hiragana_table();
const std::vector<kana_entry>& katakana_table();
const std::vector<kana_entry>& small_kana_table();

// Phonemes of one romaji syllable, or an empty list when the onset is not
// in the table.
std::vector<std::string> romaji_syllable_phonemes(const std::string& syllable);

} // namespace clfdata
