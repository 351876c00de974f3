/*
 * Checks tokenizer training. training_constants derives its values from the confidence, and
 * make_labelled_sequence pads words and labels word starts. train's online update is compared bit
 * for bit with a dense reference written out here, and sparse_feature_vector must agree with
 * boundary_score. A small corpus must be learned, and both export formats are checked:
 * save_table's text rows and tokenizer_file_bytes' binary16 bytes, loaded back through
 * float_resource. The train tests rely on running_accuracy, which each scored position updates.
 */
#include "clf/tokenizer_training.h"

#include "clf/binary16.h"
#include "clf/data_resources.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using clf::string_list;

std::unique_ptr<clf::tokenizer> japanese_tokenizer() {
    return std::make_unique<clf::tokenizer>(12, 14, 2, 2, 2, 2, 0.9, 0.1);
}

TEST(training_constants, approximate_the_normal_quantile_of_the_confidence) {
    // psi and xi follow from phi: 1 + 1.28171² / 2 ≈ 1.82139 and 1 + 1.28171² ≈ 2.64279.
    const auto k = clf::training_constants(0.9);
    EXPECT_NEAR(k.phi, 1.28171, 1e-5);
    EXPECT_NEAR(k.psi, 1.82139, 1e-5);
    EXPECT_NEAR(k.xi, 2.64279, 1e-5);
}

TEST(make_labelled_sequence, marks_word_beginnings_between_blank_and_underscore_padding) {
    const auto tok = japanese_tokenizer();
    // Two blanks go in front and two underscores behind. Label +1 marks the first character of
    // each word and -1 everything else, so the empty word adds neither characters nor labels.
    const auto s = clf::make_labelled_sequence(*tok, {"ab", "", "c"});
    EXPECT_EQ(s.characters, (string_list{" ", " ", "a", "b", "c", "_", "_"}));
    EXPECT_EQ(s.labels, (std::vector<double>{-1, -1, 1, -1, 1, -1, -1}));
    EXPECT_THROW(clf::make_labelled_sequence(*tok, {"a\xC3"}), std::exception);
}

TEST(train, counts_a_zero_margin_as_a_miss) {
    auto tok = japanese_tokenizer();
    EXPECT_EQ(clf::train(*tok, {}), 0.0);
    // The first position of a new model scores 0: a miss.
    EXPECT_EQ(clf::train(*tok, {"あ"}), 0.0);
    EXPECT_EQ(tok->running_accuracy, 0.0);
    // Training alone does not mark the model as loaded.
    EXPECT_FALSE(tok->is_loaded());
    // A repeated position is now predicted right and moves the accuracy.
    const double before = tok->running_accuracy;
    EXPECT_DOUBLE_EQ(clf::train(*tok, {"あ"}), before * 0.9999 + 0.0001);
}

