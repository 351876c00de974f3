/*
 * Drives the Mandarin environment over fixture resources written to a scratch folder.
 * register_mandarin supplies the phone list, a cedict-style word list, a syllable dictionary and a
 * tiny model table; each test then makes an environment and segments or pronounces text. The tests
 * check how a phrase is cut into items with byte positions, and which items take records from the
 * word list rather than from the dictionary and model. They also check that tone digits land in
 * each record's stress field, how digits in phone names are treated per phone set, and that
 * threads can share one environment.
 */
#include "clf/languages.h"

#include "clf_test_fixtures.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using clf::string_list;

// Byte strings used as test characters, named by their constants. Each is three bytes long, which
// the positions checked in segment_cuts_runs_with_positions count in.
const std::string zhong = "\xE4\xB8\xAD", guo = "\xE5\x9B\xBD", guo_t = "\xE5\x9C\x8B",
                  ren = "\xE4\xBA\xBA", ni = "\xE4\xBD\xA0", hao = "\xE5\xA5\xBD",
                  men = "\xE4\xBB\xAC";

// Registers every resource the "pinyin-c" environment looks up, so a test can make one and use it
// at once.
void register_mandarin(const clf_test::scratch_dir& dir) {
    clf_test::register_table(
        dir, "mandarin-pinyin-c-phonemes",
        "zh affricate\no vowel\nng coda\ng stop\nu vowel\nn nasal\ni vowel\n"
        "h fricative\na vowel\nr liquid\ne vowel\nsh fricative\nsil silence\n");
    // Each line holds two forms of a word, then its bracketed syllables with tone digits.
    // zhong+guo and ni+hao have word entries alongside single-character ones, and the reading for
    // ni+hao differs from that of ni alone, which readings_and_tones relies on.
    clf_test::register_multidict(dir, "cedict",
                                 "# fixture\n" + zhong + guo + " " + zhong + guo_t +
                                     " [zhong1 guo2]\n" + zhong + " " + zhong + " [zhong1]\n" +
                                     guo + " " + guo_t + " [guo2]\n" + ni + " " + ni + " [ni3]\n" +
                                     hao + " " + hao + " [hao3]\n" + ni + hao + " " + ni + hao +
                                     " [ni2 hao3]\n" + ren + " " + ren + " [ren2]\n",
                                 2);
    // A plain-format dictionary from syllable to phonemes, used for romanized syllables and for
    // the character readings.
    clf_test::register_multidict(dir, "mandarin-pinyin-c-dict",
                                 "zhong zh o ng\nguo g u o\nni n i\nhao h a o\nren r e n\n", 0);
    // A tiny model in table form; segment_cuts_runs_with_positions shows it yields "sh","i" for
    // the unlisted syllable "xi".
    clf_test::register_table(dir, "mandarin-pinyin-c-jsm",
                             "true true 2 2\n4 2\nx 1\nsh 1\ni 1\ni 1\n# 1\nx,sh 1\n");
}

// Renders each item as kind:text@position, so a whole segmentation compares as one string.
std::string show(const std::vector<clf::text_item>& items) {
    std::string text;
    for (const auto& item : items)
        text +=
            std::to_string(item.kind) + ":" + item.text + "@" + std::to_string(item.position) + " ";
    return text;
}

} // namespace

