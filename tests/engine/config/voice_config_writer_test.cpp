/*
 * Tests that voice_config::serialize writes the expected entries through the binary and text
 * codecs, and that interpret and load_file read them back into an equal record. Most checks do not
 * inspect raw bytes: written_entries serializes with config_binary and decodes the buffer with
 * that codec's own reader, entries_of picks out one key, and key_of maps an entry name back to its
 * key number. The tests cover the default entry order and payloads, the two forms of period keys,
 * exact and refused numbers, group and pair entries, thresholds written as note names, full round
 * trips, values the format drops, and the string-group writer.
 */
#include "config/config_names.h"
#include "config/string_groups.h"
#include "config/voice_config.h"

#include "config_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

using strings = std::vector<std::string>;
using numbers = std::vector<double>;

// Serializes through config_binary and decodes the resulting buffer into entries. A failed
// serialize records a test failure but still returns whatever the buffer holds.
tovek::config_entry_list written_entries(const tovek::voice_config& config) {
    tovek::config_binary codec;
    EXPECT_TRUE(tovek::voice_config::serialize(codec, config));
    // The reader takes a 32-bit length, so the buffer size is narrowed here.
    return codec.read(codec.buffer.data(), static_cast<std::uint32_t>(codec.buffer.size()));
}

// The entries of key `key`, in order.
tovek::config_entry_list entries_of(const tovek::config_entry_list& entries, int key) {
    // Entries are matched by comparing names with config_key(key), so an absent key gives an empty
    // list rather than an error.
    tovek::config_entry_list found;
    for (const auto& entry : entries)
        if (entry.name == tovek::config_key(key)) found.push_back(entry);
    return found;
}

// Searches keys 1 through 51 linearly. An unknown name returns 0, which no expected key uses, so a
// stray entry fails the comparisons instead of matching one.
int key_of(const tovek::config_entry& entry) {
    for (int key = 1; key <= 51; ++key)
        if (tovek::config_key(key) == entry.name) return key;
    return 0;
}

// A const codec is enough here because only interpret is called on it. On failure the EXPECT marks
// the test failed and the partly filled record is still returned.
tovek::voice_config interpret_binary(const std::string& image) {
    tovek::voice_config config;
    const tovek::config_binary codec;
    EXPECT_TRUE(tovek::voice_config::interpret(codec, config, image.data(),
                                               static_cast<std::uint32_t>(image.size())));
    return config;
}

