/*
 * Turns the IPAdic word lists into training material and scores pronunciation results. read_ipadic
 * yields entries that make_kanji_corpus, common_kanji_words and sentence_maker each filter by
 * UTF-8 validity and character class. Readings move from katakana to hiragana, and IPAdic's cost
 * is read as commonness, lower meaning commoner. make_kanji_corpus weights the several readings of
 * a surface by reading_weight, and common_kanji_words ranks surfaces by their cheapest cost.
 * is_held_out splits words by a fixed hash, while edit_distance, strip_stress and score_word add
 * to error_rates. sentence_maker keeps per-class word lists, cheapest first, and strings them by
 * patterns using the caller's random engine.
 */
#include "corpora.h"

#include "convert.h"

#include "clf/char_class.h"
#include "clf/strings.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <utf8.h>

namespace clfdata {

std::vector<ipadic_entry> read_ipadic(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".csv") files.push_back(e.path());
    // Sorting by path fixes the entry order whatever order the directory yields, so everything
    // built from the entries is reproducible.
    std::sort(files.begin(), files.end());
    if (files.empty()) throw tool_error("no word lists in " + folder);
    std::vector<ipadic_entry> out;
    for (const auto& f : files) {
        for (const auto& line : clf::split_lines(read_file(f.string()), true)) {
            if (line.empty()) continue;
            const auto fields = clf::split(line, ',');
            if (fields.size() < 13)
                throw tool_error(f.string() + ": a line holds fewer than 13 fields");
            // The brace order follows the struct: field 0 is the surface, 4 the part of speech, 3
            // the cost, 11 the reading and 5 the subclass. std::stoi throws on a cost that is not
            // a number, which ends the run just as a short line does.
            out.push_back({fields[0], fields[4], std::stoi(fields[3]), fields[11], fields[5]});
        }
    }
    return out;
}

namespace {

// utfcpp's checked conversion throws on invalid UTF-8, so the text must be valid; the corpus
// builders test utf8::is_valid before calling the helpers that use it.
std::vector<std::int32_t> code_points(const std::string& text) {
    std::vector<std::int32_t> out;
    utf8::utf8to32(text.begin(), text.end(), std::back_inserter(out));
    return out;
}

// Every code point needs at least one of the bits in `bits`, so kana | kanji accepts text that
// mixes the two. Empty text gives false, so an empty reading is refused.
bool all_of_class(const std::string& text, int bits) {
    if (text.empty()) return false;
    const auto cps = code_points(text);
    return std::all_of(cps.begin(), cps.end(),
                       [&](std::int32_t c) { return clf::classify_char(c) & bits; });
}

bool any_kanji(const std::string& text) {
    const auto cps = code_points(text);
    return std::any_of(cps.begin(), cps.end(), [](std::int32_t c) {
        return clf::classify_char(c) & clf::char_class::kanji;
    });
}

bool symbols_safe(const std::vector<std::string>& symbols) {
    return std::all_of(symbols.begin(), symbols.end(), is_key_safe);
}

} // namespace

// In Unicode, the code points U+30A1..U+30F6 (ァ to ヶ) lie 0x60 above their hiragana; for example カ
// U+30AB becomes か U+304B. Everything outside that range passes unchanged, the prolonged sound
// mark ー included.
std::string katakana_to_hiragana(const std::string& text) {
    std::u32string out;
    for (auto c : code_points(text))
        out.push_back(static_cast<char32_t>(c >= 0x30A1 && c <= 0x30F6 ? c - 0x60 : c));
    std::string bytes;
    utf8::utf32to8(out.begin(), out.end(), std::back_inserter(bytes));
    return bytes;
}

// Integer division truncates toward zero and the clamp keeps the quotient in 0..3. Traces: cost 0
// gives 4, clamped to 3, for 4 copies; 3000 gives 3, for 4 copies; 5000 gives 2, for 3; 7000 gives
// 1, for 2; 7001 gives 0, for 1; 12000 gives -1, clamped to 0, for 1.
int reading_weight(int cost) {
    return 1 + std::clamp((9000 - cost) / 2000, 0, 3);
}

