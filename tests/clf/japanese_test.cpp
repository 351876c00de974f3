/*
 * Drives the Japanese environment from kana and kanji text to romaji syllables and phoneme
 * records. Small registered tables map hiragana, katakana and small kana to romaji, romaji to
 * phonemes, and whole words in "edict" to kana readings. A kanji spelling model and a tokenizer
 * are also registered for cutting and reading runs of text. The options isolate_cl_syllable and
 * resolve_ou_to_oo change how small tsu and the ou pair come out. Tests often register the full
 * set and then remove one resource with register_absent, checking that its absence is reported as
 * a missing resource naming it.
 */
#include "clf/languages.h"

#include "clf_test_fixtures.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using clf::string_list;
using clf::string_table;
using clf_test::phonemes_of;

// Kana spelled out, three bytes each.
const std::string A = "\xE3\x81\x82", I = "\xE3\x81\x84", U = "\xE3\x81\x86", E = "\xE3\x81\x88",
                  KA = "\xE3\x81\x8B", KU = "\xE3\x81\x8F", KI = "\xE3\x81\x8D",
                  KO = "\xE3\x81\x93", SE = "\xE3\x81\x9B", SHI = "\xE3\x81\x97",
                  TA = "\xE3\x81\x9F", TE = "\xE3\x81\xA6", FU = "\xE3\x81\xB5",
                  NI = "\xE3\x81\xAB", HO = "\xE3\x81\xBB", N = "\xE3\x82\x93", NU = "\xE3\x81\xAC",
                  SMALL_TSU = "\xE3\x81\xA3", SMALL_I = "\xE3\x81\x83", SMALL_E = "\xE3\x81\x87",
                  SMALL_A = "\xE3\x81\x81", SMALL_YA = "\xE3\x82\x83", SMALL_WA = "\xE3\x82\x8E",
                  LONG = "\xE3\x83\xBC", KATA_KA = "\xE3\x82\xAB", KATA_RA = "\xE3\x83\xA9",
                  KATA_O = "\xE3\x82\xAA", KATA_KE = "\xE3\x82\xB1", GO_KANA = "\xE3\x81\x94",
                  NICHI = "\xE6\x97\xA5", HON = "\xE6\x9C\xAC", GO = "\xE8\xAA\x9E";

// Only the three kana tables, enough for romanize_kana; NU's entry has no romaji and SMALL_WA's
// has two spaces before it, and the romanize test expects both to be rejected as unknown items.
void register_kana_tables(const clf_test::scratch_dir& dir) {
    clf_test::register_dict(dir, "japanese-hira2romaji-dict",
                            A + " a\n" + I + " i\n" + U + " u\n" + E + " e\n" + KA + " ka\n" + KU +
                                " ku\n" + KI + " ki\n" + KO + " ko\n" + SE + " se\n" + SHI +
                                " shi\n" + TA + " ta\n" + TE + " te\n" + FU + " fu\n" + NI +
                                " ni\n" + HO + " ho\n" + N + " n\n" + GO_KANA + " go\n" + NU +
                                "\n");
    clf_test::register_dict(dir, "japanese-kata2romaji-dict",
                            KATA_KA + " ka\n" + KATA_RA + " ra\n" + KATA_O + " o\n" + KATA_KE +
                                " ke\n");
    clf_test::register_dict(dir, "japanese-sute2romaji-dict",
                            SMALL_TSU + " tsu\n" + SMALL_I + " i\n" + SMALL_E + " e\n" + SMALL_A +
                                " a\n" + SMALL_YA + " ya\n" + SMALL_WA + "  wa\n");
}

