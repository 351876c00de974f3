/*
 * Checks the bit flags classify_char returns for sample code points, and lookups by UTF-8
 * character in the fixed punctuation table.
 */
#include "clf/char_class.h"

#include <gtest/gtest.h>

TEST(classify_char, values) {
    struct row {
        std::int32_t code_point;
        int bits;
    };
    // By these rows, bits combine per point: 0x01 goes with points up to 0x9F, 0x80 with the two
    // spaces, 0x02 with the kana runs, 0x04 with 0x3005 and 0x4E00 to 0x9FFF, and 0x40 with the
    // other sampled points; for example 'A' is 0x21 and '5' is 0x09.
    const row cases[] = {
        {0x0020, 0x81}, {0x3000, 0x80}, {0x0009, 0x01},  {0x009F, 0x01}, {0x00A0, 0x40},
        {0x0000, 0x11}, {'A', 0x21},    {'z', 0x21},     {'5', 0x09},    {'@', 0x01},
        {0x3041, 0x02}, {0x3096, 0x02}, {0x30A1, 0x02},  {0x30FA, 0x02}, {0x30FC, 0x02},
        {0x3097, 0x40}, {0x30A0, 0x40}, {0x30FB, 0x40},  {0x30FD, 0x40}, {0x3005, 0x04},
        {0x4E00, 0x04}, {0x9FFF, 0x04}, {0x4DFF, 0x40},  {0xA000, 0x40}, {0x3006, 0x40},
        {0xFF10, 0x40}, {0x00E9, 0x40}, {0x1F3B5, 0x40},
    };
    for (const row& c : cases)
        EXPECT_EQ(clf::classify_char(c.code_point), c.bits) << std::hex << c.code_point;
}

TEST(punctuation_classes, fixed_table) {
    const auto& table = clf::punctuation_classes();
    EXPECT_EQ(table.size(), 40u);
    struct row {
        std::string character, name;
    };
    const row cases[] = {
        {"\"", "quote"},
        {"'", "quote"},
        {"\xE3\x80\x8C", "quote"},
        {"\xE3\x80\x8D", "quote"},
        {"|", "parenthesis"},
        {"\xE2\x80\xA6", "period"},
        {"\xE3\x80\x81", "comma"},
        {"\t", "space"},
        {"\xE3\x80\x80", "space"},
        {"\xEF\xBC\x9F", "question"},
        {"a", ""},
        {"7", ""},
        {"", ""},
        {"-", ""},
        {"\xE3\x83\xBB", ""},
    };
    // Characters absent from the table, including the empty string, give an empty name.
    for (const row& c : cases)
        EXPECT_EQ(clf::punctuation_class(c.character), c.name) << c.character;
    // The size is checked again after the lookups, so looking up unknown characters must not add
    // entries.
    EXPECT_EQ(table.size(), 40u);

    int per_class = 0;
    for (const auto& [character, name] : table)
        per_class += name == "parenthesis";
    EXPECT_EQ(per_class, 11);
}
