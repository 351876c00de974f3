// Rule selection for one segmentation position and the cost adjustment of its
// candidates, over a synthetic ruleset of a few hundred rules.
#include "config/ruleset.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const std::vector<std::string> phones = {"sil", "a", "i", "u", "e", "o", "k", "s",
                                         "t",   "n", "h", "m", "r", "w", "g", "d"};

// Each rule gets five context and five candidate patterns from pick = (7r + 3i) % 19: picks 0 to
// 11 give "*", 12 to 18 give "+" and a phone. Example r = 2, i = 1: pick 17 gives "+a" (phones[17
// % 16]), and as 17 % 3 = 2 the candidate pattern is "*".
tovek::ruleset synthetic_rules(int count) {
    tovek::ruleset rules;
    for (int r = 0; r < count; ++r) {
        tovek::rule rule;
        for (int i = 0; i < 5; ++i) {
            const int pick = (r * 7 + i * 3) % 19;
            rule.context_patterns.push_back(
                pick < 12 ? std::string("*")
                          : "+" + phones[static_cast<std::size_t>(pick) % phones.size()]);
            rule.candidate_patterns.push_back(pick % 3 == 0   ? std::string("=")
                                              : pick % 3 == 1 ? std::string("~")
                                                              : std::string("*"));
        }
        // Weights alternate between 0.25 on even rules and -0.5 on odd ones.
        rule.weight = (r % 2 == 0) ? 0.25 : -0.5;
        rules.rules.push_back(std::move(rule));
    }
    return rules;
}

std::vector<std::vector<std::string>> synthetic_candidates(int count) {
    std::vector<std::vector<std::string>> candidates;
    for (int c = 0; c < count; ++c) {
        std::vector<std::string> context;
        for (int i = 0; i < 5; ++i)
            context.push_back(phones[static_cast<std::size_t>(c * 5 + i * 11) % phones.size()]);
        candidates.push_back(std::move(context));
    }
    return candidates;
}

void BM_SelectAndApply(benchmark::State& state) {
    const tovek::ruleset rules = synthetic_rules(static_cast<int>(state.range(0)));
    const auto candidates = synthetic_candidates(static_cast<int>(state.range(1)));
    const std::vector<std::string> position = {"sil", "k", "a", "t", "o"};
    for (auto _ : state) {
        // Selection sits inside the timed loop, so each iteration pays for narrowing as well as
        // for applying.
        const tovek::ruleset narrowed = rules.select(position);
        double total = 0.0;
        for (const auto& candidate : candidates) {
            // cost restarts at 1.0 for every candidate before apply is given it.
            double cost = 1.0;
            narrowed.apply(candidate, cost);
            total += cost;
        }
        benchmark::DoNotOptimize(total);
    }
    // Items are candidates, range(1) of them per iteration.
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

BENCHMARK(BM_SelectAndApply)->Args({300, 3000})->Args({800, 5000});

} // namespace
