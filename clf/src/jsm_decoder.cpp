#include "clf/jsm.h"

#include <cmath>
#include <limits>
#include <unordered_map>

namespace clf {
namespace {

constexpr double impossible = -std::numeric_limits<double>::infinity();

struct back_pointer {
    std::size_t position = 0;
    std::string key; // empty: no predecessor
};

struct state {
    std::string key;
    double score; // natural logarithm of the path probability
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

double log_of(double probability) {
    return probability > 0.0 ? std::log(probability) : impossible;
}

std::string letter_key(const string_list& letters, std::size_t from, std::size_t to) {
    std::string key = letters[from];
    for (std::size_t k = from + 1; k < to; ++k)
        key += jsm_symbol_separator + letters[k];
    return key;
}

// The best predecessor of graphone key among the states, scored by the
// transition into it.
state best_predecessor(const jsm_table& transitions, const std::vector<state>& states,
                       std::size_t position, const std::string& key) {
    state best{key, impossible, {position, {}}};
    for (const state& h : states) {
        const double v = log_of(transitions.probability(h.key, key)) + h.score;
        if (v > best.score) {
            best.score = v;
            best.back = {position, h.key};
        }
    }
    return best;
}

string_list phonemes_of(const std::string& key) {
    const string_list fields = split(key, jsm_field_separator[0]);
    if (fields.size() != 2) return {};
    string_list phonemes = split(fields[1], jsm_symbol_separator[0]);
    if (phonemes.empty() || phonemes.front() == jsm_empty_symbol) return {};
    return phonemes;
}

} // namespace

std::vector<graphone> jsm_model::decode(string_list letters) const {
    const std::size_t n = letters.size();
    std::vector<position_states> score(n + 1);
    score[0].record({jsm_empty_symbol, 0.0, {}});

    const std::size_t longest = max_letters > 0 ? static_cast<std::size_t>(max_letters) : 0;
    const jsm_map& graphones = inventory.entries;
    const auto letterless = empty_letters ? graphones.find(jsm_empty_symbol) : graphones.end();

    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= longest && j <= i; ++j) {
            const std::string letter_side = letter_key(letters, i - j, i);
            auto found = graphones.find(letter_side);
            if (found == graphones.end()) continue;
            for (const auto& phoneme_side : found->second) {
                const std::string key = letter_side + jsm_field_separator + phoneme_side.first;
                score[i].record(best_predecessor(transitions, score[i - j].all(), i - j, key));
            }
        }
        if (score[i].empty()) {
            // No graphone ends here: the letter stands alone without phonemes,
            // carried by the best state before it.
            state fallback{
                letters[i - 1] + jsm_field_separator + jsm_empty_symbol, impossible, {i - 1, {}}};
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
                state s = best_predecessor(transitions, settled, i, key);
                if (s.score > impossible) score[i].record(std::move(s));
            }
        }
    }

    // Final step: the first state always takes the place, later ones only
    // when strictly better.
    back_pointer end{0, {}};
    bool have_end = false;
    double best = impossible;
    for (const state& h : score[n].all()) {
        const double v = log_of(transitions.probability(h.key, jsm_empty_symbol)) + h.score;
        if (!have_end || v > best) {
            best = v;
            end = {n, h.key};
            have_end = true;
        }
    }

    std::vector<back_pointer> path{end};
    // Every step goes to an earlier position or to a longer graphone at the
    // same one, so the walk is bounded; the bound guards malformed states.
    for (std::size_t steps = 0; path.back().position >= 1 && steps <= 2 * n + 2; ++steps) {
        const state* s = score[path.back().position].find(path.back().key);
        if (!s) break;
        path.push_back(s->back);
    }

    std::vector<graphone> result;
    for (std::size_t t = path.size() - 1; t > 0; --t) {
        const back_pointer& from = path[t];
        const back_pointer& to = path[t - 1];
        string_list covered(letters.begin() + static_cast<std::ptrdiff_t>(from.position),
                            letters.begin() + static_cast<std::ptrdiff_t>(to.position));
        result.emplace_back(std::move(covered), phonemes_of(to.key));
    }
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
