/*
 * Tests the training side of the joint-sequence model. It covers graphone keys, floored table
 * entries, bigram estimation, text-block loading, one EM round of forward-backward expectation and
 * maximisation, the epoch loop with its printed lines and statistics, the best-path alignment,
 * whole-model training, pruning and conversion to text rows. The dictionary helper fills a
 * multidict with no source, so training runs without files. Most checks start from a table with
 * every pair at the floor, so expected values follow from counting paths.
 */
#include "clf/jsm_training.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using clf::graphone;
using clf::jsm_options;
using clf::jsm_table;
using clf::string_list;
using clf::string_table;

graphone g(string_list letters, string_list phonemes) {
    return {std::move(letters), std::move(phonemes)};
}

// A dictionary built in memory: word -> pronunciations (blank-separated).
std::unique_ptr<clf::multidict_resource>
dictionary(const std::vector<std::pair<std::string, std::vector<std::string>>>& words) {
    // No source and the plain format; the entries map filled below is the whole dictionary.
    auto dict =
        std::make_unique<clf::multidict_resource>(nullptr, clf::multidict_resource::format_plain);
    for (const auto& [word, prons] : words) {
        auto& readings = dict->entries[word];
        for (const auto& p : prons)
            readings.push_back(p.empty() ? string_list{} : clf::split(p, ' '));
    }
    return dict;
}

// Letters are joined with "_", phonemes with "_", the two sides with ",", and an empty side is
// written "#".
TEST(make_graphone_key, joins_sides_with_underscore_and_comma) {
    const std::vector<std::pair<graphone, std::string>> rows = {
        {g({"c", "h"}, {"CH"}), "c_h,CH"},
        {g({"x"}, {"K", "S"}), "x,K_S"},
        {g({"e"}, {}), "e,#"},
        {g({}, {"AH"}), "#,AH"},
    };
    for (const auto& [graph, key] : rows)
        EXPECT_EQ(clf::make_graphone_key(graph), key);
}

TEST(entry, inserts_a_missing_pair_with_the_floor) {
    jsm_table t(0.0);
    // Reading a missing pair inserts it at the floor and returns an assignable reference.
    EXPECT_EQ(clf::entry(t, "x", "y"), 0.0);
    ASSERT_EQ(t.entries.at("x").count("y"), 1u);
    clf::entry(t, "x", "y") = 2.5;
    EXPECT_EQ(clf::entry(t, "x", "y"), 2.5);
    clf::entry(t, "x", "z");
    EXPECT_EQ(t.entries.at("x").size(), 2u);
    jsm_table floored(0.125);
    EXPECT_EQ(clf::entry(floored, "a", "b"), 0.125);
}

TEST(estimate_ngram_table, gives_bigram_relative_frequencies_with_boundaries) {
    const graphone a = g({"a"}, {"A"}), b = g({"b"}, {"B"}), c = g({"c"}, {"C"});
    const std::string ka = "a,A", kb = "b,B", kc = "c,C", edge = "#";

    // Counts bigrams with "#" at both ends. "#" goes to "a,A" both times, giving 1.0. "a,A" goes
    // once each to "b,B" and "c,C", giving 0.5 each.
    const auto two = clf::estimate_ngram_table({{a, b}, {a, c}});
    const clf::jsm_map expected_two = {{edge, {{ka, 1.0}}},
                                       {ka, {{kb, 0.5}, {kc, 0.5}}},
                                       {kb, {{edge, 1.0}}},
                                       {kc, {{edge, 1.0}}}};
    EXPECT_EQ(two.entries, expected_two);
    EXPECT_EQ(two.floor, 1e-12);

    const auto three = clf::estimate_ngram_table({{a, b}, {a, b}, {a, c}});
    // Each count gets 1e-12 added, and the row sum gets 1e-12 per successor. "a,A" is followed by
    // "b,B" twice and by "c,C" once, giving (2+1e-12)/(3+2e-12).
    EXPECT_EQ(three.entries.at(ka).at(kb), (2 + 1e-12) / (3 + 2e-12));
    EXPECT_EQ(three.entries.at(ka).at(kc), (1 + 1e-12) / (3 + 2e-12));

    // A graphone followed by itself: "a,A" goes once to "a,A" and once to the end, so each gets
    // 0.5.
    const auto repeated = clf::estimate_ngram_table({{a, a}});
    EXPECT_EQ(repeated.entries.at(ka), (std::map<std::string, double>{{ka, 0.5}, {edge, 0.5}}));
    EXPECT_EQ(repeated.entries.at(edge), (std::map<std::string, double>{{ka, 1.0}}));

    // An unsegmented pair (empty sequence) adds nothing; no sequences give
    // an empty table whose lookups are the floor.
    EXPECT_EQ(clf::estimate_ngram_table({{}, {a}, {}}).entries,
              clf::estimate_ngram_table({{a}}).entries);
    const auto none = clf::estimate_ngram_table({});
    EXPECT_TRUE(none.entries.empty());
    EXPECT_EQ(none.probability(edge, edge), 1e-12);
}

