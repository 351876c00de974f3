// Cutting a phrase into words, numbers and pauses: the shared sentence
// splitter and pause merger, dictionary maximum matching, and the English
// token rules.
#pragma once

#include "clf/environment.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace clf {

// Items by character class: runs of Latin letters, of kana and kanji, of
// digits, "$", and classified punctuation; positions are byte offsets. A
// "space" is dropped with drop_spaces and right after another "space".
std::vector<text_item> split_sentence(std::shared_ptr<environment> environment, std::string text,
                                      bool drop_spaces);

// Keeps words (Latin runs and "$" become words), drops the rest, and turns
// every run of punctuation after a kept item into one pause.
std::vector<text_item> merge_punctuation(std::shared_ptr<environment> environment,
                                         std::vector<text_item> items);

// "period" when the run holds "period", "exclamation" or "question", else
// "comma"; at the position of the run's first item.
text_item make_pause(std::shared_ptr<environment> environment, std::vector<text_item> run);

// Bidirectional maximum matching against the dictionary's keys: fewer
// words, then fewer one-character words, then the backward cut.
string_list max_match_segment(const std::unordered_map<std::string, string_table>& dictionary,
                              std::string text, int max_length);
std::string concat_chars(const string_list& chars, int from, int to);
int count_single_char_words(const string_list& words);

// Cuts every kana-kanji run into words by cut (not lexical, at the byte
// offsets of their pieces) and makes words of Latin runs; other items stay.
std::vector<text_item>
cut_kana_kanji_runs(std::shared_ptr<environment> environment, std::vector<text_item> items,
                    const std::function<string_list(const std::string&)>& cut);

// Latin runs become words; kana-kanji runs are dropped when merging.
std::vector<text_item> filter_english_kinds(std::vector<text_item> items, bool merge);

// Rejoins contractions and possessives cut at an apostrophe, joins "$" with
// the number after it, makes ordinals of numbers with a suffix, and drops
// blanks.
std::vector<text_item> merge_english_tokens(std::shared_ptr<environment> environment,
                                            std::vector<text_item> items);

} // namespace clf
