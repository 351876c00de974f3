#pragma once
// Orders the readings of CC-CEDICT's single characters by how common they
// are, and keeps rare words whose reading differs from the characters'
// common readings out of the word list, from a word-frequency list.

#include "convert.h"

#include <map>
#include <string>
#include <vector>

namespace clfdata {

// A word of the frequency list: its count in the list's corpus and its
// part-of-speech tag.
struct word_frequency {
    long long count = 0;
    std::string tag;
};
using word_frequencies = std::map<std::string, word_frequency>;

// Lines "WORD COUNT TAG" (the nodejieba dictionary); the first line of a
// word counts.
word_frequencies parse_word_frequencies(const std::string& text);

// Two-character words rarer than this (in the list's counts) are dropped
// when their reading differs from that of their characters: longest-match
// cutting would take them wherever the two characters meet by chance, as
// in 中的. Longer words seldom meet by chance and stay.
constexpr long long rare_word_count = 5;

struct ranked_cedict {
    cedict_result converted;
    std::size_t single_character_lines = 0;
    std::size_t rare_words_dropped = 0;
};

// convert_cedict, then: the lines of single-character entries first, each
// character's readings commonest first (ties in source order), then the
// multi-character entries in source order without the rare two-character
// words above.
//
// A reading's count for a character is the sum of the counts of the listed
// multi-character words whose one dictionary reading uses it at that
// character, plus the character's own count as a word when the reading
// takes it: a character tagged as a particle gives its count to the
// readings whose senses name a particle or marker; any other character
// shares it among its readings by their number of free senses (not a bound
// form, literary, archaic, a variant, a surname, a cross-reference).
// Readings of proper names (a capital letter) come after every other.
ranked_cedict rank_cedict(const std::vector<raw_row>& rows, const word_frequencies& frequencies);

} // namespace clfdata
