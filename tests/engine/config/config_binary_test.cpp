/*
 * Tests the binary configuration codec by building byte images by hand with little-endian helpers,
 * then checking what config_binary reads from them and writes into its buffer. An image starts
 * with a 32-bit magic and an entry count. Under magic 0xFEFF each entry is kind, extra, a name
 * with a 16-bit length prefix, a count and a payload chosen by the kind; under 0xFEFE names and
 * strings end with a zero byte instead. Each damaged image shown reads as an empty list rather
 * than a partial one. Writing appends one 0xFEFF image per call and leaves the buffer as it was
 * when a string is too long.
 */
#include "config/config_file.h"

#include "config_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using config_test::bytes;
using config_test::put_i32;
using config_test::put_u16;
using strings = std::vector<std::string>;

// Reads through a const codec, narrowing the size to the 32-bit length that read takes.
tovek::config_entry_list read_binary(const std::string& data) {
    const tovek::config_binary codec;
    return codec.read(data.data(), static_cast<std::uint32_t>(data.size()));
}

// The magic also goes through put_i32, so 0xFEFF lands as the bytes FF FE 00 00 that the
// hand-written images below spell out.
std::string header(std::uint32_t magic, std::int32_t count) {
    std::string out;
    put_i32(out, static_cast<std::int32_t>(magic));
    put_i32(out, count);
    return out;
}

// A length-prefixed string.
std::string lp(const std::string& text) {
    // Two little-endian length bytes, then the raw text with no terminator, so lp("") is just two
    // zero bytes.
    std::string out;
    put_u16(out, static_cast<std::uint16_t>(text.size()));
    return out + text;
}

// An entry's kind, extra, length-prefixed name and count.
std::string entry_head(std::int32_t kind, std::int32_t extra, const std::string& name,
                       std::int32_t count) {
    // Only the 0xFEFF entry head is built here; each caller appends the payload that the count
    // describes.
    std::string out;
    put_i32(out, kind);
    put_i32(out, extra);
    out += lp(name);
    put_i32(out, count);
    return out;
}

// Each image must read as an empty list: a zero count under either accepted magic, a count of -1,
// a count cut to three bytes, an unknown magic (the accepted one with its bytes swapped) followed
// by more data, and no data at all.
TEST(ConfigBinaryRead, EmptyAndForeignData) {
    const std::string cases[] = {
        bytes({0xFE, 0xFE, 0, 0, 0, 0, 0, 0}),
        bytes({0xFF, 0xFE, 0, 0, 0, 0, 0, 0}),
        bytes({0xFF, 0xFE, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}),
        bytes({0xFF, 0xFE, 0, 0, 1, 0, 0}),
        bytes({0xFE, 0xFF, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        std::string(),
    };
    for (const std::string& data : cases) EXPECT_TRUE(read_binary(data).empty());
}

// Five entries, one for each payload form, are followed by bytes the count doesn't cover, and the
// reader must ignore those bytes.
TEST(ConfigBinaryRead, KindsAndPayloads) {
    std::string data = header(0xFEFF, 5);
    // Kind 0 carries length-prefixed strings; the empty second string must survive as an element,
    // and extra 7 comes back unchanged.
    data += entry_head(0, 7, "s", 2) + lp("ab") + lp("");
    data += entry_head(1, -1, "n", 1);
    const double value = -0.125;
    // A number payload is the double's eight raw bytes in host order, copied straight from memory.
    data.append(reinterpret_cast<const char*>(&value), 8);
    data += entry_head(2, 0, "b", 3);
    // Bits are stored as 32-bit integers; the expectations show that any nonzero value, here 7,
    // reads as true.
    put_i32(data, 0);
    put_i32(data, 1);
    put_i32(data, 7);
    // For a group with count 2 the reader puts the count's text first, so the strings come back as
    // "2", "x", "y".
    data += entry_head(3, 0, "g", 2) + lp("x") + lp("y");
    // An unknown kind 5 keeps its kind, extra and name but must read no payload despite its count
    // of 99, so the text after it is neither parsed nor an error.
    data += entry_head(5, 42, "odd", 99);
    data += "trailing bytes";

    const auto entries = read_binary(data);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].strings, (strings{"ab", ""}));
    EXPECT_EQ(entries[0].extra, 7);
    EXPECT_EQ(entries[1].numbers, (std::vector<double>{-0.125}));
    EXPECT_EQ(entries[1].extra, -1);
    EXPECT_EQ(entries[2].bits, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(entries[3].strings, (strings{"2", "x", "y"}));
    EXPECT_EQ(entries[4].kind, 5);
    EXPECT_EQ(entries[4].extra, 42);
    EXPECT_EQ(entries[4].name, "odd");
    EXPECT_TRUE(entries[4].strings.empty());
}

// Under magic 0xFEFE an entry is kind, extra, a zero-terminated name, a 32-bit count and
// zero-terminated strings; the name's bytes are kept exactly as given.
TEST(ConfigBinaryRead, ZeroTerminatedStrings) {
    std::string data = header(0xFEFE, 2);
    put_i32(data, 0);
    put_i32(data, 0);
    data += std::string("n\xff\x80", 3) + '\0';
    put_i32(data, 1);
    data += std::string("v\0", 2);
    // A group with count 0 still gets its count text, so its strings read as {"0"}.
    put_i32(data, 3);
    put_i32(data, 0);
    data += std::string("g\0", 2);
    put_i32(data, 0);
    const auto entries = read_binary(data);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "n\xff\x80");
    EXPECT_EQ(entries[0].strings, (strings{"v"}));
    EXPECT_EQ(entries[1].strings, (strings{"0"}));

    // A string cut by the end of the data ends there.
    std::string cut = header(0xFEFE, 1);
    put_i32(cut, 0);
    put_i32(cut, 0);
    cut += std::string("n\0", 2);
    put_i32(cut, 1);
    // There is no terminator here, yet the read still succeeds, unlike the length-prefixed cut
    // cases in the next test.
    cut += "abc";
    const auto shortened = read_binary(cut);
    ASSERT_EQ(shortened.size(), 1u);
    EXPECT_EQ(shortened[0].strings, (strings{"abc"}));
}

