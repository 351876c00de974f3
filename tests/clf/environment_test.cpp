/*
 * Exercises the environment against a registry of named resources. Each test writes small text
 * files into a scratch directory and registers them under a prefix plus "-phones", "-dict" or
 * "-jsm". It then makes an environment whose second argument is that prefix. Lookups try the
 * dictionary first and fall back to the spelling model, which ends up loaded in the environment
 * while its registry entry does not, whereas the dictionary stays loaded in the registry. Later
 * tests cover text items and word records that hold the environment through a weak pointer, and
 * syllable grouping driven by the phone classes of the list.
 */
#include "clf/data_resources.h"
#include "clf/dictionary.h"
#include "clf/environment.h"

#include "clf_test_environment.h"
#include "clf_test_fixtures.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <utf8.h>

namespace {

using clf::string_list;
using clf::string_table;
using clf_test::counting_file;
using clf_test::table_over_file;
using clf_test::test_environment;

// Each line pairs a phone with its class, and the syllable tests below depend on them: k and t are
// stops, a and i vowels, n a coda and sil silence.
const char* phone_list = "k stop\nt stop\na vowel\ni vowel\nn coda\nsil silence\n"
                         "R liquid\nIY vowel\nD stop\nEH vowel\nW semivowel\nER vowel\n";

// Registers phone list, dictionary and (optionally) a text-form model under
// the prefix.
void register_fixture(const clf_test::scratch_dir& dir, const std::string& prefix,
                      bool with_model) {
    clf::add_resource(
        table_over_file(prefix + "-phones", dir.write(prefix + "-phones.txt", phone_list), 2));
    // The dictionary's second entry, READ(2), carries another pronunciation; lookup below expects
    // the first one, R IY1 D.
    clf::add_resource(std::make_unique<clf::multidict_resource>(
        table_over_file(
            prefix + "-dict",
            dir.write(prefix + "-dict.txt", ";;; test\nREAD R IY1 D\nREAD(2) R EH1 D\n"), 18),
        1));
    if (with_model) {
        // The model is registered in text form; the tests expect it to spell the lower-case word
        // "we" as W ER.
        clf::add_resource(table_over_file(prefix + "-jsm",
                                          dir.write(prefix + "-jsm.txt", "true true 2 2\n"
                                                                         "4 2\n"
                                                                         "w 1\nW 1\n"
                                                                         "e 1\nER 1\n"
                                                                         "# 1\nw,W 1\n"),
                                          2));
    }
}

} // namespace

TEST(environment, options) {
    auto env = test_environment::make("english", "options");
    struct row {
        const char* stored; // null: absent
        bool default_value;
        bool result;
    };
    // Only the exact value "true" reads as true: "TRUE", "yes", "true " and "false" give false
    // whatever the default, an absent key gives the default, and an empty value keeps a default of
    // true.
    const row cases[] = {
        {"TRUE", true, false},   {"", true, true},       {nullptr, true, true},
        {nullptr, false, false}, {"true", false, true},  {"yes", true, false},
        {"true ", true, false},  {"false", true, false},
    };
    for (const row& c : cases) {
        // Clearing between rows keeps a value stored by one row from leaking into the next.
        env->options.clear();
        if (c.stored) env->set_option("key", c.stored);
        EXPECT_EQ(env->get_bool_option("key", c.default_value), c.result)
            << (c.stored ? c.stored : "(absent)") << " default " << c.default_value;
    }
    // set_bool_option stores the words "true" and "false", so get_option reads them back as text.
    env->set_bool_option("flag", false);
    EXPECT_EQ(env->get_option("flag", "x"), "false");
    env->set_bool_option("flag", true);
    EXPECT_EQ(env->get_option("flag", "x"), "true");
    env->set_option("empty", std::string());
    EXPECT_EQ(env->get_option("empty", "d"), "");
    EXPECT_EQ(env->get_option("absent", "d"), "d");
    // A null C string is stored as an empty value rather than left absent, so the default "d" is
    // not returned.
    env->set_option("null", static_cast<const char*>(nullptr));
    EXPECT_EQ(env->get_option("null", "d"), "");
}

