/*
 * Registers the full set of language data resources against a scratch folder, then looks each name
 * up in the global registry to check which resource type it became and what its first load yields.
 * The first test writes small files whose content differs per chain. A wrong wrapper type then
 * shows up as a failed cast, and wrong parsing shows up as a wrong entry or row count. The second
 * test registers against a folder that does not exist and checks that registration is lazy: each
 * name is present but unloaded, and a loading lookup returns null. Both tests call
 * set_data_dir("") first so the given folder is used without a prefix.
 */
#include "clf/language_resources.h"

#include "clf/data_resources.h"
#include "clf/dictionary.h"
#include "clf/jsm.h"
#include "clf/jsm_training.h"

#include "clf_test_support.h"

#include <gtest/gtest.h>

namespace {

// Builds a minimal encoded model with one inventory entry and one transition. The same bytes serve
// as the content of every "-jsm.data" file, so each model chain can be checked by reading back
// that one inventory value.
std::string tiny_model_bytes() {
    clf::jsm_model model;
    clf::entry(model.inventory, "a", "AH") = 1.0;
    clf::entry(model.transitions, "#", "a,AH") = 1.0;
    // The encoded container is copied into a std::string so it can be written like the text
    // fixtures.
    const auto bytes = clf::encode_jsm_file(model);
    return std::string(bytes.begin(), bytes.end());
}

TEST(register_language_resources, builds_each_chain_as_the_table_says) {
    clf_test::scratch_dir dir;
    // Files whose content tells the chains' split flags and layouts apart.
    const std::string model = tiny_model_bytes();
    const std::vector<std::pair<std::string, std::string>> files = {
        {"cmudict-07b.txt", ";;; comment\nREAD(2)  R EH1 D\n"},
        {"english-arpabet-phones.txt", "AA vowel\n"},
        {"english-arpabet-jsm.data", model},
        {"japanese-romaji-phones.txt", "a vowel\n"},
        {"japanese-romaji-dict.txt", "KA k a\n"},
        {"japanese-romaji-jsm.data", model},
        {"japanese-kanji-jsm.data", model},
        {"japanese-tokenizer.data", std::string("\x00\x3C\x00\xC0", 4)},
        {"japanese-hira2romaji-dict.txt", "か ka\n"},
        {"japanese-kata2romaji-dict.txt", "カ ka\n"},
        {"japanese-sute2romaji-dict.txt", "っ tsu\n"},
        {"cedict.txt", "# comment\n你們 你们 [ni3 men5]\n"},
        {"mandarin-xsampa-phones.txt", "1 vowel\n"},
        {"mandarin-xsampa-dict.txt", "Si s 1\n"},
        {"mandarin-xsampa-jsm.data", model},
        {"mandarin-pinyin-c-phones.txt", "ii vowel\n"},
        {"mandarin-pinyin-c-dict.txt", "si s ii\n"},
        {"mandarin-pinyin-c-jsm.data", model},
    };
    for (const auto& [name, bytes] : files) dir.write(name, bytes);
    clf::set_data_dir("");
    // dir.file("") names the scratch folder itself; every file name above is looked up inside it.
    clf::register_language_resources(dir.file(""));

    // Lookups with the default second argument load the resource. The dynamic_cast gives null when
    // the name was registered as another type, so each ASSERT checks the chain's outer type.
    auto multidict = [](const char* name) {
        return dynamic_cast<clf::multidict_resource*>(clf::find_resource(name));
    };
    auto table = [](const char* name) {
        return dynamic_cast<clf::table_resource*>(clf::find_resource(name));
    };
    ASSERT_TRUE(multidict("cmudict"));
    // The file line "READ(2)  R EH1 D" is found under "read" with one phoneme row, and the ";;;"
    // line adds nothing.
    EXPECT_EQ(multidict("cmudict")->entries.at("read"), (clf::string_table{{"R", "EH1", "D"}}));
    ASSERT_TRUE(multidict("cedict"));
    // The entry is keyed by the second column, its row holds the bracketed syllables, and the "#"
    // line is skipped.
    EXPECT_EQ(multidict("cedict")->entries.at("你们"), (clf::string_table{{"ni3", "men5"}}));
    for (const char* name : {"japanese-romaji-dict", "mandarin-xsampa-dict", "mandarin-pinyin-c-dict"}) {
        ASSERT_TRUE(multidict(name)) << name;
        EXPECT_EQ(multidict(name)->format, clf::multidict_resource::format_plain) << name;
    }
    // The file key "Si" is found as "si", so the plain dictionary lowercases its keys.
    EXPECT_TRUE(multidict("mandarin-xsampa-dict")->entries.count("si"));
    for (const char* name : {"english-arpabet-phonemes", "japanese-romaji-phonemes",
                             "mandarin-xsampa-phonemes", "mandarin-pinyin-c-phonemes"}) {
        ASSERT_TRUE(table(name)) << name;
        // Each phone list is a table built with flags 2; its one-line fixture gives exactly one
        // row.
        EXPECT_EQ(table(name)->flags, 2) << name;
        EXPECT_EQ(table(name)->rows.size(), 1u) << name;
    }
    for (const char* name : {"japanese-hira2romaji-dict", "japanese-kata2romaji-dict",
                             "japanese-sute2romaji-dict"})
        EXPECT_TRUE(dynamic_cast<clf::dict_resource*>(clf::find_resource(name))) << name;
    // The kana lists are single-value dictionaries: the second field of the line becomes a
    // one-element string_list.
    EXPECT_EQ(dynamic_cast<clf::dict_resource*>(clf::find_resource("japanese-sute2romaji-dict"))
                  ->entries.at("っ"),
              clf::string_list{"tsu"});
    for (const char* name : {"english-arpabet-jsm", "japanese-romaji-jsm", "japanese-kanji-jsm",
                             "mandarin-xsampa-jsm", "mandarin-pinyin-c-jsm"}) {
        auto* jsm = dynamic_cast<clf::jsm_resource*>(clf::find_resource(name));
        ASSERT_TRUE(jsm) << name;
        // Every model chain decodes the shared fixture, so each must expose the inventory entry
        // set in tiny_model_bytes.
        EXPECT_EQ(jsm->inventory.at("a").at("AH"), 1.0) << name;
    }
    auto* floats = dynamic_cast<clf::float_resource*>(clf::find_resource("japanese-tokenizer"));
    ASSERT_TRUE(floats);
    // The tokenizer file is read as a float_resource over its bytes; its four bytes give the two
    // values listed.
    EXPECT_EQ(floats->values, (std::vector<float>{1.0f, -2.0f}));
    // The phone lists are registered under "-phonemes", not the file stem.
    EXPECT_EQ(clf::find_resource("english-arpabet-phones", false), nullptr);
}

TEST(register_language_resources, reads_no_file_before_first_use) {
    clf::set_data_dir("");
    // The folder does not exist, so any read at registration would fail or leave a loaded flag
    // set.
    clf::register_language_resources("/nonexistent-clf-data-folder");
    for (const char* name : {"cmudict", "english-arpabet-jsm", "japanese-tokenizer", "cedict",
                             "mandarin-pinyin-c-jsm"}) {
        // Passing false returns the registered object without trying to load it.
        auto* r = clf::find_resource(name, false);
        ASSERT_TRUE(r) << name;
        EXPECT_FALSE(r->loaded) << name;
        // A loading lookup then tries the missing file and returns null rather than throwing.
        EXPECT_EQ(clf::find_resource(name), nullptr) << name;
    }
}

}  // namespace
