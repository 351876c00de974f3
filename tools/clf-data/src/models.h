#pragma once
// Training, writing and checking the joint-sequence models of the data tool.

#include "corpora.h"

#include "clf/jsm_training.h"

#include <memory>
#include <string>

namespace clfdata {

// An in-memory dictionary for the trainer. Refuses symbols that would break
// the model keys.
std::unique_ptr<clf::multidict_resource> training_dictionary(const pronouncing_corpus& corpus);

// cmudict as its resource reads it, restricted to headwords of a-z and the
// apostrophe; with held_out set, only the held-out (or only the training)
// words.
pronouncing_corpus english_corpus(const std::string& folder, int held_out_filter);
constexpr int all_words = 0;
constexpr int training_words = 1;
constexpr int held_out_words = 2;

struct trained_model {
    std::unique_ptr<clf::jsm_model> model;
    clf::jsm_training_statistics statistics;
    double seconds = 0.0;
    std::size_t inventory_before = 0;
    std::size_t inventory_after = 0;
};

std::size_t entry_count(const clf::jsm_table& table);

// Trains and then prunes the graphone inventory to `inventory_mass` of its
// probability: the decoder tries every phoneme side stored under a letter
// key, and expectation maximisation leaves very many of them at (nearly)
// zero.
trained_model train(const pronouncing_corpus& corpus, int epochs, const clf::jsm_options& options,
                    double inventory_mass);

// Prunes each transition group that would not fit the binary file's 16-bit
// entry count, on its own and as little as lets it fit; other groups stay
// whole. Returns the smallest share of a group's mass kept (1.0 when
// nothing was pruned) and the kept fraction of the table's entries.
std::pair<double, double> fit_group_sizes(clf::jsm_model& model);

// Reads a written model file back into a fresh model.
std::unique_ptr<clf::jsm_model> read_model(const std::string& folder, const std::string& file);

// Writes the model and reads it back through file, binary and jsm
// resources into a fresh model, which is returned.
std::unique_ptr<clf::jsm_model>
write_and_reload(const clf::jsm_model& model, const std::string& folder, const std::string& file);

// Word and phoneme error rates of a model on held-out words, with and
// without stress digits.
struct quality {
    error_rates with_stress;
    error_rates without_stress;
};
// Decodes on all cores; the model is only read.
quality evaluate(const clf::jsm_model& model, const pronouncing_corpus& held_out);

} // namespace clfdata
