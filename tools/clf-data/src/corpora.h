#pragma once
// Training and evaluation material made from the dumped dictionaries: the
// word lists of IPAdic, the held-out split of the English dictionary, the
// tokenizer's pseudo-sentences and the error measures.

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace clfdata {

// One IPAdic entry: surface form, part of speech (field 5), cost and the
// reading in katakana (field 12), and the part of speech's first subclass
// (field 6).
struct ipadic_entry {
    std::string surface;
    std::string pos;
    int cost = 0;
    std::string reading;
    std::string subclass;
};

// Every entry of the UTF-8 word lists in `folder` (files in name order,
// lines in file order).
std::vector<ipadic_entry> read_ipadic(const std::string& folder);

// Katakana turned into hiragana; other characters unchanged.
std::string katakana_to_hiragana(const std::string& text);

// word -> readings, each a list of symbols; words and readings sorted.
using pronouncing_corpus = std::map<std::string, std::vector<std::vector<std::string>>>;

struct kanji_corpus_result {
    pronouncing_corpus corpus;
    std::size_t refused = 0; // surfaces or readings that cannot be model symbols
};

// Surfaces holding a kanji, with their readings as hiragana characters,
// except the surfaces in `held_out`. A surface with several readings lists
// each reading as often as reading_weight of its cheapest entry says, so the
// trainer sees the common reading more often than the rare ones.
kanji_corpus_result make_kanji_corpus(const std::vector<ipadic_entry>& entries,
                                      const std::set<std::string>& held_out = {});

// Copies of a reading in the training corpus, from IPAdic's cost (lower is
// commoner): 1 at a cost of 7001 or more, up to 4 at 3000 or less.
int reading_weight(int cost);

// A common kanji word and its reading as hiragana characters.
struct common_word {
    std::string surface;
    std::vector<std::string> reading;
};

// The `count` cheapest IPAdic surfaces of two or more characters holding a
// kanji (content words, no proper names), each with its cheapest reading;
// cheapest first.
std::vector<common_word> common_kanji_words(const std::vector<ipadic_entry>& entries,
                                            std::size_t count);

// Deterministic 10% held-out share of a word (by its base headword).
bool is_held_out(const std::string& base_word);

// Levenshtein distance of two symbol sequences.
std::size_t edit_distance(const std::vector<std::string>& a, const std::vector<std::string>& b);

std::vector<std::string> strip_stress(std::vector<std::string> phonemes);

struct error_rates {
    std::size_t words = 0;
    std::size_t word_errors = 0;
    std::size_t phoneme_edits = 0;
    std::size_t reference_phonemes = 0;
    double word_error_rate() const { return words ? double(word_errors) / double(words) : 0.0; }
    double phoneme_error_rate() const {
        return reference_phonemes ? double(phoneme_edits) / double(reference_phonemes) : 0.0;
    }
};

// Adds one word: a miss when the hypothesis equals none of the references;
// its edits are those to the nearest reference, over that reference's length.
void score_word(error_rates& rates, const std::vector<std::string>& hypothesis,
                const std::vector<std::vector<std::string>>& references);

// Pseudo-sentences for the tokenizer: words strung by part-of-speech
// patterns from IPAdic surfaces of kana and kanji, cheap entries first.
class sentence_maker {
public:
    explicit sentence_maker(const std::vector<ipadic_entry>& entries);
    std::vector<std::string> sentence(std::mt19937& rng) const;

private:
    const std::string& pick(const std::vector<std::string>& list, std::mt19937& rng) const;
    std::map<std::string, std::vector<std::string>> words_; // by word class
};

} // namespace clfdata
