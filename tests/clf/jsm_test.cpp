/*
 * Checks the binary model format end to end. encode_jsm_file and write_jsm_file produce the bytes,
 * a jsm_resource over a binary_resource over a file_resource parses them into inventory and
 * transition maps, and jsm_model::load_resource copies those maps into a model. Values come back
 * at single precision, so expectations compare against rounded copies. Other tests build files by
 * hand, truncate them or patch their counts to pin down what load accepts and what it leaves
 * behind. The last two tests cover the text-row form read by load_table and jsm_table::read_rows.
 */
#include "clf/data_resources.h"
#include "clf/jsm.h"

#include "clf_test_support.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using clf::jsm_map;
using clf::string_table;

// Sets the entries of both tables directly and leaves the floors, options and loaded flag as the
// model already had them.
void fill(clf::jsm_model& model, const jsm_map& inventory, const jsm_map& transitions) {
    model.inventory.entries = inventory;
    model.transitions.entries = transitions;
}

// Registers nothing: a model resource over the bytes written to a file.
std::unique_ptr<clf::jsm_resource> resource_over(const std::string& path) {
    // Nothing is read until load is called, and the outer resource also ends up named "model", as
    // the round-trip test checks.
    return std::make_unique<clf::jsm_resource>(std::make_unique<clf::binary_resource>(
        std::make_unique<clf::file_resource>("model", path)));
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Overwrites four bytes in host byte order. Offsets 10 and 14 hold the inventory and transition
// record counts; they follow the two flag bytes and two other int32 header fields.
void patch_int32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
}

// The tables as the reader gives them back: values rounded to single
// precision.
jsm_map rounded(jsm_map map) {
    // Sends each value through float and back, so 0.1 becomes the nearest float, which differs
    // from the double 0.1; this matches what the reader returns.
    for (auto& [outer, group] : map)
        for (auto& [inner, value] : group)
            value = static_cast<double>(static_cast<float>(value));
    return map;
}

// Covers a multi-letter key, the "#" marker for an empty side and, among the transitions, a group
// with no entries that must survive the round trip.
const jsm_map sample_inventory = {{"a", {{"AH", 0.5}, {"#", 0.1}}}, {"a_b", {{"AE_B", 1.0}}}};
const jsm_map sample_transitions = {
    {"#", {{"a,AH", 0.25}, {"a_b,AE_B", 0.75}}}, {"a,AH", {{"#", 1.0}}}, {"empty", {}}};

} // namespace

TEST(jsm_resource, round_trip_through_the_writer) {
    clf_test::scratch_dir dir;
    clf::jsm_model model;
    // These are non-default options, so the test shows that each header field is really written
    // and read back.
    model.empty_letters = false;
    model.empty_phonemes = true;
    model.max_letters = 3;
    model.max_phonemes = 4;
    fill(model, sample_inventory, sample_transitions);
    const auto bytes = clf::encode_jsm_file(model);
    EXPECT_EQ(clf::encode_jsm_file(model), bytes); // deterministic
    clf::write_jsm_file(model, dir.file("m.data"));
    EXPECT_EQ(clf::read_text_file(dir.file("m.data")), as_text(bytes));

    auto resource = resource_over(dir.file("m.data"));
    EXPECT_EQ(resource->name, "model");
    ASSERT_TRUE(resource->load());
    EXPECT_FALSE(resource->empty_letters);
    EXPECT_TRUE(resource->empty_phonemes);
    EXPECT_EQ(resource->max_letters, 3);
    EXPECT_EQ(resource->max_phonemes, 4);
    // Records count group headers and entries alike. In the inventory, "a" gives 1+2 and "a_b"
    // gives 1+1, so 5. In the transitions, "#" gives 1+2, "a,AH" gives 1+1 and "empty" gives 1+0,
    // so 6.
    EXPECT_EQ(resource->inventory_records, 5);
    EXPECT_EQ(resource->transition_records, 6);
    EXPECT_EQ(resource->inventory, rounded(sample_inventory));
    EXPECT_EQ(resource->transitions, rounded(sample_transitions));
    // The bytes go once the tables are built.
    EXPECT_EQ(dynamic_cast<clf::binary_resource*>(resource->source.get())->data, nullptr);

    clf::jsm_model copy;
    ASSERT_TRUE(copy.load_resource(resource.get()));
    EXPECT_TRUE(copy.is_loaded());
    EXPECT_EQ(copy.max_letters, 3);
    EXPECT_FALSE(copy.empty_letters);
    // Floors are not stored in the file. A model loaded from a resource gets 0.0 for the inventory
    // and 1e-12 for the transitions.
    EXPECT_EQ(copy.inventory.floor, 0.0);
    EXPECT_EQ(copy.transitions.floor, 1e-12);
    EXPECT_EQ(copy.transitions.entries, rounded(sample_transitions));
    // Re-encoding gives the original bytes because the loaded values are already exact floats.
    EXPECT_EQ(clf::encode_jsm_file(copy), bytes);

    // Releasing clears the parsed maps and the loaded flag.
    resource->release(true);
    EXPECT_FALSE(resource->loaded);
    EXPECT_TRUE(resource->inventory.empty());
    EXPECT_EQ(resource->max_letters, 3); // the header stays
}

