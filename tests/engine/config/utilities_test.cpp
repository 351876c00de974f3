/*
 * Tests the config utilities: note names to note numbers and back, note frequencies, splitting
 * text into fields and line tables, locale-free number formatting, and reading whole files as
 * bytes or raw floats.
 */
#include "config/utilities.h"

#include "config_test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>

namespace {

using strings = std::vector<std::string>;

TEST(NoteNames, ParseTable) {
    // Letters are case-insensitive, # or s raises and b lowers by one, and numbers run twelve per
    // octave from c0 at 12, so a4 is 4*12 + 12 + 9 = 69. An unknown letter, a missing octave or
    // trailing letters as in c4x give -1.
    const struct {
        const char* name;
        int note;
    } cases[] = {
        {"c4", 60},  {"C4", 60},  {"a4", 69},   {"c#4", 61},  {"cs4", 61}, {"db4", 61},
        {"c0", 12},  {"b9", 131}, {"b#9", 132}, {"h4", -1},   {"c", -1},   {"c-", -1},
        {"c10", 11}, {"", -1},    {"c4x", -1},  {"c#44", -1}, {"cb0", 11}, {"c-1", 23},
    };
    for (const auto& c : cases) EXPECT_EQ(tovek::parse_note_name(c.name), c.note) << c.name;
}

TEST(NoteNames, NameTable) {
    // Names use capitals and # for sharps, and octaves follow floor division, so -1 is B-2 and -13
    // is B-3. For INT32_MIN, -2147483648 = -178956971*12 + 4 gives E with octave -178956972.
    const struct {
        int note;
        const char* name;
    } cases[] = {
        {0, "C-1"},  {11, "B-1"},  {12, "C0"},  {60, "C4"},   {61, "C#4"},  {69, "A4"},
        {127, "G9"}, {132, "C10"}, {-1, "B-2"}, {-12, "C-2"}, {-13, "B-3"},
    };
    for (const auto& c : cases) EXPECT_EQ(tovek::note_name(c.note), c.name) << c.note;
    EXPECT_EQ(tovek::note_name(INT32_MIN), "E-178956972");
}

// Reading a written name back is exact for octaves 0 to 9, notes 12 to 131.
TEST(NoteNames, NamesReadBackInsideOctavesZeroToNine) {
    for (int note = 12; note <= 131; ++note)
        EXPECT_EQ(tovek::parse_note_name(tovek::note_name(note)), note) << note;
}

TEST(NoteNames, Frequency) {
    // A4 is 440 and every twelve notes double or halve it; at 60 the result must equal, as a
    // float, 440 times exp2f(-9/12).
    EXPECT_EQ(tovek::note_to_frequency(69), 440.0f);
    EXPECT_EQ(tovek::note_to_frequency(57), 220.0f);
    EXPECT_EQ(tovek::note_to_frequency(81), 880.0f);
    EXPECT_NEAR(tovek::note_to_frequency(60), 261.6255f, 1e-3f);
    EXPECT_EQ(tovek::note_to_frequency(60), 440.0f * exp2f(-9.0f / 12.0f));
}

TEST(SplitFields, Table) {
    // Runs of the separator count as one and leading ones are skipped. A trailing run leaves one
    // empty last field, and text of only separators gives a single empty field. A tab is not split
    // when the separator is a blank.
    const struct {
        const char* text;
        strings fields;
    } cases[] = {
        {"", {}},
        {"ka  ki", {"ka", "ki"}},
        {" ka ki", {"ka", "ki"}},
        {"ka ki ", {"ka", "ki", ""}},
        {"ka ki   ", {"ka", "ki", ""}},
        {"   ", {""}},
        {"a\tb", {"a\tb"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tovek::split_fields(c.text, ' '), c.fields) << '"' << c.text << '"';
}

TEST(SplitTable, RowsPerLine) {
    using table = std::vector<strings>;
    // Lines end at LF, a CR before it is dropped, and empty lines give empty rows. With true a
    // final empty row is dropped, so empty text gives no rows; with false it stays as one empty
    // row.
    EXPECT_EQ(tovek::split_table("a 1 2\r\n\r\nb  3 \n\n", ' ', true),
              (table{{"a", "1", "2"}, {}, {"b", "3", ""}}));
    EXPECT_EQ(tovek::split_table("a\n\n", ' ', false), (table{{"a"}, {}}));
    EXPECT_EQ(tovek::split_table("", ' ', true), table{});
    EXPECT_EQ(tovek::split_table("", ' ', false), table{{}});
}

TEST(FormatDouble, PrintsWholeAndLocaleFree) {
    EXPECT_EQ(tovek::format_double("%f", 2.5), "2.500000");
    // 1e300 prints in full: 301 digits, a point and six decimals make 308 characters.
    EXPECT_EQ(tovek::format_double("%f", 1e300).size(), 308u);
    EXPECT_EQ(tovek::format_double("%.3e", -1500.0), "-1.500e+03");
    // A decimal comma locale of the process must not leak into the text.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
        EXPECT_EQ(tovek::format_double("%f", 2.5), "2.500000");
        std::setlocale(LC_NUMERIC, "C");
    }
}

class FileReading : public ::testing::Test {
protected:
    config_test::scratch_folder folder;
};

TEST_F(FileReading, ReadsBytesAsTheyAre) {
    const std::string data = std::string("a\r\n\0\xff", 5);
    // Contents come back byte for byte, CR and NUL included; a missing path or a directory gives
    // an empty string.
    EXPECT_EQ(tovek::read_file(folder.write("f", data)), data);
    EXPECT_EQ(tovek::read_file(folder.write("empty", "")), "");
    EXPECT_EQ(tovek::read_file((folder.path() / "missing").string()), "");
    EXPECT_EQ(tovek::read_file(folder.path().string()), "");
}

TEST_F(FileReading, RawFloatsPerWholeWord) {
    const float values[2] = {1.5f, -2.25f};
    // Ten bytes hold two whole four-byte floats and two leftover bytes, which are ignored; fewer
    // than four bytes give nothing.
    std::string data(reinterpret_cast<const char*>(values), sizeof values);
    data += "xy";
    EXPECT_EQ(tovek::read_raw_file(folder.write("ten", data)), (std::vector<float>{1.5f, -2.25f}));
    EXPECT_TRUE(tovek::read_raw_file(folder.write("three", "abc")).empty());
    EXPECT_TRUE(tovek::read_raw_file((folder.path() / "missing").string()).empty());
}

} // namespace
