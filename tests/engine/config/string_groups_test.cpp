/*
 * Tests read_string_groups, which turns the entries a config codec yields under the group key into
 * a list of names. It also tests the file helpers that pick a codec for a file and load such a
 * list. A group entry's first string is a count, and the names follow it. fixed_entries hands
 * chosen entry lists straight to the reader, while the file tests go through real text and binary
 * images in a scratch folder.
 */
#include "config/config_loader.h"
#include "config/name_scrambler.h"
#include "config/string_groups.h"

#include "config_test_support.h"

#include <gtest/gtest.h>

namespace {

using config_test::plain_group_key;
using strings = std::vector<std::string>;

// An entry of kind 3 under the group key carrying the given strings, the shape the group reader
// looks for.
tovek::config_entry group_entry(strings values) {
    tovek::config_entry e;
    e.kind = 3;
    e.name = tovek::config_group_key();
    e.strings = std::move(values);
    return e;
}

// Encodes entries with the binary codec and returns the image, failing the current test if
// encoding fails.
std::string binary_image(const tovek::config_entry_list& entries) {
    tovek::config_binary codec;
    EXPECT_TRUE(codec.write(entries));
    return codec.buffer;
}

// Hands the reader a fixed entry list, so counts that no codec would build
// can be tried.
class fixed_entries final : public tovek::config_file {
public:
    explicit fixed_entries(tovek::config_entry_list entries) : entries_(std::move(entries)) {}
    tovek::config_entry_list read(const char*, std::uint32_t) const override { return entries_; }
    bool write(tovek::config_entry_list) override { return false; }

private:
    tovek::config_entry_list entries_;
};

struct group_case {
    const char* label;
    tovek::config_entry_list entries;
    bool ok;
    strings list;
};

TEST(StringGroups, GroupEntryTable) {
    const tovek::config_entry other(tovek::unscramble_name("other"), "z");
    // Each row starts from a list holding kept. The count takes that many names and ignores
    // extras, and leading blanks, a plus sign or text after the digits are accepted. A count that
    // is not a number reads as zero. A count above the names present, a negative count, one beyond
    // 32 bits or a missing count fail and empty the list. Each group entry replaces the list, a
    // failing later entry empties it even after a good one, and entries under other names leave it
    // alone and succeed.
    const group_case cases[] = {
        {"three of four", {group_entry({"3", "a", "b", "c", "d"})}, true, {"a", "b", "c"}},
        {"count too large", {group_entry({"3", "a", "b"})}, false, {}},
        {"negative", {group_entry({"-1", "a"})}, false, {}},
        {"blank before", {group_entry({" 2", "a", "b", "c"})}, true, {"a", "b"}},
        {"plus sign", {group_entry({"+2", "a", "b"})}, true, {"a", "b"}},
        {"digits then text", {group_entry({"2x", "a", "b"})}, true, {"a", "b"}},
        {"not a number", {group_entry({"x", "a"})}, true, {}},
        {"beyond 32 bits", {group_entry({"4294967297", "a"})}, false, {}},
        {"no string", {group_entry({})}, false, {}},
        {"last wins", {group_entry({"2", "a", "b"}), group_entry({"1", "c"})}, true, {"c"}},
        {"last empties", {group_entry({"2", "a", "b"}), group_entry({"0"})}, true, {}},
        {"good then bad", {group_entry({"1", "a"}), group_entry({"2", "b"})}, false, {}},
        {"other names", {other}, true, {"kept"}},
    };
    for (const auto& c : cases) {
        const fixed_entries codec(c.entries);
        strings list = {"kept"};
        EXPECT_EQ(tovek::read_string_groups(codec, list, "", 0), c.ok) << c.label;
        EXPECT_EQ(list, c.list) << c.label;
    }
}

// With no entries at all the read fails and the list is untouched, unlike the other-names row,
// which succeeds.
TEST(StringGroups, NoEntriesLeavesTheListAlone) {
    const tovek::config_text codec;
    strings list = {"kept"};
    const std::string text = "# nothing\n";
    EXPECT_FALSE(tovek::read_string_groups(codec, list, text.data(),
                                           static_cast<std::uint32_t>(text.size())));
    EXPECT_EQ(list, strings{"kept"});
}

TEST(StringGroups, ReadsTextGroups) {
    const tovek::config_text codec;
    const std::string text = "# parts\n" + plain_group_key() + " 2\nsoft\nhard\n";
    strings list;
    EXPECT_TRUE(tovek::read_string_groups(codec, list, text.data(),
                                          static_cast<std::uint32_t>(text.size())));
    EXPECT_EQ(list, (strings{"soft", "hard"}));
}

class ConfigLoaders : public ::testing::Test {
protected:
    config_test::scratch_folder folder;

