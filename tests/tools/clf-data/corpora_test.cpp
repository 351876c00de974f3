/*
 * Tests the clfdata steps that build pronouncing corpora from dictionary entries and score model
 * output against them. For kanji, the corpus maps each surface to its readings, turned from
 * katakana into single hiragana symbols. The scoring helpers (edit distance, stress stripping and
 * nearest-reference selection) accumulate into an error_rates value across calls. The held-out
 * split is checked as a deterministic, name-based fraction.
 */
#include "corpora.h"

#include <gtest/gtest.h>

namespace {

using namespace clfdata;
using symbols = std::vector<std::string>;

// Three entries are left out (the kana-only word, the "*" reading and the comma surface), yet
// refused is 2. The long mark "ー" stays a symbol of its own.
TEST(make_kanji_corpus, keeps_kanji_surfaces_with_hiragana_readings) {
    const std::vector<ipadic_entry> entries = {
        {"日本", "名詞", 9000, "ニホン"},    {"日本", "名詞", 9500, "ニッポン"},
        {"ひらがな", "名詞", 5, "ヒラガナ"}, {"引き込む", "動詞", 7, "ヒキコム"},
        {"Ａ型", "名詞", 3, "エーガタ"},     {"漢", "名詞", 3, "*"},
        {"一,二", "名詞", 3, "イチニ"},
    };
    const auto r = make_kanji_corpus(entries);
    const pronouncing_corpus expected = {
        {"Ａ型", {{"え", "ー", "が", "た"}}},
        {"引き込む", {{"ひ", "き", "こ", "む"}}},
        {"日本", {{"に", "っ", "ぽ", "ん"}, {"に", "ほ", "ん"}}},
    };
    EXPECT_EQ(r.corpus, expected);
    EXPECT_EQ(r.refused, 2u);
}

// Worked weights: 私's ワタシ costs 3480, which gives 3 copies; ワタクシ (7802) and シ (9771) give 1 each.
// For 風, カゼ's cheapest cost 6335 gives 2, while カザ and フウ give 1. 花 is held back, so it is absent.
TEST(make_kanji_corpus, repeats_the_common_readings_of_a_surface_and_leaves_out_held_words) {
    const std::vector<ipadic_entry> entries = {
        {"私", "名詞", 7802, "ワタクシ"}, {"私", "名詞", 3480, "ワタシ"},
        {"私", "接頭詞", 9771, "シ"},     {"風", "名詞", 8728, "フウ"},
        {"風", "名詞", 10979, "カザ"},    {"風", "名詞", 6335, "カゼ"},
        {"風", "名詞", 10917, "カゼ"},    {"一緒", "名詞", 2881, "イッショ"},
        {"花", "名詞", 4419, "ハナ"},
    };
    const auto r = make_kanji_corpus(entries, {"花"});
    using reading = std::vector<std::string>;
    const reading watashi{"わ", "た", "し"}, watakushi{"わ", "た", "く", "し"}, shi{"し"};
    const reading kaze{"か", "ぜ"}, fuu{"ふ", "う"}, kaza{"か", "ざ"};
    const pronouncing_corpus expected = {
        // a lone reading is not repeated, however cheap
        {"一緒", {{"い", "っ", "し", "ょ"}}},
        // readings in order, each repeated by its cheapest entry's cost
        {"私", {shi, watakushi, watashi, watashi, watashi}},
        {"風", {kaza, kaze, kaze, fuu}},
    };
    EXPECT_EQ(r.corpus, expected);
    // The bands the table shows: a cost up to 3000 gives 4 copies, up to 5000 gives 3, up to 7000
    // gives 2, and anything higher gives 1. Negative costs fall in the first band.
    const std::vector<std::pair<int, int>> weights = {
        {-500, 4}, {1000, 4}, {3000, 4}, {3001, 3}, {5000, 3},
        {5001, 2}, {7000, 2}, {7001, 1}, {9000, 1}, {20000, 1},
    };
    for (const auto& [cost, copies] : weights)
        EXPECT_EQ(reading_weight(cost), copies) << cost;
}

// 必要 and 日本 tie at 1404 and sort by surface bytes. 場合 takes バアイ at 5150 over バゴウ at 9000. 東京, 私,
// ひらがな and から are excluded. With a limit of 10, only 咲く is added, so kana inside a kanji word is
// allowed.
TEST(common_kanji_words, takes_the_cheapest_content_words_with_their_cheapest_reading) {
    std::vector<ipadic_entry> entries = {
        {"場合", "名詞", 5150, "バアイ", "副詞可能"},
        {"場合", "名詞", 9000, "バゴウ", "一般"},
        {"東京", "名詞", 100, "トウキョウ", "固有名詞"},
        {"私", "名詞", 10, "ワタシ", "代名詞"},
        {"ひらがな", "名詞", 5, "ヒラガナ", "一般"},
        {"咲く", "動詞", 8446, "サク", "自立"},
        {"から", "助詞", 1, "カラ", "格助詞"},
        {"必要", "名詞", 1404, "ヒツヨウ", "形容動詞語幹"},
        {"日本", "名詞", 1404, "ニホン", "一般"},
    };
    const auto words = common_kanji_words(entries, 3);
    ASSERT_EQ(words.size(), 3u);
    // cheapest first, ties by surface; no names, no single characters, no kana words
    EXPECT_EQ(words[0].surface, "必要");
    EXPECT_EQ(words[1].surface, "日本");
    EXPECT_EQ(words[2].surface, "場合");
    EXPECT_EQ(words[2].reading, (std::vector<std::string>{"ば", "あ", "い"}));
    EXPECT_EQ(common_kanji_words(entries, 10).size(), 4u);
}

// Only katakana letters change: ヴ becomes ゔ, while the long mark, the kanji and the ASCII letter
// pass through unchanged.
TEST(katakana_to_hiragana, moves_only_katakana) {
    EXPECT_EQ(katakana_to_hiragana("ヴァイオリンー漢a"), "ゔぁいおりんー漢a");
}

// Worked: "R EH1 D" matches its second reference with 0 edits (reference length 3). "K AE1" is 1
// edit from "K AE1 T" (length 3). "X" is 1 edit from both "A" and "X B", and the tie picks length
// 2. Two words are wrong. The digit "12" is stripped whole.
TEST(score_word, takes_the_nearest_pronunciation) {
    error_rates r;
    score_word(r, {"R", "EH1", "D"}, {{"R", "IY1", "D"}, {"R", "EH1", "D"}});
    score_word(r, {"K", "AE1"}, {{"K", "AE1", "T"}});
    score_word(r, {"X"}, {{"A"}, {"X", "B"}});
    EXPECT_EQ(r.words, 3u);
    EXPECT_EQ(r.word_errors, 2u);
    EXPECT_EQ(r.phoneme_edits, 0u + 1u + 1u);
    EXPECT_EQ(r.reference_phonemes, 3u + 3u + 2u); // ties go to the longer reference
    EXPECT_EQ(strip_stress({"AH0", "B", "ER12"}), (symbols{"AH", "B", "ER"}));
}

// The last case is the classic kitten-to-sitting example: two substitutions and one insertion.
TEST(edit_distance, counts_insertions_deletions_and_substitutions) {
    EXPECT_EQ(edit_distance({"a", "b", "c"}, {"a", "c"}), 1u);
    EXPECT_EQ(edit_distance({}, {"a", "b"}), 2u);
    EXPECT_EQ(edit_distance({"k", "i", "t", "e", "n"}, {"s", "i", "t", "t", "i", "n"}), 3u);
}

// 10000 generated names must give between 800 and 1200 held out. The same text must give the same
// answer whether passed as a literal or as a std::string.
TEST(is_held_out, splits_about_a_tenth_of_the_words_by_name) {
    std::size_t held = 0;
    for (int i = 0; i < 10000; ++i)
        held += is_held_out("word" + std::to_string(i));
    EXPECT_GT(held, 800u);
    EXPECT_LT(held, 1200u);
    EXPECT_EQ(is_held_out("hello"), is_held_out(std::string("hello")));
}

} // namespace