TEST(mandarin_environment, segment_cuts_runs_with_positions) {
    clf_test::scratch_dir dir;
    register_mandarin(dir);
    auto env = clf::make_environment("mandarin", "pinyin-c");
    // The twelve digits put the first character run at byte 12. At three bytes per character, ren
    // starts at 18 and the comma at 21, and "xi" starts at 23 after the space.
    clf::phrase p{env, "123456789012" + zhong + guo + ren + ", xi", {}};
    p.segment(true, false);
    // The three-character run becomes two items, zhong+guo and ren, and the digit run yields no
    // item when the first argument is true.
    EXPECT_EQ(show(p.items), "0:" + zhong + guo + "@12 0:" + ren + "@18 5:comma@21 0:xi@23 ");
    // The word item has one record per syllable of its word-list reading.
    ASSERT_EQ(p.items[0].records.size(), 2u);
    EXPECT_EQ(p.items[0].records[0].phonemes, (string_list{"zh", "o", "ng"}));
    // Character items are marked not lexical, while the Latin "xi" is lexical.
    EXPECT_FALSE(p.items[0].lexical);
    EXPECT_TRUE(p.items[3].lexical);
    // The Latin word goes through the dictionary and the model.
    ASSERT_EQ(p.items[3].records.size(), 1u);
    EXPECT_EQ(p.items[3].records[0].phonemes, (string_list{"sh", "i"}));

    p.segment(false, false);
    // With false as the first argument, the digit run appears as a kind-1 item with empty text at
    // position 0, and the later positions are unchanged.
    EXPECT_EQ(show(p.items), "1:@0 0:" + zhong + guo + "@12 0:" + ren + "@18 5:comma@21 0:xi@23 ");
    EXPECT_TRUE(p.items[0].records.empty());
}

TEST(mandarin_environment, needs_cedict_for_every_phrase) {
    clf_test::scratch_dir dir;
    register_mandarin(dir);
    // cedict is made unavailable while the other Mandarin resources stay registered.
    clf_test::register_absent("cedict");
    auto env = clf::make_environment("mandarin", "pinyin-c");
    clf::phrase p{env, "abc", {}};
    // A kind-5 item is put in place beforehand, to show what a failed segment does to an existing
    // list.
    clf::text_item kept(env, 5);
    p.items.push_back(kept);
    try {
        // Even "abc", which has no characters, needs cedict here: segment throws with the resource
        // name as the detail.
        p.segment(true, false);
        ADD_FAILURE() << "no error";
    } catch (const clf::environment::missing_resource_error& e) {
        EXPECT_EQ(e.detail, "cedict");
    }
    // Only the pushed item remains, so the failed segment neither cleared the list nor left
    // partial items in it.
    EXPECT_EQ(p.items.size(), 1u);
    // A lexical item never needs it.
    clf::text_item latin(env, 7);
    latin.kind = 0;
    latin.text = "ren";
    // This pronounce uses the syllable dictionary, so records appear although cedict is absent.
    latin.pronounce(false);
    EXPECT_FALSE(latin.records.empty());
}

TEST(mandarin_environment, readings_and_tones) {
    clf_test::scratch_dir dir;
    register_mandarin(dir);
    auto env = clf::make_environment("mandarin", "pinyin-c");
    // One case gives the input word and the romanize flag, then the record texts and tones
    // expected, then the item's text and lexical flag afterwards.
    struct row {
        std::string word;
        bool romanize;
        string_list texts;
        std::vector<int> tones;
        std::string text_after;
        bool lexical_after;
    };
    const row cases[] = {
        {zhong + guo, true, {"zhong", "guo"}, {1, 2}, "zhongguo", true},
        {zhong + guo, false, {"zhong", "guo"}, {1, 2}, zhong + guo, false},
        // The word's own reading wins over its characters'.
        {ni + hao, false, {"ni", "hao"}, {2, 3}, ni + hao, false},
        {hao + ni, false, {"hao", "ni"}, {3, 3}, hao + ni, false},
        // One character missing: no records, no error, text unchanged.
        {ni + men, true, {}, {}, ni + men, false},
    };
    for (const row& c : cases) {
        clf::text_item item(env, 0);
        item.text = c.word;
        item.lexical = false;
        item.pronounce(c.romanize);
        string_list texts;
        std::vector<int> tones;
        for (const auto& r : item.records) {
            texts.push_back(r.text);
            // Each syllable's tone digit is stored in the record's stress field.
            tones.push_back(r.stress);
            EXPECT_FALSE(r.phonemes.empty()) << r.text;
            // Each record holds a weak reference back to the environment that made it.
            EXPECT_EQ(r.environment.lock(), env);
        }
        EXPECT_EQ(texts, c.texts) << c.word;
        EXPECT_EQ(tones, c.tones) << c.word;
        EXPECT_EQ(item.text, c.text_after) << c.word;
        EXPECT_EQ(item.lexical, c.lexical_after) << c.word;
    }
    // A kind-5 item is not pronounced even with romanize set: it has no records and keeps its
    // text.
    clf::text_item pause(env, 5);
    pause.text = zhong;
    pause.pronounce(true);
    EXPECT_TRUE(pause.records.empty());
    EXPECT_EQ(pause.text, zhong);
}

