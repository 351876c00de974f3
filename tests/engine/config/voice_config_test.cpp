/*
 * Tests voice_config, the record of analysis, matching and other voice settings, and how interpret
 * fills it from the entries a text or binary codec yields. Keys are written by number through
 * plain_key. interpret walks the entries in order, converts each value to the field's type, and
 * fails on a value the field cannot hold or on an unknown key. The thresholds are sorted after a
 * complete walk. load_file reads and interprets a file and marks a failed load. pick_by_threshold
 * and pair_key_set are tested alongside.
 */
#include "config/config_names.h"
#include "config/voice_config.h"

#include "config_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using config_test::plain_key;
using strings = std::vector<std::string>;

// One configuration line of key `number`.
std::string line(int number, const std::string& values = "") {
    // With no values the line is the bare key.
    return values.empty() ? plain_key(number) : plain_key(number) + " " + values;
}

// Joins the parts, each ending in LF.
std::string lines(std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts) text += part + "\n";
    return text;
}

bool interpret_text(tovek::voice_config& config, const std::string& text) {
    const tovek::config_text codec;
    return tovek::voice_config::interpret(codec, config, text.data(),
                                          static_cast<std::uint32_t>(text.size()));
}

// Passes entries through the binary writer, so interpret sees entry shapes the text form cannot
// produce.
bool interpret_entries(tovek::voice_config& config, const tovek::config_entry_list& entries) {
    tovek::config_binary writer;
    EXPECT_TRUE(writer.write(entries));
    const tovek::config_binary codec;
    return tovek::voice_config::interpret(codec, config, writer.buffer.data(),
                                          static_cast<std::uint32_t>(writer.buffer.size()));
}

TEST(VoiceConfig, Defaults) {
    const tovek::voice_config c;
    const auto& a = c.analysis;
    const auto& m = c.matching;
    // Each numeric default is compared exactly; integer fields are widened to double to share the
    // table.
    const struct {
        const char* field;
        double got, want;
    } numbers[] = {
        {"thop", a.thop, 0.005},
        {"period", a.period, 0},
        {"sample_rate", a.sample_rate, 44100.0},
        {"period_rate", a.period_rate, 0},
        {"period_samples", double(a.period_samples), 0},
        {"maxnhar", double(a.maxnhar), 120},
        {"maxnhare", double(a.maxnhare), 5},
        {"npsd", double(a.npsd), 128},
        {"fnyq", a.fnyq, 22050.0},
        {"nchannel", double(a.nchannel), 4},
        {"nspec", double(a.nspec), 1025},
        {"lipradius", a.lipradius, 1.5},
        {"ncoef", double(a.ncoef), 64},
        {"nnoise", double(a.nnoise), 5},
        {"rd_lift_f0", a.rd_lift_f0, 0},
        {"high_pitch_hz", a.high_pitch_hz, 0},
        {"formant_scale", a.formant_scale, 1.0},
        {"hop", m.hop, 0},
        {"hop_samples", double(m.hop_samples), 0},
        {"hop_rate", m.hop_rate, 0},
        {"frame_size", double(m.frame_size), 0},
        {"coefficient_count", double(m.coefficient_count), 0},
        {"extra_count", double(m.extra_count), 0},
        {"floor", double(m.floor), -1000.0},
        {"window_parameter", m.window_parameter, 1.0},
        {"aux_value", c.aux_value, 0},
        {"aligner_weight", c.aligner_weight, 1.0},
        {"aligner_smoothness", c.aligner_smoothness, 0.25},
        {"aligner_count", double(c.aligner_count), 15},
        {"range_upper", c.range_upper, 24.0},
        {"range_lower", c.range_lower, -24.0},
        {"transformer_scale", c.transformer_scale, 1.0},
    };
    for (const auto& n : numbers) EXPECT_EQ(n.got, n.want) << n.field;
    // Besides the numbers, the defaults are three channel frequencies, a full window, cleared
    // flags, empty strings and empty collections.
    EXPECT_EQ(a.chanfreq, (std::vector<double>{2000, 4000, 8000}));
    EXPECT_EQ(m.window, "full");
    EXPECT_FALSE(c.encode_blocks || m.structured || m.condensed || c.aligner_flag);
    const strings texts = {c.language,           c.phoneme_set,       c.vocstruct_suffix,
                           c.acoustic_suffix,    c.unit_model_prefix, c.range_table_file,
                           c.transformer_file,   c.model_file,        c.model_file_b,
                           c.groups.default_name};
    for (const std::string& text : texts) EXPECT_EQ(text, "");
    EXPECT_TRUE(c.unit_model_names.empty() && c.name_list.empty() && c.name_pairs.empty() &&
                c.model_map_a.empty() && c.model_map_b.empty() && c.number_list_a.empty() &&
                c.number_list_b.empty() && c.custom_values.empty() && c.value_pairs.empty() &&
                c.thresholds.empty() && c.groups.accepted_names.empty() &&
                c.groups.group_names.empty() && c.groups.pairs.empty() &&
                c.groups.group_attributes.empty() && c.groups.group_extras.empty() &&
                c.groups.name_positions.empty());
}