// The full set the segmenting and pronouncing tests need: phone classes, a romaji dictionary in
// which tta becomes cl t a and karaoke has its own entry, a romaji spelling model, edict readings,
// a kanji model that spells GO as GO_KANA, and a tokenizer.
void register_japanese(const clf_test::scratch_dir& dir) {
    register_kana_tables(dir);
    clf_test::register_table(dir, "japanese-romaji-phonemes",
                             "a vowel\ni vowel\nu vowel\ne vowel\no vowel\nk stop\nt stop\n"
                             "s fricative\nn nasal\nh fricative\nr liquid\nN coda\ncl coda\n"
                             "g stop\nsil silence\n");
    clf_test::register_multidict(dir, "japanese-romaji-dict",
                                 "ka k a\nta t a\ntta cl t a\ncl cl\nko k o\no o\nra r a\n"
                                 "ke k e\nni n i\nho h o\nn N\ngo g o\nkaraoke k a r a o k e\n",
                                 0);
    clf_test::register_table(dir, "japanese-romaji-jsm",
                             "true true 2 2\n2 2\nx 1\nk 1\n# 1\nx,k 1\n");
    clf_test::register_multidict(dir, "edict",
                                 NICHI + HON + " " + NI + HO + N + "\n" + KA + SMALL_TSU + TA +
                                     " " + KA + SMALL_TSU + TA + "\n" + KA + " " + KA + "\n",
                                 0);
    clf_test::register_table(dir, "japanese-kanji-jsm",
                             "true true 2 2\n2 2\n" + GO + " 1\n" + GO_KANA + " 1\n# 1\n" + GO +
                                 "," + GO_KANA + " 1\n");
    // Six zero parameters and two zero weights: ready, and never a boundary.
    clf_test::register_halves(dir, "japanese-tokenizer", {0, 0, 0, 0, 0, 0, 0, 0});
}

std::shared_ptr<clf::japanese_environment> make_japanese() {
    // dynamic_pointer_cast gives null if the factory returns another environment type; the tests
    // reach Japanese-only members through this pointer.
    auto env = std::dynamic_pointer_cast<clf::japanese_environment>(
        clf::make_environment("japanese", "romaji"));
    return env;
}

} // namespace

TEST(japanese_environment, romanize_kana) {
    clf_test::scratch_dir dir;
    register_kana_tables(dir);
    auto env = make_japanese();
    struct row {
        std::string text;
        const char* isolate_cl; // null: option absent
        const char* resolve_ou;
        string_list syllables;
    };
    // A small tsu with no kana after it, or before another small tsu, becomes cl; LONG repeats the
    // previous vowel; other small kana merge into the kana before them, while a small kana at the
    // start stands alone; an i after SE becomes e, and so does the i after that.
    const row cases[] = {
        {"", nullptr, nullptr, {}},
        {SMALL_TSU + TA, "false", nullptr, {"tta"}},
        {SMALL_TSU + TA, "true", nullptr, {"cl", "ta"}},
        {KA + SMALL_TSU + TA, nullptr, nullptr, {"ka", "tta"}},
        {KA + SMALL_TSU, nullptr, nullptr, {"ka", "cl"}},
        {SMALL_TSU + SMALL_TSU, nullptr, nullptr, {"cl", "cl"}},
        {KA + LONG, nullptr, nullptr, {"ka", "a"}},
        {U + SMALL_I, nullptr, nullptr, {"wi"}},
        {I + SMALL_E, nullptr, nullptr, {"ye"}},
        {TE + SMALL_I, nullptr, nullptr, {"ti"}},
        {FU + SMALL_A, nullptr, nullptr, {"fa"}},
        {KU + SMALL_A, nullptr, nullptr, {"kwa"}},
        {KU + SMALL_YA, nullptr, nullptr, {"kwa"}},
        {KI + SMALL_YA, nullptr, nullptr, {"kya"}},
        {SHI + SMALL_YA, nullptr, nullptr, {"sha"}},
        {SMALL_A + KA, nullptr, nullptr, {"a", "ka"}},
        {SE + I + I, nullptr, nullptr, {"se", "e", "e"}},
        {KO + U, nullptr, nullptr, {"ko", "o"}},
        {KO + U, nullptr, "false", {"ko", "u"}},
        {KO + U, nullptr, "yes", {"ko", "u"}},
        {KO + U, nullptr, "", {"ko", "o"}},
        {KATA_KA + KATA_RA + KATA_O + KATA_KE, nullptr, nullptr, {"ka", "ra", "o", "ke"}},
    };
    for (const row& c : cases) {
        env->options.clear();
        // The absent option behaves like false for isolate_cl_syllable (KA SMALL_TSU TA gives ka,
        // tta) and like true for resolve_ou_to_oo (KO U gives ko, o); as with get_bool_option,
        // "yes" counts as false and an empty value keeps the default.
        if (c.isolate_cl) env->set_option("isolate_cl_syllable", c.isolate_cl);
        if (c.resolve_ou) env->set_option("resolve_ou_to_oo", c.resolve_ou);
        EXPECT_EQ(env->romanize_kana(c.text), c.syllables) << c.text;
    }
    env->options.clear();
    // Each input must throw unknown_item_error whose detail is a non-empty piece of it: LONG with
    // no kana before it, NU and SMALL_WA with their odd entries, and a kanji after kana.
    for (const std::string& bad : {LONG, NU, SMALL_WA, KA + NICHI}) {
        try {
            env->romanize_kana(bad);
            ADD_FAILURE() << bad;
        } catch (const clf::environment::unknown_item_error& e) {
            EXPECT_STREQ(e.what(), "Unknown item encountered.");
            EXPECT_NE(bad.find(e.detail), std::string::npos) << e.detail;
            EXPECT_FALSE(e.detail.empty());
        }
    }
    // With only the katakana table absent, even the hiragana KA fails naming that table, so the
    // katakana table is needed for hiragana text too.
    clf_test::register_absent("japanese-kata2romaji-dict");
    try {
        env->romanize_kana(KA);
        ADD_FAILURE() << "no error";
    } catch (const clf::environment::missing_resource_error& e) {
        EXPECT_EQ(e.detail, "japanese-kata2romaji-dict");
    }
}

