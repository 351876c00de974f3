#include "clf/jsm.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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
    // extend in two halves: the value alone, and the note it leaves.
    static double value(double probability, double score) { return probability * score; }
    static bool positive(double probability, double score) {
        return probability > 0.0 && score > 0.0;
    }
    void note(bool positive) {
        if (positive) positive_candidate = true;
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
    static double value(double probability, double score) { return extend(probability, score); }
    static bool positive(double, double) { return false; }
    static void note(bool) {}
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

std::vector<graphone> jsm_model::decode_reference(string_list letters) const {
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

// --- The same decode on integer keys ---

// Every graphone key of the model (inventory graphones, transition histories
// and tokens) has a dense id; the transitions sit in one open-addressing
// table keyed by the pair of ids. The decoder then compares integers only,
// and visits candidates and states in the same order as the string tables,
// so every score and tie-break is the same.
struct jsm_index {
    static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

    std::vector<std::string> keys;
    std::unordered_map<std::string, std::uint32_t> ids;
    // Letter side -> its graphones' ids, in the inventory's order.
    std::unordered_map<std::string, std::vector<std::uint32_t>> groups;
    std::uint32_t boundary = none;
    double floor = 0.0;

    struct slot {
        std::uint64_t key;
        double value;
    };
    static constexpr std::uint64_t empty_slot = std::numeric_limits<std::uint64_t>::max();
    std::vector<slot> slots;
    std::size_t mask = 0;

    static std::size_t hash(std::uint64_t key) {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdULL;
        key ^= key >> 33;
        return static_cast<std::size_t>(key);
    }

    std::uint32_t id_of(const std::string& key) {
        auto [it, added] = ids.try_emplace(key, static_cast<std::uint32_t>(keys.size()));
        if (added) keys.push_back(key);
        return it->second;
    }

    std::uint32_t find_id(const std::string& key) const {
        auto it = ids.find(key);
        return it == ids.end() ? none : it->second;
    }

    void put(std::uint32_t history, std::uint32_t token, double value) {
        const std::uint64_t key = (static_cast<std::uint64_t>(history) << 32) | token;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            if (slots[i].key == empty_slot || slots[i].key == key) {
                slots[i] = {key, value};
                return;
            }
        }
    }

    // Each history's stored tokens and values: follow_tokens and
    // follow_values from follow_start[h] to follow_start[h + 1].
    std::vector<std::size_t> follow_start;
    std::vector<std::uint32_t> follow_tokens;
    std::vector<double> follow_values;

    std::size_t followers(std::uint32_t history) const {
        return history + 1 < follow_start.size() ? follow_start[history + 1] - follow_start[history]
                                                 : 0;
    }

    // Each history's first and last stored token in one place, so a step
    // passes a history with none of its candidates without touching the lists.
    struct token_span {
        std::uint32_t lowest, highest;
    };
    // Above every candidate id, so no step's range meets it.
    static constexpr token_span no_followers{std::numeric_limits<std::uint32_t>::max(), 0};
    std::vector<token_span> follow_span;

    // The stored value of a pair, or null.
    const double* stored(std::uint32_t history, std::uint32_t token) const {
        if (slots.empty()) return nullptr;
        const std::uint64_t key = (static_cast<std::uint64_t>(history) << 32) | token;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            if (slots[i].key == key) return &slots[i].value;
            if (slots[i].key == empty_slot) return nullptr;
        }
    }

    // The stored value, or the floor for a pair the table lacks (ids past
    // the known keys never match).
    double probability(std::uint32_t history, std::uint32_t token) const {
        if (slots.empty()) return floor;
        const std::uint64_t key = (static_cast<std::uint64_t>(history) << 32) | token;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            if (slots[i].key == key) return slots[i].value;
            if (slots[i].key == empty_slot) return floor;
        }
    }
};