TEST(load_text, reads_blocks_and_keeps_what_came_before_a_fault) {
    struct row {
        std::string text;
        bool ok;
        clf::jsm_map after;
    };
    // A block is a line "key\tcount" followed by count lines "key\tvalue"; the final newline is
    // optional and "\r\n" is accepted. A short block, an extra field or a blank line fails and
    // drops that block, but blocks already finished stay, like "a" before the five-line "b".
    const std::vector<row> rows = {
        {"h\t2\nx\t0.5\ny\t0.25\n", true, {{"h", {{"x", 0.5}, {"y", 0.25}}}}},
        {"h\t2\nx\t0.5\ny\t0.25", true, {{"h", {{"x", 0.5}, {"y", 0.25}}}}},
        {"h\t2\r\nx\t0.5\r\ny\t0.25\r\n", true, {{"h", {{"x", 0.5}, {"y", 0.25}}}}},
        {"h\t0\n", true, {{"h", {}}}},
        {"h\t2\nx\t0.5\n", false, {}},
        {"h\t1\nx\t0.5\textra\n", false, {}},
        {"a\t1\nx\t1\nb\t5\ny\t1\n", false, {{"a", {{"x", 1.0}}}}},
        {"h\t1\n\nx\t0.5\n", false, {}},
        {"", true, {}},
    };
    for (const auto& r : rows) {
        jsm_table t(1e-12);
        EXPECT_EQ(clf::load_text(t, r.text), r.ok) << r.text;
        EXPECT_EQ(t.entries, r.after) << r.text;
    }
}

TEST(make_matrix, fills_rows_by_columns) {
    // Rows by columns, with every cell set to the fill value. Zero or fewer rows gives no rows,
    // and zero columns gives empty rows.
    EXPECT_EQ(clf::make_matrix(2, 3, 0.0), (clf::matrix{{0, 0, 0}, {0, 0, 0}}));
    EXPECT_TRUE(clf::make_matrix(0, 5, 1.0).empty());
    EXPECT_TRUE(clf::make_matrix(-1, 5, 1.0).empty());
    EXPECT_EQ(clf::make_matrix(2, 0, 1.0), (clf::matrix{{}, {}}));
}

