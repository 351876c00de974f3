/*
 * Table-driven checks of the string helpers cover splitting into fields, lines and tables, joining
 * them back, ASCII lowercasing, UTF-8 character splitting, UTF-16 conversion, raw file reading,
 * extension handling and table printing. The expectations pin down edge behaviour: empty fields,
 * trailing line breaks, invalid or truncated bytes and embedded NUL.
 */
#include "clf/strings.h"

#include "clf_test_support.h"

#include <gtest/gtest.h>
#include <utf8.h>

using clf::string_list;
using clf::string_table;

TEST(split, cases) {
    struct row {
        std::string text;
        char separator;
        string_list fields;
    };
    // Every empty field is kept, so n separators give n + 1 fields, except that empty text gives
    // none. The leading non-ASCII bytes stay part of the first field.
    const row cases[] = {
        {"", ' ', {}},
        {"a", ' ', {"a"}},
        {"a b ", ' ', {"a", "b", ""}},
        {" ", ' ', {"", ""}},
        {"||", '|', {"", "", ""}},
        {"a|b c", '|', {"a", "b c"}},
        {"\xEF\xBB\xBFx y", ' ', {"\xEF\xBB\xBFx", "y"}},
    };
    for (const row& c : cases)
        EXPECT_EQ(clf::split(c.text, c.separator), c.fields) << c.text;
}

TEST(split_lines, cases) {
    struct row {
        std::string text;
        bool drop_trailing_empty;
        string_list lines;
    };
    // A final line break adds no empty line. "\r\n" counts as one break but strips only one "\r",
    // so "x\r\r\n" keeps a "\r". Empty text gives one empty line unless trailing empty lines are
    // dropped, and only trailing ones are.
    const row cases[] = {
        {"a\nb", false, {"a", "b"}},
        {"a\nb\n", false, {"a", "b"}},
        {"a\r\n\r\nb", false, {"a", "", "b"}},
        {"x\r\r\n", false, {"x\r"}},
        {"\n\n", false, {"", ""}},
        {"\n\n", true, {}},
        {"", false, {""}},
        {"", true, {}},
        {"a\n\nb\n\n", true, {"a", "", "b"}},
        {"\r", false, {""}},
    };
    for (const row& c : cases)
        EXPECT_EQ(clf::split_lines(c.text, c.drop_trailing_empty), c.lines)
            << testing::PrintToString(c.text) << " drop " << c.drop_trailing_empty;
}

TEST(split_table, empty_line_gives_empty_row) {
    // Inner blank lines become empty rows while trailing blank lines are dropped, with "\r\n"
    // endings as well.
    EXPECT_EQ(clf::split_table("a\tb\n\nc\n", '\t', true), (string_table{{"a", "b"}, {}, {"c"}}));
    EXPECT_EQ(clf::split_table("a b\r\nc\r\n\r\n", ' ', true), (string_table{{"a", "b"}, {"c"}}));
}

TEST(join, separators) {
    EXPECT_EQ(clf::join({}, ' '), "");
    // A '\0' separator puts nothing between fields.
    EXPECT_EQ(clf::join({"a", "b"}, '\0'), "ab");
    EXPECT_EQ(clf::join({"a", "", "b"}, ' '), "a  b");
    EXPECT_EQ(clf::join({"a"}, '\n'), "a");
}

TEST(join_table, line_ends) {
    // Every row, the last included, ends with a line break, "\r\n" when the flag is set. An empty
    // row gives a bare break, and an empty table gives nothing.
    EXPECT_EQ(clf::join_table({{"a", "b"}}, '\t', true), "a\tb\r\n");
    EXPECT_EQ(clf::join_table({{"a"}, {}, {"b", "c"}}, ' ', false), "a\n\nb c\n");
    EXPECT_EQ(clf::join_table({}, '\t', true), "");
}

TEST(to_lower, ascii_only) {
    EXPECT_EQ(clf::to_lower("\xC3\x84"
                            "BC"),
              "\xC3\x84"
              "bc");
    // Only A to Z change; '@' and '[', just outside that range, stay as they are.
    EXPECT_EQ(clf::to_lower("ReAd(2) Z@["), "read(2) z@[");
}

