/*
 * Unit checks of clf::tokenizer, which scores character boundaries from hashed features held in
 * weight and variance tables. The tests cover the default table size, the hash, sign and
 * character-type helpers, and loading from floats and from text tables together with their limits.
 * They also cover segmentation by the sign of the score, the exact feature strings scored before
 * one character, and inverse_erf. recording_tokenizer captures each feature string through the
 * add_weight override and then defers to the base, so scores do not change. Several tests assert
 * that a refused load leaves the earlier model untouched.
 */
#include "clf/tokenizer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <utf8.h>

namespace {

using clf::string_list;

// The arguments used throughout are unigram bits 12, bigram bits 14, four window sizes of 2,
// confidence 0.9 and aggressiveness 0.1.
clf::tokenizer make_default() {
    return clf::tokenizer(12, 14, 2, 2, 2, 2, 0.9, 0.1);
}

// Records the feature strings in the order they are scored.
class recording_tokenizer : public clf::tokenizer {
public:
    recording_tokenizer() : tokenizer(12, 14, 2, 2, 2, 2, 0.9, 0.1) {}
    void add_weight(std::string feature, std::uint32_t block_size, const double* block,
                    double& score) const override {
        features.push_back(feature);
        tokenizer::add_weight(std::move(feature), block_size, block, score);
    }
    // Mutable so that the const add_weight can append to it.
    mutable string_list features;
};

} // namespace

TEST(tokenizer, default_table_layout) {
    clf::tokenizer t = make_default();
    // A block holds 2 << bits cells, so 8192 for 12 bits and 32768 for 14. A window w gives 2w + 1
    // unigram and 2w bigram blocks, which yields the sum checked below.
    EXPECT_EQ(t.weights.size(), 172032u);
    EXPECT_EQ(t.variances.size(), 172032u);
    EXPECT_EQ(t.weights[0], 0.0);
    EXPECT_EQ(t.variances[172031], 1.0);
    EXPECT_FALSE(t.is_loaded());
    EXPECT_EQ(t.confidence, 0.9);
    EXPECT_EQ(t.aggressiveness, 0.1);
    // 5 unigram blocks of 8,192 cells, then 4 bigram blocks of 32,768.
    EXPECT_EQ(5u * 8192u + 4u * 32768u, t.weights.size());
}

TEST(tokenizer, hashes) {
    clf::tokenizer t = make_default();
    EXPECT_EQ(t.feature_hash(""), 0u);
    // This is the standard CRC-32 check value, so feature_hash is CRC-32 over the bytes.
    EXPECT_EQ(t.feature_hash("123456789"), 0xCBF43926u);
    // The signs fit "even byte sum means positive": "abc" sums to 294, true, and "_" is 95, false.
    EXPECT_TRUE(t.feature_sign(""));
    EXPECT_TRUE(t.feature_sign("abc"));
    EXPECT_FALSE(t.feature_sign("_"));
    // Bytes above 0x7F count as negative: 0xE6 is even either way, 0x97 odd.
    EXPECT_EQ(t.feature_sign("\x97"), false);
    EXPECT_EQ(t.feature_sign("\x97\x97"), true);

    double block[4] = {0, 0, 0, 0};
    // A positive sign adds 1 at hash % size. "_" then subtracts 1 at its own cell, which the zero
    // total confirms.
    t.add_feature("abc", 4, block);
    EXPECT_EQ(block[t.feature_hash("abc") % 4], 1.0);
    t.add_feature("_", 4, block);
    EXPECT_EQ(block[0] + block[1] + block[2] + block[3], 0.0);
    double score = 0.0;
    const double weights[4] = {1, 2, 4, 8};
    // add_weight adds the cell's weight for a positive sign and subtracts it for a negative one.
    t.add_weight("abc", 4, weights, score);
    EXPECT_EQ(score, weights[t.feature_hash("abc") % 4]);
    t.add_weight("_", 4, weights, score);
    EXPECT_EQ(score, weights[t.feature_hash("abc") % 4] - weights[t.feature_hash("_") % 4]);
}

TEST(tokenizer, char_type) {
    clf::tokenizer t = make_default();
    struct row {
        std::string character, type;
    };
    // Types are three-character strings with blanks around a letter. Only the first character of
    // the input is read, as "ab" and the two-character last row show. The ASCII digit types as O,
    // while NUL and the blanks type as X.
    const row cases[] = {
        {"\xE3\x83\xBB", " O "},
        {"\xE3\x82\x9D", " O "},
        {"\xE3\x83\xBC", " H "},
        {"\xE3\x80\x85", " K "},
        {"\xEF\xBC\xA1", " O "},
        {"7", " O "},
        {std::string(1, '\0'), " X "},
        {" ", " X "},
        {"\xE3\x80\x80", " X "},
        {"a", " A "},
        {"Z", " A "},
        {"\xE3\x81\x82", " H "},
        {"\xE4\xB8\x80", " K "},
        {"\xF0\x9F\x8E\xB5", " O "},
        {"ab", " A "},
        {"\xE6\x97\xA5"
         "a",
         " K "},
    };
    for (const row& c : cases)
        EXPECT_EQ(t.char_type(c.character), c.type) << c.character;
    // Empty or invalid input throws instead of returning a type.
    EXPECT_THROW(t.char_type(""), utf8::not_enough_room);
    EXPECT_THROW(t.char_type("\xFF"), utf8::invalid_utf8);
}