kanji_corpus_result make_kanji_corpus(const std::vector<ipadic_entry>& entries,
                                      const std::set<std::string>& held_out) {
    // surface -> reading -> cheapest cost of an entry with that reading
    std::map<std::string, std::map<std::vector<std::string>, int>> pairs;
    kanji_corpus_result r;
    for (const auto& e : entries) {
        // Invalid UTF-8, surfaces without a kanji and held-out surfaces are skipped without
        // counting. Only entries that fail the reading and symbol checks below add to refused.
        if (!utf8::is_valid(e.surface.begin(), e.surface.end()) ||
            !utf8::is_valid(e.reading.begin(), e.reading.end()) || !any_kanji(e.surface) ||
            held_out.count(e.surface))
            continue;
        const auto letters = clf::split_utf8(e.surface, false);
        const std::string reading = katakana_to_hiragana(e.reading);
        // Converting first lets katakana readings pass the kana check. An empty reading fails here
        // because all_of_class is false on empty text.
        if (!all_of_class(reading, clf::char_class::kana)) {
            ++r.refused;
            continue;
        }
        const auto kana = clf::split_utf8(reading, false);
        // Both the surface characters and the reading characters become model symbols, so each one
        // must be key safe.
        if (!symbols_safe(letters) || !symbols_safe(kana)) {
            ++r.refused;
            continue;
        }
        // The same surface with the same reading from several entries, for example under different
        // parts of speech, collapses into one pair that keeps the lowest cost.
        auto [at, added] = pairs[e.surface].emplace(kana, e.cost);
        if (!added) at->second = std::min(at->second, e.cost);
    }
    // Readings come out in the order of their character lists, not by cost. A lone reading is
    // listed once whatever its cost. With several readings, costs of 3000 and 8000 give 4 copies
    // and 1 copy.
    for (auto& [word, readings] : pairs) {
        auto& out = r.corpus[word];
        for (const auto& [kana, cost] : readings)
            out.insert(out.end(), readings.size() > 1 ? reading_weight(cost) : 1, kana);
    }
    return r;
}

// An entry must be a noun, verb, adjective or adverb by IPAdic's part of speech. It must not be a
// proper noun, must be valid UTF-8, must hold a kanji and must have at least two code points. Its
// reading must be all kana after conversion.
std::vector<common_word> common_kanji_words(const std::vector<ipadic_entry>& entries,
                                            std::size_t count) {
    static const std::set<std::string> content = {"名詞", "動詞", "形容詞", "副詞"};
    std::map<std::string, std::pair<int, std::string>> cheapest; // surface -> cost, reading
    for (const auto& e : entries) {
        if (!content.count(e.pos) || e.subclass == "固有名詞" ||
            !utf8::is_valid(e.surface.begin(), e.surface.end()) ||
            !utf8::is_valid(e.reading.begin(), e.reading.end()) || !any_kanji(e.surface) ||
            clf::split_utf8(e.surface, false).size() < 2)
            continue;
        const std::string reading = katakana_to_hiragana(e.reading);
        if (!all_of_class(reading, clf::char_class::kana)) continue;
        // Per surface the smallest (cost, reading) pair wins, so a cost tie goes to the reading
        // that sorts first and the choice does not depend on entry order.
        auto [at, added] = cheapest.emplace(e.surface, std::make_pair(e.cost, reading));
        if (!added && std::make_pair(e.cost, reading) < at->second) at->second = {e.cost, reading};
    }
    std::vector<std::pair<std::pair<int, std::string>, std::string>> ranked;
    for (const auto& [surface, best] : cheapest)
        ranked.push_back({{best.first, surface}, best.second});
    // Sorting by (cost, surface) puts the cheapest first and breaks cost ties by surface, which
    // gives a fixed order before the cut to `count`.
    std::sort(ranked.begin(), ranked.end());
    std::vector<common_word> out;
    for (const auto& [key, reading] : ranked) {
        if (out.size() >= count) break;
        out.push_back({key.second, clf::split_utf8(reading, false)});
    }
    return out;
}

// The 32-bit FNV-1a basis and prime run over the raw bytes. Unsigned wrap-around is defined, so a
// word always hashes alike, and the words whose hash leaves remainder 0 on division by 10 form the
// held-out share.
bool is_held_out(const std::string& base_word) {
    // FNV-1a, fixed on every platform.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : base_word) {
        h ^= c;
        h *= 16777619u;
    }
    return h % 10 == 0;
}

// One row of the dynamic-programming table is kept. row[j] is the distance between the first i
// symbols of a and the first j of b. diagonal saves the previous row's row[j-1] before it is
// overwritten. Example: {K, AE, T} against {K, AA, T} ends at 1. An empty a returns b.size().
std::size_t edit_distance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// Every trailing ASCII digit is dropped from each phoneme, so AH0 becomes AH. A phoneme made only
// of digits stays in the list as an empty string.
std::vector<std::string> strip_stress(std::vector<std::string> phonemes) {
    for (auto& p : phonemes)
        while (!p.empty() && p.back() >= '0' && p.back() <= '9')
            p.pop_back();
    return phonemes;
}

