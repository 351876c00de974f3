/*
 * Trains a word-boundary tokenizer online and serializes it. make_labelled_sequence pads the
 * characters of the words and labels each one +1 when it starts a word and -1 otherwise.
 * each_feature hashes each position's character and type n-grams into fixed blocks of the weight
 * vector, and sparse_features reduces them to (index, value) pairs. train runs one
 * confidence-weighted update of model.weights and model.variances per real character. save_table
 * and tokenizer_file_bytes write the same six structure values followed by every weight.
 */
#include "clf/tokenizer_training.h"

#include "clf/binary16.h"
#include "clf/number_text.h"

#include <algorithm>
#include <cmath>

namespace clf {

tokenizer_training_constants training_constants(double confidence) {
    // confidence c becomes z = 2c - 1, so phi = sqrt(2) * inverse_erf(z) is the standard normal
    // quantile of c; for example c = 0.5 gives phi 0, psi 1 and xi 1.
    const float z = static_cast<float>(2.0 * confidence - 1.0);
    const double phi = 1.4142135623730951 * static_cast<double>(tokenizer::inverse_erf(z));
    const double phi2 = phi * phi;
    const double psi = 0.5 * phi2 + 1.0;
    const double xi = 1.0 + phi2;
    // The last two values are phi^2 * xi and phi^4 / 4, the products train needs under its square
    // root.
    return {phi, psi, xi, phi2 * xi, (phi2 * phi2) * 0.25};
}

labelled_sequence make_labelled_sequence(const tokenizer& model, const string_list& words) {
    labelled_sequence s;
    // A negative unigram_window is treated as 0. Padding by the unigram window keeps unigram reads
    // around the first and last real character inside the vector.
    const auto pad = static_cast<std::size_t>(std::max(model.unigram_window, 0));
    s.characters.assign(pad, " ");
    s.labels.assign(pad, -1.0);
    for (const auto& word : words) {
        const string_list characters = split_utf8(word, false);
        for (std::size_t i = 0; i < characters.size(); ++i) {
            s.characters.push_back(characters[i]);
            s.labels.push_back(i == 0 ? 1.0 : -1.0);
        }
    }
    // Example with window 2 and words {"ab","c"}: the characters are " "," ","a","b","c","_","_"
    // and the labels are -1,-1,1,-1,1,-1,-1.
    s.characters.insert(s.characters.end(), pad, "_");
    s.labels.insert(s.labels.end(), pad, -1.0);
    return s;
}

namespace {

// Calls add(feature, block size, first entry of the block) for every feature
// of the position, in the order of the feature kinds.
template <typename Add>
void each_feature(const tokenizer& m, const string_list& c, std::size_t h, Add&& add) {
    const std::int64_t wu = m.unigram_window, wb = m.bigram_window;
    const std::int64_t tu = m.type_unigram_window, tb = m.type_bigram_window;
    // Each feature slot is a block of 2^(bits+1) entries.
    const std::uint32_t u = 2u << m.unigram_bits;
    const std::uint32_t b = 2u << m.bigram_bits;
    // r is where the bigram blocks begin, after the 2*wu+1 unigram blocks.
    const std::uint64_t r = static_cast<std::uint64_t>(2 * wu + 1) * u;
    auto at = [&](std::int64_t d) -> const std::string& {
        return c[static_cast<std::size_t>(static_cast<std::int64_t>(h) + d)];
    };
    for (std::int64_t j = 0; j <= 2 * wu; ++j)
        add(at(j - wu), u, static_cast<std::uint64_t>(j) * u);
    // Type unigrams use the same block offsets j*u as the character unigrams, so both share those
    // blocks.
    for (std::int64_t j = 0; j <= 2 * tu; ++j)
        add(m.char_type(at(j - wu)), u, static_cast<std::uint64_t>(j) * u);
    for (std::int64_t k = 0; k <= 2 * wb - 1; ++k)
        add(at(k - wb) + "_" + at(k - wb + 1), b, r + static_cast<std::uint64_t>(k) * b);
    for (std::int64_t k = 0; k <= 2 * tb - 1; ++k)
        add(m.char_type(at(k - wb)) + "_" + m.char_type(at(k - wb + 1)), b,
            r + static_cast<std::uint64_t>(k) * b);
}

// Sparse features through the model's own add_feature, on a scratch vector
// that is all zeros between calls.
class sparse_features {
public:
    explicit sparse_features(const tokenizer& model)
        : model_(model), scratch_(model.weights.size(), 0.0) {}