// Every image here is damaged and must read as an empty list, even where whole entries come before
// the damage. Several claim counts of two billion that the data can't back, and per the test's
// name these must fail without allocating for those counts.
TEST(ConfigBinaryRead, DamagedDataFailsWithoutHugeAllocations) {
    std::string huge_entries = header(0xFEFF, 2000000000);
    huge_entries += entry_head(0, 0, "a", 0);
    std::string huge_strings = header(0xFEFF, 1) + entry_head(0, 0, "a", 2000000000) + lp("x");
    std::string huge_strings_fefe = header(0xFEFE, 1);
    put_i32(huge_strings_fefe, 0);
    put_i32(huge_strings_fefe, 0);
    huge_strings_fefe += std::string("a\0", 2);
    put_i32(huge_strings_fefe, 2000000000);
    std::string huge_numbers = header(0xFEFF, 1) + entry_head(1, 0, "a", 100000) + "12345678";
    // Three bits need twelve bytes, but only two 32-bit values follow.
    std::string huge_bits = header(0xFEFF, 1) + entry_head(2, 0, "a", 3) + "1234" + "5678";
    // Two complete entries under a count of 3 still empty the whole result.
    std::string more_entries =
        header(0xFEFF, 3) + entry_head(0, 0, "a", 0) + entry_head(0, 0, "b", 0);
    std::string negative_length = header(0xFEFF, 1) + entry_head(0, 0, "a", 1);
    // A length with its top bit set and no bytes after it.
    put_u16(negative_length, 0x8000);
    std::string long_length = header(0xFEFF, 1) + entry_head(0, 0, "a", 1);
    put_u16(long_length, 10);
    long_length += "abc";
    // Only one of the length's two bytes is present.
    std::string cut_length = header(0xFEFF, 1) + entry_head(0, 0, "a", 1) + "\x01";
    std::string no_count = header(0xFEFF, 1);
    put_i32(no_count, 0);
    put_i32(no_count, 0);
    // The entry stops right after its name, with no count.
    no_count += lp("abcdef");

    const std::string cases[] = {huge_entries, huge_strings, huge_strings_fefe, huge_numbers,
                                 huge_bits,    more_entries, negative_length,   long_length,
                                 cut_length,   no_count};
    for (const std::string& data : cases) EXPECT_TRUE(read_binary(data).empty());
}

