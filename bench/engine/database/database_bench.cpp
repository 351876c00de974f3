// Unit lookup on a synthetic voice of 1,000 entries of 50 labels, with and
// without a context.
#include "database/database.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

std::shared_ptr<tovek::database> synthetic() {
    static const char* phones[] = {"a", "i", "u", "e", "o", "k", "s", "t", "n", "h", "m", "r"};
    auto db = std::make_shared<tovek::database>();
    for (int e = 0; e < 1000; ++e) {
        tovek::database::entry entry;
        entry.name = "e" + std::to_string(e);
        entry.group = e % 2 == 0 ? "soft" : "hard";
        entry.attribute = entry.group;
        for (int l = 0; l < 50; ++l)
            entry.labels.append(phones[(e * 7 + l * 5) % 12], true, 0.1 * (l + 1));
        db->entries.push_back(std::move(entry));
    }
    db->build_unit_index();
    db->config.groups.pairs.mark("soft", "ctx");
    return db;
}

void find_units(benchmark::State& state) {
    const auto db = synthetic();
    const std::string context = state.range(0) == 0 ? "" : "soft";
    const bool pair_mode = state.range(0) == 2;
    for (auto _ : state) {
        auto units = db->find_units("a", pair_mode ? "ctx" : context, pair_mode);
        benchmark::DoNotOptimize(units.data());
    }
}
// 0: no context, 1: by attribute, 2: by pair.
BENCHMARK(find_units)->Arg(0)->Arg(1)->Arg(2);

} // namespace
