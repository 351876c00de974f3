// The Japanese word splitter: a linear classifier over hashed character and
// character-type features that decides before every character whether a new
// word starts there.
#pragma once

#include "clf/strings.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace clf {

class tokenizer {
public:
    // Most weights a model may ask for; keeps a damaged file from asking for
    // gigabytes (the shipped model has 172,032).
    static constexpr std::int64_t max_table_size = std::int64_t{1} << 24;
    // Widest window a model may ask for (the shipped model has 2): every
    // character costs about four features per unit of window, and the text
    // is padded by it on both sides.
    static constexpr std::int32_t max_window = 1024;

    tokenizer(std::int32_t unigram_bits, std::int32_t bigram_bits, std::int32_t unigram_window,
              std::int32_t bigram_window, std::int32_t type_unigram_window,
              std::int32_t type_bigram_window, double confidence, double aggressiveness);
    virtual ~tokenizer();
    tokenizer(const tokenizer&) = delete;
    tokenizer& operator=(const tokenizer&) = delete;

    // " X " blank, " A " Latin letter, " H " kana, " K " kanji, " O " other,
    // by the first code point.
    virtual std::string char_type(std::string character) const;
    // CRC-32 (IEEE 802.3) of the bytes.
    virtual std::uint32_t feature_hash(std::string feature) const;
    // True when the feature adds its weight, false when it subtracts it.
    virtual bool feature_sign(std::string feature) const;
    virtual void add_feature(std::string feature, std::uint32_t block_size, double* block) const;
    virtual void add_weight(std::string feature, std::uint32_t block_size, const double* block,
                            double& score) const;

    // Sizes the table from the six parameters: weights 0.0, variances 1.0.
    void reset();
    // The float form: six parameters, then the weights. False, with nothing
    // changed, for fewer than 8 values or a model outside the limits.
    bool load_floats(std::vector<float> values);
    // The text form: a row of six parameters, then one weight per row.
    bool load_table(string_table rows);
    bool is_loaded() const { return loaded.load(std::memory_order_acquire); }

    // The words of the characters; their concatenation is the input.
    string_list segment(string_list characters) const;
    // The score before padded[position], which needs unigram_window
    // characters on both sides.
    double boundary_score(const string_list& padded, std::size_t position) const;

    static float inverse_erf(float x);

    std::vector<double> weights;
    std::vector<double> variances;
    std::int32_t unigram_bits;
    std::int32_t bigram_bits;
    std::int32_t unigram_window;
    std::int32_t bigram_window;
    std::int32_t type_unigram_window;
    std::int32_t type_bigram_window;
    double confidence;
    double aggressiveness;
    // Set with release ordering once a model is in place; the Japanese
    // environment reads it before it takes its mutex.
    std::atomic<bool> loaded{false};
    double running_accuracy = 0.0;

private:
    // The table size of a parameter set, or -1 when the set breaks the limits.
    static std::int64_t checked_table_size(const std::int32_t (&parameters)[6]);
    void take_parameters(const std::int32_t (&parameters)[6]);
    // boundary_score without building feature texts: every character's and
    // every neighbouring pair's feature is hashed once per sentence, in
    // buffers the thread keeps.
    void prepare_features(const string_list& padded, std::size_t count) const;
    double prepared_boundary_score(std::size_t position) const;
};

} // namespace clf
