/*
 * Ranks converted dictionary lines using a word-frequency list of WORD COUNT TAG lines. It
 * rebuilds the fields of each row that convert_cedict kept and estimates how often each character
 * is read with each syllable. Those estimates come from multi-character listed words with one
 * unambiguous reading, and from the character's own count split among its readings.
 * Single-character lines go first, highest score first. The readings they set decide which rare
 * two-character words are dropped, and the rest follow in their original row order.
 */
#include "mandarin_ranking.h"

#include "clf/strings.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace clfdata {

word_frequencies parse_word_frequencies(const std::string& text) {
    word_frequencies out;
    for (const auto& line : split_lines(text)) {
        const auto fields = split_blanks(line);
        if (fields.empty()) continue;
        // Blank lines were skipped above; any other line needs exactly three fields, and a count
        // of 1 to 15 digits keeps std::stoll from overflowing a long long.
        if (fields.size() != 3 || fields[1].find_first_not_of("0123456789") != std::string::npos ||
            fields[1].empty() || fields[1].size() > 15)
            throw tool_error("word frequencies: a line is not WORD COUNT TAG: '" + line + "'");
        out.emplace(fields[0], word_frequency{std::stoll(fields[1]), fields[2]});
    }
    return out;
}

namespace {

// One kept row: its two headwords, its syllables as written, its glosses split into senses, and
// the converted line it became.
struct entry {
    std::string trad, simp;
    std::vector<std::string> syllables;
    std::vector<std::string> senses;
    std::string line;
};

// Lowercases byte by byte, so readings that differ only in case, such as a capitalised first
// syllable, compare equal.
std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Entries whose first syllable is capitalised get a score of -1 and take no share of a character's
// count.
bool is_proper(const std::vector<std::string>& syllables) {
    return !syllables.empty() && std::isupper(static_cast<unsigned char>(syllables[0][0]));
}

std::vector<std::string> split_senses(const std::string& glosses) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // Using <= also reads the piece after the last separator, and pieces that are empty or all
    // spaces are dropped, so " to go / walk;run;" gives "to go", "walk" and "run".
    while (at <= glosses.size()) {
        std::size_t end = glosses.find_first_of("/;", at);
        if (end == std::string::npos) end = glosses.size();
        std::string s = glosses.substr(at, end - at);
        const auto first = s.find_first_not_of(' ');
        const auto last = s.find_last_not_of(' ');
        if (first != std::string::npos) out.push_back(s.substr(first, last - first + 1));
        at = end + 1;
    }
    return out;
}

bool starts_with(const std::string& s, const char* prefix) {
    // rfind starting at position 0 can only match at the start, so this is a prefix test.
    return s.rfind(prefix, 0) == 0;
}

// A sense that stands for a word of its own in today's language.
bool is_free_sense(const std::string& s) {
    // The test is by prefix only, so these words appearing later in a sense do not exclude it.
    for (const char* p :
         {"(bound form)", "(literary)", "(archaic)", "(old)", "(dialect)", "(onom.)", "surname",
          "variant of", "old variant", "archaic variant", "unofficial variant", "Japanese variant",
          "erhua variant", "used in", "see ", "abbr. for", "also written", "Taiwan pr."})
        if (starts_with(s, p)) return false;
    return true;
}

bool names_particle(const std::string& s) {
    // Either word anywhere in the sense counts, not only at its start.
    return s.find("particle") != std::string::npos || s.find("marker") != std::string::npos;
}

// Equal, or the same syllable where one side has the neutral tone: a word
// that only weakens a tone reads nearly as its characters do.
bool same_syllable(const std::string& a, const std::string& b) {
    if (a == b) return true;
    // For example "de5" matches "de2", but "ma3" does not match "ma4", and "de" does not match
    // "de5" because the lengths differ.
    if (a.size() != b.size() || a.substr(0, a.size() - 1) != b.substr(0, b.size() - 1))
        return false;
    return a.back() == '5' || b.back() == '5';
}

bool is_particle_tag(const std::string& tag) {
    // Characters with such a tag first share their count only among readings whose senses name a
    // particle or marker.
    return !tag.empty() && (tag[0] == 'u' || tag == "y");
}

} // namespace

