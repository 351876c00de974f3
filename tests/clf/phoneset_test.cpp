/*
 * Exercises phoneset, which loads rows of phone name and class name into the parallel lists names
 * and classes, then answers position, class and vowel queries by name. The tests cover digit
 * stripping on lookup, rows refused during load, duplicate names and blank rows, the round trip
 * back to a table, and copying.
 */
#include "clf/phoneset.h"

#include <gtest/gtest.h>

using clf::string_table;

TEST(phoneset, queries_with_and_without_digit_stripping) {
    clf::phoneset phones;
    ASSERT_TRUE(
        phones.load({{"AA", "vowel"}, {"AY", "diphthong"}, {"K", "stop"}, {"", "silence"}}));
    ASSERT_TRUE(phones.is_loaded());
    struct row {
        bool strip;
        std::string name;
        std::int32_t position, phone_class;
        bool vowel;
    };
    // With stripping on, trailing digits are removed before lookup, so "AA12" finds AA. "123" and
    // "" both reduce to the empty name, which is registered as silence at position 3. Unknown
    // names give -1 and class 10, "k" shows that lookup is case-sensitive, a diphthong counts as a
    // vowel, and with stripping off "AA1" is unknown.
    const row cases[] = {
        {true, "AA", 0, 0, true},      {true, "AA1", 0, 0, true},   {true, "AA0", 0, 0, true},
        {true, "AA12", 0, 0, true},    {true, "AY2", 1, 1, true},   {true, "K", 2, 2, false},
        {true, "k", -1, 10, false},    {true, "123", 3, 10, false}, {true, "", 3, 10, false},
        {false, "AA1", -1, 10, false}, {false, "AA", 0, 0, true},   {false, "1", -1, 10, false},
    };
    for (const row& c : cases) {
        phones.strip_digits = c.strip;
        EXPECT_EQ(phones.find(c.name), c.position) << c.name << " strip " << c.strip;
        EXPECT_EQ(phones.get_class(c.name), c.phone_class) << c.name << " strip " << c.strip;
        EXPECT_EQ(phones.is_vowel(c.name), c.vowel) << c.name << " strip " << c.strip;
    }
}

TEST(phoneset, refused_rows) {
    const string_table bad[] = {
        {{"AA", "vowel", "x"}},
        {{"AA"}},
        {{"AA", "Vowel"}},
        {{"AA", "vowel"}, {"B", "plosive"}},
    };
    for (const string_table& rows : bad) {
        clf::phoneset phones;
        EXPECT_FALSE(phones.load(rows)) << testing::PrintToString(rows);
        // A refused load leaves is_loaded false, even when earlier rows were taken.
        EXPECT_FALSE(phones.is_loaded());
    }
    // Rows before the refused one stay.
    clf::phoneset partial;
    EXPECT_FALSE(partial.load({{"AA", "vowel"}, {"B"}}));
    EXPECT_EQ(partial.names, clf::string_list{"AA"});
    EXPECT_EQ(partial.find("AA"), 0);
}

TEST(phoneset, duplicates_blank_rows_and_round_trip) {
    clf::phoneset phones;
    const string_table rows = {
        {"a", "vowel"}, {}, {"t", "stop"}, {"a", "nasal"}, {"sil", "silence"}};
    ASSERT_TRUE(phones.load(rows));
    EXPECT_TRUE(phones.is_loaded());
    EXPECT_EQ(phones.find("a"), 2);
    EXPECT_EQ(phones.get_class("a"), clf::phoneset::nasal);
    EXPECT_EQ(phones.names, (clf::string_list{"a", "t", "a", "sil"}));
    // The class numbers follow the order of every_class below: vowel 0, stop 2, nasal 7, silence
    // 10.
    EXPECT_EQ(phones.classes, (std::vector<std::int32_t>{0, 2, 7, 10}));
    EXPECT_EQ(phones.to_table(),
              (string_table{{"a", "vowel"}, {"t", "stop"}, {"a", "nasal"}, {"sil", "silence"}}));

    const string_table every_class = {{"p0", "vowel"},     {"p1", "diphthong"}, {"p2", "stop"},
                                      {"p3", "affricate"}, {"p4", "fricative"}, {"p5", "aspirate"},
                                      {"p6", "liquid"},    {"p7", "nasal"},     {"p8", "semivowel"},
                                      {"p9", "coda"},      {"p10", "silence"}};
    clf::phoneset all;
    // Stripping is off because otherwise "p0" through "p10" would all reduce to the same name "p".
    all.strip_digits = false;
    ASSERT_TRUE(all.load(every_class));
    for (std::int32_t c = 0; c <= 10; ++c)
        EXPECT_EQ(all.get_class("p" + std::to_string(c)), c);
    EXPECT_EQ(all.to_table(), every_class);
    // Class numbers outside 0 to 10 have an empty name.
    EXPECT_EQ(clf::phoneset::class_name(11), "");
    EXPECT_EQ(clf::phoneset::class_name(-1), "");
}

TEST(phoneset, empty_table_and_copy) {
    clf::phoneset empty;
    EXPECT_FALSE(empty.is_loaded());
    EXPECT_TRUE(empty.strip_digits);
    // An empty table loads successfully and counts as loaded, yet finds nothing.
    ASSERT_TRUE(empty.load({}));
    EXPECT_TRUE(empty.is_loaded());
    EXPECT_EQ(empty.find("a"), -1);

    clf::phoneset original;
    original.strip_digits = false;
    ASSERT_TRUE(original.load({{"x", "coda"}}));
    clf::phoneset copy(original);
    EXPECT_TRUE(copy.is_loaded());
    EXPECT_FALSE(copy.strip_digits);
    EXPECT_EQ(copy.get_class("x"), clf::phoneset::coda);
    // An independent snapshot.
    ASSERT_TRUE(original.load({{"y", "stop"}}));
    EXPECT_EQ(copy.find("y"), -1);
    EXPECT_EQ(copy.names.size(), 1u);

    // Copying a set that was never loaded gives a set that is not loaded either.
    clf::phoneset unloaded_copy{clf::phoneset()};
    EXPECT_FALSE(unloaded_copy.is_loaded());
}