TEST(VoiceConfigInterpret, PeriodForms) {
    // Keys 13 and 6 share one form, read into analysis.period and matching.hop. One number is the
    // period itself, with samples and rate left 0. Two numbers are a sample count, truncated to an
    // integer, and a rate, and the period is their quotient, so 220.7 and 44100 give 220/44100.
    // Later numbers are ignored. A rate that is not positive and finite, a NaN, a count past 32
    // bits, or no number fails and leaves all three fields 0.
    const struct {
        const char* label;
        std::string values;
        bool ok;
        double period;
        std::int32_t samples;
        double rate;
    } cases[] = {
        {"one number", "0.005", true, 0.005, 0, 0.0},
        {"count and rate", "256 44100", true, 256.0 / 44100.0, 256, 44100.0},
        {"third ignored", "256 44100 7", true, 256.0 / 44100.0, 256, 44100.0},
        {"count truncated", "220.7 44100", true, 220.0 / 44100.0, 220, 44100.0},
        {"rate zero", "256 0", false, 0, 0, 0},
        {"rate negative", "256 -44100", false, 0, 0, 0},
        {"rate infinite", "256 inf", false, 0, 0, 0},
        {"count nan", "nan", false, 0, 0, 0},
        {"count too large", "3e9 44100", false, 0, 0, 0},
        {"no numbers", "", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        for (int key : {13, 6}) {
            tovek::voice_config config;
            EXPECT_EQ(interpret_text(config, line(key, c.values)), c.ok) << c.label << " " << key;
            const double period = key == 13 ? config.analysis.period : config.matching.hop;
            const auto samples =
                key == 13 ? config.analysis.period_samples : config.matching.hop_samples;
            const double rate = key == 13 ? config.analysis.period_rate : config.matching.hop_rate;
            EXPECT_EQ(period, c.period) << c.label << " " << key;
            EXPECT_EQ(samples, c.samples) << c.label << " " << key;
            EXPECT_EQ(rate, c.rate) << c.label << " " << key;
        }
    }
}

TEST(VoiceConfigInterpret, Conversions) {
    tovek::voice_config c;
    // Integer keys truncate toward zero, so 7.9 gives 7 and -7.9 gives -7. Key 23 fills both
    // analysis.ncoef and matching.coefficient_count, key 11 stores a float, a repeated string key
    // keeps the last value, and true sets the key 3 flag.
    ASSERT_TRUE(interpret_text(
        c, lines({line(5, "7.9"), line(23, "-7.9"), line(11, "0.1"), line(20, "1000 3000"),
                  line(1, "first"), line(1, "second"), line(3, "true"), line(9, "itakura"),
                  line(49, "1 2.5"), line(34, "a b")})));
    EXPECT_EQ(c.matching.frame_size, 7);
    EXPECT_EQ(c.analysis.ncoef, -7);
    EXPECT_EQ(c.matching.coefficient_count, -7);
    EXPECT_EQ(c.matching.floor, 0.1f);
    EXPECT_EQ(c.analysis.chanfreq, (std::vector<double>{1000, 3000}));
    EXPECT_EQ(c.language, "second");
    EXPECT_TRUE(c.encode_blocks);
    EXPECT_EQ(c.matching.window, "itakura");
    EXPECT_EQ(c.number_list_a, (std::vector<double>{1, 2.5}));
    EXPECT_EQ(c.name_list, (strings{"a", "b"}));

    // A list key with no values empties the list rather than keeping the earlier one.
    ASSERT_TRUE(interpret_text(c, line(20)));
    EXPECT_TRUE(c.analysis.chanfreq.empty());
    // A string key without a string stores the empty string.
    ASSERT_TRUE(interpret_text(c, line(1)));
    EXPECT_EQ(c.language, "");
}

TEST(VoiceConfigInterpret, ValuesTheRecordCannotHoldFail) {
    // Integers past 32 bits, NaN, infinity in a list, 1e300 for a float field, a number or flag
    // key with no value, and the listed forms for keys 35, 47, 48 and 51 all fail.
    const std::string bad[] = {
        line(5, "3e9"),    line(5, "-2147483649"),
        line(14, "nan"),   line(20, "1000 inf"),
        line(11, "1e300"), line(5),
        line(3),           line(35, "only"),
        line(47, "one"),   line(48, "a b"),
        line(51, "x"),
    };
    for (const std::string& text : bad) {
        tovek::voice_config c;
        EXPECT_FALSE(interpret_text(c, text)) << text;
    }
    tovek::voice_config c;
    // Values that truncate into range are accepted: 2147483647.9 gives INT32_MAX and -2147483648.5
    // gives INT32_MIN.
    EXPECT_TRUE(interpret_text(c, line(5, "2147483647.9")));
    EXPECT_EQ(c.matching.frame_size, 2147483647);
    EXPECT_TRUE(interpret_text(c, line(5, "-2147483648.5")));
    EXPECT_EQ(c.matching.frame_size, -2147483647 - 1);
}

TEST(VoiceConfigInterpret, MissingValuesInBinaryEntries) {
    // The binary form can deliver a number key with strings only, or a "."
    // entry with no string; nothing may be read from the empty lists.
    tovek::config_entry no_numbers(tovek::config_key(14), strings{});
    tovek::config_entry no_bits(tovek::config_key(3), strings{});
    // An entry of kind 4 whose name starts with a dot goes into custom_values, empty here since it
    // has no string.
    tovek::config_entry dot;
    dot.kind = 4;
    dot.name = ".empty";
    tovek::config_entry no_strings(tovek::config_key(12), strings{});

    tovek::voice_config c;
    EXPECT_FALSE(interpret_entries(c, {no_numbers}));
    EXPECT_FALSE(interpret_entries(c, {no_bits}));
    // A string key with no string resets the field to empty rather than keeping set.
    c.vocstruct_suffix = "set";
    EXPECT_TRUE(interpret_entries(c, {dot, no_strings}));
    EXPECT_EQ(c.custom_values.at(".empty"), "");
    EXPECT_EQ(c.vocstruct_suffix, "");
}

TEST(VoiceConfigInterpret, GroupDeclarations) {
    tovek::voice_config c;
    // Key 30 appends its name to both accepted_names and group_names even when repeated. It maps
    // the name to itself as attribute with an empty extra and marks the pair of the name with
    // itself.
    ASSERT_TRUE(interpret_text(c, lines({line(30, "a"), line(30, "a")})));
    EXPECT_EQ(c.groups.accepted_names, (strings{"a", "a"}));
    EXPECT_EQ(c.groups.group_names, (strings{"a", "a"}));
    EXPECT_EQ(c.groups.group_attributes.size(), 1u);
    EXPECT_EQ(c.groups.group_attributes.at("a"), "a");
    EXPECT_EQ(c.groups.group_extras.at("a"), "");
    EXPECT_TRUE(c.groups.pairs.contains("a", "a"));

    tovek::voice_config d;
    // Key 31 takes an attribute name, a group name and an optional extra, and a single value
    // serves as both names. The attribute joins accepted_names once, each group joins group_names,
    // and the pair is marked as group then attribute, so (b, a) holds and (a, b) does not. Key 32
    // only marks its two values in reverse order, as (r, q).
    ASSERT_TRUE(interpret_text(
        d, lines({line(31, "a b"), line(31, "a c x"), line(31, "z"), line(32, "q r")})));
    EXPECT_EQ(d.groups.accepted_names, (strings{"a", "z"}));
    EXPECT_EQ(d.groups.group_names, (strings{"b", "c", "z"}));
    EXPECT_EQ(d.groups.group_attributes.at("b"), "a");
    EXPECT_EQ(d.groups.group_attributes.at("c"), "a");
    EXPECT_EQ(d.groups.group_extras.at("b"), "");
    EXPECT_EQ(d.groups.group_extras.at("c"), "x");
    EXPECT_TRUE(d.groups.pairs.contains("b", "a"));
    EXPECT_TRUE(d.groups.pairs.contains("c", "a"));
    EXPECT_FALSE(d.groups.pairs.contains("a", "b"));
    EXPECT_TRUE(d.groups.pairs.contains("z", "z"));
    EXPECT_TRUE(d.groups.pairs.contains("r", "q"));

    tovek::voice_config e;
    // Key 29 numbers names by first appearance; the repeated x keeps position 0.
    ASSERT_TRUE(interpret_text(e, line(29, "x y x")));
    EXPECT_EQ(e.groups.name_positions.size(), 2u);
    EXPECT_EQ(e.groups.name_positions.at("x"), 0);
    EXPECT_EQ(e.groups.name_positions.at("y"), 1);
}

TEST(VoiceConfigInterpret, Thresholds) {
    // Key 33 reads a note name as the threshold. A second value of auto, optionally followed by a
    // signed offset, adjusts it, so auto-2 on c4 gives 58. Trailing letters after auto add
    // nothing, and another note name replaces the threshold. An unreadable name gives -1, which
    // still takes the offset; Auto counts as a note name that fails to parse.
    const struct {
        const char* values;
        int threshold;
    } cases[] = {
        {"c4", 60},        {"c4 auto-2", 58},
        {"c4 auto+3", 63}, {"c4 auto", 60},
        {"c4 a4", 69},     {"xyz", -1},
        {"c4 Auto", -1},   {"xyz auto-2", -3},
        {"c4 autox", 60},  {"c4 auto2147483647", 2147483647},
    };
    for (const auto& c : cases) {
        tovek::voice_config config;
        ASSERT_TRUE(interpret_text(config, line(33, c.values))) << c.values;
        ASSERT_EQ(config.thresholds.size(), 1u);
        EXPECT_EQ(config.thresholds[0].threshold, c.threshold) << c.values;
    }
    tovek::voice_config sorted;
    // After a full walk the thresholds are sorted by value, keeping file order among equal ones:
    // C4 and x at 60 come before d4 at 62.
    ASSERT_TRUE(
        interpret_text(sorted, lines({line(33, "d4"), line(33, "C4 c4"), line(33, "x c4")})));
    ASSERT_EQ(sorted.thresholds.size(), 3u);
    EXPECT_EQ(sorted.thresholds[0].name, "C4"); // names are kept as written
    EXPECT_EQ(sorted.thresholds[1].name, "x");  // equal thresholds keep file order
    EXPECT_EQ(sorted.thresholds[2].threshold, 62);
}

TEST(VoiceConfig, PickByThreshold) {
    tovek::voice_config c;
    c.groups.default_name = "fallback";
    // With no thresholds the group default name is returned.
    EXPECT_EQ(c.pick_by_threshold(60), "fallback");
    // The cases agree with taking the last entry, in list order, whose threshold is at most the
    // note, and the first entry when none is. On the unsorted list, 35 passes both 30 and 10 and
    // ends at A, while 5 passes neither and gets C.
    c.thresholds = {{10, "A"}, {20, "B"}, {30, "C"}};
    const struct {
        int note;
        const char* name;
    } cases[] = {{5, "A"}, {10, "A"}, {19, "A"}, {20, "B"}, {1000, "C"}, {INT32_MIN, "A"}};
    for (const auto& k : cases) EXPECT_EQ(c.pick_by_threshold(k.note), k.name) << k.note;
    c.thresholds = {{30, "C"}, {10, "A"}};
    EXPECT_EQ(c.pick_by_threshold(35), "A");
    EXPECT_EQ(c.pick_by_threshold(5), "C");
}

TEST(VoiceConfigInterpret, WalkStopsAtAnUnknownKey) {
    tovek::voice_config c;
    // The unknown key stops the walk: lines before it have taken effect, the line after it has
    // not, and the sort that follows a full walk does not run. The repeated dot key keeps its
    // first value.
    EXPECT_FALSE(
        interpret_text(c, lines({line(33, "d4"), line(33, "c4"), line(1, "english"), ".note one",
                                 ".note two", "unknown 1", line(2, "late")})));
    EXPECT_EQ(c.language, "english");
    EXPECT_EQ(c.phoneme_set, "");
    ASSERT_EQ(c.thresholds.size(), 2u);
    EXPECT_EQ(c.thresholds[0].threshold, 62); // left unsorted
    EXPECT_EQ(c.custom_values.at(".note"), "one");

    tovek::voice_config untouched;
    // Text with only a comment yields no entries, and interpret reports failure.
    EXPECT_FALSE(interpret_text(untouched, "# only a comment\n"));
}

TEST(PairKeySet, PairsAreOrderedAndExact) {
    tovek::pair_key_set set;
    // Pairs are ordered and compared exactly; marking twice is harmless and empty names are
    // allowed.
    EXPECT_FALSE(set.contains("x", "y"));
    set.mark("x", "y");
    set.mark("x", "y");
    EXPECT_TRUE(set.contains("x", "y"));
    EXPECT_FALSE(set.contains("y", "x"));
    EXPECT_FALSE(set.contains("X", "y"));
    set.mark("", "");
    EXPECT_TRUE(set.contains("", ""));
    // A comma inside a name does not join two different pairs.
    set.mark("a,b", "c");
    EXPECT_TRUE(set.contains("a,b", "c"));
    EXPECT_FALSE(set.contains("a", "b,c"));

    tovek::pair_key_set other;
    other.mark("old", "pair");
    // Move assignment replaces the old contents rather than merging with them.
    other = std::move(set);
    EXPECT_FALSE(other.contains("old", "pair"));
    EXPECT_TRUE(other.contains("x", "y"));
    other.clear();
    EXPECT_FALSE(other.contains("x", "y"));
}

class VoiceConfigFiles : public ::testing::Test {
protected:
    config_test::scratch_folder folder;
};

TEST_F(VoiceConfigFiles, LoadsAndMarksFailure) {
    const std::string good = folder.write(
        "good", lines({line(12, "voc"), line(4, "ac"), line(13, "256 44100"), line(5, "72")}));
    const auto loaded = tovek::voice_config::load_file(good);
    EXPECT_EQ(loaded.vocstruct_suffix, "voc");
    EXPECT_EQ(loaded.acoustic_suffix, "ac");
    EXPECT_EQ(loaded.analysis.period_samples, 256);

    const std::string failing = folder.write(
        "failing", lines({line(12, "voc"), line(4, "ac"), line(1, "english"), "unknown"}));
    // On failure the vocstruct and acoustic suffixes are reset to empty, while language, read
    // before the bad line, stays; a missing file gives the defaults.
    const auto failed = tovek::voice_config::load_file(failing);
    EXPECT_EQ(failed.vocstruct_suffix, "");
    EXPECT_EQ(failed.acoustic_suffix, "");
    EXPECT_EQ(failed.language, "english");

    const auto missing = tovek::voice_config::load_file((folder.path() / "missing").string());
    EXPECT_EQ(missing.vocstruct_suffix, "");
    EXPECT_EQ(missing.analysis.thop, 0.005);

    tovek::config_binary writer;
    // A binary file loads the same way and keeps a blank inside a string value.
    ASSERT_TRUE(writer.write({tovek::config_entry(tovek::config_key(12), "v b"),
                              tovek::config_entry(tovek::config_key(4), "a"),
                              tovek::config_entry(tovek::config_key(14), 0.01)}));
    const auto binary = tovek::voice_config::load_file(folder.write("binary", writer.buffer));
    EXPECT_EQ(binary.vocstruct_suffix, "v b");
    EXPECT_EQ(binary.analysis.thop, 0.01);

    // A binary image holding only its magic loads nothing, leaving the suffix empty.
    const auto magic_only = tovek::voice_config::load_file(
        folder.write("magic", config_test::bytes({0xFE, 0xFE, 0, 0})));
    EXPECT_EQ(magic_only.acoustic_suffix, "");
}

} // namespace
