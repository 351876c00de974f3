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
        const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyz'") ==
                                                std::string::npos;
        if (!plain) continue;
        if (filter != all_words && is_held_out(word) != (filter == held_out_words)) continue;
        corpus[word] = readings;
    }
    return corpus;
}

std::size_t entry_count(const clf::jsm_table& table) {
    std::size_t n = 0;
    for (const auto& [outer, group] : table.entries)
        n += group.size();
    return n;
}

trained_model train(const pronouncing_corpus& corpus, int epochs, const clf::jsm_options& options,
                    double inventory_mass) {
    const auto dict = training_dictionary(corpus);
    trained_model t;
    const auto start = std::chrono::steady_clock::now();
    t.model = clf::train_jsm(*dict, epochs, options, &t.statistics);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
    auto largest = [&] {
        std::size_t n = 0;
        for (const auto& [outer, group] : model.transitions.entries)
            n = std::max(n, group.size());
        return n;
    };
    if (largest() <= 32767) return {1.0, 1.0};
    // Each group's values sum to 1, so the table's mass is its group count.
    // Search the largest share of it whose pruning lets every group fit.
    const double total = static_cast<double>(model.transitions.entries.size());
    const clf::jsm_table original = model.transitions;
    double low = 0.0, high = 1.0; // low fits (everything cut), high does not
    for (int step = 0; step < 30; ++step) {
        const double mid = (low + high) / 2;
        model.transitions = original;
        clf::prune(model.transitions, mid * total);
        (largest() <= 32767 ? low : high) = mid;
    }
    model.transitions = original;
    const double kept = clf::prune(model.transitions, low * total);
    if (largest() > 32767)
        throw tool_error("the transition table cannot be pruned to 16-bit groups");
    return {low * total, kept};
}

namespace {

// True when the graphone key names a graphone of the inventory (or is the
// word boundary).
bool in_inventory(const clf::jsm_table& inventory, const std::string& key) {
    if (key == clf::jsm_empty_symbol) return true;
    const auto comma = key.find(clf::jsm_field_separator);
    if (comma == std::string::npos) return false;
    const auto group = inventory.entries.find(key.substr(0, comma));
    return group != inventory.entries.end() && group->second.count(key.substr(comma + 1));
}

} // namespace

double shrink_to_size(clf::jsm_model& model, std::size_t max_bytes) {
    if (clf::encode_jsm_file(model).size() <= max_bytes) return 1.0;
    double inventory_mass = 0.0;
    for (const auto& [outer, group] : model.inventory.entries)
        for (const auto& [inner, value] : group)
            inventory_mass += value;
    const clf::jsm_table inventory = model.inventory;
    const clf::jsm_table transitions = model.transitions;
    // Prunes the inventory, then drops the transitions of graphones the
    // decoder can no longer form: they could never be read.
    auto apply = [&](double share) {
        model.inventory = inventory;
        clf::prune(model.inventory, share * inventory_mass);
        model.inventory.floor = 0.0; // the decoder never reads it
        model.transitions = transitions;
        for (auto outer = model.transitions.entries.begin();
             outer != model.transitions.entries.end();) {
            if (!in_inventory(model.inventory, outer->first)) {
                outer = model.transitions.entries.erase(outer);
                continue;
            }
            auto& group = outer->second;
            for (auto inner = group.begin(); inner != group.end();)
                inner = in_inventory(model.inventory, inner->first) ? std::next(inner)
                                                                    : group.erase(inner);
            outer = group.empty() ? model.transitions.entries.erase(outer) : std::next(outer);
        }
    };
    double low = 0.0, high = 1.0; // low fits, high does not
    for (int step = 0; step < 20; ++step) {
        const double mid = (low + high) / 2;
        apply(mid);
        (clf::encode_jsm_file(model).size() <= max_bytes ? low : high) = mid;
    }
    apply(low);
    return low;
}

std::unique_ptr<clf::jsm_model> read_model(const std::string& folder, const std::string& file) {
    auto resource = std::make_unique<clf::jsm_resource>(std::make_unique<clf::binary_resource>(
        std::make_unique<clf::file_resource>(file, folder + file)));
    auto loaded = std::make_unique<clf::jsm_model>();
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
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            for (std::size_t i; (i = next++) < words.size();)
                hypotheses[i] = model.word_to_phonemes(words[i]->first);
        });
    for (auto& t : threads)
        t.join();
    quality q;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& readings = words[i]->second;
        score_word(q.with_stress, hypotheses[i], readings);
        std::vector<std::vector<std::string>> plain;
        for (const auto& r : readings)
            plain.push_back(strip_stress(r));
        score_word(q.without_stress, strip_stress(hypotheses[i]), plain);
    }
    return q;
}

} // namespace clfdata