// A default record writes 37 entries. Keys 30–33, 35–37, 44–46 and 48–51 are absent, and keys 29,
// 34 and 42 are present with no payload at all.
TEST(VoiceConfigSerialize, NewRecord) {
    const auto entries = written_entries(tovek::voice_config());
    ASSERT_EQ(entries.size(), 37u);
    // Write order follows key numbers except that 26 comes before 25.
    const int order[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                         20, 21, 22, 23, 24, 26, 25, 27, 28, 29, 34, 38, 39, 40, 41, 42, 43, 47};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(key_of(entries[i]), order[i]) << i;
        // extra holds each entry's position in write order, counting from 0.
        EXPECT_EQ(entries[i].extra, static_cast<int>(i));
        // Each entry's kind must match the interpreter table, which is indexed by key minus one.
        EXPECT_EQ(entries[i].kind, tovek::config_names::interpreter_keys[order[i] - 1].kind) << i;
    }
    // Each key's expected payload. At most one of text, numbers or bits is filled, e.g. key 20
    // holds the three numbers 2000, 4000, 8000 and key 47 holds two empty strings.
    const struct {
        int key;
        strings text;
        numbers value;
        std::vector<bool> bits;
    } expected[] = {
        {1, {""}, {}, {}},       {2, {""}, {}, {}},
        {3, {}, {}, {false}},    {4, {""}, {}, {}},
        {5, {}, {0.0}, {}},      {6, {}, {0.0}, {}},
        {7, {}, {}, {false}},    {8, {}, {}, {false}},
        {9, {"full"}, {}, {}},   {10, {}, {1.0}, {}},
        {11, {}, {-1000.0}, {}}, {12, {""}, {}, {}},
        {13, {}, {0.0}, {}},     {14, {}, {0.005}, {}},
        {15, {}, {120}, {}},     {16, {}, {5}, {}},
        {17, {}, {128}, {}},     {18, {}, {22050.0}, {}},
        {19, {}, {4}, {}},       {20, {}, {2000, 4000, 8000}, {}},
        {21, {}, {1025}, {}},    {22, {}, {1.5}, {}},
        {23, {}, {64}, {}},      {24, {}, {5}, {}},
        {26, {}, {0.0}, {}},     {25, {}, {0.0}, {}},
        {27, {}, {1.0}, {}},     {28, {""}, {}, {}},
        {29, {}, {}, {}},        {34, {}, {}, {}},
        {38, {}, {0.0}, {}},     {39, {}, {1.0}, {}},
        {40, {}, {0.25}, {}},    {41, {}, {}, {false}},
        {42, {}, {}, {}},        {43, {""}, {}, {}},
        {47, {"", ""}, {}, {}},
    };
    for (const auto& e : expected) {
        const auto found = entries_of(entries, e.key);
        // In the default record, every key listed here appears exactly once.
        ASSERT_EQ(found.size(), 1u) << e.key;
        EXPECT_EQ(found[0].strings, e.text) << e.key;
        EXPECT_EQ(found[0].numbers, e.value) << e.key;
        EXPECT_EQ(found[0].bits, e.bits) << e.key;
    }

    // Key 47 carries two empty strings, which the text form cannot hold.
    tovek::config_text text;
    EXPECT_FALSE(tovek::voice_config::serialize(text, tovek::voice_config()));
}

// Keys 6 (matching hop) and 13 (analysis period) share one writing rule. In these cases a zero
// sample count writes the single period, 0.25. A nonzero count with a usable rate writes {count,
// rate}, e.g. {441, 44100}. A nonzero count with a rate of zero or NaN makes serialize fail.
TEST(VoiceConfigSerialize, PeriodForms) {
    const struct {
        const char* label;
        std::int32_t samples;
        double rate;
        bool ok;
        numbers written;
    } cases[] = {
        {"one number", 0, 0.0, true, {0.25}},
        {"sample form", 3, 2.0, true, {3.0, 2.0}},
        {"sample rate", 441, 44100.0, true, {441.0, 44100.0}},
        {"negative count", -1, 2.0, true, {-1.0, 2.0}},
        {"rate zero", 3, 0.0, false, {}},
        {"rate nan", 3, std::numeric_limits<double>::quiet_NaN(), false, {}},
    };
    for (const auto& c : cases) {
        for (int key : {6, 13}) {
            tovek::voice_config config;
            // Binding a reference to whichever period field the key uses lets one loop body drive
            // both keys.
            double& period = key == 6 ? config.matching.hop : config.analysis.period;
            period = 0.25;
            (key == 6 ? config.matching.hop_samples : config.analysis.period_samples) = c.samples;
            (key == 6 ? config.matching.hop_rate : config.analysis.period_rate) = c.rate;
            tovek::config_binary codec;
            // Presetting the buffer shows that a refused record leaves the codec's buffer
            // untouched.
            codec.buffer = "kept";
            EXPECT_EQ(tovek::voice_config::serialize(codec, config), c.ok) << c.label;
            if (!c.ok) {
                EXPECT_EQ(codec.buffer, "kept") << c.label;
                continue;
            }
            // Serializes the same config a second time, this time to decode it, since the codec
            // above was only used to check the return value.
            const auto entries = written_entries(config);
            const auto found = entries_of(entries, key);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].numbers, c.written) << c.label;
            // The sample form does not disturb the next position.
            for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
                if (key_of(entries[i]) == key) {
                    EXPECT_EQ(key_of(entries[i + 1]), key + 1);
                }
            }
        }
    }
    tovek::voice_config config;
    config.matching.hop_samples = 3;
    config.matching.hop_rate = 2.0;
    tovek::config_binary codec;
    ASSERT_TRUE(tovek::voice_config::serialize(codec, config));
    // Reading the sample form gives hop = samples / rate = 3 / 2.0 = 1.5. It overrides the plain
    // hop value that was also written.
    EXPECT_EQ(interpret_binary(codec.buffer).matching.hop, 1.5);
}