TEST(tokenizer, load_floats) {
    clf::tokenizer t = make_default();
    // This seven-value input is refused, and the default parameters and table remain.
    EXPECT_FALSE(t.load_floats({0, 0, 0, 0, 0, 0, 1}));
    EXPECT_FALSE(t.is_loaded());
    EXPECT_EQ(t.unigram_bits, 12);
    EXPECT_EQ(t.weights.size(), 172032u);

    // Parameters are truncated: 2.9 gives 2 unigram bits and -0.5 gives window 0. Then 0.25 and -4
    // fill the first two weights, and the rest stay 0.
    ASSERT_TRUE(t.load_floats({2.9f, 3.0f, 1.0f, -0.5f, 1.0f, 0.0f, 0.25f, -4.0f}));
    EXPECT_TRUE(t.is_loaded());
    EXPECT_EQ(t.unigram_bits, 2);
    EXPECT_EQ(t.bigram_bits, 3);
    EXPECT_EQ(t.unigram_window, 1);
    EXPECT_EQ(t.bigram_window, 0);
    EXPECT_EQ(t.type_unigram_window, 1);
    EXPECT_EQ(t.type_bigram_window, 0);
    // (2*1 + 1) * (2 << 2) + 0 weights.
    ASSERT_EQ(t.weights.size(), 24u);
    EXPECT_EQ(t.weights[0], 0.25);
    EXPECT_EQ(t.weights[1], -4.0);
    for (std::size_t i = 2; i < t.weights.size(); ++i)
        EXPECT_EQ(t.weights[i], 0.0) << i;
}

TEST(tokenizer, load_table) {
    clf::tokenizer t = make_default();
    // The header row needs exactly six fields and must be followed by weight rows.
    EXPECT_FALSE(t.load_table({{"0", "0", "0", "0", "0", "0"}}));
    EXPECT_FALSE(t.load_table({{"0", "0", "0", "0", "0"}, {"1"}}));
    EXPECT_FALSE(t.load_table({{"0", "0", "0", "0", "0", "0", "0"}, {"1"}}));
    EXPECT_FALSE(t.is_loaded());
    // Integer fields accept a leading blank, a plus sign and trailing junk: " 1" reads as 1, "+0"
    // as 0, "0x" as 0. Only a weight row's first field is read, and weights without a row stay 0.
    ASSERT_TRUE(t.load_table({{" 1", "+0", "0x", "0", "0", "0"}, {"1.5", "ignored"}, {"-2e1"}}));
    EXPECT_EQ(t.unigram_bits, 1);
    EXPECT_EQ(t.unigram_window, 0);
    ASSERT_EQ(t.weights.size(), 4u);
    EXPECT_EQ(t.weights[0], 1.5);
    EXPECT_EQ(t.weights[1], -20.0);
    EXPECT_EQ(t.weights[2], 0.0);

    // Weights are decimal numbers; anything else reads as 0.0.
    ASSERT_TRUE(
        t.load_table({{"1", "0", "0", "0", "0", "0"}, {"inf"}, {"-nan"}, {" .5x"}, {"x1"}}));
    // inf, nan and a leading letter read as 0.0, but " .5x" still gives 0.5.
    EXPECT_EQ(t.weights, (std::vector<double>{0.0, 0.0, 0.5, 0.0}));
}

TEST(tokenizer, refuses_models_outside_the_limits) {
    struct row {
        const char* what;
        std::vector<float> values;
    };
    // Every case must fail and leave the default model in place.
    const row cases[] = {
        {"bigram window beyond unigram window", {0, 0, 1, 2, 0, 0, 1, 1}},
        {"negative window", {0, 0, -1, 0, 0, 0, 1, 1}},
        {"type unigram window beyond unigram window", {0, 0, 1, 0, 2, 0, 1, 1}},
        {"type bigram window beyond bigram window", {0, 0, 2, 1, 0, 2, 1, 1}},
        {"31 bits", {31, 0, 0, 0, 0, 0, 1, 1}},
        {"negative bits", {0, -1, 0, 0, 0, 0, 1, 1}},
        {"table too large", {24, 0, 0, 0, 0, 0, 1, 1}},
        {"window too wide", {0, 0, 1025, 0, 0, 0, 1, 1}},
        {"huge parameter", {1e30f, 0, 0, 0, 0, 0, 1, 1}},
        {"NaN parameter", {std::nanf(""), 0, 0, 0, 0, 0, 1, 1}},
        {"more values than weights", {0, 0, 0, 0, 0, 0, 1, 1, 1}},
    };
    for (const row& c : cases) {
        clf::tokenizer t = make_default();
        EXPECT_FALSE(t.load_floats(c.values)) << c.what;
        EXPECT_FALSE(t.is_loaded()) << c.what;
        EXPECT_EQ(t.unigram_bits, 12) << c.what;
        EXPECT_EQ(t.weights.size(), 172032u) << c.what;
    }
    clf::tokenizer t = make_default();
    EXPECT_TRUE(t.load_floats({22, 0, 0, 0, 0, 0, 1, 1})); // 2^23 weights: within bounds
    clf::tokenizer wide = make_default();
    ASSERT_TRUE(wide.load_floats({0, 0, 1024, 1024, 1024, 1024, 1, 1})); // the widest window
    // segment still runs at the widest accepted window, and here keeps "ab" whole.
    EXPECT_EQ(clf::join(wide.segment({"a", "b"}), '\0'), "ab");
    clf::tokenizer rows = make_default();
    // More weight rows than weights, an empty weight row, or a bigram window beyond the unigram
    // window is refused.
    EXPECT_FALSE(rows.load_table({{"0", "0", "0", "0", "0", "0"}, {"1"}, {"2"}, {"3"}}));
    EXPECT_FALSE(rows.load_table({{"0", "0", "0", "0", "0", "0"}, {}}));
    EXPECT_FALSE(rows.load_table({{"0", "0", "1", "2", "0", "0"}, {"1"}}));
    EXPECT_TRUE(rows.load_table({{"0", "0", "0", "0", "0", "0"}, {"1"}, {"2"}}));
}

