/*
 * Tests the English environment against small fixtures registered into a scratch folder: a phoneme
 * class table, a cmudict-style multidict and a tiny jsm model. It checks syllabification by
 * phoneme class, pronunciation that moves vowel stress digits into records with a model fallback
 * for unknown words, and segmentation with and without punctuation merging. It also checks
 * phoneset resource names and their errors, and how make_environment picks a class by language.
 */
#include "clf/languages.h"

#include "clf_test_fixtures.h"

#include <gtest/gtest.h>

namespace {

using clf::string_list;
using clf::string_table;
using clf_test::phonemes_of;

void register_english(const clf_test::scratch_dir& dir) {
    // Each phoneme is given a class name; syllabify draws its boundaries from these classes.
    clf_test::register_table(dir, "english-arpabet-phonemes",
                             "HH aspirate\nAH vowel\nL liquid\nOW diphthong\nD stop\nN nasal\n"
                             "T stop\nS fricative\nAA vowel\nP stop\nIH vowel\nK stop\n"
                             "W semivowel\nEH vowel\nsil silence\n");
    // Format 1 with flags 18, as in the multidict test, so "Hello" finds the "HELLO" entry.
    clf_test::register_multidict(dir, "cmudict",
                                 ";;; fixture\nDON'T  D OW1 N T\nSTOP  S T AA1 P\nIT'S  IH1 T S\n"
                                 "O  OW1\nCLOCK  K L AA1 K\nHELLO  HH AH0 L OW1\n",
                                 1, 18);
    // Per the pronounce test, this model reads "WET" as W EH T, with stress 1.
    clf_test::register_table(dir, "english-arpabet-jsm",
                             "true true 2 2\n6 2\nw 1\nW 1\ne 1\nEH1 1\nt 1\nT 1\n# 1\nw,W 1\n");
}

} // namespace

TEST(english_environment, syllabify) {
    clf_test::scratch_dir dir;
    register_english(dir);
    auto env = clf::make_environment("english", "arpabet");
    struct row {
        string_list phonemes;
        string_table records;
    };
    // V vowel AA, C stop or fricative or nasal, W semivowel, L liquid.
    const row cases[] = {
        {{}, {}},
        {{"AA"}, {{"AA"}}},
        {{"T"}, {{"T"}}},
        {{"AA", "T", "AA"}, {{"AA"}, {"T", "AA"}}},
        {{"AA", "T", "S", "AA"}, {{"AA", "T"}, {"S", "AA"}}},
        {{"AA", "T", "S", "N", "AA"}, {{"AA", "T"}, {"S", "N", "AA"}}},
        {{"AA", "T", "W", "AA"}, {{"AA"}, {"T", "W", "AA"}}},
        {{"AA", "T", "L", "AA"}, {{"AA", "T"}, {"L", "AA"}}},
        {{"AA", "T", "S"}, {{"AA", "T", "S"}}},
        {{"T", "S"}, {{"T", "S"}}},
        {{"AA", "AA"}, {{"AA"}, {"AA"}}},
        {{"OW", "AA"}, {{"OW"}, {"AA"}}},
        {{"AA1", "T", "AA0"}, {{"AA1"}, {"T", "AA0"}}},
        {{"AA", "sil", "T", "AA"}, {{"AA"}, {"sil"}, {"T", "AA"}}},
        {{"AA", "XX", "AA"}, {{"AA"}, {"XX"}, {"AA"}}},
    };
    // By the rows: one consonant between vowels starts the next syllable (AA | T AA); with more,
    // the first closes the previous syllable (AA T | S N AA) unless a semivowel follows it (AA | T
    // W AA); trailing consonants stay with the last vowel, adjacent vowels split, and sil or an
    // unknown phoneme stands alone.
    for (const row& c : cases) {
        const auto records = env->syllabify(c.phonemes);
        EXPECT_EQ(phonemes_of(records), c.records) << clf::join(c.phonemes, ' ');
        // Each record holds a weak pointer back to the environment that built it.
        for (const auto& r : records)
            EXPECT_EQ(r.environment.lock(), env);
    }
}

TEST(english_environment, pronounce_moves_stress_into_records) {
    clf_test::scratch_dir dir;
    register_english(dir);
    auto env = clf::make_environment("english", "arpabet");
    clf::text_item item(env, 0);
    item.text = "Hello";
    // The dictionary gives HH AH0 L OW1; the digits are stripped from the phonemes and become the
    // stress of each syllable, 0 and 1.
    item.pronounce(false);
    ASSERT_EQ(item.records.size(), 2u);
    EXPECT_EQ(item.records[0].phonemes, (string_list{"HH", "AH"}));
    EXPECT_EQ(item.records[0].stress, 0);
    EXPECT_EQ(item.records[1].phonemes, (string_list{"L", "OW"}));
    EXPECT_EQ(item.records[1].stress, 1);

    // Not in the dictionary: the model's phonemes.
    clf::text_item missing(env, 0);
    missing.text = "WET";
    // "WET" is not in the dictionary, so the model's W EH1 T is used, and its 1 becomes the
    // record's stress.
    missing.pronounce(false);
    ASSERT_EQ(missing.records.size(), 1u);
    EXPECT_EQ(missing.records[0].phonemes, (string_list{"W", "EH", "T"}));
    EXPECT_EQ(missing.records[0].stress, 1);

    // Items of any kind other than 0, the word kind, get no records.
    for (int kind : {1, 3, 5}) {
        clf::text_item other(env, kind);
        other.text = "hello";
        other.pronounce(false);
        EXPECT_TRUE(other.records.empty()) << kind;
    }
    clf::word_record record;
    record.text = "hello";
    record.phonemes = {"X"};
    // The English environment leaves a record's already-set phonemes unchanged here.
    env->pronounce_record(record);
    EXPECT_EQ(record.phonemes, string_list{"X"});
}