TEST(train, sparse_update_matches_the_dense_pass_bit_for_bit) {
    clf::tokenizer sparse(3, 3, 1, 1, 1, 1, 0.9, 0.1);
    clf::tokenizer dense(3, 3, 1, 1, 1, 1, 0.9, 0.1);
    const std::vector<string_list> passes = {{"今日", "は", "晴れ"},
                                             {"カラオケ", "で", "歌う"},
                                             {"今日", "も", "歌う"},
                                             {"AB", "は", "晴れ"}};
    // The reference keeps the same operation order and parenthesisation as train, because the
    // assertions compare doubles exactly and any reordering can change the last bits.
    const auto k = clf::training_constants(dense.confidence);
    for (const auto& words : passes) {
        clf::train(sparse, words);
        // Reference: the dense vectors, every sum over every index.
        const auto seq = clf::make_labelled_sequence(dense, words);
        // Every position except the first and last padding cells is updated, in order.
        for (std::size_t h = 1; h + 1 < seq.characters.size(); ++h) {
            const auto x = clf::feature_vector(dense, seq.characters, h);
            const double y = seq.labels[h];
            double s = 0.0, v = 0.0;
            for (std::size_t i = 0; i < x.size(); ++i) {
                s += dense.weights[i] * x[i];
                v += (x[i] * x[i]) * dense.variances[i];
            }
            const double m = s * y;
            double alpha = ((1.0 / v) / k.xi) *
                           (std::sqrt(k.phi2_xi * v + k.phi4_quarter * m * m) - k.psi * m);
            // A NaN alpha, or one below aggressiveness, is raised to aggressiveness before use.
            if (std::isnan(alpha) || alpha < dense.aggressiveness) alpha = dense.aggressiveness;
            const double pa = k.phi * alpha;
            const double root =
                0.5 * (std::sqrt((k.phi * k.phi * (alpha * alpha) * v + 4.0) * v) - v * pa);
            const double beta = pa / (v * pa + std::sqrt(root * root));
            for (std::size_t i = 0; i < x.size(); ++i) {
                const double var = dense.variances[i];
                dense.weights[i] = dense.weights[i] + var * (alpha * y) * x[i];
                dense.variances[i] = var - beta * var * var * x[i] * x[i];
            }
            // Accuracy decays by 0.9999 and gains 0.0001 only for a strictly positive margin.
            dense.running_accuracy =
                dense.running_accuracy * 0.9999 + 0.0001 * (m > 0.0 ? 1.0 : 0.0);
        }
        // Exact equality after each sentence, so drift cannot build up unnoticed.
        ASSERT_EQ(sparse.weights, dense.weights);
        ASSERT_EQ(sparse.variances, dense.variances);
        ASSERT_EQ(sparse.running_accuracy, dense.running_accuracy);
    }
}

TEST(train, scores_positions_like_the_segmenter) {
    clf::tokenizer tok(3, 3, 2, 2, 1, 1, 0.9, 0.1);
    for (int pass = 0; pass < 3; ++pass)
        clf::train(tok, {"今日", "は", "晴れ", "です"});
    const auto seq = clf::make_labelled_sequence(tok, {"今日", "は", "晴れ", "です"});
    // h covers only the real characters, skipping the two padding cells on each side.
    for (std::size_t h = 2; h + 2 < seq.characters.size(); ++h) {
        double s = 0.0;
        for (const auto& [i, x] : clf::sparse_feature_vector(tok, seq.characters, h))
            s += tok.weights[i] * x;
        EXPECT_DOUBLE_EQ(s, tok.boundary_score(seq.characters, h)) << h;
    }
}

TEST(train, learns_to_split_its_training_sentences) {
    auto tok = japanese_tokenizer();
    const std::vector<string_list> sentences = {
        {"私", "は", "歌う"}, {"猫", "が", "走る"}, {"私", "が", "走る"}, {"猫", "は", "歌う"}};
    // Five passes over four sentences that share words; afterwards each sentence's characters must
    // segment back into its words.
    for (int pass = 0; pass < 5; ++pass)
        for (const auto& s : sentences)
            clf::train(*tok, s);
    for (const auto& s : sentences) {
        string_list characters;
        for (const auto& w : s)
            for (const auto& c : clf::split_utf8(w, false))
                characters.push_back(c);
        EXPECT_EQ(tok->segment(characters), s);
    }
}

// A splitter whose features all cancel: every vector is zero.
class silent_tokenizer : public clf::tokenizer {
public:
    silent_tokenizer() : tokenizer(3, 3, 1, 1, 1, 1, 0.9, 0.1) {}
    // Every feature is ignored, so each vector is zero and v is 0 in the update.
    void add_feature(std::string, std::uint32_t, double*) const override {}
};

TEST(train, leaves_weights_finite_for_a_vector_without_features) {
    silent_tokenizer tok;
    // Weights must stay 0 and variances 1, rather than turning NaN or infinite.
    EXPECT_EQ(clf::train(tok, {"ab", "c"}), 0.0);
    for (std::size_t i = 0; i < tok.weights.size(); ++i) {
        ASSERT_EQ(tok.weights[i], 0.0);
        ASSERT_EQ(tok.variances[i], 1.0);
    }
}

