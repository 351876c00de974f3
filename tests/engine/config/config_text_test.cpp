/*
 * Tests the text configuration codec, which reads lines made of a plain name and blank-separated
 * values into entries with scrambled names, and writes entries back as such lines. On reading, the
 * name decides the kind, extra records the line number, and a group line takes following lines as
 * its members. A group count that runs past the text empties the whole result. Writing rebuilds
 * each line from the entry's kind and joins the lines with line feeds; if any entry can't be
 * expressed, the write fails and leaves the buffer empty.
 */
#include "config/config_file.h"
#include "config/config_names.h"
#include "config/name_scrambler.h"

#include "config_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using config_test::plain_group_key;
using config_test::plain_key;
using strings = std::vector<std::string>;

tovek::config_entry_list read_text(const std::string& text) {
    const tovek::config_text codec;
    return codec.read(text.data(), static_cast<std::uint32_t>(text.size()));
}

// Because unscramble_name is its own inverse, it also turns a plain name into the scrambled form
// that entries hold.
std::string scrambled(const std::string& plain) {
    return tovek::unscramble_name(plain);
}

const std::string number_key = plain_key(5); // kind 1
const std::string bool_key = plain_key(3);   // kind 2
// These are the words a bool line uses for true and false.
const std::string set_word(tovek::config_names::set_bit_word);
const std::string clear_word(tovek::config_names::clear_bit_word);

// What one text must read as: the entries' kinds, names, values and lines.
struct text_case {
    const char* label;
    std::string text;
    tovek::config_entry_list expected;
};

// Sets every field that expect_same compares except numbers and bits, which stay empty.
tovek::config_entry entry(int kind, std::string name, strings values, int extra) {
    tovek::config_entry e;
    e.kind = kind;
    e.name = std::move(name);
    e.strings = std::move(values);
    e.extra = extra;
    return e;
}

tovek::config_entry numbers_entry(std::string name, std::vector<double> values, int extra) {
    tovek::config_entry e(std::move(name), std::move(values));
    e.extra = extra;
    return e;
}

// Compares every field, extra too, because the reader stores each entry's zero-based line number
// there.
void expect_same(const tovek::config_entry_list& got, const tovek::config_entry_list& expected,
                 const char* label) {
    ASSERT_EQ(got.size(), expected.size()) << label;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, expected[i].kind) << label << " #" << i;
        EXPECT_EQ(got[i].name, expected[i].name) << label << " #" << i;
        EXPECT_EQ(got[i].strings, expected[i].strings) << label << " #" << i;
        EXPECT_EQ(got[i].numbers, expected[i].numbers) << label << " #" << i;
        EXPECT_EQ(got[i].bits, expected[i].bits) << label << " #" << i;
        EXPECT_EQ(got[i].extra, expected[i].extra) << label << " #" << i;
    }
}

TEST(ConfigTextRead, LineTable) {
    const std::string key = scrambled("key");
    const std::string group = scrambled(plain_group_key());
    // Expected from "1 0 clear set TRUE": only the set word gives true, while 1 and TRUE both read
    // as false.
    tovek::config_entry bits = entry(2, scrambled(bool_key), {}, 0);
    bits.bits = {false, false, false, true, false};

    // Rules this table pins down: a line ending, surrounding blanks and runs of blanks are
    // dropped, but a tab is part of a word; # starts a comment only as the first word; a dot line
    // keeps its name unscrambled, with the rest as one string of single-blank-separated words; a
    // number word gives its leading number or 0; a group takes as many following lines as its
    // count, keeping each line's first word, while a zero, negative or non-numeric count takes
    // none.
    const text_case cases[] = {
        {"plain", "key 1 2", {entry(0, key, {"1", "2"}, 0)}},
        {"crlf", "key 1 2\r\n", {entry(0, key, {"1", "2"}, 0)}},
        {"trailing blanks", "key 1 2   ", {entry(0, key, {"1", "2"}, 0)}},
        {"leading blanks", "   key 1 2", {entry(0, key, {"1", "2"}, 0)}},
        {"hash inside", "key a #b", {entry(0, key, {"a", "#b"}, 0)}},
        {"tab joins", "key\t1", {entry(0, scrambled("key\t1"), {}, 0)}},
        {"lines counted", "# c\n   \nk 1", {entry(0, scrambled("k"), {"1"}, 2)}},
        {"comment after blanks", "  # k 1\nk", {entry(0, scrambled("k"), {}, 1)}},
        {"dot line", ".x a   b", {entry(4, ".x", {"a b"}, 0)}},
        {"dot alone", ".x", {entry(4, ".x", {""}, 0)}},
        {"unknown key", "foo 1 2", {entry(0, scrambled("foo"), {"1", "2"}, 0)}},
        {"numbers",
         number_key + " 1,5 abc 2e3 12abc  -0.25",
         {numbers_entry(scrambled(number_key), {1, 0, 2000, 12, -0.25}, 0)}},
        {"bits", bool_key + " 1 0 " + clear_word + " " + set_word + " TRUE", {bits}},
        {"group consumes lines",
         plain_group_key() + " 2\n# x\n.y z\nk",
         {entry(3, group, {"2", "#", ".y"}, 0), entry(0, scrambled("k"), {}, 3)}},
        {"group count zero",
         plain_group_key() + " 0\nk",
         {entry(3, group, {"0"}, 0), entry(0, scrambled("k"), {}, 1)}},
        {"group count negative",
         plain_group_key() + " -1\nk",
         {entry(3, group, {"-1"}, 0), entry(0, scrambled("k"), {}, 1)}},
        {"group count not a number",
         plain_group_key() + " x\nk",
         {entry(3, group, {"x"}, 0), entry(0, scrambled("k"), {}, 1)}},
        {"group empty member line",
         plain_group_key() + " 2\n\nb",
         {entry(3, group, {"2", "", "b"}, 0)}},
        {"group without count", plain_group_key(), {entry(3, group, {""}, 0)}},
        {"same key twice",
         "k 1\nk 2",
         {entry(0, scrambled("k"), {"1"}, 0), entry(0, scrambled("k"), {"2"}, 1)}},
        {"empty", "", {}},
        {"line feeds only", "\n\n\n", {}},
        {"comments and blanks", "# a\n   \n#b c\n", {}},
    };
    for (const auto& c : cases) expect_same(read_text(c.text), c.expected, c.label);
}