TEST(environment, character_classes) {
    auto env = test_environment::make("english", "classes");
    EXPECT_EQ(env->character_classes(""), 0u);
    // The literal is split so that "b" is not read as part of the \xFF hex escape; the stray byte
    // is expected not to throw.
    EXPECT_EQ(env->character_classes("a\xFF"
                                     "b"),
              0x21u);
    // The expected value is written as the union of one mask per kind of character, so mixed text
    // sets several bits at once.
    EXPECT_EQ(env->character_classes("a1 \xE3\x81\x82\xE4\xB8\xAD"),
              0x21u | 0x09u | 0x81u | 0x02u | 0x04u);
    // A multi-byte sequence cut off at the end throws from the utf8 library, unlike the stray byte
    // above.
    EXPECT_THROW(env->character_classes("a\xC3"), utf8::not_enough_room);
    // A sequence the utf8 library rejects as a code point throws as well.
    EXPECT_THROW(env->character_classes("\xED\xA0\x80"), utf8::invalid_code_point);
}

TEST(environment, load_reads_the_phone_list_once) {
    clf_test::scratch_dir dir;
    std::atomic<int> loads{0};
    // loads is handed to counting_file, and the test expects it to be one after two load calls, so
    // the second load must not read the file again.
    clf::add_resource(std::make_unique<clf::table_resource>(
        std::make_unique<counting_file>("once-phones", dir.write("p.txt", phone_list), loads), 2));
    auto env = test_environment::make("english", "once");
    env->load();
    env->load();
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(env->phones.is_loaded());
    // The class comes from the list line "n coda".
    EXPECT_EQ(env->phones.get_class("n"), clf::phoneset::coda);

    // With no "nothing-phones" registered, load throws, names the missing resource in detail and
    // leaves phones unloaded.
    auto missing = test_environment::make("english", "nothing");
    try {
        missing->load();
        ADD_FAILURE() << "no error";
    } catch (const clf::environment::missing_resource_error& e) {
        EXPECT_STREQ(e.what(), "Missing resource.");
        EXPECT_EQ(e.detail, "nothing-phones");
    }
    EXPECT_FALSE(missing->phones.is_loaded());

    // A phone list that the reader refuses is missing too.
    clf::add_resource(table_over_file("bad-phones", dir.write("bad.txt", "a Vowel\n"), 2));
    // Only the class word differs from a valid line ("Vowel" against "vowel"), so class names are
    // matched with case.
    auto bad = test_environment::make("english", "bad");
    EXPECT_THROW(bad->load(), clf::environment::missing_resource_error);
}

TEST(environment, lookup_dictionary_then_model) {
    clf_test::scratch_dir dir;
    register_fixture(dir, "look", true);
    auto env = test_environment::make("english", "look");
    // READ has two entries and the first is returned; "Read" finds the same entry, so the
    // dictionary match ignores case.
    EXPECT_EQ(env->lookup("READ"), (string_list{"R", "IY1", "D"}));
    EXPECT_EQ(env->lookup("Read"), (string_list{"R", "IY1", "D"}));
    // Not in the dictionary: the model sees the lower-case word.
    EXPECT_EQ(env->lookup("WE"), (string_list{"W", "ER"}));
    // The fallback leaves the environment's own model loaded.
    EXPECT_TRUE(env->g2p->is_loaded());
    // The model resource was given back.
    EXPECT_FALSE(clf::find_resource("look-jsm", false)->loaded);
    // The dictionary stays loaded in the registry.
    EXPECT_TRUE(clf::find_resource("look-dict", false)->loaded);
}

TEST(environment, missing_model) {
    clf_test::scratch_dir dir;
    register_fixture(dir, "nomodel", false);
    auto env = test_environment::make("english", "nomodel");
    // Both attempts must throw with the same detail, the model name built from the prefix.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            env->lookup("unknown");
            ADD_FAILURE() << "no error";
        } catch (const clf::environment::missing_resource_error& e) {
            EXPECT_STREQ(e.what(), "Missing resource.");
            EXPECT_EQ(e.detail, "nomodel-jsm");
        }
    }
    // Words in the dictionary still resolve without any model.
    EXPECT_EQ(env->lookup("read"), (string_list{"R", "IY1", "D"}));

    // A model of another kind, or one the model refuses, is missing as well;
    // the resource is given back before the error.
    clf::add_resource(std::make_unique<clf::string_resource>(
        std::make_unique<clf::file_resource>("nomodel-jsm", dir.write("t.txt", "x"))));
    // The resource under "nomodel-jsm" now holds a plain string rather than a model, so a lookup
    // that needs the model throws.
    EXPECT_THROW(env->lookup("unknown"), clf::environment::missing_resource_error);
    // A table the model rejects under the same name also throws; afterwards neither the registry
    // entry nor env->g2p is loaded.
    clf::add_resource(
        table_over_file("nomodel-jsm", dir.write("bad.txt", "True true 2\n0 0\n"), 2));
    EXPECT_THROW(env->lookup("unknown"), clf::environment::missing_resource_error);
    EXPECT_FALSE(clf::find_resource("nomodel-jsm", false)->loaded);
    EXPECT_FALSE(env->g2p->is_loaded());
}

