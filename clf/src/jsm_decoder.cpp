#include "clf/jsm.h"

#include <cmath>
#include <limits>
#include <unordered_map>

namespace clf {
namespace {

struct back_pointer {
    std::size_t position = 0;
    std::string key; // empty: no predecessor
};

struct state {
    std::string key;
    double score;
    back_pointer back;
};

// The states that end at one position, in the order they were recorded.
class position_states {
public:
    const std::vector<state>& all() const { return states_; }
    bool empty() const { return states_.empty(); }
    bool contains(const std::string& key) const { return where_.count(key) != 0; }
    const state* find(const std::string& key) const {
        auto it = where_.find(key);
        return it == where_.end() ? nullptr : &states_[it->second];
    }
    // A later record of the same key replaces the earlier one in its place.
    void record(state s) {
        auto [it, added] = where_.try_emplace(s.key, states_.size());
        if (added)
            states_.push_back(std::move(s));
        else
            states_[it->second] = std::move(s);
    }

private:
    std::vector<state> states_;
    std::unordered_map<std::string, std::size_t> where_;
};

// Scores as plain probabilities: a path's score is the product of its
// transitions. A losing candidate that falls below the normal range changes
// nothing, since it stays below the winner; a winner down there has lost
// digits and soon vanishes, and is noted as an underflow.
struct product_scores {
    static constexpr double start = 1.0;
    static constexpr double none = 0.0;
    static constexpr bool logarithms = false;
    double extend(double probability, double score) {
        if (probability > 0.0 && score > 0.0) positive_candidate = true;
        return probability * score;
    }
    // Called with the winner of every choice made with extend.
    void settle(double best) {
        if (positive_candidate && best < std::numeric_limits<double>::min()) underflow = true;
        positive_candidate = false;
    }
    bool positive_candidate = false;
    bool underflow = false;
};

// Scores as natural logarithms of the same products, for words whose
// products leave the range of a double.
struct log_scores {
    static constexpr double start = 0.0;
    static constexpr double none = -std::numeric_limits<double>::infinity();
    static constexpr bool logarithms = true;
    static double extend(double probability, double score) {
        return (probability > 0.0 ? std::log(probability) : none) + score;
    }
    static void settle(double) {}
    static constexpr bool underflow = false;
};

std::string letter_key(const string_list& letters, std::size_t from, std::size_t to) {
    std::string key = letters[from];
    for (std::size_t k = from + 1; k < to; ++k)
        key += jsm_symbol_separator + letters[k];
    return key;
}

// The best predecessor of graphone key among the states, scored by the
// transition into it; the first of equal candidates keeps the place.
template <class Scores>
state best_predecessor(Scores& scores, const jsm_table& transitions,
                       const std::vector<state>& states, std::size_t position,
                       const std::string& key) {
    state best{key, Scores::none, {position, {}}};
    for (const state& h : states) {
        const double v = scores.extend(transitions.probability(h.key, key), h.score);
        if (v > best.score) {
            best.score = v;
            best.back = {position, h.key};
        }
    }
    scores.settle(best.score);
    return best;
}

string_list phonemes_of(const std::string& key) {
    const string_list fields = split(key, jsm_field_separator[0]);
    if (fields.size() != 2) return {};
    string_list phonemes = split(fields[1], jsm_symbol_separator[0]);
    if (phonemes.empty() || phonemes.front() == jsm_empty_symbol) return {};
    return phonemes;
}

// One decode in the given arithmetic. Stops early with false as soon as the
// arithmetic reports an underflow.
template <class Scores>
bool decode_with(Scores& scores, const jsm_model& model, const string_list& letters,
                 std::vector<graphone>& result) {
    const std::size_t n = letters.size();
    std::vector<position_states> score(n + 1);
    score[0].record({jsm_empty_symbol, Scores::start, {}});

    const std::size_t longest =
        model.max_letters > 0 ? static_cast<std::size_t>(model.max_letters) : 0;
    const jsm_map& graphones = model.inventory.entries;
    const jsm_table& transitions = model.transitions;
    const auto letterless =
        model.empty_letters ? graphones.find(jsm_empty_symbol) : graphones.end();

    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= longest && j <= i; ++j) {
            const std::string letter_side = letter_key(letters, i - j, i);
            auto found = graphones.find(letter_side);
            if (found == graphones.end()) continue;
            for (const auto& phoneme_side : found->second) {
                const std::string key = letter_side + jsm_field_separator + phoneme_side.first;
                score[i].record(
                    best_predecessor(scores, transitions, score[i - j].all(), i - j, key));
            }
        }
        if (score[i].empty()) {
            // No graphone ends here: the letter stands alone without phonemes,
            // carried by the best state before it.
            state fallback{
                letters[i - 1] + jsm_field_separator + jsm_empty_symbol, Scores::none, {i - 1, {}}};
            for (const state& h : score[i - 1].all()) {
                if (h.score > fallback.score) {
                    fallback.score = h.score;
                    fallback.back = {i - 1, h.key};
                }
            }
            score[i].record(std::move(fallback));
        }
        if (letterless != graphones.end()) {
            // Letterless graphones follow the states the longer graphones and
            // the fallback left here, never one another.
            const std::vector<state> settled = score[i].all();
            for (const auto& phoneme_side : letterless->second) {
                const std::string key = jsm_empty_symbol + jsm_field_separator + phoneme_side.first;
                if (score[i].contains(key)) continue;
                state s = best_predecessor(scores, transitions, settled, i, key);
                if (s.score > Scores::none) score[i].record(std::move(s));
            }
        }
        if (scores.underflow) return false;
    }