TEST(split_utf8, lengths_and_errors) {
    const string_list chars = clf::split_utf8("a\xC3\xA9\xE4\xB8\xAD", false);
    ASSERT_EQ(chars.size(), 3u);
    EXPECT_EQ(chars[0], "a");
    EXPECT_EQ(chars[1], "\xC3\xA9");
    EXPECT_EQ(chars[2], "\xE4\xB8\xAD");
    EXPECT_TRUE(clf::split_utf8("", true).empty());
    EXPECT_EQ(clf::split_utf8("\xF0\x9F\x8E\xB5", true), string_list{"\xF0\x9F\x8E\xB5"});

    // With the flag set, an invalid byte silently ends the list and keeps the characters before
    // it; without the flag the same byte throws.
    EXPECT_EQ(clf::split_utf8("ab\xFF"
                              "c",
                              true),
              (string_list{"a", "b"}));
    EXPECT_THROW(clf::split_utf8("ab\xFF", false), utf8::invalid_utf8);
    // Overlong encoding of "/".
    EXPECT_THROW(clf::split_utf8("\xC0\xAF", false), utf8::invalid_utf8);
    // A sequence cut short at the end throws even with the flag set.
    EXPECT_THROW(clf::split_utf8("a\xE4", true), utf8::not_enough_room);
    EXPECT_THROW(clf::split_utf8("a\xE4", false), utf8::not_enough_room);
    // U+D800 encoded directly is a surrogate, not a character.
    EXPECT_THROW(clf::split_utf8("\xED\xA0\x80", true), utf8::invalid_code_point);
}

TEST(read_text_file, bytes_as_they_are) {
    clf_test::scratch_dir dir;
    const std::string bytes = "\xEF\xBB\xBF"
                              "a\r\nb\0c";
    // bytes stops at the embedded NUL, so adding one to its size writes that NUL too. Every byte,
    // CR and NUL included, must read back unchanged.
    const std::string path = dir.write("t.txt", std::string(bytes.data(), bytes.size() + 1));
    EXPECT_EQ(clf::read_text_file(path), std::string(bytes.data(), bytes.size() + 1));
    // A missing file reads as empty instead of throwing.
    EXPECT_EQ(clf::read_text_file(dir.file("missing.txt")), "");
}

TEST(to_wide, utf16_up_to_nul) {
    EXPECT_EQ(clf::to_wide(""), u"");
    EXPECT_EQ(clf::to_wide("a\xE4\xB8\xAD\xF0\x9F\x8E\xB5"), u"a\u4E2D\U0001F3B5");
    // Conversion stops at the first NUL. An invalid byte becomes U+FFFD and conversion goes on.
    EXPECT_EQ(clf::to_wide(std::string("ab\0c", 4)), u"ab");
    EXPECT_EQ(clf::to_wide("a\xFF"
                           "b"),
              u"a\uFFFDb");
}

TEST(file_extension, and_remove_extension) {
    struct row {
        std::string path, extension, stem;
    };
    // Only a dot after the last '/' or '\\' starts an extension. A leading dot counts, and a
    // trailing dot gives an empty extension with the dot removed from the stem.
    const row cases[] = {
        {"dir/name.txt", "txt", "dir/name"},
        {"dir.d/name", "", "dir.d/name"},
        {"dir.d\\name", "", "dir.d\\name"},
        {".hidden", "hidden", ""},
        {"a.tar.gz", "gz", "a.tar"},
        {"name.", "", "name"},
        {"", "", ""},
    };
    for (const row& c : cases) {
        EXPECT_EQ(clf::file_extension(c.path), c.extension) << c.path;
        EXPECT_EQ(clf::remove_extension(c.path), c.stem) << c.path;
    }
}

TEST(print_table, writes_rows_with_index) {
    testing::internal::CaptureStdout();
    clf::print_table({{"a", "b"}, {}});
    clf::print_list({"x", "y"});
    // print_table writes a length header, then each row as its index followed by tab-separated
    // fields; print_list joins with spaces on one line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Table of length 2\n0\ta\tb\n1\t\nx y\n");
}
