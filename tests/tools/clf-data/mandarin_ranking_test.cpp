#include "mandarin_ranking.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace clfdata;

// A small dictionary with the faults of the public one: a rare reading
// listed first, a surname before the common reading, and rare words that
// longest-match cutting would take across two words.
const std::vector<raw_row> rows = {
    {"說", "说", "shui4", "to persuade"},
    {"說", "说", "shuo1", "to speak / to say"},
    {"說話", "说话", "shuo1 hua4", "to speak"},
    {"都", "都", "Du1", "surname Du"},
    {"都", "都", "du1", "capital city"},
    {"都", "都", "dou1", "all / both; entirely"},
    {"首都", "首都", "shou3 du1", "capital"},
    {"的", "的", "di4", "target / bull's-eye"},
    {"的", "的", "de5", "of; ~'s (possessive particle)"},
    {"目的", "目的", "mu4 di4", "purpose"},
    {"中", "中", "zhong1", "within / middle"},
    {"中", "中", "zhong4", "to hit"},
    {"中的", "中的", "zhong4 di4", "to hit the target"},
    {"中心", "中心", "zhong1 xin1", "center"},
    {"中的人", "中的人", "zhong4 di4 ren2", "a long rare word"},
    {"人", "人", "ren2", "person"},
    {"個", "个", "ge4", "classifier"},
    {"上", "上", "shang4", "up"},
    {"上個", "上个", "shang4 ge5", "the previous one"},
};

const char* const frequency_text = "说 500 v\n说话 100 v\n都 900 d\n首都 100 n\n的 1000 uj\n"
                                   "目的 600 n\n中 800 f\n中心 200 n\n";

std::size_t position(const std::vector<std::string>& lines, const std::string& line) {
    const auto it = std::find(lines.begin(), lines.end(), line);
    EXPECT_NE(it, lines.end()) << line;
    return static_cast<std::size_t>(it - lines.begin());
}

TEST(rank_cedict, puts_the_common_reading_of_a_character_first) {
    const auto r = rank_cedict(rows, parse_word_frequencies(frequency_text));
    const auto& lines = r.converted.lines;
    // first, second: for each character, the reading it must take before
    // the one it used to take.
    const std::vector<std::pair<std::string, std::string>> order = {
        // words share the character's own count by free senses: 2 to 1
        {"說 说 [shuo1]", "說 说 [shui4]"},
        // an adverb's own count outweighs the noun's words
        {"都 都 [dou1]", "都 都 [du1]"},
        // a surname comes after every common reading
        {"都 都 [du1]", "都 都 [Du1]"},
        // a particle's own count goes to the reading named a particle,
        // although the words favour the other
        {"的 的 [de5]", "的 的 [di4]"},
        // the words and the character's own count add up
        {"中 中 [zhong1]", "中 中 [zhong4]"},
    };
    for (const auto& [first, second] : order)
        EXPECT_LT(position(lines, first), position(lines, second)) << first;
    EXPECT_EQ(r.single_character_lines, 12u);
}

TEST(rank_cedict, leaves_out_rare_two_character_words_that_misread_their_characters) {
    const auto r = rank_cedict(rows, parse_word_frequencies(frequency_text));
    const std::vector<std::string> words(r.converted.lines.begin() +
                                             static_cast<long>(r.single_character_lines),
                                         r.converted.lines.end());
    const std::vector<std::string> expected = {
        "說話 说话 [shuo1 hua4]",
        "首都 首都 [shou3 du1]",
        "目的 目的 [mu4 di4]",             // common: stays though it differs
        "中心 中心 [zhong1 xin1]",         // reads as its characters
        "中的人 中的人 [zhong4 di4 ren2]", // longer words stay
        "上個 上个 [shang4 ge5]",          // only a neutral tone differs
    };
    EXPECT_EQ(words, expected);
    EXPECT_EQ(r.rare_words_dropped, 1u); // 中的
}

TEST(parse_word_frequencies, reads_word_count_and_tag) {
    const auto f = parse_word_frequencies("的 318825 uj\n\n说 12 v\n的 5 n\n");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f.at("的").count, 318825);
    EXPECT_EQ(f.at("的").tag, "uj"); // the first line of a word counts
    for (const char* bad : {"的 uj\n", "的 12\n", "的 1x v\n", "的 99999999999999999999 v\n"})
        EXPECT_THROW(parse_word_frequencies(bad), tool_error) << bad;
}

} // namespace