TEST(english_environment, segment) {
    clf_test::scratch_dir dir;
    register_english(dir);
    auto env = clf::make_environment("english", "arpabet");
    clf::phrase p{env, "Don't stop, it's 5 o'clock!", {}};
    // With merging on, "," and the apostrophe in "o'clock" both become comma items and "!" becomes
    // period, while "Don't" and "it's" stay whole words.
    p.segment(true, false);
    std::string got;
    for (const auto& item : p.items) {
        got += std::to_string(item.kind) + ":" + item.text + " ";
        if (item.kind == 0)
            EXPECT_FALSE(item.records.empty()) << item.text;
        else
            EXPECT_TRUE(item.records.empty()) << item.text;
    }
    EXPECT_EQ(got, "0:Don't 0:stop 5:comma 0:it's 0:o 5:comma 0:clock 5:period ");
    EXPECT_EQ(p.items[0].records[0].phonemes, (string_list{"D", "OW", "N", "T"}));
    EXPECT_EQ(p.items[0].records[0].stress, 1);

    // Without merging, the "5" leaves a kind-1 item with empty text, the apostrophe stays "quote"
    // and "!" is named "exclamation".
    p.segment(false, false);
    got.clear();
    for (const auto& item : p.items)
        got += std::to_string(item.kind) + ":" + item.text + " ";
    EXPECT_EQ(got, "0:Don't 0:stop 5:comma 0:it's 1: 0:o 5:quote 0:clock 5:exclamation ");

    // split gives the raw tokens of kind 7, with each apostrophe and space as its own item; only
    // the first 30 characters are compared.
    p.split();
    got.clear();
    for (const auto& item : p.items)
        got += std::to_string(item.kind) + ":" + item.text + " ";
    EXPECT_EQ(got.substr(0, 30), "7:Don 5:quote 7:t 5:space 7:st");

    // A phrase of another environment is left alone.
    auto other = clf::make_environment("english", "arpabet");
    // The other environment has the same language and phoneset but is a separate instance, and
    // that is enough for segment and split to leave the items empty.
    clf::phrase foreign{other, "stop", {}};
    env->segment(foreign, true, false);
    env->split(foreign);
    EXPECT_TRUE(foreign.items.empty());
}

TEST(english_environment, phone_set_names) {
    auto env = clf::make_environment("english", "arpabet");
    EXPECT_EQ(env->dictionary_name(), "cmudict");
    EXPECT_EQ(env->g2p_model_name(), "english-arpabet-jsm");
    EXPECT_EQ(env->phone_list_name(), "english-arpabet-phonemes");
    // Names are matched exactly, case and trailing space included; each name hook throws
    // invalid_phoneset_error carrying the given name as detail.
    for (const char* name : {"ARPAbet", "xsampa", "arpabet "}) {
        auto wrong = clf::make_environment("english", name);
        for (auto hook : {&clf::environment::dictionary_name, &clf::environment::g2p_model_name,
                          &clf::environment::phone_list_name}) {
            try {
                ((*wrong).*hook)();
                ADD_FAILURE() << name;
            } catch (const clf::environment::invalid_phoneset_error& e) {
                EXPECT_EQ(e.detail, name);
                EXPECT_STREQ(e.what(), "Invalid phoneset.");
            }
        }
    }
}

TEST(make_environment, languages) {
    // Language names are matched exactly as well, and the empty name is rejected.
    for (const char* name : {"English", "mandarin ", "", "french"}) {
        try {
            clf::make_environment(name, "arpabet");
            ADD_FAILURE() << name;
        } catch (const clf::environment::invalid_language_error& e) {
            EXPECT_EQ(e.detail, name);
            EXPECT_STREQ(e.what(), "Invalid language.");
        }
    }
    // An unknown phoneset is accepted at creation; the error only comes from load.
    auto english = clf::make_environment("english", "xsampa");
    ASSERT_NE(dynamic_cast<clf::english_environment*>(english.get()), nullptr);
    try {
        english->load();
        ADD_FAILURE() << "no error";
    } catch (const clf::environment::invalid_phoneset_error& e) {
        EXPECT_EQ(e.detail, "xsampa");
    }
    // Mandarin and Japanese also accept the phoneset "x" at creation.
    EXPECT_NE(
        dynamic_cast<clf::mandarin_environment*>(clf::make_environment("mandarin", "x").get()),
        nullptr);
    EXPECT_NE(
        dynamic_cast<clf::japanese_environment*>(clf::make_environment("japanese", "x").get()),
        nullptr);

    clf_test::scratch_dir dir;
    register_english(dir);
    auto first = clf::make_environment("english", "arpabet");
    auto second = clf::make_environment("english", "arpabet");
    EXPECT_EQ(first->self.lock(), first);
    // A use count of 1 shows that self is only a weak reference.
    EXPECT_EQ(first.use_count(), 1);
    const auto records = first->syllabify({"HH", "AH0"});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].environment.lock(), first);
    // syllabify loaded the phone table of first only; each environment has its own g2p object.
    EXPECT_TRUE(first->phones.is_loaded());
    EXPECT_FALSE(second->phones.is_loaded());
    EXPECT_NE(first->g2p.get(), second->g2p.get());
    EXPECT_EQ(first->language, "english");
    EXPECT_EQ(first->phoneset_name, "arpabet");
}
