/*
 * Tests the clfdata steps that turn raw dictionary rows into the tool's line formats, and the
 * checks that read a written file back the way the runtime reader would. Each case feeds literal
 * rows or text and compares the returned lines, counts or maps with expected values. Every refusal
 * is expected as a tool_error throw rather than as a skipped row.
 */
#include "checks.h"
#include "convert.h"

#include <gtest/gtest.h>

namespace {

using namespace clfdata;

// Worked order: the "# place, danish" remark is removed; rows sort by base word and then by
// numeric variant. So plain "read" (variant 1) comes before read(2), read(3) and read(10).
// "read's" has a different base and comes after all of them.
TEST(convert_cmudict, strips_remarks_and_puts_the_plain_entry_first) {
    const std::vector<raw_row> rows = {
        {"read(2)", "R IY1 D"},  {"read's", "R IY1 D Z"},
        {"read", "R EH1 D"},     {"aalborg", "AO1 L B AO0 R G # place, danish"},
        {"read(10)", "R EY1 D"}, {"read(3)", "R IH1 D"},
    };
    const std::vector<std::string> expected = {
        "aalborg AO1 L B AO0 R G", "read R EH1 D",     "read(2) R IY1 D",
        "read(3) R IH1 D",         "read(10) R EY1 D", "read's R IY1 D Z",
    };
    EXPECT_EQ(convert_cmudict(rows), expected);
}

// In order, the cases are: a space inside the headword, a leading semicolon, a pronunciation left
// empty once the remark is removed, and a row with only one column.
TEST(convert_cmudict, refuses_entries_the_reader_would_misread) {
    const std::vector<std::vector<raw_row>> cases = {
        {{"two words", "T UW1"}},
        {{";semi", "S EH1 M IY0"}},
        {{"empty", " # remark only"}},
        {{"short"}},
    };
    // Each case is tagged with its headword so a missing throw can be traced to its row.
    for (const auto& rows : cases)
        EXPECT_THROW(convert_cmudict(rows), tool_error) << rows[0][0];
}

// The variant is read only from a trailing parenthesised number after a non-empty base. "(2)" has
// no base and "x(y)" has no digits, so both stay whole with variant 1.
TEST(parse_headword, reads_the_variant_number) {
    const std::vector<std::tuple<std::string, std::string, int>> rows = {
        {"read(2)", "read", 2}, {"read", "read", 1}, {"a(12)", "a", 12},
        {"(2)", "(2)", 1},      {"x(y)", "x(y)", 1},
    };
    for (const auto& [word, base, variant] : rows) {
        const auto h = parse_headword(word);
        EXPECT_EQ(h.base, base) << word;
        EXPECT_EQ(h.variant, variant) << word;
    }
}

// From the rows: the token needs at least one ASCII letter (optionally with a colon) followed by a
// final tone digit from 1 to 5. Tones 0 and 6, a missing tone, a leading digit and a non-ASCII
// letter are all rejected.
TEST(is_toned_syllable, accepts_letters_and_colon_before_a_tone_1_to_5) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {"nu:3", true},  {"Shi2", true},  {"r5", true},  {"xx5", true},
        {"hao6", false}, {"hao0", false}, {"pa", false}, {",", false},
        {"A", false},    {"4S", false},   {"5", false},  {"ü3", false},
    };
    for (const auto& [token, ok] : rows)
        EXPECT_EQ(is_toned_syllable(token), ok) << token;
}

// A row is dropped when any reading token fails is_toned_syllable: "A A zhi4" and "·" give dropped
// 2. The syllable set is lower-cased and has the tone removed, so Shi2 becomes shi and Qu1 becomes
// qu.
TEST(convert_cedict, keeps_headwords_and_readings_only) {
    const std::vector<raw_row> rows = {
        {"你好", "你好", "ni3 hao3", "hello"},
        {"女", "女", "nu:3", "female"},
        {"11區", "11区", "Shi2 yi1 Qu1", "Japan"},
        {"AA制", "AA制", "A A zhi4", "Dutch treatment"},
        {"·", "·", "·", "dot"},
    };
    const auto r = convert_cedict(rows);
    const std::vector<std::string> expected = {"你好 你好 [ni3 hao3]", "女 女 [nu:3]",
                                               "11區 11区 [Shi2 yi1 Qu1]"};
    EXPECT_EQ(r.lines, expected);
    EXPECT_EQ(r.dropped, 2u);
    EXPECT_EQ(r.syllables, (std::set<std::string>{"hao", "ni", "nu:", "qu", "shi", "yi"}));
}

TEST(check_multidict, reads_like_the_dictionary_resource) {
    // Both variant rows end up under the lower-cased base "read", in file order, as two
    // pronunciations.
    const auto entries = check_multidict("READ R IY1 D\nREAD(2) R EH1 D\n", 18, 1, {}, true);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.at("read"),
              (std::vector<std::vector<std::string>>{{"R", "IY1", "D"}, {"R", "EH1", "D"}}));
    // Rows the reader would skip or keep empty are faults of the written file.
    EXPECT_THROW(check_multidict(";comment X\n", 18, 1, {}, true), tool_error);
    // Each line is malformed in one way: a double space, a word with no phones, and a row that the
    // {"k"} argument makes unacceptable.
    EXPECT_THROW(check_multidict("a  b\n", 2, 0, {}, true), tool_error);
    EXPECT_THROW(check_multidict("word\n", 2, 0, {}, true), tool_error);
    EXPECT_THROW(check_multidict("ka k a\n", 2, 0, {"k"}, true), tool_error);
}

// The bad lists are, in order: a capitalised class, an extra column, a missing class, an
// underscore in the name, a digit in the name, a duplicate name, and a blank line. With the flag
// false, the all-digit name "1" is accepted.
TEST(check_phone_list, refuses_lists_the_phone_set_or_the_model_keys_cannot_use) {
    EXPECT_EQ(check_phone_list("AA vowel\nB stop\n", true).size(), 2u);
    const std::vector<std::string> bad = {
        "AA Vowel\n",          "AA vowel extra\n",     "AA\n", "t_h stop\n", "AA1 vowel\n",
        "AA vowel\nAA stop\n", "AA vowel\n\nB stop\n",
    };
    for (const auto& text : bad)
        EXPECT_THROW(check_phone_list(text, true), tool_error) << text;
    EXPECT_NO_THROW(check_phone_list("1 vowel\n", false));
}

} // namespace