    // The returned reference stays valid only until the next call on this object.
    const std::vector<std::pair<std::uint32_t, double>>& at(const string_list& c, std::size_t h) {
        touched_.clear();
        each_feature(model_, c, h,
                     [&](const std::string& f, std::uint32_t size, std::uint64_t first) {
                         model_.add_feature(f, size, scratch_.data() + first);
                         touched_.push_back(
                             static_cast<std::uint32_t>(first + model_.feature_hash(f) % size));
                     });
        std::sort(touched_.begin(), touched_.end());
        touched_.erase(std::unique(touched_.begin(), touched_.end()), touched_.end());
        result_.clear();
        for (std::uint32_t i : touched_) {
            // Slots whose contributions summed to zero are dropped. Resetting every touched slot
            // keeps scratch_ all zeros for the next call.
            if (scratch_[i] != 0.0) result_.emplace_back(i, scratch_[i]);
            scratch_[i] = 0.0;
        }
        return result_;
    }

private:
    const tokenizer& model_;
    std::vector<double> scratch_;
    std::vector<std::uint32_t> touched_;
    std::vector<std::pair<std::uint32_t, double>> result_;
};

} // namespace

std::vector<double> feature_vector(const tokenizer& model, const string_list& characters,
                                   std::size_t position) {
    // The dense vector has one entry per weight and is mostly zeros.
    std::vector<double> x(model.weights.size(), 0.0);
    each_feature(model, characters, position,
                 [&](const std::string& f, std::uint32_t size, std::uint64_t first) {
                     model.add_feature(f, size, x.data() + first);
                 });
    return x;
}

std::vector<std::pair<std::uint32_t, double>>
sparse_feature_vector(const tokenizer& model, const string_list& characters, std::size_t position) {
    // Each call allocates a new scratch vector of weights.size() entries.
    sparse_features features(model);
    return features.at(characters, position);
}

double train(tokenizer& model, const string_list& words) {
    const auto k = training_constants(model.confidence);
    // The whole sequence first: invalid UTF-8 throws before any update.
    const labelled_sequence seq = make_labelled_sequence(model, words);
    const std::size_t pad = static_cast<std::size_t>(std::max(model.unigram_window, 0));
    // A sequence this short has no real characters to visit, so the accuracy comes back unchanged.
    if (seq.characters.size() < 2 * pad) return model.running_accuracy;
    sparse_features features(model);
    // Only positions pad through size - pad - 1 are visited, so the padding is never trained on.
    for (std::size_t h = pad; h + pad < seq.characters.size(); ++h) {
        const auto& x = features.at(seq.characters, h);
        const double y = seq.labels[h];
        double s = 0.0, v = 0.0;
        for (const auto& [i, xi] : x) {
            s += model.weights[i] * xi;
            v += (xi * xi) * model.variances[i];
        }
        // The margin m is positive exactly when the sign of the score agrees with the label.
        const double m = s * y;
        // A vector without features (every feature cancelled) has v = 0 and
        // would divide by zero: it updates nothing but still counts below.
        if (v != 0.0) {
            double alpha = ((1.0 / v) / k.xi) *
                           (std::sqrt(k.phi2_xi * v + k.phi4_quarter * m * m) - k.psi * m);
            // The step size never falls below aggressiveness, and a NaN from the root is replaced
            // by that floor as well.
            if (std::isnan(alpha) || alpha < model.aggressiveness) alpha = model.aggressiveness;
            const double phi_alpha = k.phi * alpha;
            const double root =
                0.5 * (std::sqrt((k.phi * k.phi * (alpha * alpha) * v + 4.0) * v) - v * phi_alpha);
            const double u = root * root;
            const double beta = phi_alpha / (v * phi_alpha + std::sqrt(u));
            for (const auto& [i, xi] : x) {
                const double variance = model.variances[i];
                model.weights[i] = model.weights[i] + variance * (alpha * y) * xi;
                // The variance of each feature shrinks by beta * variance^2 * xi^2, so features
                // seen often move less in later updates.
                model.variances[i] = variance - beta * variance * variance * xi * xi;
            }
        }
        // This is an exponential average with weight 0.0001 per position; a margin of exactly 0
        // counts as a miss.
        model.running_accuracy = model.running_accuracy * 0.9999 + 0.0001 * (m > 0.0 ? 1.0 : 0.0);
    }
    return model.running_accuracy;
}

string_table save_table(const tokenizer& model) {
    string_table rows;
    rows.reserve(model.weights.size() + 1);
    // The header row holds six structure integers, and one row per weight follows it.
    rows.push_back({std::to_string(model.unigram_bits), std::to_string(model.bigram_bits),
                    std::to_string(model.unigram_window), std::to_string(model.bigram_window),
                    std::to_string(model.type_unigram_window),
                    std::to_string(model.type_bigram_window)});
    for (double w : model.weights)
        rows.push_back({std::fabs(w) < 0.0001 ? "0" : fixed_to_string(w)});
    return rows;
}

std::string tokenizer_file_bytes(const tokenizer& model) {
    // The layout matches save_table: the six header values first, then the weights, all converted
    // to float before binary16::encode_all.
    std::vector<float> values = {static_cast<float>(model.unigram_bits),
                                 static_cast<float>(model.bigram_bits),
                                 static_cast<float>(model.unigram_window),
                                 static_cast<float>(model.bigram_window),
                                 static_cast<float>(model.type_unigram_window),
                                 static_cast<float>(model.type_bigram_window)};
    for (double w : model.weights)
        values.push_back(static_cast<float>(w));
    return binary16::encode_all(values);
}

} // namespace clf