    // Which codec the file half picks for `data`, or "none".
    std::string chosen_codec(const std::string& data) {
        // The callback only records which codec it was handed. interpret_config_file returns a
        // value exactly when the callback ran, which the check below holds for each case.
        const std::string path = folder.write("probe", data);
        std::string chosen = "none";
        const auto result = tovek::interpret_config_file(
            path, [&chosen](const tovek::config_file& codec, const char*, std::uint32_t) {
                chosen = dynamic_cast<const tovek::config_binary*>(&codec) ? "binary" : "text";
                return true;
            });
        EXPECT_EQ(result.has_value(), chosen != "none");
        return chosen;
    }
};

TEST_F(ConfigLoaders, CodecByTheFirstFourBytes) {
    using config_test::bytes;
    // Only the rows marked binary select the binary codec. Two- and three-byte files go to text,
    // the fifth byte does not matter, and an empty file calls nothing.
    const struct {
        std::string data;
        const char* codec;
    } cases[] = {
        {"", "none"},
        {"a", "text"},
        {bytes({0xFE, 0xFE}), "text"},
        {bytes({0xFE, 0xFE, 0}), "text"},
        {bytes({0xFE, 0xFE, 0, 0}), "binary"},
        {bytes({0xFF, 0xFE, 0, 0, 1}), "binary"},
        {bytes({0xFE, 0xFF, 0, 0}), "text"},
        {bytes({0xFF, 0xFE, 0, 1}), "text"},
        {"members 1\na", "text"},
    };
    for (const auto& c : cases) EXPECT_EQ(chosen_codec(c.data), c.codec);

    // A missing file yields no value and never invokes the callback.
    bool called = false;
    const auto missing = tovek::interpret_config_file(
        (folder.path() / "missing").string(),
        [&called](const tovek::config_file&, const char*, std::uint32_t) { return called = true; });
    EXPECT_FALSE(missing.has_value());
    EXPECT_FALSE(called);
}

TEST_F(ConfigLoaders, StringGroupFiles) {
    // The same kind of list comes from a text file and from a binary image, where a name may hold
    // a blank.
    const std::string text = folder.write("text", plain_group_key() + " 2\na\nb");
    EXPECT_EQ(tovek::load_string_groups_file(text), (strings{"a", "b"}));

    const std::string binary = folder.write("binary", binary_image({group_entry({"1", "x y"})}));
    EXPECT_EQ(tovek::load_string_groups_file(binary), (strings{"x y"}));

    // The first group is collected before the second one fails the read.
    const std::string failing =
        folder.write("failing", binary_image({group_entry({"1", "a"}), group_entry({})}));
    EXPECT_TRUE(tovek::load_string_groups_file(failing).empty());

    // An empty file, a missing path, a directory and a binary image holding only its magic all
    // give an empty list.
    EXPECT_TRUE(tovek::load_string_groups_file(folder.write("empty", "")).empty());
    EXPECT_TRUE(tovek::load_string_groups_file((folder.path() / "missing").string()).empty());
    EXPECT_TRUE(tovek::load_string_groups_file(folder.path().string()).empty());
    EXPECT_TRUE(tovek::load_string_groups_file(
                    folder.write("magic", config_test::bytes({0xFE, 0xFE, 0, 0})))
                    .empty());
}

} // namespace
