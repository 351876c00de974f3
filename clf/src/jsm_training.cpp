/*
 * Trains a graphone model from a pronunciation dictionary and exports it as string rows. train_jsm
 * first runs expectation maximisation over every word and reading pair. em_forward_backward sums
 * over all ways to cut a pair into graphones, and em_expectation_step adds each graphone's
 * posterior weight to a shared evidence table. em_maximisation_step then turns that evidence into
 * new graphone probabilities and zeroes it for the next epoch. The trained table drives
 * align_graphones, a best-path segmentation of each pair, and those segmentations give
 * probabilities between consecutive graphones. prune and to_table shrink and export the tables.
 */
#include "clf/jsm_training.h"

#include "clf/number_text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <locale>
#include <sstream>

namespace clf {

// --- Table access and n-gram estimation ---

double& entry(jsm_table& table, const std::string& outer, const std::string& inner) {
    // operator[] creates an empty group for an unseen outer key. A missing inner key is inserted
    // with the table's floor, so the first += on a new entry starts from the floor rather than
    // from 0.
    auto& group = table.entries[outer];
    auto it = group.find(inner);
    if (it == group.end()) it = group.emplace(inner, table.floor).first;
    return it->second;
}

namespace {

std::string side_key(const string_list& symbols) {
    // An empty side becomes jsm_empty_symbol. Other sides join their symbols with the first
    // character of jsm_symbol_separator, the same key that grow_left and grow_right build step by
    // step.
    if (symbols.empty()) return jsm_empty_symbol;
    std::string key = symbols.front();
    for (std::size_t i = 1; i < symbols.size(); ++i) {
        key += jsm_symbol_separator[0];
        key += symbols[i];
    }
    return key;
}

} // namespace

std::string make_graphone_key(const graphone& g) {
    // Letter key and phoneme key joined by jsm_field_separator, giving one key per graphone for
    // the transition table.
    return side_key(g.letters) + jsm_field_separator + side_key(g.phonemes);
}

jsm_table estimate_ngram_table(std::vector<graphone_sequence> sequences) {
    // Counts start at the floor 1e-12 through entry, so each raw count sits 1e-12 above a whole
    // number before normalising.
    jsm_table result(1e-12);
    for (const auto& sequence : sequences) {
        // An empty segmentation (a pair that could not be cut) has neither a
        // first nor a last graphone: it adds nothing.
        if (sequence.empty()) continue;
        std::vector<std::string> keys;
        keys.reserve(sequence.size());
        for (const auto& g : sequence)
            keys.push_back(make_graphone_key(g));
        // Bigram counts: each graphone key is counted as following the one before it, and
        // jsm_empty_symbol marks start and end. The sequence [g1, g2] adds (empty, g1), (g1, g2)
        // and (g2, empty).
        for (std::size_t i = 1; i < keys.size(); ++i)
            entry(result, keys[i - 1], keys[i]) += 1.0;
        entry(result, jsm_empty_symbol, keys.front()) += 1.0;
        entry(result, keys.back(), jsm_empty_symbol) += 1.0;
    }
    // Each history's counts are divided by their own sum, giving the probability of the next
    // graphone after that history. Counts 3 and 1 after one key become 0.75 and 0.25, ignoring the
    // floor.
    for (auto& [history, group] : result.entries) {
        double sum = 0.0;
        for (const auto& [token, value] : group)
            sum += value;
        for (auto& [token, value] : group)
            value /= sum;
    }
    // The sequences were taken by value, so this empties only the function's own copy.
    sequences.clear();
    return result;
}

bool load_text(jsm_table& table, const std::string& text) {
    return table.read_rows(split_table(text, '\t', true));
}

matrix make_matrix(int rows, int columns, double value) {
    // A row count of zero or below gives an empty matrix, and a negative column count is treated
    // as 0.
    if (rows <= 0) return {};
    return matrix(static_cast<std::size_t>(rows),
                  std::vector<double>(static_cast<std::size_t>(std::max(columns, 0)), value));
}

// --- Expectation maximisation ---

namespace {

struct sizes {
    int amin, amax, bmin, bmax;
};

// The lower bound of each side is 0 only when the options allow that side to be empty. The upper
// bound is the option's maximum.
sizes sizes_of(const jsm_options& o) {
    return {o.allow_empty_letters ? 0 : 1, o.max_letters, o.allow_empty_phonemes ? 0 : 1,
            o.max_phonemes};
}

// Key of symbols [first, first + count), grown one symbol at a time: to the
// left (the new symbol in front) or to the right.
void grow_left(std::string& key, int count, const string_list& symbols, int end) {
    // Each call must raise count by exactly one over the previous call on the same key. Count 0
    // leaves the empty-symbol key, 1 takes symbols[end-1], and each larger count puts one symbol
    // in front. For end 3 over c,a,t this gives "t", then "a"+separator+"t".
    if (count == 1)
        key = symbols[static_cast<std::size_t>(end - 1)];
    else if (count >= 2)
        key = symbols[static_cast<std::size_t>(end - count)] + jsm_symbol_separator[0] + key;
}

void grow_right(std::string& key, int count, const string_list& symbols, int start) {
    // Same stepping rule from the left edge: counts 1 and 2 from start 0 over c,a,t give "c", then
    // "c"+separator+"a".
    if (count == 1)
        key = symbols[static_cast<std::size_t>(start)];
    else if (count >= 2)
        key = key + jsm_symbol_separator[0] + symbols[static_cast<std::size_t>(start + count - 1)];
}

// Calls visit(a, b, letter key, phoneme key) for every graphone size that
// ends at (i, j), in ascending a, then ascending b.
template <typename Visit>
void each_graphone_ending_at(const sizes& s, const letter_sequence& letters,
                             const phoneme_sequence& phonemes, int i, int j, Visit&& visit) {
    // The phoneme key restarts for every letter count because grow_left builds on the previous,
    // shorter key. a and b are capped by i and j so no graphone reaches before the start. The pair
    // (0, 0) is skipped because an empty graphone would not advance.
    std::string letter_key = jsm_empty_symbol;
    for (int a = s.amin; a <= s.amax && a <= i; ++a) {
        grow_left(letter_key, a, letters, i);
        std::string phoneme_key = jsm_empty_symbol;
        for (int b = s.bmin; b <= s.bmax && b <= j; ++b) {
            grow_left(phoneme_key, b, phonemes, j);
            if (a == 0 && b == 0) continue;
            visit(a, b, letter_key, phoneme_key);
        }
    }
}

} // namespace

// f[i][j] holds the summed probability of all segmentations of the first i letters and j phonemes.
// b[i][j] holds the same for the rest of the pair, from (i, j) to (n, m). One pass fills both:
// while (i, j) walks forward in row order, (n - i, m - j) walks backward, so every cell a sum
// reads was stored in an earlier iteration.
std::pair<matrix, matrix> em_forward_backward(const jsm_options& options,
                                              const letter_sequence& letters,
                                              const phoneme_sequence& phonemes,
                                              const jsm_table& graphones) {
    const int n = static_cast<int>(letters.size());
    const int m = static_cast<int>(phonemes.size());
    const sizes s = sizes_of(options);
    matrix f = make_matrix(n + 1, m + 1, 0.0);
    matrix b = make_matrix(n + 1, m + 1, 0.0);
    // Seeds: the empty prefix and the empty suffix have probability 1. The (0, 0) iteration below
    // still computes sums but skips the store, so these seeds survive.
    f[0][0] = 1.0;
    b[static_cast<std::size_t>(n)][static_cast<std::size_t>(m)] = 1.0;
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= m; ++j) {
            const int ip = n - i;
            const int jp = m - j;
            double forward = 0.0;
            each_graphone_ending_at(
                s, letters, phonemes, i, j,
                [&, &f = f](int a, int bb, const std::string& lk, const std::string& pk) {
                    forward +=
                        f[static_cast<std::size_t>(i - a)][static_cast<std::size_t>(j - bb)] *
                        graphones.probability(lk, pk);
                });
            double backward = 0.0;
            std::string letter_key = jsm_empty_symbol;
            // Graphones starting at (ip, jp), mirroring each_graphone_ending_at, with bounds that
            // keep every graphone inside the pair.
            for (int a = s.amin; a <= s.amax && ip + a <= n; ++a) {
                grow_right(letter_key, a, letters, ip);
                std::string phoneme_key = jsm_empty_symbol;
                for (int bb = s.bmin; bb <= s.bmax && jp + bb <= m; ++bb) {
                    grow_right(phoneme_key, bb, phonemes, jp);
                    if (a == 0 && bb == 0) continue;
                    backward +=
                        b[static_cast<std::size_t>(ip + a)][static_cast<std::size_t>(jp + bb)] *
                        graphones.probability(letter_key, phoneme_key);
                }
            }
            if (i == 0 && j == 0) continue;
            f[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = forward;
            b[static_cast<std::size_t>(ip)][static_cast<std::size_t>(jp)] = backward;
        }
    }
    return {std::move(f), std::move(b)};
}