TEST(environment, binary_model_from_the_registry) {
    clf_test::scratch_dir dir;
    register_fixture(dir, "binary", false);
    // The model is built in memory: x spells K_S, and the start context "#" leads to x,K_S.
    clf::jsm_model model;
    model.inventory.entries = {{"x", {{"K_S", 1}}}};
    model.transitions.entries = {{"#", {{"x,K_S", 1}}}};
    // write_jsm_file stores it, and it is read back through a binary_resource wrapped in a
    // jsm_resource.
    clf::write_jsm_file(model, dir.file("binary.data"));
    clf::add_resource(std::make_unique<clf::jsm_resource>(std::make_unique<clf::binary_resource>(
        std::make_unique<clf::file_resource>("binary-jsm", dir.file("binary.data")))));
    auto env = test_environment::make("english", "binary");
    // "X" is looked up as x, and the underscore in K_S splits it into the two phonemes K and S.
    EXPECT_EQ(env->lookup("X"), (string_list{"K", "S"}));
    EXPECT_FALSE(clf::find_resource("binary-jsm", false)->loaded);
}

TEST(environment, concurrent_environments_share_one_model) {
    clf_test::scratch_dir dir;
    register_fixture(dir, "shared", true);
    std::atomic<bool> wrong{false};
    // Each worker makes fresh environments that all need the same "shared-jsm" entry, and calls
    // load after the lookup while the other threads are doing the same.
    auto worker = [&] {
        try {
            for (int i = 0; i < 20; ++i) {
                auto env = test_environment::make("english", "shared");
                if (env->lookup("we") != string_list{"W", "ER"}) wrong = true;
                env->load();
            }
        } catch (const std::exception&) {
            wrong = true; // an error must fail the test, not end the program
        }
    };
    std::thread a(worker), b(worker), c(worker);
    a.join();
    b.join();
    c.join();
    EXPECT_FALSE(wrong);
}

// Which kinds are lexical depends on the language: English treats kinds 0, 1, 5 and 7 as lexical,
// Mandarin only 7, and kind 8 is lexical in neither.
TEST(text_item, lexical_by_kind_and_language) {
    auto english = test_environment::make("english", "lexical");
    auto mandarin = test_environment::make("mandarin", "lexical");
    struct row {
        int kind;
        bool english, mandarin;
    };
    const row cases[] = {
        {0, true, false}, {1, true, false}, {5, true, false}, {7, true, true}, {8, false, false}};
    for (const row& c : cases) {
        EXPECT_EQ(clf::text_item(english, c.kind).lexical, c.english) << c.kind;
        EXPECT_EQ(clf::text_item(mandarin, c.kind).lexical, c.mandarin) << c.kind;
    }
    // A new item has empty text and label, zero value and position, and a weak reference that
    // locks back to its environment.
    clf::text_item item(english, 1);
    EXPECT_TRUE(item.text.empty());
    EXPECT_TRUE(item.label.empty());
    EXPECT_EQ(item.value, 0.0);
    EXPECT_EQ(item.position, 0);
    EXPECT_EQ(item.environment.lock(), english);
}

TEST(phrase, forwarding_after_the_environment_is_gone) {
    clf_test::scratch_dir dir;
    register_fixture(dir, "gone", true);
    auto env = test_environment::make("english", "gone");
    clf::phrase p{env, "read", {}};
    clf::text_item marker(env, 0);
    marker.text = "marker";
    p.items.push_back(marker);
    clf::word_record record;
    record.environment = env;
    record.text = "read";
    // After env is reset, each forwarding call is expected to do nothing: no throw, items left as
    // they were, no records and no phonemes.
    env.reset();
    EXPECT_NO_THROW(p.segment(true, false));
    EXPECT_NO_THROW(p.split());
    ASSERT_EQ(p.items.size(), 1u);
    EXPECT_EQ(p.items[0].text, "marker");
    marker.pronounce(false);
    EXPECT_TRUE(marker.records.empty());
    record.pronounce();
    EXPECT_TRUE(record.phonemes.empty());
}

