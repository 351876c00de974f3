/*
 * Tests dictionary resources built over tables read from scratch files. It covers the key cleanup
 * of remove_parenthesized, the line formats 0 to 3 of multidict_resource, its errors for a bad
 * format, a wrong source type and a missing file, and dict_resource, where a later row replaces an
 * earlier one.
 */
#include "clf/data_resources.h"
#include "clf/dictionary.h"

#include "clf_test_support.h"

#include <gtest/gtest.h>

namespace {

using clf::string_list;
using clf::string_table;

std::unique_ptr<clf::table_resource> table_over(const clf_test::scratch_dir& dir,
                                                const std::string& text, int flags) {
    // The static counter gives every table a fresh file (d0.txt, d1.txt, ...) so writes into one
    // folder never overwrite; every resource is named "d", the name the bad-format test looks up.
    static int n = 0;
    const std::string path = dir.write("d" + std::to_string(n++) + ".txt", text);
    return std::make_unique<clf::table_resource>(std::make_unique<clf::file_resource>("d", path),
                                                 flags);
}

} // namespace

TEST(remove_parenthesized, first_part_only) {
    struct row {
        std::string text, key;
    };
    // Only the first well-formed group is removed: "A(B)C(D)E" gives "AC(D)E", while unmatched or
    // reversed brackets leave the text as it is.
    const row cases[] = {
        {"READ(2)", "READ"}, {"A(B)C", "AC"},         {"(X)", ""}, {"A(B", "A(B"},
        {"A)B(C", "A)B(C"},  {"A(B)C(D)E", "AC(D)E"}, {"", ""},    {"AB", "AB"},
    };
    for (const row& c : cases)
        EXPECT_EQ(clf::remove_parenthesized(c.text), c.key) << c.text;
}

TEST(multidict_resource, formats) {
    clf_test::scratch_dir dir;
    using entry_map = std::unordered_map<std::string, string_table>;
    struct row {
        int format;
        int flags;
        std::string text;
        entry_map entries;
    };
    // By these rows: format 1 with flags 18 skips ";;;" lines and folds "READ(2)" into a second
    // reading of "read"; format 0 lowercases keys, merging "ABC" and "abc", and keeps ";x" as a
    // key; format 2 gives the bracketed reading to each key before the bracket and skips "#" lines
    // and lines without one; format 3 takes the bracket content, or the key itself when there is
    // none.
    const row cases[] = {
        {1,
         18,
         ";;; comment\nREAD  R IY1 D\nREAD(2) R EH1 D\n",
         {{"read", {{"R", "IY1", "D"}, {"R", "EH1", "D"}}}}},
        {1, 18, "(X) Y\nA(B)C d\n", {{"", {{"Y"}}}, {"ac", {{"d"}}}}},
        {0, 2, "ABC d\nabc e f\n;x y\n", {{"abc", {{"d"}, {"e", "f"}}}, {";x", {{"y"}}}}},
        {0, 2, "solo\n\n", {{"solo", {{}}}}},
        {2,
         2,
         "\xE4\xBD\xA0 \xE5\xA5\xBD [ni3 hao3]\n",
         {{"\xE4\xBD\xA0", {{"ni3", "hao3"}}}, {"\xE5\xA5\xBD", {{"ni3", "hao3"}}}}},
        {2, 2, "x x [a]\n# c d e\nx y\n", {{"x", {{"a"}}}}},
        {2, 2, "k K [] z\n", {{"k", {{"]", "z"}}}, {"K", {{"]", "z"}}}}},
        {3, 2, "key [abc] more\nx\n/ skip me\n", {{"key", {{"abc"}}}, {"x", {{"x"}}}}},
        {3, 2, "b [\n", {{"b", {{""}}}}},
    };
    for (const row& c : cases) {
        clf::multidict_resource dict(table_over(dir, c.text, c.flags), c.format);
        ASSERT_TRUE(dict.load()) << c.text;
        EXPECT_EQ(dict.entries, c.entries) << "format " << c.format << ": " << c.text;
        // The table below is given back once the map is built.
        EXPECT_FALSE(dict.source->loaded);
    }
}

TEST(multidict_resource, bad_format_throws_on_every_lookup) {
    clf_test::scratch_dir dir;
    // Format 4 is not accepted: every lookup throws cast_error, and the registered entry still
    // reports not loaded afterwards.
    clf::add_resource(std::make_unique<clf::multidict_resource>(table_over(dir, "a b\n", 2), 4));
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_THROW(clf::find_resource("d"), clf::resource::cast_error) << attempt;
    EXPECT_FALSE(clf::find_resource("d", false)->loaded);
}

TEST(multidict_resource, wrong_source_and_missing_file) {
    clf_test::scratch_dir dir;
    const std::string path = dir.write("s.txt", "a b\n");
    clf::multidict_resource over_text(
        std::make_unique<clf::string_resource>(std::make_unique<clf::file_resource>("s", path)), 0);
    // A multidict needs a table source; over a string resource load throws and leaves loaded
    // false, while a missing file makes load return false without throwing.
    EXPECT_THROW(over_text.load(), clf::resource::cast_error);
    EXPECT_FALSE(over_text.loaded);

    clf::multidict_resource missing(
        std::make_unique<clf::table_resource>(
            std::make_unique<clf::file_resource>("m", dir.file("none")), 2),
        0);
    EXPECT_FALSE(missing.load());
}

TEST(dict_resource, later_row_replaces) {
    clf_test::scratch_dir dir;
    // "ka" appears twice and the second row wins; the blank line adds nothing, and "n" alone maps
    // to an empty list.
    clf::dict_resource dict(table_over(dir, "ka k a\nka g a\n\nn\n", 2));
    EXPECT_EQ(dict.name, "d");
    ASSERT_TRUE(dict.load());
    const std::unordered_map<std::string, string_list> expected = {{"ka", {"g", "a"}}, {"n", {}}};
    EXPECT_EQ(dict.entries, expected);

    // release(true) empties the map, and a second load rebuilds the same entries.
    dict.release(true);
    EXPECT_TRUE(dict.entries.empty());
    ASSERT_TRUE(dict.load());
    EXPECT_EQ(dict.entries, expected);

    clf::dict_resource over_text(std::make_unique<clf::string_resource>(
        std::make_unique<clf::file_resource>("s", dir.write("s.txt", "a b\n"))));
    EXPECT_THROW(over_text.load(), clf::resource::cast_error);
}