TEST(jsm_resource, single_precision_values) {
    clf_test::scratch_dir dir;
    clf::jsm_model model;
    fill(model, {{"a", {{"A", 0.1}}}}, {{"#", {{"a,A", 0.1}}}});
    clf::write_jsm_file(model, dir.file("m.data"));
    auto resource = resource_over(dir.file("m.data"));
    ASSERT_TRUE(resource->load());
    // 0.1 has no exact float, so the value read equals 0.1f widened to double and differs from the
    // double 0.1.
    EXPECT_EQ(resource->inventory.at("a").at("A"), static_cast<double>(0.1f));
    EXPECT_NE(resource->inventory.at("a").at("A"), 0.1);
}

TEST(jsm_resource, header_counts) {
    clf_test::scratch_dir dir;
    clf::jsm_model model;
    // One group of three entries gives an inventory count of 4 records.
    fill(model, {{"a", {{"A", 0.5}, {"B", 0.25}, {"C", 0.125}}}}, {{"#", {{"a,A", 1.0}}}});
    const auto bytes = clf::encode_jsm_file(model);

    // A count that ends inside a group still reads the whole group, and the
    // transitions start right after it.
    auto short_count = bytes;
    // Sets the inventory count to 1, below the 4 records actually present.
    patch_int32(short_count, 10, 1);
    dir.write("short.data", as_text(short_count));
    auto resource = resource_over(dir.file("short.data"));
    ASSERT_TRUE(resource->load());
    EXPECT_EQ(resource->inventory.at("a").size(), 3u);
    EXPECT_EQ(resource->transitions, rounded(model.transitions.entries));

    // Zero and negative counts both read as no records. Load succeeds with empty maps, but a model
    // refuses such an empty resource and stays unloaded.
    for (std::int32_t count : {0, -5}) {
        auto none = bytes;
        patch_int32(none, 10, count);
        patch_int32(none, 14, count);
        dir.write("none.data", as_text(none));
        auto empty = resource_over(dir.file("none.data"));
        ASSERT_TRUE(empty->load()) << count;
        EXPECT_TRUE(empty->loaded);
        EXPECT_TRUE(empty->inventory.empty());
        EXPECT_TRUE(empty->transitions.empty());
        clf::jsm_model copy;
        EXPECT_FALSE(copy.load_resource(empty.get()));
        EXPECT_FALSE(copy.is_loaded());
    }
}