TEST(mandarin_environment, digits_of_phone_names) {
    clf_test::scratch_dir dir;
    clf_test::register_table(dir, "mandarin-xsampa-phonemes", "a1 vowel\nt stop\n");
    clf_test::register_table(dir, "mandarin-pinyin-c-phonemes", "a vowel\nt stop\n");
    auto xsampa = clf::make_environment("mandarin", "xsampa");
    // load is called twice; the second call must leave the phone set as the first one built it.
    xsampa->load();
    xsampa->load();
    // The xsampa set keeps digits in names, so "a1" is its own phone and bare "a" is unknown. The
    // pinyin-c set strips digits, so "a1" finds "a".
    EXPECT_FALSE(xsampa->phones.strip_digits);
    EXPECT_EQ(xsampa->phones.find("a1"), 0);
    EXPECT_EQ(xsampa->phones.find("a"), -1);
    auto pinyin = clf::make_environment("mandarin", "pinyin-c");
    pinyin->load();
    EXPECT_TRUE(pinyin->phones.strip_digits);
    EXPECT_EQ(pinyin->phones.find("a1"), 0);

    // Resource names are built from "mandarin-", the phone set name and a suffix.
    EXPECT_EQ(xsampa->dictionary_name(), "mandarin-xsampa-dict");
    EXPECT_EQ(xsampa->g2p_model_name(), "mandarin-xsampa-jsm");
    EXPECT_EQ(pinyin->phone_list_name(), "mandarin-pinyin-c-phonemes");
    // Phone set names must match exactly. A different case, a trailing space and another
    // language's set each fail at load, with the given name as the detail.
    for (const char* name : {"XSAMPA", "pinyin-c ", "arpabet"}) {
        auto wrong = clf::make_environment("mandarin", name);
        try {
            wrong->load();
            ADD_FAILURE() << name;
        } catch (const clf::environment::invalid_phoneset_error& e) {
            EXPECT_EQ(e.detail, name);
        }
    }
}

TEST(mandarin_environment, threads_share_one_environment) {
    clf_test::scratch_dir dir;
    register_mandarin(dir);
    // xsampa resources are added so both phone sets are in use at once.
    clf_test::register_table(dir, "mandarin-xsampa-phonemes", "a1 vowel\nt stop\n");
    clf_test::register_multidict(dir, "mandarin-xsampa-dict", "ta t a1\n", 0);
    auto xsampa = clf::make_environment("mandarin", "xsampa");
    auto pinyin = clf::make_environment("mandarin", "pinyin-c");
    std::atomic<bool> wrong{false};
    auto worker = [&](std::shared_ptr<clf::environment> env, std::string text,
                      std::size_t records) {
        try {
            for (int i = 0; i < 20; ++i) {
                clf::phrase p{env, text, {}};
                p.segment(true, true);
                // "ta" gives one record from the dictionary, and zhong+guo gives two from the word
                // list; any other count marks a failure.
                if (p.items.empty() || p.items[0].records.size() != records) wrong = true;
            }
        } catch (const std::exception&) {
            wrong = true; // an error must fail the test, not end the program
        }
    };
    // Two threads share each environment, so each environment's first load and its lookups run
    // alongside another thread's.
    std::thread a(worker, xsampa, "ta", 1), b(worker, xsampa, "ta", 1),
        c(worker, pinyin, zhong + guo, 2), d(worker, pinyin, zhong + guo, 2);
    a.join();
    b.join();
    c.join();
    d.join();
    EXPECT_FALSE(wrong);
    // Loading pinyin-c in parallel must not turn on strip_digits for the xsampa environment.
    EXPECT_FALSE(xsampa->phones.strip_digits);
}