// Checks that float and int32 fields survive without rounding, and that non-finite numbers
// anywhere make serialize fail without output.
TEST(VoiceConfigSerialize, ExactValuesAndRefusedNumbers) {
    tovek::voice_config config;
    config.matching.floor = 0.1f;
    config.analysis.maxnhar = 2147483647;
    config.analysis.nspec = -2147483647 - 1;
    config.analysis.chanfreq = {1, 2, 3, 4, 5};
    const auto entries = written_entries(config);
    // The written number equals 0.1f widened to double, not the decimal 0.1, so the float is
    // stored exactly.
    EXPECT_EQ(entries_of(entries, 11).at(0).numbers.at(0), static_cast<double>(0.1f));
    // chanfreq is written as a list of any length: five numbers here against three by default.
    EXPECT_EQ(entries_of(entries, 20).at(0).numbers.size(), 5u);
    tovek::config_binary codec;
    ASSERT_TRUE(tovek::voice_config::serialize(codec, config));
    const auto back = interpret_binary(codec.buffer);
    EXPECT_EQ(back.matching.floor, 0.1f);
    EXPECT_EQ(back.analysis.maxnhar, 2147483647);
    EXPECT_EQ(back.analysis.nspec, -2147483647 - 1);

    // Three separate records, each with one non-finite value: an infinite scalar, a NaN inside a
    // number list, and a negative-infinite float.
    const double inf = std::numeric_limits<double>::infinity();
    tovek::voice_config bad_scalar;
    bad_scalar.range_upper = inf;
    bad_scalar.range_table_file = "ranges";
    tovek::voice_config bad_list;
    bad_list.number_list_b = {1.0, std::numeric_limits<double>::quiet_NaN()};
    tovek::voice_config bad_floor;
    bad_floor.matching.floor = -std::numeric_limits<float>::infinity();
    for (const auto* bad : {&bad_scalar, &bad_list, &bad_floor}) {
        tovek::config_binary refused;
        EXPECT_FALSE(tovek::voice_config::serialize(refused, *bad));
        // A refused record leaves the buffer empty, so no entries are written before the bad value
        // is found.
        EXPECT_TRUE(refused.buffer.empty());
    }
}