TEST(jsm_resource, groups_by_hand) {
    // Two groups under one key (the later replaces the earlier whole) and a
    // group of no entries, which still counts as one record.
    std::string bytes("\x01\x00", 2);
    auto put32 = [&](std::int32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](std::int16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
    auto putf = [&](float v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    auto key = [&](const std::string& k) { bytes.append(k.c_str(), k.size() + 1); };
    // After the flag bytes (1 gives empty_letters true, 0 gives empty_phonemes false) come two
    // int32 fields set to 2, then 5 inventory records and 1 transition record.
    put32(2);
    put32(2);
    put32(5);
    put32(1);
    // Each group is a NUL-terminated key and an int16 entry count, followed by that many
    // NUL-terminated keys, each followed by a float.
    key("a");
    put16(2);
    key("X");
    putf(1.0f);
    key("Y");
    putf(2.0f);
    // This second "a" group has 1 header and 1 entry, which brings the inventory to 5 records.
    key("a");
    put16(1);
    key("Z");
    putf(3.0f);
    // A transition group with zero entries, which is the single transition record.
    key("#");
    put16(0);
    clf_test::scratch_dir dir;
    auto resource = resource_over(dir.write("h.data", bytes));
    ASSERT_TRUE(resource->load());
    EXPECT_EQ(resource->inventory, (jsm_map{{"a", {{"Z", 3.0}}}}));
    EXPECT_EQ(resource->transitions, (jsm_map{{"#", {}}}));
    EXPECT_TRUE(resource->empty_letters);
    EXPECT_FALSE(resource->empty_phonemes);
}

TEST(jsm_resource, cut_files_are_refused) {
    clf_test::scratch_dir dir;
    clf::jsm_model model;
    fill(model, sample_inventory, sample_transitions);
    const std::string bytes = as_text(clf::encode_jsm_file(model));
    // Every proper prefix of a valid file must fail, the empty prefix included.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        auto resource = resource_over(dir.write("cut.data", bytes.substr(0, cut)));
        // A failed load leaves no partial tables and still drops the binary bytes.
        EXPECT_FALSE(resource->load()) << "cut at " << cut;
        EXPECT_FALSE(resource->loaded);
        EXPECT_TRUE(resource->inventory.empty());
        EXPECT_TRUE(resource->transitions.empty());
        EXPECT_EQ(dynamic_cast<clf::binary_resource*>(resource->source.get())->data, nullptr);
    }
}

TEST(jsm_resource, missing_file_and_wrong_source) {
    clf_test::scratch_dir dir;
    auto resource = resource_over(dir.file("later.data"));
    // The file does not exist yet. Once it is written, the same resource loads, so a failed load
    // can be retried.
    EXPECT_FALSE(resource->load());
    EXPECT_FALSE(resource->loaded);
    clf::jsm_model model;
    fill(model, sample_inventory, sample_transitions);
    clf::write_jsm_file(model, dir.file("later.data"));
    EXPECT_TRUE(resource->load());

    clf::jsm_resource over_table(std::make_unique<clf::table_resource>(
        std::make_unique<clf::file_resource>("t", dir.file("later.data")), 2));
    // A jsm_resource needs a binary source; over a table source, load throws cast_error instead of
    // returning false.
    EXPECT_THROW(over_table.load(), clf::resource::cast_error);
    clf::jsm_resource no_source(nullptr);
    // A missing source gives false, and a model given a null resource refuses it.
    EXPECT_FALSE(no_source.load());
    EXPECT_FALSE(clf::jsm_model().load_resource(nullptr));
}

TEST(encode_jsm_file, refusals) {
    clf_test::scratch_dir dir;
    struct row {
        const char* what;
        jsm_map inventory;
    };
    // 32768 entries in one group is one more than an int16 count can hold.
    std::map<std::string, double> huge;
    for (int i = 0; i < 32768; ++i)
        huge["p" + std::to_string(i)] = 0.5;
    const row cases[] = {
        {"big", {{"big", huge}}},
        {"outer", {{std::string("a\0b", 3), {{"A", 1.0}}}}},
        {"inner", {{"a", {{std::string("A\0", 2), 1.0}}}}},
    };
    for (const row& c : cases) {
        clf::jsm_model model;
        fill(model, c.inventory, sample_transitions);
        EXPECT_THROW(clf::encode_jsm_file(model), clf::jsm_write_error) << c.what;
        const std::string path = dir.file(std::string(c.what) + ".data");
        EXPECT_THROW(clf::write_jsm_file(model, path), clf::jsm_write_error) << c.what;
        // A refused write leaves no file behind, not even a partial one.
        EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
    }
    // The message names the key, a NUL byte spelled out.
    const std::pair<jsm_map, std::string> named[] = {
        {{{"big", huge}}, "\"big\""},
        {{{std::string("a\0b", 3), {{"A", 1.0}}}}, "\"a\\0b\""},
    };
    for (const auto& [inventory, key] : named) {
        clf::jsm_model model;
        fill(model, inventory, {});
        try {
            clf::encode_jsm_file(model);
            // Falling through without a throw fails the test and names the key.
            ADD_FAILURE() << key;
        } catch (const clf::jsm_write_error& e) {
            EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
        }
    }
    // Leaves 32767 entries, the largest count an int16 holds, and that must encode.
    huge.erase("p0");
    clf::jsm_model largest;
    fill(largest, {{"big", huge}}, {});
    EXPECT_NO_THROW(clf::encode_jsm_file(largest));

    clf::jsm_model fine;
    // An unwritable path is reported with the same error type as a bad table.
    EXPECT_THROW(clf::write_jsm_file(fine, dir.file("no/such/folder/m.data")),
                 clf::jsm_write_error);
}

// The text form has a header row (empty_letters, empty_phonemes, max_letters, max_phonemes), then
// a row with the two section sizes in rows, then the inventory and transition rows. Each group is
// a key row with an entry count, followed by that many key/value rows.
TEST(jsm_model, load_table_text_form) {
    struct row {
        const char* what;
        string_table rows;
        bool ok;
        bool empty_letters;
    };
    // Only the exact text "true" sets a flag, so "True" and "1" load with empty_letters false.
    // "beyond" declares more rows than follow, and "short group" has a group longer than its
    // section.
    const row cases[] = {
        {"true",
         {{"true", "false", "2", "2"},
          {"2", "2"},
          {"a", "1"},
          {"A", "0.5"},
          {"#", "1"},
          {"a,A", "1"}},
         true,
         true},
        {"True", {{"True", "x", "2", "2"}, {"0", "0"}}, true, false},
        {"1", {{"1", "x", "2", "2"}, {"0", "0"}}, true, false},
        {"one row", {{"true", "true", "2", "2"}}, false, true},
        {"3 fields", {{"true", "true", "2"}, {"0", "0"}}, false, true},
        {"beyond", {{"true", "true", "2", "2"}, {"2", "1"}, {"a", "1"}, {"A", "1"}}, false, true},
        {"negative", {{"true", "true", "2", "2"}, {"-1", "0"}}, false, true},
        {"bad header", {{"true", "true", "2", "2"}, {"1", "0"}, {"a", "1", "x"}}, false, true},
        {"short group",
         {{"true", "true", "2", "2"}, {"2", "0"}, {"a", "2"}, {"A", "1"}},
         false,
         true},
    };
    for (const row& c : cases) {
        clf::jsm_model model;
        EXPECT_EQ(model.load_table(c.rows), c.ok) << c.what;
        EXPECT_EQ(model.is_loaded(), c.ok) << c.what;
        if (c.rows.front().size() == 4) {
            EXPECT_EQ(model.empty_letters, c.empty_letters) << c.what;
        }
    }

    clf::jsm_model model;
    // Numbers are read leniently: " 3" gives 3 and "+4x" gives 4. Rows past the two declared
    // sections are ignored.
    ASSERT_TRUE(model.load_table({{"true", "true", " 3", "+4x"},
                                  {"3", "2"},
                                  {"a", "2"},
                                  {"A", "0.5"},
                                  {"B", "1e-3"},
                                  {"#", "1"},
                                  {"a,A", "2.5e0"},
                                  {"ignored", "row"}}));
    EXPECT_EQ(model.max_letters, 3);
    EXPECT_EQ(model.max_phonemes, 4);
    EXPECT_EQ(model.inventory.entries, (jsm_map{{"a", {{"A", 0.5}, {"B", 1e-3}}}}));
    EXPECT_EQ(model.transitions.probability("#", "a,A"), 2.5);

    // A = 0 leaves the inventory as it was; the sections read into the
    // existing tables.
    ASSERT_TRUE(
        model.load_table({{"false", "false", "2", "2"}, {"0", "2"}, {"x", "1"}, {"y", "7"}}));
    EXPECT_EQ(model.inventory.entries.size(), 1u);
    EXPECT_EQ(model.transitions.probability("x", "y"), 7.0);
    // The earlier "#" group survives beside the new "x" group.
    EXPECT_EQ(model.transitions.probability("#", "a,A"), 2.5);
}

TEST(jsm_table, read_rows_and_probability) {
    clf::jsm_table table(1e-12);
    EXPECT_TRUE(table.read_rows({}));
    // The count -1 for "b" makes the read fail.
    EXPECT_FALSE(table.read_rows({{"a", "1"}, {"A", "0.5"}, {"b", "-1"}, {"B", "1"}}));
    // The group before the failure stays.
    EXPECT_EQ(table.entries, (jsm_map{{"a", {{"A", 0.5}}}}));
    // A repeated inner key keeps the last value, and a count of 0 makes an empty group.
    EXPECT_TRUE(table.read_rows({{"a", "2"}, {"X", "1"}, {"X", "3"}, {"e", "0"}}));
    EXPECT_EQ(table.entries, (jsm_map{{"a", {{"X", 3.0}}}, {"e", {}}}));
    EXPECT_EQ(table.probability("a", "X"), 3.0);
    EXPECT_EQ(table.probability("a", "Y"), 1e-12);
    EXPECT_EQ(table.probability("z", "X"), 1e-12);
    // An outer key whose group is empty gives the floor, the same as an unknown key.
    EXPECT_EQ(table.probability("e", "X"), 1e-12);

    // Installing an empty map is refused and keeps the old entries; a non-empty map replaces all
    // of them.
    EXPECT_FALSE(table.install({}));
    EXPECT_EQ(table.entries.size(), 2u);
    EXPECT_TRUE(table.install({{"n", {}}}));
    EXPECT_EQ(table.entries, (jsm_map{{"n", {}}}));
}