TEST(tokenizer, segment) {
    clf::tokenizer unloaded = make_default();
    // Unloaded, the whole input, blanks included, comes back as one word, and empty input gives
    // nothing.
    EXPECT_EQ(unloaded.segment({"a", "b", "\xE3\x81\x82"}), string_list{"ab\xE3\x81\x82"});
    EXPECT_TRUE(unloaded.segment({}).empty());
    EXPECT_EQ(unloaded.segment({" "}), string_list{" "});

    // One unigram block of two cells. "a" and "c" score -w1 - w0, "b" scores
    // +w1 - w0 (their CRC-32 parities and signs); with w0 = 0 and w1 = 1 a
    // word opens before every "b" that does not start the text.
    clf::tokenizer t = make_default();
    ASSERT_TRUE(t.load_floats({0, 0, 0, 0, 0, 0, 0, 1}));
    // Both "b"s open a word, giving a | bca | b.
    EXPECT_EQ(t.segment({"a", "b", "c", "a", "b"}), (string_list{"a", "bca", "b"}));
    // A leading "b" opens nothing, so "ba" stays whole.
    EXPECT_EQ(t.segment({"b", "a"}), string_list{"ba"});
    // A score of exactly 0.0 is no boundary.
    ASSERT_TRUE(t.load_floats({0, 0, 0, 0, 0, 0, 1, 1}));
    // With w0 = w1 = 1 a "b" scores 1 - 1 = 0, so no cut is made.
    EXPECT_EQ(t.segment({"a", "b", "b"}), string_list{"abb"});
}

TEST(tokenizer, features_before_a_character) {
    recording_tokenizer t;
    const std::string nichi = "\xE6\x97\xA5", hon = "\xE6\x9C\xAC", go = "\xE8\xAA\x9E";
    const string_list padded = {" ", " ", nichi, hon, go, " ", " "};
    // Position 3 is the middle of the seven padded characters, so the window of 2 reaches
    // positions 1 to 5.
    t.boundary_score(padded, 3);
    // The order is five characters, their five types, four adjacent character pairs joined by "_",
    // then the four matching type pairs.
    const string_list expected = {
        " ",
        nichi,
        hon,
        go,
        " ",
        " X ",
        " K ",
        " K ",
        " K ",
        " X ",
        " _" + nichi,
        nichi + "_" + hon,
        hon + "_" + go,
        go + "_ ",
        " X _ K ",
        " K _ K ",
        " K _ K ",
        " K _ X ",
    };
    EXPECT_EQ(t.features, expected);
}

TEST(tokenizer, inverse_erf) {
    // Zero must map to exactly zero.
    EXPECT_EQ(clf::tokenizer::inverse_erf(0.0f), 0.0f);
    struct row {
        float x, exact;
    };
    // erf^-1 of these; the approximation (a = 0.147) is within about 0.2 %.
    const row cases[] = {
        {0.5f, 0.476936f}, {-0.5f, -0.476936f}, {0.9f, 1.163087f}, {0.99f, 1.821386f}};
    for (const row& c : cases) {
        const float got = clf::tokenizer::inverse_erf(c.x);
        EXPECT_NEAR(got, c.exact, 3e-3 * std::fabs(c.exact)) << c.x;
        // The same formula in double precision throughout.
        const double l = std::log((1.0 - c.x) * (1.0 + c.x));
        const double b = 2.0 / (3.14159265358979 * 0.147) + 0.5 * l;
        const double sign = c.x < 0 ? -1.0 : 1.0;
        EXPECT_NEAR(got, sign * std::sqrt(std::sqrt(b * b - l / 0.147) - b), 1e-5) << c.x;
    }
    // A round trip through std::erf must give back the input within 2e-3.
    for (float x : {0.3f, -0.7f, 0.95f})
        EXPECT_NEAR(std::erf(clf::tokenizer::inverse_erf(x)), x, 2e-3) << x;
}
