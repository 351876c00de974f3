#include "corpora.h"

#include <gtest/gtest.h>

namespace {

using namespace clfdata;
using symbols = std::vector<std::string>;

TEST(make_kanji_corpus, keeps_kanji_surfaces_with_hiragana_readings) {
    const std::vector<ipadic_entry> entries = {
        {"日本", "名詞", 10, "ニホン"},
        {"日本", "名詞", 12, "ニッポン"},
        {"日本", "名詞", 13, "ニホン"},
        {"ひらがな", "名詞", 5, "ヒラガナ"},
        {"引き込む", "動詞", 7, "ヒキコム"},
        {"Ａ型", "名詞", 3, "エーガタ"},
        {"漢", "名詞", 3, "*"},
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

TEST(katakana_to_hiragana, moves_only_katakana) {
    EXPECT_EQ(katakana_to_hiragana("ヴァイオリンー漢a"), "ゔぁいおりんー漢a");
}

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

TEST(edit_distance, counts_insertions_deletions_and_substitutions) {
    EXPECT_EQ(edit_distance({"a", "b", "c"}, {"a", "c"}), 1u);
    EXPECT_EQ(edit_distance({}, {"a", "b"}), 2u);
    EXPECT_EQ(edit_distance({"k", "i", "t", "e", "n"}, {"s", "i", "t", "t", "i", "n"}), 3u);
}

TEST(is_held_out, splits_about_a_tenth_of_the_words_by_name) {
    std::size_t held = 0;
    for (int i = 0; i < 10000; ++i)
        held += is_held_out("word" + std::to_string(i));
    EXPECT_GT(held, 800u);
    EXPECT_LT(held, 1200u);
    EXPECT_EQ(is_held_out("hello"), is_held_out(std::string("hello")));
}

} // namespace