TEST(phrase, forwarding_reaches_the_environment) {
    clf_test::scratch_dir dir;
    register_fixture(dir, "forward", true);
    auto env = test_environment::make("english", "forward");
    clf::phrase p{env, "read, we", {}};
    // "read, we" yields read, a comma item whose text is the word "comma", and we.
    p.segment(true, false);
    ASSERT_EQ(p.items.size(), 3u);
    EXPECT_EQ(p.items[0].text, "read");
    ASSERT_EQ(p.items[0].records.size(), 2u);
    // R and IY1 form one syllable and D another; had IY1 no class it would stand alone, so the
    // stress digit does not stop it being classed like IY.
    EXPECT_EQ(p.items[0].records[0].phonemes, (string_list{"R", "IY1"}));
    EXPECT_EQ(p.items[0].records[1].phonemes, (string_list{"D"}));
    EXPECT_EQ(p.items[1].text, "comma");

    // A copy pronounced in a vector fills only the copy.
    clf::text_item original(env, 0);
    original.text = "we";
    // The item is copied into the vector, so records filled on copies[0] do not reach original.
    std::vector<clf::text_item> copies{original};
    copies[0].pronounce(false);
    EXPECT_FALSE(copies[0].records.empty());
    EXPECT_TRUE(original.records.empty());

    clf::word_record record;
    record.environment = env;
    record.text = "READ";
    // A word record pronounced directly gets the dictionary phonemes as one list, without syllable
    // splitting.
    record.pronounce();
    EXPECT_EQ(record.phonemes, (string_list{"R", "IY1", "D"}));
}

TEST(syllabify, groups_of_falling_values) {
    clf_test::scratch_dir dir;
    register_fixture(dir, "syll", false);
    auto env = test_environment::make("english", "syll");
    env->load();
    struct row {
        string_list phonemes;
        string_table records;
    };
    // A stop before a vowel stays with it, as does a coda after a vowel (k a n); two vowels or two
    // stops in a row are split (a|i, k|t a); a vowel after a coda starts a new group (a n|a); sil
    // and the unknown zz each stand alone; an empty list gives no records.
    const row cases[] = {
        {{"k", "a", "n"}, {{"k", "a", "n"}}},
        {{"a", "i"}, {{"a"}, {"i"}}},
        {{"k", "t", "a"}, {{"k"}, {"t", "a"}}},
        {{"k", "a", "sil", "t", "a"}, {{"k", "a"}, {"sil"}, {"t", "a"}}},
        {{"k", "sil"}, {{"k"}, {"sil"}}},
        {{"n"}, {{"n"}}},
        {{}, {}},
        {{"k", "zz", "a"}, {{"k"}, {"zz"}, {"a"}}},
        {{"a", "n", "a"}, {{"a", "n"}, {"a"}}},
    };
    for (const row& c : cases) {
        // The free function and the member must give the same groups, each record with empty text,
        // stress 0 and the environment set.
        for (const auto& records : {clf::syllabify(env, c.phonemes), env->syllabify(c.phonemes)}) {
            string_table got;
            for (const clf::word_record& r : records) {
                got.push_back(r.phonemes);
                EXPECT_TRUE(r.text.empty());
                EXPECT_EQ(r.stress, 0);
                EXPECT_EQ(r.environment.lock(), env);
            }
            EXPECT_EQ(got, c.records) << clf::join(c.phonemes, ' ');
        }
    }
}

TEST(make_records, silence_stands_alone) {
    clf_test::scratch_dir dir;
    register_fixture(dir, "records", false);
    auto env = test_environment::make("english", "records");
    env->load();
    struct row {
        string_table groups, records;
    };
    // Groups are kept as given, except that sil is cut out as its own record wherever it appears
    // and empty groups vanish; no groups give no records.
    const row cases[] = {
        {{{"a", "sil", "k"}}, {{"a"}, {"sil"}, {"k"}}},
        {{{"sil"}, {"sil"}}, {{"sil"}, {"sil"}}},
        {{{"a"}, {}, {"k"}}, {{"a"}, {"k"}}},
        {{}, {}},
        {{{"sil", "a"}}, {{"sil"}, {"a"}}},
        {{{"k", "a"}, {"t"}}, {{"k", "a"}, {"t"}}},
    };
    for (const row& c : cases) {
        string_table got;
        for (const clf::word_record& r : clf::make_records(env, c.groups))
            got.push_back(r.phonemes);
        EXPECT_EQ(got, c.records) << testing::PrintToString(c.groups);
    }
}
