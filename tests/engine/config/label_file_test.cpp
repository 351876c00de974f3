/*
 * Tests the two label codecs over a label_sequence. The text form holds lines of start, end, name
 * and an optional fourth field, split by tabs or blanks. The binary form is a header with a count,
 * followed by records of end, flag byte and length-prefixed name. Reading goes through
 * read(sequence, pointer, size), and writing fills the codec's buffer member, which the round-trip
 * cases feed back into read. binary_header and binary_record build images by hand so that short,
 * cut and oversized inputs can be tried.
 */
#include "config/label_file.h"

#include "config_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using strings = std::vector<std::string>;

// Runs the text codec on a string and returns what it put into a fresh sequence; ok, when given,
// receives read's result.
tovek::label_sequence read_text(const std::string& text, bool* ok = nullptr) {
    tovek::label_sequence labels;
    const tovek::label_text codec;
    const bool result = codec.read(labels, text.data(), static_cast<std::uint32_t>(text.size()));
    if (ok) *ok = result;
    return labels;
}

TEST(LabelText, ReadTable) {
    // Each row gives the expected names, ends and flags. A fourth field of exactly lowercase x
    // clears the flag, while X, or x followed by a blank, leaves it set, and a unit after the end
    // number is ignored. In the two-blanks row the doubled blank yields an empty second field, so
    // the end reads as 0 and 0.25 becomes the name. A first line with one field, or an empty one,
    // yields no labels at all even when a later line is well formed, and read still succeeds.
    const struct {
        const char* label;
        std::string text;
        strings names;
        std::vector<double> ends;
        std::vector<bool> flags;
    } cases[] = {
        {"tabs", "0\t0.25\ta\n0.25\t0.5\tb\tx\n", {"a", "b"}, {0.25, 0.5}, {true, false}},
        {"blanks", "0 0.25 a\r\n0.25 0.5 b x\r\n", {"a", "b"}, {0.25, 0.5}, {true, false}},
        {"two blanks", "0  0.25 a", {"0.25"}, {0.0}, {true}},
        {"first line one field", "0.25\n0\t0.5\tb", {}, {}, {}},
        {"first line empty", "\n0\t0.5\tb", {}, {}, {}},
        {"two fields", "0\t0.5", {""}, {0.5}, {true}},
        {"capital X", "0\t1\ta\tX", {"a"}, {1.0}, {true}},
        {"x with blank", "0\t1\ta\tx ", {"a"}, {1.0}, {true}},
        {"empty line between", "0\t1\ta\n\n1\t2\tb\n\n\n", {"a", "b"}, {1.0, 2.0}, {true, true}},
        {"end with unit", "0\t2.5s\ta", {"a"}, {2.5}, {true}},
        {"name with blank", "0\t1\ta b\tx\textra", {"a b"}, {1.0}, {false}},
        {"empty", "", {}, {}, {}},
    };
    for (const auto& c : cases) {
        bool ok = false;
        const auto labels = read_text(c.text, &ok);
        EXPECT_TRUE(ok) << c.label;
        EXPECT_EQ(labels.names, c.names) << c.label;
        EXPECT_EQ(labels.ends, c.ends) << c.label;
        EXPECT_EQ(labels.flags, c.flags) << c.label;
    }
}

// Text reading appends to what the sequence already holds; the binary read below discards it
// instead.
TEST(LabelText, ReadAppends) {
    tovek::label_sequence labels;
    labels.append("old", true, 0.1);
    const tovek::label_text codec;
    const std::string text = "0.1\t0.2\tnew";
    ASSERT_TRUE(codec.read(labels, text.data(), static_cast<std::uint32_t>(text.size())));
    EXPECT_EQ(labels.names, (strings{"old", "new"}));
}

// Two labels ending at 0.25 and 0.5, the second with its flag cleared, shared by the text and
// binary write tests.
tovek::label_sequence two_labels() {
    tovek::label_sequence labels;
    labels.append("a", true, 0.25);
    labels.append("b", false, 0.5);
    return labels;
}

TEST(LabelText, WriteAndRoundTrip) {
    tovek::label_text codec;
    ASSERT_TRUE(codec.write(two_labels()));
    // Written lines carry start, end and name with six decimals and CRLF endings. The start is the
    // previous label's end, 0 for the first, and only a cleared flag adds the x field.
    EXPECT_EQ(codec.buffer, "0.000000\t0.250000\ta\r\n0.250000\t0.500000\tb\tx\r\n");
    const auto back = read_text(codec.buffer);
    EXPECT_EQ(back.names, two_labels().names);
    EXPECT_EQ(back.flags, two_labels().flags);
    EXPECT_EQ(back.ends, two_labels().ends);

    tovek::label_sequence blanks;
    blanks.append("a b", true, 1.0 / 3.0);
    ASSERT_TRUE(codec.write(blanks));
    const auto rounded = read_text(codec.buffer);
    EXPECT_EQ(rounded.names, strings{"a b"});
    // Six decimals round 1/3 to 0.333333, off by about 3.3e-7, so the check uses a 5e-7 bound
    // rather than equality.
    EXPECT_NEAR(rounded.ends.at(0), 1.0 / 3.0, 5e-7);

    ASSERT_TRUE(codec.write({}));
    EXPECT_EQ(codec.buffer, "");

    // Names holding a tab, LF or CR are refused, and a refused write empties the buffer instead of
    // keeping the old content.
    for (const char* bad : {"a\tb", "a\nb", "a\r"}) {
        tovek::label_sequence labels;
        labels.append(bad, true, 1.0);
        tovek::label_text out;
        out.buffer = "old";
        EXPECT_FALSE(out.write(labels));
        EXPECT_EQ(out.buffer, "");
    }
}