namespace {

std::shared_ptr<const jsm_index> make_index(const jsm_model& model) {
    auto index = std::make_shared<jsm_index>();
    for (const auto& [letters, group] : model.inventory.entries) {
        auto& ids = index->groups[letters];
        ids.reserve(group.size());
        for (const auto& entry : group)
            ids.push_back(index->id_of(letters + jsm_field_separator + entry.first));
    }
    index->boundary = index->id_of(jsm_empty_symbol);
    index->floor = model.transitions.floor;

    std::size_t count = 0;
    for (const auto& entry : model.transitions.entries)
        count += entry.second.size();
    if (count > 0) {
        std::size_t capacity = 16;
        while (capacity < 2 * count)
            capacity *= 2;
        index->slots.assign(capacity, {jsm_index::empty_slot, 0.0});
        index->mask = capacity - 1;
        std::vector<std::vector<std::pair<std::uint32_t, double>>> follow;
        for (const auto& [history, group] : model.transitions.entries) {
            const std::uint32_t h = index->id_of(history);
            std::vector<std::pair<std::uint32_t, double>> tokens;
            tokens.reserve(group.size());
            for (const auto& [token, value] : group) {
                const std::uint32_t t = index->id_of(token);
                index->put(h, t, value);
                tokens.emplace_back(t, value);
            }
            // By token id: the graphones of one letter side have neighbouring
            // ids, so a decode step finds its candidates in one stretch.
            std::sort(tokens.begin(), tokens.end());
            if (follow.size() <= h) follow.resize(h + 1);
            follow[h] = std::move(tokens);
        }
        follow.resize(index->keys.size());
        index->follow_start.assign(1, 0);
        for (const auto& tokens : follow) {
            for (const auto& [t, value] : tokens) {
                index->follow_tokens.push_back(t);
                index->follow_values.push_back(value);
            }
            index->follow_start.push_back(index->follow_tokens.size());
            index->follow_span.push_back(
                tokens.empty() ? jsm_index::no_followers
                               : jsm_index::token_span{tokens.front().first, tokens.back().first});
        }
    }
    return index;
}

struct id_state {
    std::uint32_t key;
    double score;
    std::uint32_t back_position;
    std::uint32_t back_key; // jsm_index::none: no predecessor
};

// Which keys the position being filled holds, and where: one slot per key,
// stamped with the position's serial, so no table is cleared per position.
struct record_stamps {
    std::vector<std::uint64_t> stamp;
    std::vector<std::uint32_t> where;
    std::uint64_t next = 1;
};

// The states ending at one position in the order recorded; a later record
// of a key replaces the earlier one in its place.
class id_position_states {
public:
    const std::vector<id_state>& all() const { return states_; }
    bool empty() const { return states_.empty(); }
    // Starts filling this position; only one position is filled at a time.
    void begin(record_stamps& stamps) {
        states_.clear();
        spans_.clear();
        stamps_ = &stamps;
        serial_ = stamps.next++;
    }
    // For the position being filled.
    bool holds(std::uint32_t key) const {
        return key < stamps_->stamp.size() && stamps_->stamp[key] == serial_;
    }
    // Each state's follower span, beside the states, for the steps that
    // read them as predecessors; made for the states recorded so far.
    const jsm_index::token_span* spans(const jsm_index& index) {
        for (std::size_t k = spans_.size(); k < states_.size(); ++k) {
            const std::uint32_t h = states_[k].key;
            spans_.push_back(h < index.follow_span.size() ? index.follow_span[h]
                                                          : jsm_index::no_followers);
        }
        return spans_.data();
    }
    // For any position: a scan.
    const id_state* find(std::uint32_t key) const {
        for (const id_state& s : states_)
            if (s.key == key) return &s;
        return nullptr;
    }
    void record(const id_state& s) {
        if (holds(s.key)) {
            // The same key, so the same span.
            states_[stamps_->where[s.key]] = s;
            return;
        }
        if (s.key >= stamps_->stamp.size()) {
            stamps_->stamp.resize(static_cast<std::size_t>(s.key) + 1, 0);
            stamps_->where.resize(static_cast<std::size_t>(s.key) + 1, 0);
        }
        stamps_->stamp[s.key] = serial_;
        stamps_->where[s.key] = static_cast<std::uint32_t>(states_.size());
        states_.push_back(s);
    }

private:
    std::vector<id_state> states_;
    std::vector<jsm_index::token_span> spans_;
    record_stamps* stamps_ = nullptr;
    std::uint64_t serial_ = 0;
};

// The states' places by score, highest first, equal scores in order; only
// as far as someone has asked, since a search for the best usually stops
// near the top.
class score_ranking {
public:
    void reset(const std::vector<id_state>& states) {
        states_ = &states;
        top_count_ = 0;
        top_made_ = false;
        full_made_ = false;
    }
    std::size_t size() const { return states_->size(); }
    // The place of rank r.
    std::size_t at(std::size_t r) {
        if (!top_made_) make_top();
        if (r < top_count_) return top_[r];
        if (!full_made_) make_full();
        return order_[r];
    }

private:
    static constexpr std::size_t top_size = 8;

    bool higher(std::size_t x, std::size_t y) const {
        const auto& states = *states_;
        return states[x].score > states[y].score || (states[x].score == states[y].score && x < y);
    }