TEST(em_expectation_step, one_letter_one_phoneme_under_the_floor) {
    const double d = 1e-3;
    const jsm_table graphones(d);
    // Default options allow empty sides. Cell [i][j] covers i letters and j phonemes, so f[0][1]
    // is "#,X" alone and f[1][0] is "a,#" alone, each at the floor d.
    const auto [f, b] = clf::em_forward_backward({}, {"a"}, {"X"}, graphones);
    EXPECT_EQ(f[0][1], d);
    EXPECT_EQ(f[1][0], d);
    // Three paths reach [1][1]: "a,X" alone, worth d, or "a,#" and "#,X" in either order, worth
    // d*d each, for a total of d + 2d².
    const double likelihood = d + 2 * d * d;
    EXPECT_DOUBLE_EQ(f[1][1], likelihood);
    EXPECT_DOUBLE_EQ(b[0][0], likelihood);

    clf::jsm_evidence evidence(0.0);
    EXPECT_DOUBLE_EQ(clf::em_expectation_step({}, {"a"}, {"X"}, graphones, evidence), likelihood);
    // Evidence is the weight of the paths through a graphone over the likelihood. "a,X" lies on
    // the one path worth d, while "a,#" and "#,X" each lie on both two-step paths.
    EXPECT_DOUBLE_EQ(evidence.entries.at("a").at("X"), d / likelihood);
    EXPECT_DOUBLE_EQ(evidence.entries.at("a").at("#"), 2 * d * d / likelihood);
    EXPECT_DOUBLE_EQ(evidence.entries.at("#").at("X"), 2 * d * d / likelihood);

    jsm_table table(d);
    const double delta = clf::em_maximisation_step(table, evidence);
    // The evidence totals (d + 4d²)/L. Normalising over it gives "a,X" 1/(1+4d) and each one-sided
    // graphone 2d/(1+4d).
    EXPECT_DOUBLE_EQ(table.entries.at("a").at("X"), 1 / (1 + 4 * d));
    EXPECT_DOUBLE_EQ(table.entries.at("a").at("#"), 2 * d / (1 + 4 * d));
    EXPECT_DOUBLE_EQ(table.entries.at("#").at("X"), 2 * d / (1 + 4 * d));
    // Delta sums the absolute change of each of the three entries from its old floor value d.
    EXPECT_DOUBLE_EQ(delta,
                     std::fabs(d - 1 / (1 + 4 * d)) + 2 * std::fabs(d - 2 * d / (1 + 4 * d)));
    // The evidence keeps its keys with every value back at 0.0.
    for (const auto& [letters, group] : evidence.entries)
        for (const auto& [phonemes, count] : group)
            EXPECT_EQ(count, 0.0) << letters << "," << phonemes;
    EXPECT_EQ(evidence.entries.size(), 2u);
}

TEST(em_expectation_step, skips_pairs_without_a_segmentation) {
    const jsm_options no_empty{false, false, 2, 2};
    const jsm_table graphones(1e-12);
    struct row {
        jsm_options options;
        string_list letters, phonemes;
        double likelihood;
    };
    const std::vector<row> rows = {
        {no_empty, {}, {"X"}, 0.0},               // no letters, empty letter side not allowed
        {no_empty, {"a"}, {}, 0.0},               // no phonemes, empty phoneme side not allowed
        {{false, true, 0, 2}, {"a"}, {"X"}, 0.0}, // no size allowed at all
        {no_empty, {}, {}, 1.0},                  // the empty pair is its own segmentation
    };
    for (const auto& r : rows) {
        clf::jsm_evidence evidence(0.0);
        // Pairs with no segmentation return 0 and add no evidence keys. The empty pair returns 1,
        // an empty product.
        EXPECT_EQ(clf::em_expectation_step(r.options, r.letters, r.phonemes, graphones, evidence),
                  r.likelihood);
        EXPECT_TRUE(evidence.entries.empty());
    }
}

TEST(em_expectation_step, touches_graphones_that_fit_but_lie_on_no_segmentation) {
    jsm_table graphones(1e-12);
    clf::jsm_evidence evidence(0.0);
    // With no empty sides and at most two letters per graphone, "a b" against "X" has only the
    // segmentation "a_b,X", so the likelihood is one floor.
    EXPECT_EQ(
        clf::em_expectation_step({false, false, 2, 2}, {"a", "b"}, {"X"}, graphones, evidence),
        1e-12);
    EXPECT_NEAR(evidence.entries.at("a_b").at("X"), 1.0, 1e-15);
    // "a,X" and "b,X" fit the size limits and so gain evidence keys, but their value is 0.0
    // because no complete path uses them.
    EXPECT_EQ(evidence.entries.at("a").at("X"), 0.0);
    EXPECT_EQ(evidence.entries.at("b").at("X"), 0.0);
    clf::em_maximisation_step(graphones, evidence);
    EXPECT_DOUBLE_EQ(graphones.entries.at("a_b").at("X"), 1.0);
    // Maximisation stores 0.0 for such a graphone, not the floor.
    EXPECT_EQ(graphones.entries.at("a").at("X"), 0.0);
}