// Key 32 entries are written as {base, group}, but only for pairs not already implied by a group's
// attribute. In the first record, A has attribute G1, so of the marks (A,G1) and (A,G3) only {G3,
// A} is written.
TEST(VoiceConfigSerialize, Groups) {
    tovek::voice_config one;
    one.groups.group_names = {"A"};
    one.groups.accepted_names = {"G1", "G2", "G3"};
    one.groups.group_attributes = {{"A", "G1"}};
    one.groups.pairs.mark("A", "G1");
    one.groups.pairs.mark("A", "G3");
    auto pairs = entries_of(written_entries(one), 32);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].strings, (strings{"G3", "A"}));

    tovek::voice_config two;
    two.groups.group_names = {"A", "B"};
    two.groups.accepted_names = {"G1", "G2"};
    two.groups.group_attributes = {{"A", "G1"}, {"B", "G2"}};
    two.groups.group_extras = {{"B", "x"}};
    two.groups.pairs.mark("A", "G2");
    two.groups.pairs.mark("B", "G1");
    const auto entries = written_entries(two);
    pairs = entries_of(entries, 32);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].strings, (strings{"G2", "A"}));
    EXPECT_EQ(pairs[1].strings, (strings{"G1", "B"}));
    // Key 31 declares each group as {attribute, group, extra}, with an empty string when the group
    // has no extra.
    const auto declared = entries_of(entries, 31);
    ASSERT_EQ(declared.size(), 2u);
    EXPECT_EQ(declared[0].strings, (strings{"G1", "A", ""}));
    EXPECT_EQ(declared[1].strings, (strings{"G2", "B", "x"}));
    // Lookups of missing values leave the maps as they were.
    EXPECT_EQ(two.groups.group_extras.size(), 1u);

    tovek::voice_config positions;
    // Positions become one list sized to the map, here 5 entries. Names go into their slots 0..4,
    // empty strings fill the rest, and positions 7 and -1 fall outside the list and are dropped.
    positions.groups.name_positions = {{"c", 2}, {"a", 0}, {"b", 1}, {"far", 7}, {"neg", -1}};
    EXPECT_EQ(entries_of(written_entries(positions), 29).at(0).strings,
              (strings{"a", "b", "c", "", ""}));

    // Groups outside the load list follow it in name order; a group listed
    // twice is written once.
    tovek::voice_config order;
    order.groups.group_names = {"z", "y", "z"};
    order.groups.group_attributes = {{"z", "z"}, {"y", "z"}, {"b", "z"}, {"a", "z"}};
    const auto written = entries_of(written_entries(order), 31);
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[0].strings[1], "z");
    EXPECT_EQ(written[1].strings[1], "y");
    EXPECT_EQ(written[2].strings[1], "a");
    EXPECT_EQ(written[3].strings[1], "b");

    // Key 48 writes {key, value in map a, value in map b}, with an empty string when map b lacks
    // the key.
    tovek::voice_config maps;
    maps.model_map_a = {{"k", "v"}};
    const auto model = entries_of(written_entries(maps), 48);
    ASSERT_EQ(model.size(), 1u);
    EXPECT_EQ(model[0].strings, (strings{"k", "v", ""}));
    // Writing map b's missing value did not insert an empty entry into it.
    EXPECT_TRUE(maps.model_map_b.empty());
}

// Key 33 entries are {name, note}, in input order. The note is the pitch name of n mod 12 followed
// by n / 12 - 1: 60 → C4, 69 → A4, 12 → 12/12-1 = 0 → C0, 127 → 127 mod 12 = 7 (G) and 127/12-1 =
// 9 → G9.
TEST(VoiceConfigSerialize, Thresholds) {
    tovek::voice_config config;
    config.thresholds = {{60, "a"}, {61, "b"}, {69, "c"}, {12, "d"}, {127, "e"}, {64, "soft"}};
    const auto written = entries_of(written_entries(config), 33);
    const strings notes[] = {{"a", "C4"}, {"b", "C#4"}, {"c", "A4"},
                             {"d", "C0"}, {"e", "G9"},  {"soft", "E4"}};
    ASSERT_EQ(written.size(), 6u);
    for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i].strings, notes[i]);

    tovek::config_binary codec;
    ASSERT_TRUE(tovek::voice_config::serialize(codec, config));
    std::vector<int> back;
    for (const auto& t : interpret_binary(codec.buffer).thresholds) back.push_back(t.threshold);
    // Reading thresholds back returns them sorted ascending, not in the order they were written.
    EXPECT_EQ(back, (std::vector<int>{12, 60, 61, 64, 69, 127}));

    // 12 and 127 are accepted above, while 11 and 132 just outside that span, and also -1 and 0,
    // make serialize fail with an empty buffer.
    for (int bad : {11, 132, -1, 0}) {
        tovek::voice_config refused;
        refused.thresholds = {{bad, "x"}};
        tovek::config_binary out;
        EXPECT_FALSE(tovek::voice_config::serialize(out, refused)) << bad;
        EXPECT_TRUE(out.buffer.empty());
    }
}

