/*
 * Builds, trains and checks joint-sequence pronunciation models. A pronouncing corpus is first
 * screened symbol by symbol into an in-memory dictionary, then handed to clf::train_jsm, and the
 * resulting graphone inventory may be pruned to a share of its probability mass. fit_group_sizes
 * separately trims only those transition groups too large for the 16-bit count the binary file
 * holds. write_and_reload and read_model pass the model through file, binary and jsm resources.
 * evaluate decodes held-out words on all cores and scores them twice, once with stress digits and
 * once without.
 */
#include "models.h"

#include "convert.h"
#include "load_back.h"

#include "clf/data_resources.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <limits>
#include <thread>

namespace clfdata {

std::unique_ptr<clf::multidict_resource> training_dictionary(const pronouncing_corpus& corpus) {
    auto dict =
        std::make_unique<clf::multidict_resource>(nullptr, clf::multidict_resource::format_plain);
    // Every letter and every phoneme is checked before the entry is stored, so the first unsafe
    // symbol aborts the whole dictionary with an error that names the word.
    for (const auto& [word, readings] : corpus) {
        for (const auto& letter : clf::split_utf8(word, false))
            if (!is_key_safe(letter))
                throw tool_error("letter '" + letter + "' of '" + word +
                                 "' would break the model keys");
        for (const auto& reading : readings)
            for (const auto& p : reading)
                if (!is_key_safe(p))
                    throw tool_error("phoneme '" + p + "' of '" + word +
                                     "' would break the model keys");
        dict->entries[word] = readings;
    }
    return dict;
}

pronouncing_corpus english_corpus(const std::string& folder, int filter) {
    const auto dict = load_multidict(folder, "/cmudict-07b.txt", 18, 1);
    pronouncing_corpus corpus;
    for (const auto& [word, readings] : dict->entries) {
        // Only nonempty headwords made wholly of lower-case a to z and the apostrophe pass; a
        // digit, a capital or any other character drops the word.
        const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyz'") ==
                                                std::string::npos;
        if (!plain) continue;
        // all_words skips this test. held_out_words keeps only the words for which is_held_out is
        // true. training_words keeps only those for which it is false, because is_held_out(word)
        // must then differ from false for the word to be skipped.
        if (filter != all_words && is_held_out(word) != (filter == held_out_words)) continue;
        corpus[word] = readings;
    }
    return corpus;
}

std::size_t entry_count(const clf::jsm_table& table) {
    std::size_t n = 0;
    // Counts the inner entries summed over all groups: groups of 3 and 5 entries give 8.
    for (const auto& [outer, group] : table.entries)
        n += group.size();
    return n;
}

trained_model train(const pronouncing_corpus& corpus, int epochs, const clf::jsm_options& options,
                    double inventory_mass) {
    const auto dict = training_dictionary(corpus);
    trained_model t;
    // The timing covers train_jsm alone, not the building of the dictionary or the pruning.
    const auto start = std::chrono::steady_clock::now();
    t.model = clf::train_jsm(*dict, epochs, options, &t.statistics);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Counted before pruning so both sizes can be reported; when inventory_mass is 1.0 or more, or
    // the inventory is empty, the two counts come out equal.
    t.inventory_before = entry_count(t.model->inventory);
    if (inventory_mass < 1.0 && !t.model->inventory.entries.empty()) {
        clf::prune(t.model->inventory, inventory_mass);
        // The decoder never reads the inventory's floor; keep the model's own.
        t.model->inventory.floor = 0.0;
    }
    t.inventory_after = entry_count(t.model->inventory);
    return t;
}

std::pair<double, double> fit_group_sizes(clf::jsm_model& model) {
    // Only a group that overflows its 16-bit count is pruned, and on its own:
    // its values sum to 1, so the largest share of that mass whose pruning
    // lets the group fit is found by bisection. Every other group stays whole.
    constexpr std::size_t limit = 32767;
    double smallest_share = 1.0;
    std::size_t before = 0, after = 0;
    for (auto& [outer, group] : model.transitions.entries) {
        before += group.size();
        if (group.size() > limit) {
            clf::jsm_table one;
            one.entries[outer] = group;
            // Kept unpruned so that each bisection probe restarts from the whole group, since
            // prune changes the table in place.
            const clf::jsm_table original = one;
            auto size_at = [&, &outer = outer](double share) {
                one = original;
                clf::prune(one, share);
                const auto it = one.entries.find(outer);
                return it == one.entries.end() ? std::size_t{0} : it->second.size();
            };
            double low = 0.0, high = 1.0; // low fits, high does not
            // Forty halvings narrow the interval to under 1e-12; low is only ever set to a share
            // whose pruned group fits.
            for (int step = 0; step < 40; ++step) {
                const double mid = (low + high) / 2;
                (size_at(mid) <= limit ? low : high) = mid;
            }
            // This size_at call is the last one, so `one` now holds the group pruned at low, which
            // the next line copies back; any later probe would leave a different pruning in place.
            // A group still over the limit at low, or an emptied table, stops the tool.
            if (size_at(low) > limit || one.entries.empty())
                throw tool_error("the transition group '" + outer +
                                 "' cannot be pruned to a 16-bit count");
            group = one.entries.at(outer);
            smallest_share = std::min(smallest_share, low);
        }
        after += group.size();
    }
    // With no group pruned, both values are 1.0. Otherwise, for example, a table of 100000 entries
    // whose one group of 40000 is cut to 32767 returns that group's share and 0.92767.
    if (after == before) return {1.0, 1.0};
    return {smallest_share, double(after) / double(before)};
}

std::unique_ptr<clf::jsm_model> read_model(const std::string& folder, const std::string& file) {
    auto resource = std::make_unique<clf::jsm_resource>(std::make_unique<clf::binary_resource>(
        std::make_unique<clf::file_resource>(file, folder + file)));
    auto loaded = std::make_unique<clf::jsm_model>();
    // The resource must load before load_resource reads from it; either failure gives the same
    // error.
    if (!resource->load() || !loaded->load_resource(resource.get()))
        throw tool_error(file + ": the model does not load");
    return loaded;
}

std::unique_ptr<clf::jsm_model>
write_and_reload(const clf::jsm_model& model, const std::string& folder, const std::string& file) {
    clf::write_jsm_file(model, folder + file);
    auto resource = std::make_unique<clf::jsm_resource>(std::make_unique<clf::binary_resource>(
        std::make_unique<clf::file_resource>(file, folder + file)));
    if (!resource->load()) throw tool_error(file + ": the model resource does not load");
    auto loaded = std::make_unique<clf::jsm_model>();
    if (!loaded->load_resource(resource.get()))
        throw tool_error(file + ": the model refuses the resource");
    // Only the numbers of groups in the inventory and in the transitions are compared, not their
    // contents.
    if (loaded->inventory.entries.size() != model.inventory.entries.size() ||
        loaded->transitions.entries.size() != model.transitions.entries.size())
        throw tool_error(file + ": the model read back holds other groups");
    return loaded;
}

quality evaluate(const clf::jsm_model& model, const pronouncing_corpus& held_out) {
    std::vector<const std::pair<const std::string, std::vector<std::vector<std::string>>>*> words;
    for (const auto& w : held_out)
        words.push_back(&w);
    std::vector<std::vector<std::string>> hypotheses(words.size());
    // hardware_concurrency may report 0, so at least one worker always runs.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            // Each thread claims the next index from the atomic counter, so every word is decoded
            // exactly once and each slot of hypotheses is written by one thread only.
            for (std::size_t i; (i = next++) < words.size();)
                hypotheses[i] = model.word_to_phonemes(words[i]->first);
        });
    // All workers are joined before scoring, so every hypothesis is complete when it is read.
    for (auto& t : threads)
        t.join();
    quality q;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& readings = words[i]->second;
        score_word(q.with_stress, hypotheses[i], readings);
        // For the second score both the hypothesis and every reference reading lose their stress
        // digits, so a word that differs only in stress counts as correct there alone.
        std::vector<std::vector<std::string>> plain;
        for (const auto& r : readings)
            plain.push_back(strip_stress(r));
        score_word(q.without_stress, strip_stress(hypotheses[i]), plain);
    }
    return q;
}

} // namespace clfdata
