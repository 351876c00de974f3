/*
 * Checks the language-data registry. language_data_table lists its rows in registration order, and
 * make_language_resource builds for each row a chain of wrapping resources that ends at a file
 * under the given folder. register_language_resources puts each chain into the process-wide
 * registry by name without loading it. describe_chain and innermost_file walk a chain through its
 * source links.
 */
#include "clf/data_resources.h"
#include "clf/dictionary.h"
#include "clf/jsm.h"
#include "clf/language_data.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The chain from the outermost object inwards, e.g. "multidict(1) table(18) file".
std::string describe_chain(const clf::resource* r) {
    // Walks from the outermost object inwards through source links until a null source, adding one
    // word per link.
    std::string text;
    for (; r; r = r->source.get()) {
        if (!text.empty()) text += " ";
        // The first cast that succeeds names the link, so a type that matches more than one branch
        // is named by the earliest.
        if (auto* m = dynamic_cast<const clf::multidict_resource*>(r)) {
            // A multidict shows its format number and a table its flags, matching the numbers in
            // the expected chains.
            text += "multidict(" + std::to_string(m->format) + ")";
        } else if (dynamic_cast<const clf::dict_resource*>(r)) {
            text += "dict";
        } else if (auto* t = dynamic_cast<const clf::table_resource*>(r)) {
            text += "table(" + std::to_string(t->flags) + ")";
        } else if (dynamic_cast<const clf::jsm_resource*>(r)) {
            text += "jsm";
        } else if (dynamic_cast<const clf::float_resource*>(r)) {
            text += "float";
        } else if (dynamic_cast<const clf::binary_resource*>(r)) {
            text += "binary";
        } else if (dynamic_cast<const clf::file_resource*>(r)) {
            text += "file";
        } else {
            text += "?";
        }
    }
    return text;
}

const clf::file_resource* innermost_file(const clf::resource* r) {
    // Follows sources to the last object and returns null if that object is not a file_resource.
    while (r && r->source)
        r = r->source.get();
    return dynamic_cast<const clf::file_resource*>(r);
}

struct expected_row {
    const char* name;
    const char* file;
    const char* chain;
};

// Each file field starts with "/", so a folder is joined to it by plain concatenation.
const std::vector<expected_row> expected_rows = {
    {"cmudict", "/cmudict-07b.txt", "multidict(1) table(18) file"},
    {"english-arpabet-phonemes", "/english-arpabet-phones.txt", "table(2) file"},
    {"english-arpabet-jsm", "/english-arpabet-jsm.data", "jsm binary file"},
    {"japanese-romaji-phonemes", "/japanese-romaji-phones.txt", "table(2) file"},
    {"japanese-romaji-dict", "/japanese-romaji-dict.txt", "multidict(0) table(2) file"},
    {"japanese-romaji-jsm", "/japanese-romaji-jsm.data", "jsm binary file"},
    {"japanese-kanji-jsm", "/japanese-kanji-jsm.data", "jsm binary file"},
    {"japanese-tokenizer", "/japanese-tokenizer.data", "float binary file"},
    {"japanese-hira2romaji-dict", "/japanese-hira2romaji-dict.txt", "dict table(2) file"},
    {"japanese-kata2romaji-dict", "/japanese-kata2romaji-dict.txt", "dict table(2) file"},
    {"japanese-sute2romaji-dict", "/japanese-sute2romaji-dict.txt", "dict table(2) file"},
    {"cedict", "/cedict.txt", "multidict(2) table(2) file"},
    {"mandarin-xsampa-phonemes", "/mandarin-xsampa-phones.txt", "table(2) file"},
    {"mandarin-xsampa-dict", "/mandarin-xsampa-dict.txt", "multidict(0) table(2) file"},
    {"mandarin-xsampa-jsm", "/mandarin-xsampa-jsm.data", "jsm binary file"},
    {"mandarin-pinyin-c-phonemes", "/mandarin-pinyin-c-phones.txt", "table(2) file"},
    {"mandarin-pinyin-c-dict", "/mandarin-pinyin-c-dict.txt", "multidict(0) table(2) file"},
    {"mandarin-pinyin-c-jsm", "/mandarin-pinyin-c-jsm.data", "jsm binary file"},
};

TEST(language_data_table, rows_in_registration_order_with_their_chains) {
    const auto& table = clf::language_data_table();
    ASSERT_EQ(table.size(), expected_rows.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(expected_rows[i].name);
        EXPECT_STREQ(table[i].name, expected_rows[i].name);
        EXPECT_STREQ(table[i].file, expected_rows[i].file);
        // Built with the folder "/data", so each innermost path is "/data" followed by the row's
        // file.
        auto made = clf::make_language_resource(table[i], "/data");
        EXPECT_EQ(describe_chain(made.get()), expected_rows[i].chain);
        // Every object of the chain carries the registry name; nothing is loaded.
        for (const clf::resource* r = made.get(); r; r = r->source.get()) {
            EXPECT_EQ(r->name, expected_rows[i].name);
            EXPECT_FALSE(r->loaded);
        }
        const auto* file = innermost_file(made.get());
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->path, std::string("/data") + expected_rows[i].file);
    }
}

TEST(register_language_resources, registers_every_row_under_its_name_without_loading) {
    // Non-ASCII folder names reach the paths byte for byte.
    const std::string folder = "/tmp/d\xc3\xa9j\xc3\xa0/clf-data";
    // The registry is process-wide and other tests register "edict" and
    // phone-list names of their own: plant markers under the names that must
    // not be registered, and check they survive untouched.
    const std::string marker_folder = "/nonexistent/clf-registration-marker";
    const std::vector<std::string> unregistered = {"english-arpabet-phones", "edict"};
    // Plants a bare file resource under each name that registration must leave alone.
    for (const auto& name : unregistered)
        clf::add_resource(std::make_unique<clf::file_resource>(name, marker_folder + "/" + name));
    clf::register_language_resources(folder);
    for (const auto& row : expected_rows) {
        SCOPED_TRACE(row.name);
        // false looks a name up without loading. true loads and gives null on failure, as the last
        // test shows.
        const clf::resource* found = clf::find_resource(row.name, false);
        ASSERT_NE(found, nullptr);
        EXPECT_FALSE(found->loaded);
        EXPECT_EQ(describe_chain(found), row.chain);
        ASSERT_NE(innermost_file(found), nullptr);
        EXPECT_EQ(innermost_file(found)->path, folder + row.file);
    }
    // File stems are not names (the phone lists register as "-phonemes"),
    // and "edict" is never registered.
    for (const auto& name : unregistered) {
        SCOPED_TRACE(name);
        // Each marker is still a bare file resource at its planted path.
        const clf::resource* kept = clf::find_resource(name, false);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(describe_chain(kept), "file");
        EXPECT_EQ(innermost_file(kept)->path, marker_folder + "/" + name);
    }
}

TEST(register_language_resources, missing_files_show_only_at_load_and_a_second_call_replaces) {
    // The second call replaces the first registration, so the paths use the empty folder.
    clf::register_language_resources("/nonexistent-clf-data-folder");
    clf::register_language_resources("");
    // Bare file texts without a folder, and nothing there to load.
    const clf::resource* found = clf::find_resource("cedict", false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(innermost_file(found)->path, "/cedict.txt");
    // A lookup that loads returns null when the file is missing.
    EXPECT_EQ(clf::find_resource("cedict", true), nullptr);
    EXPECT_EQ(clf::find_resource("japanese-tokenizer", true), nullptr);
}

} // namespace