TEST(em_maximisation_step, leaves_the_table_alone_without_weight) {
    jsm_table graphones(1e-12);
    clf::entry(graphones, "k", "K") = 0.75;
    clf::jsm_evidence empty(0.0);
    // With no evidence, or only zero evidence, delta is 0 and the table is untouched: "k,K" keeps
    // 0.75 and no "q" group appears.
    EXPECT_EQ(clf::em_maximisation_step(graphones, empty), 0.0);

    clf::jsm_evidence zero(0.0);
    clf::entry(zero, "k", "K") = 0.0;
    clf::entry(zero, "q", "K") = 0.0;
    EXPECT_EQ(clf::em_maximisation_step(graphones, zero), 0.0);
    EXPECT_EQ(graphones.entries.at("k").at("K"), 0.75);
    EXPECT_EQ(graphones.entries.count("q"), 0u);
    EXPECT_EQ(zero.entries.size(), 2u);
}

TEST(train_graphone_table, writes_three_lines_per_epoch_and_nothing_without_epochs) {
    const auto empty = dictionary({});
    testing::internal::CaptureStdout();
    // Zero epochs print nothing and return an empty table at the floor 1e-12.
    const auto none = clf::train_graphone_table(*dictionary({{"ab", {"A B"}}}), 0, {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(none.entries.empty());
    EXPECT_EQ(none.floor, 1e-12);

    testing::internal::CaptureStdout();
    clf::jsm_training_statistics stats;
    const auto trained = clf::train_graphone_table(*empty, 1, {}, &stats);
    // Each epoch prints three lines; an empty dictionary gives zeros, and skipped_pairs gets one
    // entry for the one epoch.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Epoch 1\n  Total likelihood = 0\n  Delta = 0\n");
    EXPECT_TRUE(trained.entries.empty());
    EXPECT_EQ(stats.skipped_pairs, (std::vector<std::size_t>{0}));
}

TEST(train_graphone_table, counts_pairs_skipped_in_each_epoch) {
    // "xyz" with no phonemes cannot be cut when empty phoneme sides are not
    // allowed; the other word trains normally.
    const auto dict = dictionary({{"xyz", {""}}, {"ab", {"A B"}}});
    clf::jsm_training_statistics stats;
    testing::internal::CaptureStdout();
    // The option order is empty_letters, empty_phonemes, max_letters, max_phonemes, so empty
    // letter sides are allowed but empty phoneme sides are not.
    clf::train_graphone_table(*dict, 2, {true, false, 2, 2}, &stats);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(stats.skipped_pairs, (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(stats.epoch_seconds.size(), 2u);
    EXPECT_NE(out.find("Epoch 2\n  Total likelihood = "), std::string::npos) << out;
}

TEST(align_graphones, cuts_a_silent_word_into_as_few_graphones_as_allowed) {
    const jsm_table graphones(1e-12);
    double score = 0.0;
    // At most two letters fit in one graphone, so three silent letters need two graphones; the
    // score is the product of two floors.
    const auto cut = clf::align_graphones({}, {"a", "b", "c"}, {}, graphones, &score);
    EXPECT_EQ(cut, (clf::graphone_sequence{g({"a", "b"}, {}), g({"c"}, {})}));
    EXPECT_EQ(score, 1e-12 * 1e-12);
}

TEST(align_graphones, gives_an_empty_cut_for_pairs_the_options_cannot_cover) {
    const jsm_table graphones(1e-12);
    const jsm_options no_empty{false, false, 2, 2};
    const std::vector<std::pair<string_list, string_list>> rows = {
        {{"a", "b", "c"}, {"X"}}, // three letters need two graphones, one phoneme
        {{"a"}, {}},
        {{}, {"X"}},
        {{"a"}, {"X", "Y", "Z"}},
    };
    for (const auto& [letters, phonemes] : rows) {
        double score = 0.0;
        // With no empty sides, a graphone takes one or two letters and one or two phonemes. So one
        // phoneme covers at most two letters, and one letter at most two phonemes. A pair that
        // cannot be covered gives an empty cut and a negative score.
        EXPECT_TRUE(clf::align_graphones(no_empty, letters, phonemes, graphones, &score).empty())
            << letters.size() << " letters, " << phonemes.size() << " phonemes";
        EXPECT_LT(score, 0.0);
    }
    double score = 0.0;
    EXPECT_EQ(clf::align_graphones(no_empty, {"a", "b"}, {"X", "Y"}, graphones, &score),
              (clf::graphone_sequence{g({"a", "b"}, {"X", "Y"})}));
}

TEST(align_graphones, follows_the_graphone_probabilities) {
    jsm_table graphones(1e-12);
    clf::entry(graphones, "c_h", "CH") = 0.4;
    clf::entry(graphones, "e", "#") = 0.2;
    clf::entry(graphones, "c", "K") = 0.1;
    clf::entry(graphones, "h", "#") = 0.1;
    double score = 0.0;
    const auto cut = clf::align_graphones({}, {"c", "h", "e"}, {"CH"}, graphones, &score);
    // "c_h,CH" followed by "e,#" scores 0.4 × 0.2. "c,K" does not match the phoneme CH, and every
    // other split includes a floor value.
    EXPECT_EQ(cut, (clf::graphone_sequence{g({"c", "h"}, {"CH"}), g({"e"}, {})}));
    EXPECT_DOUBLE_EQ(score, 0.4 * 0.2);
}

TEST(train_jsm, learns_a_tiny_dictionary_it_can_decode_again) {
    const auto dict = dictionary({
        {"cat", {"K AE T"}},
        {"hat", {"HH AE T"}},
        {"hot", {"HH AA T"}},
        {"cot", {"K AA T"}},
        {"chat", {"CH AE T"}},
        {"shot", {"SH AA T"}},
        {"that", {"DH AE T"}},
        {"tot", {"T AA T"}},
    });
    testing::internal::CaptureStdout();
    const auto model = clf::train_jsm(*dict, 5, {});
    const auto again = clf::train_jsm(*dict, 5, {});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Epoch 5\n"), std::string::npos);
    // A trained model is not marked loaded. The defaults allow empty letter sides and at most two
    // phonemes per graphone.
    EXPECT_FALSE(model->is_loaded());
    EXPECT_TRUE(model->empty_letters);
    EXPECT_EQ(model->max_phonemes, 2);
    EXPECT_EQ(model->inventory.floor, 1e-12);
    EXPECT_EQ(model->transitions.floor, 1e-12);
    // The same dictionary trains the same model, byte for byte.
    EXPECT_EQ(clf::encode_jsm_file(*model), clf::encode_jsm_file(*again));
    // Each word decodes back to its first pronunciation.
    for (const auto& [word, readings] : dict->entries)
        EXPECT_EQ(model->word_to_phonemes(word), readings.front()) << word;
}

TEST(train_jsm, copies_the_options_into_the_model) {
    testing::internal::CaptureStdout();
    const auto model = clf::train_jsm(*dictionary({{"ab", {"A"}}}), 1, {false, true, 3, 4});
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(model->empty_letters);
    EXPECT_TRUE(model->empty_phonemes);
    EXPECT_EQ(model->max_letters, 3);
    EXPECT_EQ(model->max_phonemes, 4);
}

TEST(prune, cuts_by_value_and_sets_the_new_floor) {
    jsm_table t(1e-12);
    clf::entry(t, "a", "w") = 0.5;
    clf::entry(t, "a", "x") = 0.3;
    clf::entry(t, "b", "y") = 0.3;
    clf::entry(t, "c", "z") = 0.1;
    // The values are 0.5, 0.3, 0.3 and 0.1. At 0.6 the three largest stay and "c,z" goes, so the
    // result, the share of entries kept, is 3 of 4. The floor becomes 0.3, the smallest kept
    // value, and the dropped group's lookups give it.
    EXPECT_DOUBLE_EQ(clf::prune(t, 0.6), 0.75);
    EXPECT_EQ(t.floor, 0.3);
    EXPECT_EQ(t.entries.count("c"), 0u);
    EXPECT_EQ(t.entries.at("a").size(), 2u);
    EXPECT_EQ(t.probability("c", "z"), 0.3);

    jsm_table all(0.2);
    clf::entry(all, "a", "x") = 0.5;
    clf::entry(all, "a", "y") = 0.1; // below the old floor
    all.entries["empty"];
    // With a limit past the total, 0.1 still goes because it lies below the old floor 0.2, which
    // stays. Keeping 1 of 2 gives 0.5, and the empty group is removed.
    EXPECT_DOUBLE_EQ(clf::prune(all, 10.0), 0.5);
    EXPECT_EQ(all.floor, 0.2);
    EXPECT_EQ(all.entries.size(), 1u);

    jsm_table zero(0.0);
    clf::entry(zero, "a", "x") = 0.5;
    clf::entry(zero, "b", "x") = 0.5;
    clf::entry(zero, "c", "x") = 0.25;
    // At limit 0, both 0.5 entries stay and 0.25 goes, so 2 of 3 are kept and the floor is 0.5.
    EXPECT_DOUBLE_EQ(clf::prune(zero, 0.0), 2.0 / 3.0);
    EXPECT_EQ(zero.floor, 0.5);

    jsm_table empty(1e-12);
    // An empty table gives NaN and keeps its floor.
    EXPECT_TRUE(std::isnan(clf::prune(empty, 0.5)));
    EXPECT_EQ(empty.floor, 1e-12);
}

TEST(to_table, writes_options_section_sizes_and_every_entry) {
    clf::jsm_model empty;
    EXPECT_EQ(clf::to_table(empty), (string_table{{"true", "true", "2", "2"}, {"0", "0"}}));

    clf::jsm_model model;
    model.empty_phonemes = false;
    model.max_letters = -1;
    model.max_phonemes = 0;
    clf::entry(model.inventory, "a", "AH") = 0.25;
    clf::entry(model.inventory, "a", "#") = 1e-12;
    model.inventory.entries["q"];
    clf::entry(model.transitions, "#", "a,AH") = 0.0;
    // Section sizes count rows: the "a" header, two entries and the "q" header make 4 for the
    // inventory, and the transitions have 2. Values print in scientific form with six decimals,
    // and inner keys come in map order.
    const string_table expected = {
        {"true", "false", "-1", "0"}, {"4", "2"}, {"a", "2"}, {"#", "1.000000e-12"},
        {"AH", "2.500000e-01"},       {"q", "0"}, {"#", "1"}, {"a,AH", "0.000000e+00"},
    };
    EXPECT_EQ(clf::to_table(model), expected);
}

TEST(to_table, loads_back_into_a_fresh_model_to_seven_digits) {
    clf::jsm_model model;
    model.inventory.floor = 0.5;
    model.transitions.floor = 0.25;
    clf::entry(model.inventory, "c_h", "CH") = 0.123456789;
    clf::entry(model.inventory, "x", "K_S") = 3.0e-7;
    clf::entry(model.transitions, "#", "c_h,CH") = 0.987654321;
    clf::entry(model.transitions, "c_h,CH", "#") = 1.0;
    model.max_letters = 3;
    clf::jsm_model fresh;
    ASSERT_TRUE(fresh.load_table(clf::to_table(model)));
    EXPECT_EQ(fresh.max_letters, 3);
    EXPECT_EQ(fresh.inventory.floor, 0.0);
    // Floors are not part of the rows, so load_table sets 0.0 and 1e-12 whatever the source model
    // had.
    EXPECT_EQ(fresh.transitions.floor, 1e-12);
    for (const auto* tables : {&model.inventory, &model.transitions}) {
        const auto& loaded = tables == &model.inventory ? fresh.inventory : fresh.transitions;
        ASSERT_EQ(loaded.entries.size(), tables->entries.size());
        for (const auto& [outer, group] : tables->entries)
            for (const auto& [inner, value] : group)
                EXPECT_NEAR(loaded.entries.at(outer).at(inner), value, value * 5e-7)
                    << outer << " " << inner;
    }
}

} // namespace