// A group count larger than the lines left empties the whole result, including entries before the
// group. Line feeds at the end of the text supply no members, and a count too large for any
// integer fails the same way.
TEST(ConfigTextRead, GroupCountPastTheTextFails) {
    const std::string texts[] = {
        plain_group_key() + " 3\na",
        plain_group_key() + " 2\na\n\n\n",
        "k 1\n" + plain_group_key() + " 2000000000\na\nb",
        plain_group_key() + " 99999999999999999999\na",
    };
    for (const std::string& text : texts) EXPECT_TRUE(read_text(text).empty()) << text;
}

TEST(ConfigTextRead, NumbersIgnoreTheProcessLocale) {
    // Switches to a locale whose decimal mark is a comma; the reader must still read 2.5 as
    // written and stop 1,5 at the comma.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale";
    const auto entries = read_text(number_key + " 2.5 1,5");
    // The locale is restored before the asserts, since a failing ASSERT returns early and would
    // leave the locale set for later tests.
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].numbers, (std::vector<double>{2.5, 1.0}));
}

// Checks write's result against expect_ok and returns the buffer in either case.
std::string write_text(tovek::config_entry_list entries, bool expect_ok = true) {
    tovek::config_text codec;
    EXPECT_EQ(codec.write(std::move(entries)), expect_ok);
    return codec.buffer;
}

// A number line is the plain name, one blank and the value's text. Integral values print without a
// fraction even past the 32-bit range, -0.0 prints as 0, 1e-7 gets a two-digit exponent, and
// non-finite values print as nan, inf and -inf.
TEST(ConfigTextWrite, NumberTexts) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {3.0, "3"},
        {-2147483648.0, "-2147483648"},
        {2147483647.0, "2147483647"},
        {2147483648.0, "2147483648"},
        {2.5, "2.5"},
        {-0.0, "0"},
        {1e-7, "1e-07"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    const std::string name = scrambled(number_key);
    for (const auto& c : cases)
        EXPECT_EQ(write_text({tovek::config_entry(name, c.value)}), number_key + " " + c.text)
            << c.text;
}

TEST(ConfigTextWrite, NumbersReadBackBitForBit) {
    // Includes the smallest denormal and values that binary can't hold exactly, such as 0.1, all
    // of which must come back with the same bits.
    const double values[] = {1.0 / 441.0, 1e-7, -123456.789, 1e300, 4.9e-324, 0.1, 3e9};
    const std::string name = scrambled(number_key);
    for (double value : values) {
        const auto back = read_text(write_text({tovek::config_entry(name, value)}));
        ASSERT_EQ(back.size(), 1u);
        ASSERT_EQ(back[0].numbers.size(), 1u);
        EXPECT_EQ(std::memcmp(&back[0].numbers[0], &value, sizeof value), 0) << value;
    }
    const auto nan = read_text(
        write_text({tovek::config_entry(name, std::numeric_limits<double>::quiet_NaN())}));
    // NaN is checked with isnan because it never compares equal, not even to itself.
    EXPECT_TRUE(std::isnan(nan.at(0).numbers.at(0)));
}