    // One pass keeps the first places of the order; searches rarely need more.
    void make_top() {
        const id_state* states = states_->data();
        const std::size_t n = states_->size();
        std::size_t count = 0;
        std::array<std::size_t, top_size> top;
        // The score at the last kept place: a state must beat it to get in.
        double bar = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            const double score = states[k].score;
            // Equal scores keep the earlier place, so an equal one stays out.
            if (count == top_size && !(score > bar)) continue;
            std::size_t at = count < top_size ? count++ : top_size - 1;
            while (at > 0 && score > states[top[at - 1]].score) {
                top[at] = top[at - 1];
                --at;
            }
            top[at] = k;
            bar = states[top[count - 1]].score;
        }
        top_ = top;
        top_count_ = count;
        top_made_ = true;
    }

    void make_full() {
        order_.resize(states_->size());
        for (std::size_t k = 0; k < order_.size(); ++k)
            order_[k] = k;
        std::sort(order_.begin(), order_.end(),
                  [this](std::size_t x, std::size_t y) { return higher(x, y); });
        full_made_ = true;
    }

    const std::vector<id_state>* states_ = nullptr;
    std::array<std::size_t, top_size> top_{};
    std::size_t top_count_ = 0;
    bool top_made_ = false, full_made_ = false;
    std::vector<std::size_t> order_;
};

// Buffers reused across the words a thread decodes.
struct decode_scratch {
    std::vector<std::int32_t> slot_of; // candidate key -> its place in the batch, or -1
    std::vector<double> stored_score;
    std::vector<std::int64_t> stored_state;
    std::vector<char> stored_positive;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs; // (candidate, state), stored
    std::vector<std::uint32_t> pair_start, pair_states;
    std::vector<std::uint32_t> fill;
    std::vector<std::uint32_t> mark; // per state: the last candidate serial it is stored for
    std::uint32_t serial = 0;
    record_stamps stamps;
    std::vector<id_position_states> positions;
    std::vector<score_ranking> rankings;
    std::vector<char> ordered;
    std::string letter_side;
    std::vector<id_state> batch;
    std::vector<std::uint32_t> fresh;
};