double em_expectation_step(const jsm_options& options, const letter_sequence& letters,
                           const phoneme_sequence& phonemes, const jsm_table& graphones,
                           jsm_evidence& evidence) {
    // Adds this pair's expected graphone counts to evidence and returns the pair's total
    // probability f[n][m]. A graphone spanning (i - a, j - b) to (i, j) weighs f at its start
    // times its probability times b at its end, divided by that total.
    const auto [f, b] = em_forward_backward(options, letters, phonemes, graphones);
    const int n = static_cast<int>(letters.size());
    const int m = static_cast<int>(phonemes.size());
    const double likelihood = f[static_cast<std::size_t>(n)][static_cast<std::size_t>(m)];
    // A pair with no segmentation under the options, or whose every path has probability zero,
    // leaves evidence untouched. The caller then counts it as skipped.
    if (likelihood == 0.0) return 0.0;
    const sizes s = sizes_of(options);
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= m; ++j) {
            const double back = b[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            each_graphone_ending_at(
                s, letters, phonemes, i, j,
                [&, &f = f](int a, int bb, const std::string& lk, const std::string& pk) {
                    const double weight =
                        ((f[static_cast<std::size_t>(i - a)][static_cast<std::size_t>(j - bb)] *
                          back) /
                         likelihood) *
                        graphones.probability(lk, pk);
                    // Touched even at weight 0.0: every graphone that fits
                    // keeps an evidence entry.
                    entry(evidence, lk, pk) += weight;
                });
        }
    }
    return likelihood;
}

