// Building joint-sequence models: expectation maximisation over graphone
// segmentations, best segmentation, bigram estimation, pruning and the text
// export. The editor never calls these; the data tool does.
#pragma once

#include "clf/dictionary.h"
#include "clf/jsm.h"
#include "clf/strings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace clf {

// Graphone sizes the trainer tries; copied into the trained model.
struct jsm_options {
    bool allow_empty_letters = true;
    bool allow_empty_phonemes = true;
    std::int32_t max_letters = 2;
    std::int32_t max_phonemes = 2;
};

using letter_sequence = string_list;  // one UTF-8 character per element
using phoneme_sequence = string_list; // one pronunciation
using jsm_training_pair = graphone;   // a whole word with one pronunciation
using jsm_corpus = std::vector<jsm_training_pair>;
using jsm_evidence = jsm_table; // expected graphone counts, floor 0.0
using graphone_sequence = std::vector<graphone>;
using matrix = std::vector<std::vector<double>>;

// What a training run can report besides its progress lines.
struct jsm_training_statistics {
    // Per epoch: pairs whose likelihood was 0.0 (no segmentation within the
    // options, or a probability that underflows), which add no evidence.
    std::vector<std::size_t> skipped_pairs;
    // Per epoch: wall-clock seconds of the expectation and re-estimation.
    std::vector<double> epoch_seconds;
    // Pairs that could not be cut into graphones by the best segmentation.
    std::size_t unsegmented_pairs = 0;
};

// --- Table access and n-gram estimation ---

// The stored value of the pair; a missing pair is inserted with the table's
// floor first. The reference is valid until the table changes.
double& entry(jsm_table& table, const std::string& outer, const std::string& inner);

// Letter key, ",", phoneme key; "#" for an empty side.
std::string make_graphone_key(const graphone& g);

// Bigram probabilities of the graphone keys, "#" before the first and after
// the last graphone of a sequence; floor 1e-12. An empty sequence adds
// nothing.
jsm_table estimate_ngram_table(std::vector<graphone_sequence> sequences);

// Reads tab-separated section text (header rows and entry rows) into the
// table; false at a malformed block, keeping the blocks read before it.
bool load_text(jsm_table& table, const std::string& text);

// rows x columns cells of value; no rows (or empty rows) for counts of 0 or
// below.
matrix make_matrix(int rows, int columns, double value);

// --- Expectation maximisation ---

// Forward and backward sums over every segmentation of the pair.
std::pair<matrix, matrix> em_forward_backward(const jsm_options& options,
                                              const letter_sequence& letters,
                                              const phoneme_sequence& phonemes,
                                              const jsm_table& graphones);

// Adds the pair's expected graphone counts to the evidence and returns its
// likelihood; 0.0 (and nothing added) for a pair without a segmentation.
double em_expectation_step(const jsm_options& options, const letter_sequence& letters,
                           const phoneme_sequence& phonemes, const jsm_table& graphones,
                           jsm_evidence& evidence);

// Turns the evidence into graphone probabilities normalised over all of it,
// zeroes the evidence values (keeping the keys) and returns the sum of the
// absolute changes. Evidence summing to 0.0 leaves the table unchanged.
double em_maximisation_step(jsm_table& graphones, jsm_evidence& evidence);

// --- Training ---

// The graphone table after `epochs` epochs over the dictionary's words (in
// ascending byte order) and each word's pronunciations (in stored order).
// Writes three progress lines per epoch to the standard output.
jsm_table train_graphone_table(const multidict_resource& dictionary, int epochs,
                               const jsm_options& options,
                               jsm_training_statistics* statistics = nullptr);

// The best segmentation of one pair under the graphone table, its score
// stored through best_score. Empty when the pair cannot be cut within the
// options.
graphone_sequence align_graphones(const jsm_options& options, const letter_sequence& letters,
                                  const phoneme_sequence& phonemes, const jsm_table& graphones,
                                  double* best_score);

// Graphone table, best segmentations, then bigrams: the whole model. Its
// loaded flag stays false.
std::unique_ptr<jsm_model> train_jsm(const multidict_resource& dictionary, int epochs,
                                     const jsm_options& options,
                                     jsm_training_statistics* statistics = nullptr);

// --- Pruning and export ---

// Keeps the largest values that first exceed `mass` (by value: ties with the
// cut value stay), makes the cut value the new floor, drops emptied outer
// keys. Returns the kept fraction (NaN for an empty table).
double prune(jsm_table& table, double mass);

// One section: a header row (outer key, count) per group, then its entries
// (inner key, value in scientific form).
string_table to_rows(const jsm_table& table);

// The text form of a model, as jsm_model::load_table reads it.
string_table to_table(const jsm_model& model);

} // namespace clf