// A record with every field moved from its default.
tovek::voice_config edited(bool with_blanks) {
    tovek::voice_config c;
    // with_blanks puts a space into phoneme_set and one group extra instead of an underscore. In
    // round_trip_cases that space is what decides whether the text codec accepts the record; the
    // comma in vocstruct_suffix is present in both variants.
    const std::string blank = with_blanks ? " " : "_";
    c.language = "english";
    c.phoneme_set = "arpa" + blank + "bet";
    c.encode_blocks = true;
    c.vocstruct_suffix = "voc,struct";
    c.acoustic_suffix = "ac";
    c.aux_value = 0.3;
    // thop, period, period_samples and period_rate are kept consistent (441 / 44100), so the
    // sample form written for key 13 reads back to the same period.
    c.analysis.thop = 1.0 / 441.0;
    c.analysis.period_samples = 441;
    c.analysis.period_rate = 44100.0;
    c.analysis.period = 441.0 / 44100.0;
    c.analysis.maxnhar = 80;
    c.analysis.maxnhare = 7;
    c.analysis.npsd = 64;
    c.analysis.fnyq = 24000.0;
    c.analysis.nchannel = 3;
    c.analysis.chanfreq = {1500.5, 6000.25};
    c.analysis.nspec = 513;
    c.analysis.lipradius = 1.25;
    c.analysis.ncoef = 40;
    c.analysis.nnoise = 3;
    c.analysis.rd_lift_f0 = 110.5;
    c.analysis.high_pitch_hz = 880.125;
    c.analysis.formant_scale = 0.9;
    // hop_samples stays at its default here, so hop is written in the single-number form.
    c.matching.hop = 0.01;
    c.matching.frame_size = 44;
    c.matching.coefficient_count = 40; // as the interpreter gives them back
    c.matching.extra_count = 3;
    c.matching.structured = true;
    c.matching.condensed = true;
    c.matching.floor = -12.5f;
    c.matching.window = "sakoe-chiba";
    c.matching.window_parameter = 0.125;
    c.aligner_weight = 2.0;
    c.aligner_smoothness = 0.5;
    c.aligner_flag = true;
    c.unit_model_names = {"dur", "f0"};
    c.unit_model_prefix = "models/";
    c.range_table_file = "ranges";
    c.range_upper = 12.0;
    c.range_lower = -6.0;
    c.groups.default_name = "normal";
    c.groups.name_positions = {{"first", 0}, {"second", 1}};
    c.groups.accepted_names = {"normal"};
    c.groups.group_names = {"normal", "soft"};
    c.groups.group_attributes = {{"normal", "normal"}, {"soft", "normal"}};
    c.groups.group_extras = {{"normal", "n"}, {"soft", "s" + blank + "x"}};
    c.groups.pairs.mark("normal", "normal");
    c.groups.pairs.mark("soft", "normal");
    c.name_list = {"one", "two"};
    c.name_pairs = {{"p", "q"}, {"r", "s"}};
    c.transformer_file = "transformer";
    c.transformer_scale = 0.75;
    c.model_file = "models";
    c.model_file_b = "models_b";
    c.model_map_a = {{"m1", "a1"}, {"m2", "a2"}};
    c.model_map_b = {{"m1", "b1"}, {"m2", "b2"}};
    c.number_list_a = {1.0, -0.5};
    c.number_list_b = {1e-9};
    c.value_pairs = {{"a", "vowel"}, {"k", "stop"}};
    c.thresholds = {{48, "low"}, {72, "high"}};
    return c;
}