// Writing {} gives just a header with count 0, and the second write adds its image after the first
// instead of replacing it.
TEST(ConfigBinaryWrite, ImagesAppend) {
    tovek::config_binary codec;
    ASSERT_TRUE(codec.write({}));
    EXPECT_EQ(codec.buffer, bytes({0xFF, 0xFE, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(codec.write({tovek::config_entry("k", "v")}));
    const std::string second = header(0xFEFF, 1) + entry_head(0, 0, "k", 1) + lp("v");
    EXPECT_EQ(codec.buffer, bytes({0xFF, 0xFE, 0, 0, 0, 0, 0, 0}) + second);
}

// Only the fields a kind uses are written. A group writes a count one less than its strings and
// only the strings after the first; an unknown kind writes its head with count 0 and drops its
// strings; a kind 0 entry drops its numbers and bits.
TEST(ConfigBinaryWrite, LayoutOfEachKind) {
    tovek::config_entry group;
    group.kind = 3;
    group.name = "g";
    tovek::config_entry odd;
    odd.kind = 5;
    odd.name = "o";
    odd.extra = 9;
    odd.strings = {"dropped"};
    tovek::config_entry mixed("m", strings{"s"});
    mixed.numbers = {1.0};
    mixed.bits = {true};

    tovek::config_binary codec;
    ASSERT_TRUE(codec.write({group, odd, mixed, tovek::config_entry("b", true)}));
    std::string expected = header(0xFEFF, 4);
    // The group has no strings, so its count is 0 - 1 = -1 and no payload follows.
    expected += entry_head(3, 0, "g", -1);
    expected += entry_head(5, 9, "o", 0);
    expected += entry_head(0, 0, "m", 1) + lp("s");
    expected += entry_head(2, 0, "b", 1);
    // The bool true becomes one 32-bit value of 1.
    put_i32(expected, 1);
    EXPECT_EQ(codec.buffer, expected);

    const auto back = read_binary(codec.buffer);
    ASSERT_EQ(back.size(), 4u);
    // A group count of -1 reads back as the group's only string, "-1", with no members.
    EXPECT_EQ(back[0].strings, (strings{"-1"}));
    EXPECT_EQ(back[1].kind, 5);
    EXPECT_EQ(back[1].extra, 9);
    EXPECT_EQ(back[1].name, "o");
    EXPECT_TRUE(back[1].strings.empty());
    EXPECT_TRUE(back[2].numbers.empty());
    EXPECT_TRUE(back[2].bits.empty());
}

// Raw-byte names, strings with blanks, line feeds or no text, a 32767-byte member and doubles such
// as -0.0 must all come back unchanged. The group's "2" survives because it matches its two
// members: the writer derives the count from the members, and the reader turns it back into text.
TEST(ConfigBinaryWrite, RoundTripKeepsEverything) {
    tovek::config_entry group;
    group.kind = 3;
    group.name = "grp";
    group.strings = {"2", "a b", std::string(32767, 'x')};
    tovek::config_entry dot;
    dot.kind = 4;
    dot.name = ".free";
    const double tiny = 1.0 / 441.0;
    const tovek::config_entry_list entries = {
        tovek::config_entry(std::string("\x01\xff", 2), strings{"", " ", "a\nb"}),
        tovek::config_entry("n", std::vector<double>{tiny, -0.0, 1e300}),
        tovek::config_entry("b", false),
        group,
        dot,
    };
    tovek::config_binary codec;
    ASSERT_TRUE(codec.write(entries));
    const auto back = read_binary(codec.buffer);
    ASSERT_EQ(back.size(), entries.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].kind, entries[i].kind);
        EXPECT_EQ(back[i].name, entries[i].name);
        EXPECT_EQ(back[i].strings, entries[i].strings);
        EXPECT_EQ(back[i].bits, entries[i].bits);
        ASSERT_EQ(back[i].numbers.size(), entries[i].numbers.size());
        for (std::size_t k = 0; k < back[i].numbers.size(); ++k)
            EXPECT_EQ(std::memcmp(&back[i].numbers[k], &entries[i].numbers[k], 8), 0);
    }
}

// A 40000-byte string, a 32768-byte name and a 40000-byte group member each make the whole write
// fail, even after a valid first entry, and the buffer keeps its earlier contents.
TEST(ConfigBinaryWrite, RefusesStringsTooLongAndKeepsTheBuffer) {
    tovek::config_entry long_member;
    long_member.kind = 3;
    long_member.name = "g";
    long_member.strings = {"1", std::string(40000, 'x')};
    const tovek::config_entry cases[] = {
        tovek::config_entry("k", std::string(40000, 'x')),
        tovek::config_entry(std::string(32768, 'k'), "v"),
        long_member,
    };
    for (const auto& bad : cases) {
        tovek::config_binary codec;
        codec.buffer = "kept";
        EXPECT_FALSE(codec.write({tovek::config_entry("a", "b"), bad}));
        EXPECT_EQ(codec.buffer, "kept");
    }
    // The stored count text of a group is not written, so its length is free.
    tovek::config_entry long_count;
    long_count.kind = 3;
    long_count.name = "g";
    long_count.strings = {std::string(40000, '1')};
    tovek::config_binary codec;
    EXPECT_TRUE(codec.write({long_count}));
}

} // namespace