double em_maximisation_step(jsm_table& graphones, jsm_evidence& evidence) {
    // Normalises over the whole evidence table, not per letter key. Counts 3 and 1 anywhere in the
    // table become probabilities 0.75 and 0.25. Only graphones present in the evidence are
    // rewritten. The return value is the summed absolute change, and counts are zeroed but kept
    // for the next epoch.
    if (evidence.entries.empty()) return 0.0;
    double total = 0.0;
    for (const auto& [letters, group] : evidence.entries)
        for (const auto& [phonemes, count] : group)
            total += count;
    if (total == 0.0) {
        // Nothing to normalise (0 / 0): keep the probabilities.
        for (auto& [letters, group] : evidence.entries)
            for (auto& [phonemes, count] : group)
                count = 0.0;
        return 0.0;
    }
    double delta = 0.0;
    for (auto& [letters, group] : evidence.entries) {
        for (auto& [phonemes, count] : group) {
            const double p = count / total;
            // A graphone missing from the table is inserted at the floor before being overwritten,
            // so its change is measured from the floor.
            double& value = entry(graphones, letters, phonemes);
            delta = delta + std::fabs(value - p);
            value = p;
            count = 0.0;
        }
    }
    return delta;
}

// --- Training ---

namespace {

// The dictionary's words in ascending byte order, each with its readings in
// stored order; validated UTF-8 split into characters.
jsm_corpus build_corpus(const multidict_resource& dictionary) {
    // Sorting pointers to the keys makes the pair order depend only on the words, so both
    // build_corpus calls in train_jsm see the same order.
    std::vector<const std::string*> words;
    words.reserve(dictionary.entries.size());
    for (const auto& [word, readings] : dictionary.entries)
        words.push_back(&word);
    std::sort(words.begin(), words.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
    jsm_corpus corpus;
    for (const std::string* word : words) {
        const letter_sequence letters = split_utf8(*word, false);
        // Each reading becomes its own pair, sharing the word's letters.
        for (const auto& reading : dictionary.entries.at(*word))
            corpus.emplace_back(letters, reading);
    }
    return corpus;
}

void progress_line(const std::string& label, double value) {
    std::ostringstream line;
    // The classic locale keeps '.' as the decimal mark whatever the global locale is. Building the
    // whole line first writes it to std::cout in one insertion.
    line.imbue(std::locale::classic());
    line << label << value << '\n';
    std::cout << line.str() << std::flush;
}

} // namespace

jsm_table train_graphone_table(const multidict_resource& dictionary, int epochs,
                               const jsm_options& options, jsm_training_statistics* statistics) {
    // Starts from an empty table with floor 1e-12 and runs epochs rounds. Each round applies the
    // expectation step to every pair, then one maximisation step. The reported total likelihood is
    // a sum of per-pair probabilities, not a product.
    jsm_table result(1e-12);
    jsm_evidence evidence(0.0);
    const jsm_corpus corpus = build_corpus(dictionary);
    // With epochs at 0 or below, the empty table is returned.
    if (epochs <= 0) return result;
    for (int epoch = 1; epoch <= epochs; ++epoch) {
        const auto start = std::chrono::steady_clock::now();
        std::cout << "Epoch " << std::to_string(epoch) << '\n' << std::flush;
        double total = 0.0;
        std::size_t skipped = 0;
        for (const auto& pair : corpus) {
            const double likelihood =
                em_expectation_step(options, pair.letters, pair.phonemes, result, evidence);
            if (likelihood == 0.0) ++skipped;
            total += likelihood;
        }
        progress_line("  Total likelihood = ", total);
        const double delta = em_maximisation_step(result, evidence);
        progress_line("  Delta = ", delta);
        // statistics is optional. When given, it receives one skipped count and one duration per
        // epoch, appended to what it already holds.
        if (statistics) {
            statistics->skipped_pairs.push_back(skipped);
            statistics->epoch_seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    return result;
}

graphone_sequence align_graphones(const jsm_options& options, const letter_sequence& letters,
                                  const phoneme_sequence& phonemes, const jsm_table& graphones,
                                  double* best_score) {
    // Finds the single most probable segmentation: the forward recurrence with max in place of
    // sum, keeping for each cell the start of the winning last graphone. An unreachable (n, m), or
    // a trace-back that meets a cell pointing to itself, returns an empty sequence. *best_score
    // still receives the final cell's score in those cases.
    const int n = static_cast<int>(letters.size());
    const int m = static_cast<int>(phonemes.size());
    const sizes s = sizes_of(options);
    using point = std::pair<int, int>;
    matrix score = make_matrix(n + 1, m + 1, 0.0);
    std::vector<std::vector<point>> back(
        static_cast<std::size_t>(n + 1),
        std::vector<point>(static_cast<std::size_t>(m + 1), {0, 0}));
    // Whether a cell lies on a real segmentation from (0, 0): cells that no
    // candidate reaches keep -1.0 and would otherwise lead the trace-back
    // through graphones the options forbid, or round in a circle.
    std::vector<std::vector<char>> reached(static_cast<std::size_t>(n + 1),
                                           std::vector<char>(static_cast<std::size_t>(m + 1), 0));
    score[0][0] = 1.0;
    reached[0][0] = 1;
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= m; ++j) {
            // A cell with no candidate keeps best -1.0 and source (0, j). Because the test is a
            // strict >, the first of equal candidates wins: the smallest letter count, then the
            // smallest phoneme count.
            double best = -1.0;
            point source{0, j};
            bool best_reached = false;
            each_graphone_ending_at(
                s, letters, phonemes, i, j,
                [&](int a, int b, const std::string& lk, const std::string& pk) {
                    const auto pi = static_cast<std::size_t>(i - a);
                    const auto pj = static_cast<std::size_t>(j - b);
                    const double candidate = score[pi][pj] * graphones.probability(lk, pk);
                    // A candidate on a real segmentation always beats one
                    // that is not; among equals the larger product wins.
                    const bool candidate_reached = reached[pi][pj] != 0;
                    if ((candidate_reached && !best_reached) ||
                        (candidate_reached == best_reached && candidate > best)) {
                        best = candidate;
                        source = {i - a, j - b};
                        best_reached = candidate_reached;
                    }
                });
            if (i == 0 && j == 0) continue;
            score[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = best;
            back[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = source;
            reached[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = best_reached;
        }
    }
    if (best_score) *best_score = score[static_cast<std::size_t>(n)][static_cast<std::size_t>(m)];
    if (!reached[static_cast<std::size_t>(n)][static_cast<std::size_t>(m)]) return {};
    std::vector<point> path{{n, m}};
    // Walks back from (n, m). A cell that points at itself ends the walk with an empty result
    // instead of looping forever.
    while (path.back() != point{0, 0}) {
        const point previous = back[static_cast<std::size_t>(path.back().first)]
                                   [static_cast<std::size_t>(path.back().second)];
        if (previous == path.back()) return {};
        path.push_back(previous);
    }
    std::reverse(path.begin(), path.end());
    graphone_sequence result;
    // Consecutive path points bound one graphone. (0,0), (2,1), (3,3) give letters [0,2) with
    // phonemes [0,1), then letters [2,3) with phonemes [1,3). An empty pair yields the path (0,0)
    // alone, and so an empty sequence.
    for (std::size_t t = 1; t < path.size(); ++t) {
        const auto [i0, j0] = path[t - 1];
        const auto [i1, j1] = path[t];
        result.emplace_back(string_list(letters.begin() + i0, letters.begin() + i1),
                            string_list(phonemes.begin() + j0, phonemes.begin() + j1));
    }
    return result;
}

std::unique_ptr<jsm_model> train_jsm(const multidict_resource& dictionary, int epochs,
                                     const jsm_options& options,
                                     jsm_training_statistics* statistics) {
    // Copies the options into the model, trains the graphone inventory, then segments every corpus
    // pair with that inventory. Graphone-to-graphone transitions are estimated from those
    // segmentations.
    auto model = std::make_unique<jsm_model>();
    model->empty_letters = options.allow_empty_letters;
    model->empty_phonemes = options.allow_empty_phonemes;
    model->max_letters = options.max_letters;
    model->max_phonemes = options.max_phonemes;
    const jsm_table graphones = train_graphone_table(dictionary, epochs, options, statistics);
    model->inventory.floor = graphones.floor;
    model->inventory.entries = graphones.entries;
    std::vector<graphone_sequence> segmentations;
    for (const auto& pair : build_corpus(dictionary)) {
        double score = 0.0;
        segmentations.push_back(
            align_graphones(options, pair.letters, pair.phonemes, model->inventory, &score));
        // An empty segmentation counts as unsegmented except for a pair with no letters and no
        // phonemes, where empty is the correct result.
        if (segmentations.back().empty() && !(pair.letters.empty() && pair.phonemes.empty()) &&
            statistics)
            ++statistics->unsegmented_pairs;
    }
    jsm_table ngrams = estimate_ngram_table(std::move(segmentations));
    model->transitions.floor = ngrams.floor;
    model->transitions.entries = std::move(ngrams.entries);
    return model;
}

// --- Pruning and export ---

double prune(jsm_table& table, double mass) {
    // Takes values from the largest down until their running sum first exceeds mass, and makes
    // that value the new floor. Every entry below the floor is erased, and so is any group left
    // empty. With values 0.5, 0.3, 0.2 and mass 0.6, the sum passes 0.6 at 0.3, so 0.2 is dropped
    // and 2/3 is returned. If the sum never exceeds mass, the floor stays as it was.
    std::vector<double> values;
    for (const auto& [outer, group] : table.entries)
        for (const auto& [inner, value] : group)
            values.push_back(value);
    std::sort(values.begin(), values.end());
    double sum = 0.0;
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        sum += *it;
        if (sum > mass) {
            table.floor = *it;
            break;
        }
    }
    std::size_t kept = 0;
    for (auto outer = table.entries.begin(); outer != table.entries.end();) {
        auto& group = outer->second;
        for (auto inner = group.begin(); inner != group.end();) {
            // Entries equal to the floor are kept.
            if (table.floor > inner->second) {
                inner = group.erase(inner);
            } else {
                ++kept;
                ++inner;
            }
        }
        outer = group.empty() ? table.entries.erase(outer) : std::next(outer);
    }
    return static_cast<double>(kept) / static_cast<double>(values.size());
}

string_table to_rows(const jsm_table& table) {
    string_table rows;
    for (const auto& [outer, group] : table.entries) {
        // Each group is written as a header row holding its outer key and entry count, followed by
        // one row per inner key with its value.
        rows.push_back({outer, std::to_string(group.size())});
        for (const auto& [inner, value] : group)
            rows.push_back({inner, double_to_string(value)});
    }
    return rows;
}

string_table to_table(const jsm_model& model) {
    string_table inventory = to_rows(model.inventory);
    string_table transitions = to_rows(model.transitions);
    string_table rows;
    rows.reserve(2 + inventory.size() + transitions.size());
    // The header row holds the two empty-side flags as "true" or "false" and the two maximum
    // sizes. The next row gives how many inventory rows and transition rows follow, in that order.
    rows.push_back({model.empty_letters ? "true" : "false", model.empty_phonemes ? "true" : "false",
                    std::to_string(model.max_letters), std::to_string(model.max_phonemes)});
    rows.push_back({std::to_string(inventory.size()), std::to_string(transitions.size())});
    for (auto& row : inventory)
        rows.push_back(std::move(row));
    for (auto& row : transitions)
        rows.push_back(std::move(row));
    return rows;
}

} // namespace clf