ranked_cedict rank_cedict(const std::vector<raw_row>& rows, const word_frequencies& frequencies) {
    ranked_cedict r;
    r.converted = convert_cedict(rows);
    // The kept lines, in order, with their fields again (convert_cedict keeps
    // exactly the rows it does not count as dropped).
    std::vector<entry> entries;
    // Each row that passes the tests below takes the next converted line, so these tests must keep
    // the same rows in the same order as convert_cedict. at() throws if too many rows pass, and
    // the check after the loop catches too few.
    std::size_t k = 0;
    for (const auto& row : rows) {
        const auto tokens = split_blanks(row[2]);
        // Both headwords must be non-empty and free of spaces, and a trad headword starting with
        // '#' is skipped.
        const bool storable = !row[0].empty() && !row[1].empty() &&
                              row[0].find(' ') == std::string::npos &&
                              row[1].find(' ') == std::string::npos && row[0][0] != '#';
        const bool toned =
            !tokens.empty() && std::all_of(tokens.begin(), tokens.end(), is_toned_syllable);
        if (!storable || !toned) continue;
        entries.push_back({row[0], row[1], tokens, split_senses(row.size() > 3 ? row[3] : ""),
                           r.converted.lines.at(k++)});
    }
    if (k != r.converted.lines.size()) throw tool_error("cedict: kept lines do not match");

    // Indices of entries under each simplified headword, in row order.
    std::map<std::string, std::vector<std::size_t>> by_simp;
    for (std::size_t i = 0; i < entries.size(); ++i)
        by_simp[entries[i].simp].push_back(i);

    // Counts of (character, toneless-case reading) from the listed words.
    std::map<std::string, std::map<std::string, double>> counts;
    for (const auto& [word, f] : frequencies) {
        const auto chars = clf::split_utf8(word, false);
        if (chars.size() < 2) continue;
        const auto found = by_simp.find(word);
        if (found == by_simp.end()) continue;
        std::set<std::vector<std::string>> readings;
        for (auto i : found->second) {
            std::vector<std::string> low;
            for (const auto& s : entries[i].syllables)
                low.push_back(lower(s));
            readings.insert(low);
        }
        // Example: a two-character word counted 100 whose entries all read "xing2 ren2" once
        // lowered adds 100 to the first character's "xing2" and to the second's "ren2". Words
        // whose entries disagree, or whose syllable count differs from their character count, add
        // nothing.
        if (readings.size() != 1 || readings.begin()->size() != chars.size()) continue;
        for (std::size_t j = 0; j < chars.size(); ++j)
            counts[chars[j]][(*readings.begin())[j]] += static_cast<double>(f.count);
    }
    // The character's own count, shared among its readings.
    for (const auto& [simp, indices] : by_simp) {
        const auto f = frequencies.find(simp);
        // Only single-character simplified headwords that have a frequency are shared out.
        if (f == frequencies.end() || clf::split_utf8(simp, false).size() != 1) continue;
        std::map<std::string, double> share;
        if (is_particle_tag(f->second.tag))
            for (auto i : indices) {
                const auto& e = entries[i];
                if (e.syllables.size() != 1 || is_proper(e.syllables)) continue;
                if (std::any_of(e.senses.begin(), e.senses.end(), names_particle))
                    share[lower(e.syllables[0])] = 1.0;
            }
        // With any other tag, or when no particle reading was found, each one-syllable, non-proper
        // reading is weighted by its number of free senses.
        if (share.empty())
            for (auto i : indices) {
                const auto& e = entries[i];
                if (e.syllables.size() != 1 || is_proper(e.syllables)) continue;
                share[lower(e.syllables[0])] += static_cast<double>(
                    std::count_if(e.senses.begin(), e.senses.end(), is_free_sense));
            }
        double total = 0.0;
        for (const auto& [s, n] : share)
            total += n;
        // A count of 90 with "a1" holding two free senses and "b4" one adds 60 and 30. With no
        // free senses at all the total is zero and the character gets nothing here.
        if (total <= 0.0) continue;
        for (const auto& [s, n] : share)
            counts[simp][s] += static_cast<double>(f->second.count) * n / total;
    }

    auto score = [&](const entry& e) {
        // The -1 is below any count, so these entries sort after every scored reading.
        if (e.syllables.size() != 1 || is_proper(e.syllables)) return -1.0;
        const auto c = counts.find(e.simp);
        if (c == counts.end()) return 0.0;
        const auto s = c->second.find(lower(e.syllables[0]));
        return s == c->second.end() ? 0.0 : s->second;
    };
    std::vector<std::pair<double, std::size_t>> singles;
    // Only entries whose two headwords are both one character count as singles.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (clf::split_utf8(entries[i].simp, false).size() == 1 &&
            clf::split_utf8(entries[i].trad, false).size() == 1)
            singles.push_back({score(entries[i]), i});
    // Highest score first; equal scores keep row order.
    std::stable_sort(singles.begin(), singles.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    // The reading a character takes on its own: the first line that lists
    // it under either headword.
    std::map<std::string, std::string> first_reading;
    std::vector<std::string> lines;
    std::vector<bool> single(entries.size(), false);
    // emplace keeps the first value, so each character's reading comes from its highest-ranked
    // one-syllable single line. Single lines of several syllables are still output but set no
    // reading.
    for (const auto& [s, i] : singles) {
        single[i] = true;
        lines.push_back(entries[i].line);
        if (entries[i].syllables.size() != 1) continue;
        first_reading.emplace(entries[i].trad, lower(entries[i].syllables[0]));
        first_reading.emplace(entries[i].simp, lower(entries[i].syllables[0]));
    }
    r.single_character_lines = lines.size();
    // The remaining lines follow in their original row order.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (single[i]) continue;
        const auto& e = entries[i];
        const auto f = frequencies.find(e.simp);
        const long long count = f == frequencies.end() ? 0 : f->second.count;
        bool same = true, known = true;
        const auto chars = clf::split_utf8(e.simp, false);
        if (chars.size() != e.syllables.size()) known = false;
        for (std::size_t j = 0; known && j < chars.size(); ++j) {
            const auto c = first_reading.find(chars[j]);
            if (c == first_reading.end())
                known = false;
            else if (!same_syllable(c->second, lower(e.syllables[j])))
                same = false;
        }
        // A missing frequency counts as 0. A word with a character that has no first reading, or
        // with a syllable count unlike its character count, is always kept.
        if (chars.size() == 2 && count < rare_word_count && known && !same) {
            ++r.rare_words_dropped;
            continue;
        }
        lines.push_back(e.line);
    }
    // Only the lines are replaced; the rest of convert_cedict's result is returned unchanged.
    r.converted.lines = std::move(lines);
    return r;
}

} // namespace clfdata
