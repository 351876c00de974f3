/*
 * Tests the model side of the clf-data tool on an eight-word corpus: training then evaluating,
 * building the training dictionary, and pruning transition tables to a size limit. Training prints
 * to stdout, so its output is captured and discarded. The pruning test builds jsm_model tables by
 * hand through clf::entry and then checks which groups fit_group_sizes trims.
 */
#include "convert.h"
#include "models.h"

#include <gtest/gtest.h>

namespace {

using namespace clfdata;

const pronouncing_corpus tiny = {
    {"cat", {{"K", "AE1", "T"}}},   {"hat", {{"HH", "AE1", "T"}}},
    {"hot", {{"HH", "AA1", "T"}}},  {"cot", {{"K", "AA1", "T"}}},
    {"chat", {{"CH", "AE1", "T"}}}, {"shot", {{"SH", "AA1", "T"}}},
    {"that", {{"DH", "AE1", "T"}}}, {"tot", {{"T", "AA1", "T"}, {"T", "AO1", "T"}}},
};

// Training output is captured only to keep the test log quiet. "tot" has two pronunciations, so
// scoring must accept either reference.
TEST(evaluate, scores_every_word_on_all_cores) {
    testing::internal::CaptureStdout();
    const auto t = train(tiny, 5, {}, 1.0);
    testing::internal::GetCapturedStdout();
    const auto q = evaluate(*t.model, tiny);
    EXPECT_EQ(q.with_stress.words, tiny.size());
    EXPECT_EQ(q.with_stress.word_errors, 0u);
    EXPECT_EQ(q.without_stress.phoneme_edits, 0u);
    // A word the model cannot know: its misses are counted.
    const pronouncing_corpus other = {{"dog", {{"D", "AO1", "G"}}}};
    const auto miss = evaluate(*t.model, other);
    EXPECT_EQ(miss.with_stress.word_errors, 1u);
}

// The five cases are an underscore, a comma, a hash and a space in the word, and an underscore in
// a phone. The valid corpus gives one entry per word, which is 8.
TEST(training_dictionary, refuses_symbols_that_break_the_model_keys) {
    const std::vector<pronouncing_corpus> bad = {
        {{"a_b", {{"A"}}}}, {{"a,b", {{"A"}}}},  {{"a#", {{"A"}}}},
        {{"a b", {{"A"}}}}, {{"ab", {{"A_B"}}}},
    };
    for (const auto& corpus : bad)
        EXPECT_THROW(training_dictionary(corpus), tool_error) << corpus.begin()->first;
    EXPECT_EQ(training_dictionary(tiny)->entries.size(), tiny.size());
}

// Ten entries fit as they are, so the result is 1.0 for both mass and kept.
TEST(fit_group_sizes, prunes_only_a_table_whose_groups_overflow) {
    clf::jsm_model model;
    for (int i = 0; i < 10; ++i)
        clf::entry(model.transitions, "#", "k" + std::to_string(i)) = 0.1;
    EXPECT_EQ(fit_group_sizes(model), (std::pair<double, double>{1.0, 1.0}));
    clf::jsm_model wide;
    // 40000 decreasing values, from 1/40000 for k0 downward, overflow the group. Only "#" is
    // trimmed: the 100-entry group "a" is kept intact, and k0, the largest value, survives.
    const int n = 40000;
    for (int i = 0; i < n; ++i)
        clf::entry(wide.transitions, "#", "k" + std::to_string(i)) =
            double(n - i) / (double(n) * n);
    // A small group of small values: pruning the whole table by mass would
    // cut it away, though it fits as it is.
    for (int i = 0; i < 100; ++i)
        clf::entry(wide.transitions, "a", "k" + std::to_string(i)) = 0.01;
    const auto [mass, kept] = fit_group_sizes(wide);
    EXPECT_EQ(wide.transitions.entries.at("a").size(), 100u);
    // As much of the group as fits stays: the largest values.
    EXPECT_LE(wide.transitions.entries.at("#").size(), 32767u);
    EXPECT_GT(wide.transitions.entries.at("#").size(), 32000u);
    EXPECT_EQ(wide.transitions.entries.at("#").count("k0"), 1u);
    EXPECT_LT(kept, 1.0);
    EXPECT_LT(mass, 1.0);
}

} // namespace