TEST(attach_small_kana, rows) {
    struct row {
        std::string s, r, joined;
    };
    // ki+yu gives kyu and ku+ya gives kwa: a y or w glide replaces the last vowel and the y of the
    // small kana is not doubled; shi+ya gives sha and chi+e gives che with no glide; shii+ya drops
    // one i and gives shia.
    const row cases[] = {
        {"ku", "ya", "kwa"},
        {"gu", "e", "gwe"},
        {"ki", "yu", "kyu"},
        {"ri", "yo", "ryo"},
        {"te", "i", "ti"},
        {"fu", "a", "fa"},
        {"chi", "e", "che"},
        {"shi", "ya", "sha"},
        {"tsu", "a", "tsa"},
        {"shii", "ya", "shia"},
        // An empty romaji adds no byte at all.
        {"ku", "", "kw"},
        {"ki", "", "ky"},
    };
    for (const row& c : cases)
        EXPECT_EQ(clf::attach_small_kana(c.s, c.r), c.joined) << c.s << "+" << c.r;
}

TEST(japanese_environment, syllabify_geminate) {
    clf_test::scratch_dir dir;
    register_japanese(dir);
    auto env = make_japanese();
    const string_list word = {"k", "a", "cl", "t", "a"};
    // True cuts cl into its own syllable; false leaves it closing the syllable before.
    env->set_bool_option("isolate_cl_syllable", true);
    EXPECT_EQ(phonemes_of(env->syllabify(word)), (string_table{{"k", "a"}, {"cl"}, {"t", "a"}}));
    env->set_bool_option("isolate_cl_syllable", false);
    EXPECT_EQ(phonemes_of(env->syllabify(word)), (string_table{{"k", "a", "cl"}, {"t", "a"}}));
    EXPECT_TRUE(env->syllabify({}).empty());
    // No load call came first, so syllabify loaded the phone list itself.
    EXPECT_TRUE(env->phones.is_loaded());
}