// For each candidate key in order, the state a best_predecessor over the
// states would give, with the same scores, tie-breaks and notes, without
// scoring every pair. Pairs the transitions lack all score
// value(floor, s), which never falls as s grows: of those, only the states
// with the highest scores can win, and a walk down the states sorted by
// score finds them. Stored pairs are few and scored one by one.
// Each result goes to `take` in candidate order.
template <class Scores, class Take>
void best_id_predecessors(Scores& scores, const jsm_index& index,
                          const std::vector<id_state>& states, const jsm_index::token_span* spans,
                          score_ranking& ranking, std::size_t position,
                          const std::uint32_t* candidates, std::size_t count,
                          decode_scratch& scratch, Take take) {
    if (count == 0) return;
    const double floor = index.floor;

    if (scratch.slot_of.size() < index.keys.size()) scratch.slot_of.resize(index.keys.size(), -1);
    scratch.stored_score.assign(count, Scores::none);
    scratch.stored_state.assign(count, -1);
    scratch.stored_positive.assign(count, 0);
    scratch.pairs.clear();
    for (std::size_t c = 0; c < count; ++c)
        scratch.slot_of[candidates[c]] = static_cast<std::int32_t>(c);

    const auto offer = [&](std::size_t c, std::size_t k, double probability) {
        const double s = states[k].score;
        scratch.pairs.emplace_back(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(k));
        if (Scores::positive(probability, s)) scratch.stored_positive[c] = 1;
        const double v = Scores::value(probability, s);
        if (v > scratch.stored_score[c]) {
            scratch.stored_score[c] = v;
            scratch.stored_state[c] = static_cast<std::int64_t>(k);
        }
    };

    // States in order, so that the first of equal stored scores keeps its place.
    std::uint32_t lowest = candidates[0], highest = candidates[0];
    for (std::size_t c = 1; c < count; ++c) {
        lowest = std::min(lowest, candidates[c]);
        highest = std::max(highest, candidates[c]);
    }
    for (std::size_t k = 0; k < states.size(); ++k) {
        const auto span = spans[k];
        if (span.lowest > highest || span.highest < lowest) continue;
        const std::uint32_t h = states[k].key;
        const auto first =
            index.follow_tokens.begin() + static_cast<std::ptrdiff_t>(index.follow_start[h]);
        const auto last =
            index.follow_tokens.begin() + static_cast<std::ptrdiff_t>(index.follow_start[h + 1]);
        for (auto it = std::lower_bound(first, last, lowest); it != last && *it <= highest; ++it)
            if (const std::int32_t slot = scratch.slot_of[*it]; slot >= 0)
                offer(
                    static_cast<std::size_t>(slot), k,
                    index
                        .follow_values[static_cast<std::size_t>(it - index.follow_tokens.begin())]);
    }

    // The stored states of each candidate, grouped by candidate.
    scratch.pair_start.assign(count + 1, 0);
    for (const auto& pair : scratch.pairs)
        ++scratch.pair_start[pair.first + 1];
    for (std::size_t c = 0; c < count; ++c)
        scratch.pair_start[c + 1] += scratch.pair_start[c];
    scratch.pair_states.resize(scratch.pairs.size());
    {
        std::vector<std::uint32_t>& fill = scratch.fill;
        fill.assign(scratch.pair_start.begin(), scratch.pair_start.end() - 1);
        for (const auto& pair : scratch.pairs)
            scratch.pair_states[fill[pair.first]++] = pair.second;
    }
    // Serials keep growing across calls, so the marks are never cleared.
    if (scratch.mark.size() < states.size()) scratch.mark.resize(states.size(), 0);
    if (scratch.serial > std::numeric_limits<std::uint32_t>::max() - count - 1) {
        std::fill(scratch.mark.begin(), scratch.mark.end(), 0);
        scratch.serial = 0;
    }

    for (std::size_t c = 0; c < count; ++c) {
        const std::uint32_t key = candidates[c];
        bool positive = scratch.stored_positive[c] != 0;
        const std::uint32_t serial = ++scratch.serial;
        for (std::uint32_t p = scratch.pair_start[c]; p < scratch.pair_start[c + 1]; ++p)
            scratch.mark[scratch.pair_states[p]] = serial;

        // The best of the pairs the table lacks: the first state, in the
        // states' order, of those scoring the highest.
        double floor_score = Scores::none;
        std::int64_t floor_state = -1;
        for (std::size_t r = 0; r < ranking.size(); ++r) {
            const std::size_t k = ranking.at(r);
            if (scratch.mark[k] == serial) continue;
            const double v = Scores::value(floor, states[k].score);
            if (floor_state < 0) {
                if (Scores::positive(floor, states[k].score)) positive = true;
                floor_score = v;
                floor_state = static_cast<std::int64_t>(k);
                if (!(v > Scores::none)) break;
            } else if (v == floor_score) {
                floor_state = std::min(floor_state, static_cast<std::int64_t>(k));
            } else {
                break;
            }
        }

        id_state best{key, Scores::none, static_cast<std::uint32_t>(position), jsm_index::none};
        std::int64_t winner = -1;
        if (scratch.stored_score[c] > best.score) {
            best.score = scratch.stored_score[c];
            winner = scratch.stored_state[c];
        }
        if (floor_state >= 0 &&
            (floor_score > best.score ||
             (winner >= 0 && floor_score == best.score && floor_state < winner))) {
            best.score = floor_score;
            winner = floor_state;
        }
        if (winner >= 0) best.back_key = states[static_cast<std::size_t>(winner)].key;
        scores.note(positive);
        scores.settle(best.score);
        take(best);
    }

    for (std::size_t c = 0; c < count; ++c)
        scratch.slot_of[candidates[c]] = -1;
}