TEST(save_table, writes_parameters_then_one_row_per_weight) {
    auto tok = japanese_tokenizer();
    const auto fresh = clf::save_table(*tok);
    ASSERT_EQ(fresh.size(), 1u + 172032u);
    // The header repeats the six integer parameters, and every fresh weight prints as "0".
    EXPECT_EQ(fresh[0], (string_list{"12", "14", "2", "2", "2", "2"}));
    EXPECT_TRUE(std::all_of(fresh.begin() + 1, fresh.end(),
                            [](const string_list& r) { return r == string_list{"0"}; }));

    // Magnitudes under 0.0001 print as "0"; the rest print with six decimals, so -0.0001 survives.
    const std::pair<double, const char*> rows[] = {{0.00009, "0"},
                                                   {-0.00009, "0"},
                                                   {-0.0001, "-0.000100"},
                                                   {0.5, "0.500000"},
                                                   {-2.25, "-2.250000"}};
    for (std::size_t i = 0; i < std::size(rows); ++i)
        tok->weights[i] = rows[i].first;
    const auto table = clf::save_table(*tok);
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(table[i + 1], string_list{rows[i].second});
}

TEST(save_table, loads_back_to_six_decimals) {
    clf::tokenizer tok(3, 3, 1, 1, 1, 1, 0.9, 0.1);
    for (int pass = 0; pass < 3; ++pass)
        clf::train(tok, {"今日", "は", "晴れ"});
    // Built with other sizes; the loaded header replaces them, so unigram_bits comes back as 3.
    clf::tokenizer loaded(1, 1, 1, 1, 1, 1, 0.9, 0.1);
    ASSERT_TRUE(loaded.load_table(clf::save_table(tok)));
    EXPECT_EQ(loaded.unigram_bits, 3);
    ASSERT_EQ(loaded.weights.size(), tok.weights.size());
    for (std::size_t i = 0; i < tok.weights.size(); ++i) {
        // Small weights return as zero and the rest within 5e-7, half a unit in the sixth decimal.
        const double expected = std::fabs(tok.weights[i]) < 0.0001 ? 0.0 : tok.weights[i];
        ASSERT_NEAR(loaded.weights[i], expected, 5e-7) << i;
    }
    // running_accuracy is not stored in the table.
    EXPECT_EQ(loaded.running_accuracy, 0.0);
}

TEST(tokenizer_file_bytes, writes_the_binary16_model_file) {
    auto tok = japanese_tokenizer();
    clf::train(*tok, {"今日", "は", "晴れ"});
    const std::string bytes = clf::tokenizer_file_bytes(*tok);
    // Six parameters plus 172032 weights, at two bytes per binary16 value, give 344076 bytes.
    EXPECT_EQ(bytes.size(), 344076u);
    // The bytes are loaded from memory by filling a binary_resource directly, with no file
    // involved.
    auto binary = std::make_unique<clf::binary_resource>(nullptr);
    binary->data = std::make_unique<std::uint8_t[]>(bytes.size());
    std::memcpy(binary->data.get(), bytes.data(), bytes.size());
    binary->size = static_cast<std::int32_t>(bytes.size());
    clf::float_resource floats(std::move(binary));
    ASSERT_TRUE(floats.load());
    auto loaded = japanese_tokenizer();
    ASSERT_TRUE(loaded->load_floats(floats.values));
    for (std::size_t i = 0; i < tok->weights.size(); ++i)
        ASSERT_EQ(loaded->weights[i], static_cast<double>(floats.values[i + 6])) << i;
    EXPECT_NEAR(loaded->weights[tok->weights.size() / 2], tok->weights[tok->weights.size() / 2],
                1e-3);

    // 1e6 lies beyond the largest finite binary16 value of 65504, so writing throws range_error.
    tok->weights[7] = 1e6;
    EXPECT_THROW(clf::tokenizer_file_bytes(*tok), clf::binary16::range_error);
}

} // namespace