TEST(japanese_environment, segment_with_the_tokenizer) {
    clf_test::scratch_dir dir;
    register_japanese(dir);
    // edict is absent yet segmenting succeeds, so a usable tokenizer does without it.
    clf_test::register_absent("edict");
    auto env = make_japanese();
    clf::phrase p{env, KA + SMALL_TSU + TA + ", karaoke", {}};
    // With both flags set, items come back pronounced and the kana word's text is replaced by its
    // romaji "katta".
    p.segment(true, true);
    ASSERT_TRUE(env->tokenizer->is_loaded());
    EXPECT_FALSE(env->tokenizer_unavailable);
    ASSERT_EQ(p.items.size(), 3u);
    EXPECT_EQ(p.items[0].text, "katta");
    EXPECT_TRUE(p.items[0].lexical);
    // katta splits into ka and tta; the romaji dictionary maps tta to cl t a, kept in one record
    // because isolate_cl_syllable is unset.
    ASSERT_EQ(p.items[0].records.size(), 2u);
    EXPECT_EQ(p.items[0].records[0].text, "ka");
    EXPECT_EQ(p.items[0].records[1].phonemes, (string_list{"cl", "t", "a"}));
    EXPECT_EQ(p.items[1].text, "comma");
    // The Latin word takes its dictionary entry and is grouped by phone class into ka, ra, o, ke.
    EXPECT_EQ(p.items[2].text, "karaoke");
    EXPECT_EQ(phonemes_of(p.items[2].records),
              (string_table{{"k", "a"}, {"r", "a"}, {"o"}, {"k", "e"}}));
}

TEST(japanese_environment, segment_without_a_usable_tokenizer) {
    clf_test::scratch_dir dir;
    register_japanese(dir);
    // Seven values are no model: runs are cut against "edict".
    clf_test::register_halves(dir, "japanese-tokenizer", {0, 0, 0, 0, 0, 0, 0});
    auto env = make_japanese();
    // Twelve digits take bytes 0 to 11, so KA SMALL_TSU TA starts at byte 12 and, at three bytes
    // per kana, the last KA at 12 + 9 = 21.
    clf::phrase p{env, "123456789012" + KA + SMALL_TSU + TA + KA, {}};
    p.segment(false, false);
    EXPECT_TRUE(env->tokenizer_unavailable);
    EXPECT_FALSE(env->tokenizer->is_loaded());
    ASSERT_EQ(p.items.size(), 3u);
    // The edict entry KA SMALL_TSU TA is cut as one item and the lone KA follows.
    EXPECT_EQ(p.items[1].text, KA + SMALL_TSU + TA);
    EXPECT_EQ(p.items[1].position, 12);
    EXPECT_EQ(p.items[2].text, KA);
    EXPECT_EQ(p.items[2].position, 21);
    // With both flags false the kana item stays non-lexical.
    EXPECT_FALSE(p.items[1].lexical);

    // Now neither a tokenizer model nor edict is available, so segmenting kana throws naming
    // "edict" and adds no items.
    clf_test::register_absent("edict");
    auto without = make_japanese();
    clf::phrase q{without, KA, {}};
    try {
        q.segment(true, false);
        ADD_FAILURE() << "no error";
    } catch (const clf::environment::missing_resource_error& e) {
        EXPECT_EQ(e.detail, "edict");
    }
    EXPECT_TRUE(q.items.empty());
    // A phrase without kana or kanji needs neither.
    clf::phrase latin{without, "ka, ta", {}};
    latin.segment(true, false);
    EXPECT_EQ(latin.items.size(), 3u);
}

TEST(japanese_environment, kana_reading) {
    clf_test::scratch_dir dir;
    register_japanese(dir);
    auto env = make_japanese();
    // An "edict" word takes its reading; the kanji model is not needed.
    EXPECT_EQ(env->kana_reading(NICHI + HON), NI + HO + N);
    EXPECT_FALSE(env->kanji_g2p->is_loaded());
    // Kana pass through, kanji give their phonemes, unknown kanji vanish.
    EXPECT_EQ(env->kana_reading(GO + KA), GO_KANA + KA);
    EXPECT_TRUE(env->kanji_g2p->is_loaded());
    // HON alone is in neither edict nor the kanji model, so it vanishes and only A remains.
    EXPECT_EQ(env->kana_reading(HON + A), A);
    // The model resource was given back.
    EXPECT_FALSE(clf::find_resource("japanese-kanji-jsm", false)->loaded);

    // With the kanji model absent, pronouncing a non-lexical kanji throws naming it and leaves the
    // item's records and text as they were.
    clf_test::register_absent("japanese-kanji-jsm");
    auto missing = make_japanese();
    clf::text_item item(missing, 0);
    item.text = GO;
    item.lexical = false;
    try {
        item.pronounce(false);
        ADD_FAILURE() << "no error";
    } catch (const clf::environment::missing_resource_error& e) {
        EXPECT_EQ(e.detail, "japanese-kanji-jsm");
    }
    EXPECT_TRUE(item.records.empty());
    EXPECT_EQ(item.text, GO);
}