template <class Scores>
bool decode_with_ids(Scores& scores, const jsm_model& model, const jsm_index& index,
                     const string_list& letters, std::vector<graphone>& result) {
    const std::size_t n = letters.size();
    thread_local decode_scratch scratch;
    // The positions' lists stay with the thread, so their memory is warm
    // for the next word; each is emptied when it is begun.
    auto& score = scratch.positions;
    if (score.size() < n + 1) score.resize(n + 1);
    score[0].begin(scratch.stamps);
    score[0].record({index.boundary, Scores::start, 0, jsm_index::none});
    // Each finished position's states ranked by score, made when first needed.
    auto& orders = scratch.rankings;
    if (orders.size() < n + 1) orders.resize(n + 1);
    auto& ordered = scratch.ordered;
    ordered.assign(n + 1, 0);

    // Keys no table knows (a letter standing alone) get ids past the known ones.
    std::vector<std::string> extra_keys;
    const auto key_text = [&](std::uint32_t id) -> const std::string& {
        return id < index.keys.size() ? index.keys[id] : extra_keys[id - index.keys.size()];
    };

    const std::size_t longest =
        model.max_letters > 0 ? static_cast<std::size_t>(model.max_letters) : 0;
    const auto letterless =
        model.empty_letters ? index.groups.find(jsm_empty_symbol) : index.groups.end();
    std::string& letter_side = scratch.letter_side;
    std::vector<id_state>& batch = scratch.batch;
    std::vector<std::uint32_t>& fresh = scratch.fresh;

    for (std::size_t i = 1; i <= n; ++i) {
        score[i].begin(scratch.stamps);
        for (std::size_t j = 1; j <= longest && j <= i; ++j) {
            letter_side = letters[i - j];
            for (std::size_t k = i - j + 1; k < i; ++k) {
                letter_side += jsm_symbol_separator;
                letter_side += letters[k];
            }
            auto found = index.groups.find(letter_side);
            if (found == index.groups.end()) continue;
            if (!ordered[i - j]) {
                orders[i - j].reset(score[i - j].all());
                ordered[i - j] = 1;
            }
            // The states before are another position's: the results go in directly.
            best_id_predecessors(scores, index, score[i - j].all(), score[i - j].spans(index),
                                 orders[i - j], i - j, found->second.data(), found->second.size(),
                                 scratch, [&](const id_state& s) { score[i].record(s); });
        }
        if (score[i].empty()) {
            const std::string text = letters[i - 1] + jsm_field_separator + jsm_empty_symbol;
            std::uint32_t key = index.find_id(text);
            if (key == jsm_index::none) {
                key = static_cast<std::uint32_t>(index.keys.size() + extra_keys.size());
                extra_keys.push_back(text);
            }
            id_state fallback{key, Scores::none, static_cast<std::uint32_t>(i - 1),
                              jsm_index::none};
            for (const id_state& h : score[i - 1].all()) {
                if (h.score > fallback.score) {
                    fallback.score = h.score;
                    fallback.back_key = h.key;
                }
            }
            score[i].record(fallback);
        }
        if (letterless != index.groups.end()) {
            // Keys already here are skipped; the group's keys are distinct,
            // so the states recorded in this loop never meet a later key.
            // The batch is scored before anything is recorded, so the
            // states as they stand serve as the settled ones.
            fresh.clear();
            for (const std::uint32_t key : letterless->second)
                if (!score[i].holds(key)) fresh.push_back(key);
            score_ranking& ranking = orders[i];
            ranking.reset(score[i].all());
            batch.clear();
            best_id_predecessors(scores, index, score[i].all(), score[i].spans(index), ranking, i,
                                 fresh.data(), fresh.size(), scratch,
                                 [&](const id_state& s) { batch.push_back(s); });
            for (const id_state& s : batch)
                if (s.score > Scores::none) score[i].record(s);
            // Ranked again when the finished position is first needed.
            ordered[i] = 0;
        }
        if (scores.underflow) return false;
    }

    std::size_t end_position = 0;
    std::uint32_t end_key = jsm_index::none;
    bool have_end = false;
    double best = -1.0;
    for (const id_state& h : score[n].all()) {
        const double v = scores.extend(index.probability(h.key, index.boundary), h.score);
        if (v > best || (Scores::logarithms && !have_end)) {
            best = v;
            end_position = n;
            end_key = h.key;
            have_end = true;
        }
    }
    scores.settle(best);
    if (scores.underflow) return false;

    std::vector<std::pair<std::size_t, std::uint32_t>> path{{end_position, end_key}};
    for (std::size_t steps = 0; path.back().first >= 1 && steps <= 2 * n + 2; ++steps) {
        const id_state* s = score[path.back().first].find(path.back().second);
        if (!s) break;
        path.emplace_back(s->back_position, s->back_key);
    }

    result.clear();
    for (std::size_t t = path.size() - 1; t > 0; --t) {
        const auto& from = path[t];
        const auto& to = path[t - 1];
        string_list covered(letters.begin() + static_cast<std::ptrdiff_t>(from.first),
                            letters.begin() + static_cast<std::ptrdiff_t>(to.first));
        result.emplace_back(std::move(covered), to.second == jsm_index::none
                                                    ? string_list{}
                                                    : phonemes_of(key_text(to.second)));
    }
    return true;
}

} // namespace

std::shared_ptr<const jsm_index> jsm_model::current_index() const {
    std::lock_guard<std::mutex> lock(index_mutex);
    if (!index) index = make_index(*this);
    return index;
}

void jsm_model::forget_index() {
    std::lock_guard<std::mutex> lock(index_mutex);
    index.reset();
}

void jsm_model::build_index() {
    auto fresh = make_index(*this);
    std::lock_guard<std::mutex> lock(index_mutex);
    index = std::move(fresh);
}

std::vector<graphone> jsm_model::decode(string_list letters) const {
    const auto tables = current_index();
    std::vector<graphone> result;
    product_scores products;
    if (decode_with_ids(products, *this, *tables, letters, result)) return result;
    log_scores logarithms;
    decode_with_ids(logarithms, *this, *tables, letters, result);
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
