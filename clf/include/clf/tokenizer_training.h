// Training the Japanese word splitter and writing its model out: an online
// confidence-weighted pass over word-segmented text, the feature vector it
// works on, the text table and the binary16 model file.
#pragma once

#include "clf/strings.h"
#include "clf/tokenizer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace clf {

// The constants of a pass for a confidence: phi approximates the standard
// normal quantile of the confidence.
struct tokenizer_training_constants {
    double phi, psi, xi, phi2_xi, phi4_quarter;
};
tokenizer_training_constants training_constants(double confidence);

// The characters of the words between unigram_window blanks in front and as
// many "_" behind, labelled +1.0 where a word begins and -1.0 elsewhere.
struct labelled_sequence {
    string_list characters;
    std::vector<double> labels;
};
labelled_sequence make_labelled_sequence(const tokenizer& model, const string_list& words);

// The features of one position of a labelled sequence, as the dense vector
// of the weight table's size.
std::vector<double> feature_vector(const tokenizer& model, const string_list& characters,
                                   std::size_t position);

// The non-zero entries of the same vector, in ascending index order.
std::vector<std::pair<std::uint32_t, double>>
sparse_feature_vector(const tokenizer& model, const string_list& characters, std::size_t position);

// One pass over the words (UTF-8, in text order); returns the running
// accuracy after it. Weights, variances and the running accuracy carry over
// between passes. Invalid UTF-8 throws before any update.
double train(tokenizer& model, const string_list& words);

// The six parameters, then one row per weight: "0" below 0.0001 in
// magnitude, else the fixed form with six decimals.
string_table save_table(const tokenizer& model);

// The model file: the six parameters and the weights as little-endian
// binary16 numbers, no header. Throws binary16::range_error for a weight
// that binary16 cannot hold.
std::string tokenizer_file_bytes(const tokenizer& model);

} // namespace clf