TEST(japanese_environment, pronounce_roads) {
    clf_test::scratch_dir dir;
    register_japanese(dir);
    auto env = make_japanese();
    clf::text_item word(env, 0);
    word.text = NICHI + HON;
    word.lexical = false;
    // The word reads through its edict entry NI HO N into three records: the first with text ni
    // and stress 0, the last with the phoneme N.
    word.pronounce(false);
    ASSERT_EQ(word.records.size(), 3u);
    EXPECT_EQ(word.records[0].text, "ni");
    EXPECT_EQ(word.records[2].phonemes, string_list{"N"});
    EXPECT_EQ(word.records[0].stress, 0);
    // A second pronounce appends the records again: callers pronounce a word once.
    word.pronounce(false);
    EXPECT_EQ(word.records.size(), 6u);

    clf::text_item romanized(env, 0);
    romanized.text = NICHI + HON;
    romanized.lexical = false;
    // pronounce(true) also writes the romaji back into text and marks the item lexical.
    romanized.pronounce(true);
    EXPECT_EQ(romanized.text, "nihon");
    EXPECT_TRUE(romanized.lexical);
    EXPECT_EQ(romanized.records.size(), 3u);

    // Kind 5 with text "comma" yields no records.
    clf::text_item pause(env, 5);
    pause.text = "comma";
    pause.pronounce(true);
    EXPECT_TRUE(pause.records.empty());

    // The phoneset name must match exactly; a capital or a trailing space fails at load, with the
    // name as detail.
    for (const char* name : {"Romaji", "romaji "}) {
        auto wrong = clf::make_environment("japanese", name);
        try {
            wrong->load();
            ADD_FAILURE() << name;
        } catch (const clf::environment::invalid_phoneset_error& e) {
            EXPECT_EQ(e.detail, name);
        }
    }
    // Resource names join the language, the phoneset and dict, jsm or phonemes.
    EXPECT_EQ(env->dictionary_name(), "japanese-romaji-dict");
    EXPECT_EQ(env->g2p_model_name(), "japanese-romaji-jsm");
    EXPECT_EQ(env->phone_list_name(), "japanese-romaji-phonemes");
}

TEST(japanese_environment, threads_share_one_environment) {
    clf_test::scratch_dir dir;
    register_japanese(dir);
    auto shared = make_japanese();
    std::atomic<bool> wrong{false};
    // Two workers share one environment while the third makes a new one each round, so the shared
    // tokenizer and kanji model get loaded while other threads use the environment.
    auto worker = [&](bool own_environment) {
        try {
            for (int i = 0; i < 10; ++i) {
                auto env = own_environment ? make_japanese() : shared;
                clf::phrase p{env, GO + KA + ", " + KA + SMALL_TSU + TA, {}};
                p.segment(true, false);
                // GO KA reads through the kanji model as go ka, giving two records, the first g o;
                // the comma and the kana word bring the items to three.
                if (p.items.size() != 3 || p.items[0].records.size() != 2 ||
                    p.items[0].records[0].phonemes != string_list{"g", "o"})
                    wrong = true;
            }
        } catch (const std::exception&) {
            wrong = true; // an error must fail the test, not end the program
        }
    };
    std::thread a(worker, false), b(worker, false), c(worker, true);
    a.join();
    b.join();
    c.join();
    EXPECT_FALSE(wrong);
    EXPECT_TRUE(shared->tokenizer->is_loaded());
    EXPECT_TRUE(shared->kanji_g2p->is_loaded());
}