// Lines are joined by single line feeds with none after the last one, and an empty list writes
// nothing.
TEST(ConfigTextWrite, LinesAndForms) {
    EXPECT_EQ(write_text({}), "");
    EXPECT_EQ(write_text({tovek::config_entry(scrambled("a"), strings{}),
                          tovek::config_entry(scrambled("b"), strings{"x", "y"})}),
              "a\nb x y");
    // An entry whose only string is empty writes just its name.
    EXPECT_EQ(write_text({tovek::config_entry(scrambled("a"), "")}), "a");
    // Bools are written as the set and clear words, not as 1 and 0.
    EXPECT_EQ(write_text({tovek::config_entry(scrambled(bool_key), true),
                          tovek::config_entry(scrambled(bool_key), false)}),
              bool_key + " " + set_word + "\n" + bool_key + " " + clear_word);

    // The group count is the number of members that follow, whatever was held.
    tovek::config_entry group = entry(3, scrambled(plain_group_key()), {"5", "a", "b"}, 0);
    EXPECT_EQ(write_text({group}), plain_group_key() + " 2\na\nb");
    group.strings.clear();
    EXPECT_EQ(write_text({group}), plain_group_key() + " 0");

    EXPECT_EQ(write_text({entry(4, ".note", {"free text here"}, 0)}), ".note free text here");
    EXPECT_EQ(write_text({entry(4, ".note", {""}, 0)}), ".note");
    // An unknown kind such as 7 writes only its name and drops its strings.
    EXPECT_EQ(write_text({entry(7, scrambled("odd"), {"lost"}, 0)}), "odd");
}

// None of these entries would read back as written: blanks or line breaks inside a value, an empty
// value among others, names that are empty, hold a blank, or start with # or a dot in plain form,
// bad group members, a dot entry whose name lacks the dot, and dot text that isn't one string of
// single-blank-separated words.
TEST(ConfigTextWrite, RefusesWhatTheTextCannotCarry) {
    const struct {
        const char* label;
        tovek::config_entry entry;
    } cases[] = {
        {"blank in a string", tovek::config_entry(scrambled("k"), strings{"a b"})},
        {"line feed in a string", tovek::config_entry(scrambled("k"), strings{"a\nb"})},
        {"carriage return", tovek::config_entry(scrambled("k"), strings{"a\r"})},
        {"empty among strings", tovek::config_entry(scrambled("k"), strings{"a", ""})},
        {"blank in a name", tovek::config_entry(scrambled("k k"), "a")},
        {"empty name", tovek::config_entry("", "a")},
        {"comment name", tovek::config_entry(scrambled("#k"), "a")},
        {"dot name on a keyword entry", tovek::config_entry(scrambled(".k"), "a")},
        {"empty group member", entry(3, scrambled(plain_group_key()), {"1", ""}, 0)},
        {"group member with blank", entry(3, scrambled(plain_group_key()), {"1", "a b"}, 0)},
        {"dot entry without dot", entry(4, "x", {"a"}, 0)},
        {"dot text doubled blank", entry(4, ".x", {"a  b"}, 0)},
        {"dot text leading blank", entry(4, ".x", {" a"}, 0)},
        {"dot text trailing blank", entry(4, ".x", {"a "}, 0)},
        {"dot text line feed", entry(4, ".x", {"a\nb"}, 0)},
        {"dot two strings", entry(4, ".x", {"a", "b"}, 0)},
    };
    for (const auto& c : cases) {
        tovek::config_text codec;
        codec.buffer = "old";
        EXPECT_FALSE(codec.write({tovek::config_entry(scrambled("first"), "ok"), c.entry}))
            << c.label;
        // A refused write leaves the buffer empty rather than keeping "old", even though the first
        // entry was valid.
        EXPECT_EQ(codec.buffer, "") << c.label;
    }
}

// Each write replaces the buffer rather than appending to it.
TEST(ConfigTextWrite, SecondWriteReplacesTheFirst) {
    tovek::config_text codec;
    ASSERT_TRUE(codec.write({tovek::config_entry(scrambled("a"), "1")}));
    ASSERT_TRUE(codec.write({tovek::config_entry(scrambled("b"), "2")}));
    EXPECT_EQ(codec.buffer, "b 2");
}

// Words starting with # or a dot survive when they aren't the first word, and the group member
// ".y" survives because member lines get no dot handling. Only the last entry's extra is checked.
TEST(ConfigTextWrite, RoundTripKeepsEntries) {
    tovek::config_entry bits(scrambled(bool_key), true);
    bits.bits.push_back(false);
    const tovek::config_entry_list entries = {
        tovek::config_entry(scrambled("name"), strings{"a", "#b", ".c"}),
        tovek::config_entry(scrambled(number_key), std::vector<double>{1.0 / 441, -7, 0.1}),
        bits,
        entry(3, scrambled(plain_group_key()), {"2", "x", ".y"}, 0),
        entry(4, ".free", {"some text"}, 0),
    };
    const auto back = read_text(write_text(entries));
    ASSERT_EQ(back.size(), entries.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].kind, entries[i].kind) << i;
        EXPECT_EQ(back[i].name, entries[i].name) << i;
        EXPECT_EQ(back[i].strings, entries[i].strings) << i;
        EXPECT_EQ(back[i].numbers, entries[i].numbers) << i;
        EXPECT_EQ(back[i].bits, entries[i].bits) << i;
    }
    EXPECT_EQ(back[4].extra, 6); // the group took three lines
}

} // namespace