// The eight-byte binary header: four magic bytes followed by a signed 32-bit count.
std::string binary_header(std::int32_t count) {
    std::string out = config_test::bytes({0xFC, 0xFC, 0, 0});
    config_test::put_i32(out, count);
    return out;
}

// One record: the end's eight raw bytes in host order, one flag byte, a 16-bit name length and the
// name, so a one-character name takes 12 bytes.
std::string binary_record(double end, int flag, const std::string& name) {
    std::string out(reinterpret_cast<const char*>(&end), 8);
    out.push_back(static_cast<char>(flag));
    config_test::put_u16(out, static_cast<std::uint16_t>(name.size()));
    return out + name;
}

TEST(LabelBinary, Read) {
    // Every row starts from a sequence holding old. A valid header discards old, a zero or
    // negative count then reads nothing, and only flag byte 1 gives true. Records read before a
    // failure stay, as one-of-two shows with ten bytes left where a record head needs eleven; a
    // cut name or an impossible count leaves nothing. A wrong magic, or fewer than eight bytes,
    // fails with old left in place.
    const struct {
        const char* label;
        std::string data;
        bool ok;
        strings names;
        std::vector<bool> flags;
    } cases[] = {
        {"empty image", binary_header(0), true, {}, {}},
        {"negative count", binary_header(-5), true, {}, {}},
        {"flags",
         binary_header(3) + binary_record(1, 1, "a") + binary_record(2, 0, "b") +
             binary_record(3, 2, "c"),
         true,
         {"a", "b", "c"},
         {true, false, false}},
        {"one of two",
         binary_header(2) + binary_record(1, 1, "a") + "0123456789",
         false,
         {"a"},
         {true}},
        {"cut name", binary_header(1) + binary_record(1, 1, "abc").substr(0, 12), false, {}, {}},
        {"huge count", binary_header(100000000) + binary_record(1, 1, "a"), false, {}, {}},
        {"wrong magic", config_test::bytes({0xFD, 0xFC, 0, 0, 0, 0, 0, 0}), false, {"old"}, {true}},
        {"short", config_test::bytes({0xFC, 0xFC, 0, 0, 0, 0, 0}), false, {"old"}, {true}},
    };
    for (const auto& c : cases) {
        tovek::label_sequence labels;
        labels.append("old", true, 9.0);
        const tovek::label_binary codec;
        EXPECT_EQ(codec.read(labels, c.data.data(), static_cast<std::uint32_t>(c.data.size())),
                  c.ok)
            << c.label;
        EXPECT_EQ(labels.names, c.names) << c.label;
        EXPECT_EQ(labels.flags, c.flags) << c.label;
        // Names and ends must keep the same length however the read ended.
        EXPECT_EQ(labels.ends.size(), labels.names.size()) << c.label;
    }
}

TEST(LabelBinary, WriteAndRoundTrip) {
    tovek::label_binary codec;
    ASSERT_TRUE(codec.write(two_labels()));
    // An 8-byte header plus two 12-byte records gives 32.
    EXPECT_EQ(codec.buffer.size(), 32u);
    EXPECT_EQ(codec.buffer,
              binary_header(2) + binary_record(0.25, 1, "a") + binary_record(0.5, 0, "b"));

    tovek::label_sequence labels = two_labels();
    // 65535 is the largest length the 16-bit field holds, so this name still round-trips; the
    // 65536-byte name below makes write fail and leave an empty buffer.
    labels.append(std::string(65535, 'n'), true, 1.0 / 3.0);
    ASSERT_TRUE(codec.write(labels));
    tovek::label_sequence back;
    ASSERT_TRUE(
        codec.read(back, codec.buffer.data(), static_cast<std::uint32_t>(codec.buffer.size())));
    EXPECT_EQ(back.names, labels.names);
    EXPECT_EQ(back.flags, labels.flags);
    EXPECT_EQ(back.ends, labels.ends);

    labels.append(std::string(65536, 'n'), true, 2.0);
    EXPECT_FALSE(codec.write(labels));
    EXPECT_EQ(codec.buffer, "");
}

} // namespace