// memcmp compares the object bytes, so -0.0 and 0.0 count as different and identical NaNs count as
// equal, unlike ==.
template <class T> bool same_bits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Compares every persisted field of two records. Floating values are compared bit for bit so that
// no rounding goes unnoticed.
void expect_same_record(const tovek::voice_config& a, const tovek::voice_config& b,
                        const char* label) {
    EXPECT_EQ(a.language, b.language) << label;
    EXPECT_EQ(a.phoneme_set, b.phoneme_set) << label;
    EXPECT_EQ(a.encode_blocks, b.encode_blocks) << label;
    EXPECT_EQ(a.vocstruct_suffix, b.vocstruct_suffix) << label;
    EXPECT_EQ(a.acoustic_suffix, b.acoustic_suffix) << label;
    const double doubles_a[] = {a.aux_value,
                                a.analysis.thop,
                                a.analysis.period,
                                a.analysis.sample_rate,
                                a.analysis.period_rate,
                                a.analysis.fnyq,
                                a.analysis.lipradius,
                                a.analysis.rd_lift_f0,
                                a.analysis.high_pitch_hz,
                                a.analysis.formant_scale,
                                a.matching.hop,
                                a.matching.hop_rate,
                                a.matching.window_parameter,
                                a.aligner_weight,
                                a.aligner_smoothness,
                                a.range_upper,
                                a.range_lower,
                                a.transformer_scale};
    const double doubles_b[] = {b.aux_value,
                                b.analysis.thop,
                                b.analysis.period,
                                b.analysis.sample_rate,
                                b.analysis.period_rate,
                                b.analysis.fnyq,
                                b.analysis.lipradius,
                                b.analysis.rd_lift_f0,
                                b.analysis.high_pitch_hz,
                                b.analysis.formant_scale,
                                b.matching.hop,
                                b.matching.hop_rate,
                                b.matching.window_parameter,
                                b.aligner_weight,
                                b.aligner_smoothness,
                                b.range_upper,
                                b.range_lower,
                                b.transformer_scale};
    for (std::size_t i = 0; i < std::size(doubles_a); ++i)
        EXPECT_TRUE(same_bits(doubles_a[i], doubles_b[i])) << label << " double #" << i;
    const std::int32_t ints_a[] = {a.analysis.period_samples,
                                   a.analysis.maxnhar,
                                   a.analysis.maxnhare,
                                   a.analysis.npsd,
                                   a.analysis.nchannel,
                                   a.analysis.nspec,
                                   a.analysis.ncoef,
                                   a.analysis.nnoise,
                                   a.matching.hop_samples,
                                   a.matching.frame_size,
                                   a.matching.coefficient_count,
                                   a.matching.extra_count,
                                   a.aligner_count};
    const std::int32_t ints_b[] = {b.analysis.period_samples,
                                   b.analysis.maxnhar,
                                   b.analysis.maxnhare,
                                   b.analysis.npsd,
                                   b.analysis.nchannel,
                                   b.analysis.nspec,
                                   b.analysis.ncoef,
                                   b.analysis.nnoise,
                                   b.matching.hop_samples,
                                   b.matching.frame_size,
                                   b.matching.coefficient_count,
                                   b.matching.extra_count,
                                   b.aligner_count};
    for (std::size_t i = 0; i < std::size(ints_a); ++i)
        EXPECT_EQ(ints_a[i], ints_b[i]) << label << " int #" << i;
    EXPECT_EQ(a.analysis.chanfreq, b.analysis.chanfreq) << label;
    EXPECT_EQ(a.matching.structured, b.matching.structured) << label;
    EXPECT_EQ(a.matching.condensed, b.matching.condensed) << label;
    EXPECT_TRUE(same_bits(a.matching.floor, b.matching.floor)) << label;
    EXPECT_EQ(a.matching.window, b.matching.window) << label;
    EXPECT_EQ(a.aligner_flag, b.aligner_flag) << label;
    EXPECT_EQ(a.unit_model_names, b.unit_model_names) << label;
    EXPECT_EQ(a.unit_model_prefix, b.unit_model_prefix) << label;
    EXPECT_EQ(a.range_table_file, b.range_table_file) << label;
    EXPECT_EQ(a.groups.default_name, b.groups.default_name) << label;
    EXPECT_EQ(a.groups.accepted_names, b.groups.accepted_names) << label;
    EXPECT_EQ(a.groups.group_names, b.groups.group_names) << label;
    EXPECT_EQ(a.groups.group_attributes, b.groups.group_attributes) << label;
    EXPECT_EQ(a.groups.group_extras, b.groups.group_extras) << label;
    EXPECT_EQ(a.groups.name_positions, b.groups.name_positions) << label;
    // Pairs are checked through contains over every listed group × accepted name, so pairs outside
    // those lists are not compared.
    for (const std::string& group : a.groups.group_names)
        for (const std::string& base : a.groups.accepted_names)
            EXPECT_EQ(a.groups.pairs.contains(group, base), b.groups.pairs.contains(group, base))
                << label << " " << group << "," << base;
    EXPECT_EQ(a.name_list, b.name_list) << label;
    EXPECT_EQ(a.name_pairs, b.name_pairs) << label;
    EXPECT_EQ(a.transformer_file, b.transformer_file) << label;
    EXPECT_EQ(a.model_file, b.model_file) << label;
    EXPECT_EQ(a.model_file_b, b.model_file_b) << label;
    EXPECT_EQ(a.model_map_a, b.model_map_a) << label;
    EXPECT_EQ(a.model_map_b, b.model_map_b) << label;
    EXPECT_EQ(a.number_list_a, b.number_list_a) << label;
    EXPECT_EQ(a.number_list_b, b.number_list_b) << label;
    EXPECT_EQ(a.value_pairs, b.value_pairs) << label;
    // ASSERT stops here when the sizes differ, so the index loop below never reads past the
    // shorter list.
    ASSERT_EQ(a.thresholds.size(), b.thresholds.size()) << label;
    for (std::size_t i = 0; i < a.thresholds.size(); ++i) {
        EXPECT_EQ(a.thresholds[i].threshold, b.thresholds[i].threshold) << label;
        EXPECT_EQ(a.thresholds[i].name, b.thresholds[i].name) << label;
    }
}