    // Final step: the search starts below every product, so the first state
    // takes the place and later ones only when strictly better; logarithms
    // have no such start value and take their first state as it is.
    back_pointer end{0, {}};
    bool have_end = false;
    double best = -1.0;
    for (const state& h : score[n].all()) {
        const double v = scores.extend(transitions.probability(h.key, jsm_empty_symbol), h.score);
        if (v > best || (Scores::logarithms && !have_end)) {
            best = v;
            end = {n, h.key};
            have_end = true;
        }
    }
    scores.settle(best);
    if (scores.underflow) return false;

    std::vector<back_pointer> path{end};
    // Every step goes to an earlier position or to a longer graphone at the
    // same one, so the walk is bounded; the bound guards malformed states.
    for (std::size_t steps = 0; path.back().position >= 1 && steps <= 2 * n + 2; ++steps) {
        const state* s = score[path.back().position].find(path.back().key);
        if (!s) break;
        path.push_back(s->back);
    }

    result.clear();
    for (std::size_t t = path.size() - 1; t > 0; --t) {
        const back_pointer& from = path[t];
        const back_pointer& to = path[t - 1];
        string_list covered(letters.begin() + static_cast<std::ptrdiff_t>(from.position),
                            letters.begin() + static_cast<std::ptrdiff_t>(to.position));
        result.emplace_back(std::move(covered), phonemes_of(to.key));
    }
    return true;
}

} // namespace

std::vector<graphone> jsm_model::decode(string_list letters) const {
    std::vector<graphone> result;
    // Plain products give the model's own scores and tie-breaks. A long word
    // with many pairs the table lacks drives them below the range of a
    // double, where every state would score 0 and the word would lose
    // phonemes: only then is the word decoded again in logarithms.
    product_scores products;
    if (decode_with(products, *this, letters, result)) return result;
    log_scores logarithms;
    decode_with(logarithms, *this, letters, result);
    return result;
}

string_list jsm_model::word_to_phonemes(const std::string& word) const {
    return letters_to_phonemes(split_utf8(word, true));
}

string_list jsm_model::letters_to_phonemes(string_list letters) const {
    string_list phonemes;
    for (const graphone& g : decode(std::move(letters)))
        phonemes.insert(phonemes.end(), g.phonemes.begin(), g.phonemes.end());
    return phonemes;
}

} // namespace clf