void score_word(error_rates& rates, const std::vector<std::string>& hypothesis,
                const std::vector<std::vector<std::string>>& references) {
    if (references.empty()) return;
    ++rates.words;
    std::size_t best = SIZE_MAX;
    std::size_t best_length = 0;
    for (const auto& ref : references) {
        const std::size_t d = edit_distance(hypothesis, ref);
        // The nearest reference wins, and a tie goes to the longer one. For example, distance 1 to
        // references of 3 and 4 phonemes adds 1 edit over 4 reference phonemes. A word with no
        // references was already left uncounted above.
        if (d < best || (d == best && ref.size() > best_length)) {
            best = d;
            best_length = ref.size();
        }
    }
    if (best != 0) ++rates.word_errors;
    rates.phoneme_edits += best;
    rates.reference_phonemes += best_length;
}

// Each class keeps entries whose part of speech is in the table and whose surface is all kana or
// kanji, cheapest first, cut to the class's count. A class with no entries gets no list, and
// sentence skips it. Noun, verb and particle must each be non-empty, or construction throws.
sentence_maker::sentence_maker(const std::vector<ipadic_entry>& entries) {
    // Word classes by IPAdic's part of speech; the cheapest entries of each
    // (the commonest words) are the ones sentences are made of.
    static const std::map<std::string, std::pair<std::string, std::size_t>> classes = {
        {"名詞", {"noun", 30000}},       {"動詞", {"verb", 15000}},
        {"形容詞", {"adjective", 4000}}, {"助詞", {"particle", 200}},
        {"助動詞", {"auxiliary", 150}},  {"副詞", {"adverb", 2000}},
        {"連体詞", {"adnominal", 200}},
    };
    std::map<std::string, std::vector<std::pair<int, std::string>>> ranked;
    for (const auto& e : entries) {
        auto it = classes.find(e.pos);
        if (it == classes.end() || !utf8::is_valid(e.surface.begin(), e.surface.end()) ||
            !all_of_class(e.surface, clf::char_class::kana | clf::char_class::kanji))
            continue;
        ranked[it->second.first].emplace_back(e.cost, e.surface);
    }
    for (auto& [name, list] : ranked) {
        std::sort(list.begin(), list.end());
        // unique drops only identical (cost, surface) pairs, so a surface seen at two costs
        // survives twice. The seen set then keeps only its first, cheapest, copy.
        list.erase(std::unique(list.begin(), list.end()), list.end());
        // The limit is found by the class's English name in the table.
        std::size_t limit = 0;
        for (const auto& c : classes)
            if (c.second.first == name) limit = c.second.second;
        std::set<std::string> seen;
        for (const auto& [cost, surface] : list) {
            if (words_[name].size() >= limit) break;
            if (seen.insert(surface).second) words_[name].push_back(surface);
        }
    }
    for (const char* needed : {"noun", "verb", "particle"})
        if (words_[needed].empty())
            throw tool_error(std::string("the word lists hold no ") + needed);
}

// The list must be non-empty. The smaller of two uniform indices favours the front of the list. In
// a list of 3, indices 0, 1 and 2 come up about 5, 3 and 1 times in 9.
const std::string& sentence_maker::pick(const std::vector<std::string>& list,
                                        std::mt19937& rng) const {
    // The smaller of two draws: cheap (common) words come up more often.
    const std::size_t a = rng() % list.size();
    const std::size_t b = rng() % list.size();
    return list[std::min(a, b)];
}

std::vector<std::string> sentence_maker::sentence(std::mt19937& rng) const {
    static const std::vector<std::vector<std::string>> patterns = {
        {"noun", "particle", "verb"},
        {"noun", "particle", "noun", "particle", "verb"},
        {"adjective", "noun", "particle", "verb", "auxiliary"},
        {"noun", "particle", "adjective"},
        {"adverb", "verb", "auxiliary"},
        {"adnominal", "noun", "particle", "noun", "particle", "verb"},
        {"noun", "noun", "particle", "verb", "particle"},
        {"noun", "particle", "adverb", "adjective", "noun"},
    };
    // One draw picks the pattern and each word takes two more, so for a given seed the sentence
    // stream depends on this draw order and on the word lists. A class without a list is skipped,
    // which gives a shorter sentence.
    const auto& pattern = patterns[rng() % patterns.size()];
    std::vector<std::string> out;
    for (const auto& cls : pattern) {
        auto it = words_.find(cls);
        if (it == words_.end() || it->second.empty()) continue;
        out.push_back(pick(it->second, rng));
    }
    return out;
}

} // namespace clfdata