// One round-trip input. text says whether serializing through config_text is expected to succeed.
struct round_trip_case {
    const char* label;
    tovek::voice_config record;
    bool text;
};

// Four records: two edited variants, one with differently shaped groups, and one with empty
// strings. Only the variants without blanks and without empty strings are expected to pass through
// the text codec.
std::vector<round_trip_case> round_trip_cases() {
    tovek::voice_config plain_groups = edited(false);
    plain_groups.groups.accepted_names = {"a", "b"};
    plain_groups.groups.group_names = {"a", "b", "c"};
    plain_groups.groups.group_attributes = {{"a", "a"}, {"b", "b"}, {"c", "a"}};
    plain_groups.groups.group_extras = {{"a", "x"}, {"b", "y"}, {"c", "z"}};
    // Pairs are cleared first so only the marks below exist. (c, b) goes beyond c's attribute a,
    // so it is written as a separate key 32 entry.
    plain_groups.groups.pairs = {};
    plain_groups.groups.pairs.mark("a", "a");
    plain_groups.groups.pairs.mark("b", "b");
    plain_groups.groups.pairs.mark("c", "a");
    plain_groups.groups.pairs.mark("c", "b"); // an extra pair
    // Empty strings, including one inside name_list, survive the binary form but make text
    // serialization fail.
    tovek::voice_config empty_strings = edited(true);
    empty_strings.language = "";
    empty_strings.model_file_b = "";
    empty_strings.name_list = {"", "with blank"};
    return {
        {"edited", edited(false), true},
        {"blanks and commas", edited(true), false},
        {"groups and extra pairs", plain_groups, true},
        {"empty strings", empty_strings, false},
    };
}

// Each case goes binary → interpret → compare, then re-serializes the result, then tries the text
// codec, and finally loads the binary image from a file.
TEST(VoiceConfigSerialize, RoundTrips) {
    for (const auto& c : round_trip_cases()) {
        tovek::config_binary first;
        ASSERT_TRUE(tovek::voice_config::serialize(first, c.record)) << c.label;
        const auto back = interpret_binary(first.buffer);
        expect_same_record(c.record, back, c.label);

        tovek::config_binary second;
        ASSERT_TRUE(tovek::voice_config::serialize(second, back));
        // Writing the interpreted record must reproduce the first image byte for byte, so
        // serialization is stable across a round trip.
        EXPECT_EQ(first.buffer, second.buffer) << c.label;

        tovek::config_text text;
        EXPECT_EQ(tovek::voice_config::serialize(text, c.record), c.text) << c.label;
        if (c.text) {
            tovek::voice_config from_text;
            ASSERT_TRUE(
                tovek::voice_config::interpret(text, from_text, text.buffer.data(),
                                               static_cast<std::uint32_t>(text.buffer.size())))
                << c.label;
            expect_same_record(c.record, from_text, c.label);
        }

        config_test::scratch_folder folder;
        // Writes the binary image to a file in a scratch folder and reads it back through
        // load_file.
        const auto loaded = tovek::voice_config::load_file(folder.write("voice", first.buffer));
        expect_same_record(c.record, loaded, c.label);
    }
}

// Lists what a binary round trip drops or rewrites: custom values, a repeated group name, a pair
// whose group is not listed, and matching.coefficient_count.
TEST(VoiceConfigSerialize, DocumentedLosses) {
    tovek::voice_config c = edited(false);
    c.custom_values = {{".note", "text"}};
    c.groups.group_names = {"normal", "soft", "soft"};
    c.groups.pairs.mark("unlisted", "normal");
    c.matching.coefficient_count = 1;
    tovek::config_binary codec;
    ASSERT_TRUE(tovek::voice_config::serialize(codec, c));
    const auto back = interpret_binary(codec.buffer);
    EXPECT_TRUE(back.custom_values.empty());
    EXPECT_EQ(back.groups.group_names, (strings{"normal", "soft"}));
    EXPECT_FALSE(back.groups.pairs.contains("unlisted", "normal"));
    // coefficient_count comes back equal to analysis.ncoef (40 in edited), not the 1 that was set.
    EXPECT_EQ(back.matching.coefficient_count, c.analysis.ncoef);
}

// The text form of a string group is the group key, a space, the count, then one string per line.
// The binary form decodes to a single entry whose first string is the count.
TEST(StringGroupWriter, ReadsBackWithEitherCodec) {
    tovek::config_binary binary;
    ASSERT_TRUE(binary.write_string_group({"a", "b", "c"}));
    tovek::config_text text;
    ASSERT_TRUE(text.write_string_group({"a", "b", "c"}));
    EXPECT_EQ(text.buffer, std::string(tovek::config_names::group_key) + " 3\na\nb\nc");
    const auto entries =
        binary.read(binary.buffer.data(), static_cast<std::uint32_t>(binary.buffer.size()));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].strings, (strings{"3", "a", "b", "c"}));

    // read_string_groups is called through the config_file base, so one loop checks both codecs.
    for (const tovek::config_file* codec : {static_cast<const tovek::config_file*>(&binary),
                                            static_cast<const tovek::config_file*>(&text)}) {
        strings list;
        EXPECT_TRUE(tovek::read_string_groups(*codec, list, codec->buffer.data(),
                                              static_cast<std::uint32_t>(codec->buffer.size())));
        EXPECT_EQ(list, (strings{"a", "b", "c"}));
    }

    tovek::config_text empty_text;
    // An empty group writes just the key and 0, with no string lines.
    ASSERT_TRUE(empty_text.write_string_group({}));
    EXPECT_EQ(empty_text.buffer, std::string(tovek::config_names::group_key) + " 0");
    tovek::config_binary empty_binary;
    ASSERT_TRUE(empty_binary.write_string_group({}));
    for (const tovek::config_file* codec : {static_cast<const tovek::config_file*>(&empty_binary),
                                            static_cast<const tovek::config_file*>(&empty_text)}) {
        // The list starts non-empty so the test shows that reading an empty group replaces the
        // list rather than appending to it.
        strings list = {"old"};
        EXPECT_TRUE(tovek::read_string_groups(*codec, list, codec->buffer.data(),
                                              static_cast<std::uint32_t>(codec->buffer.size())));
        EXPECT_TRUE(list.empty());
    }
}

} // namespace
