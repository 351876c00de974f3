// Decoding speed of the committed English grapheme-to-phoneme model, in
// words per second, over a fixed list of words.
#include "clf/data_resources.h"
#include "clf/jsm.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Words of the dictionary's held-out share (the same split as the quality
// figures in tools/clf-data/results.md).
const std::vector<std::string> words = {
    "aubin",       "banquets",    "bartender",     "basin",     "benzing",   "berntsen",
    "bibles",      "bloodiest",   "bohlman",       "brookes",   "bulldog",   "bussey",
    "clendaniel",  "communist's", "creatologists", "endive",    "esplanade", "evaluated",
    "finelli",     "gundel",      "hubris",        "ketterman", "lechuga",   "leinberger",
    "magrane",     "mainlander",  "marcoses",      "mccracken", "pancake",   "posa",
    "quattrocchi", "rapkin",      "regan",         "ricklefs",  "rogal",     "roggow",
    "rosenberry",  "sis",         "slokum",        "sterne",
};

const clf::jsm_model& english_model() {
    static const std::unique_ptr<clf::jsm_model> model = [] {
        clf::set_data_dir("");
        const std::string path = std::string(ATELIER_CLF_DATA_DIR) + "/english-arpabet-jsm.data";
        clf::jsm_resource resource(std::make_unique<clf::binary_resource>(
            std::make_unique<clf::file_resource>("english-arpabet-jsm", path)));
        auto m = std::make_unique<clf::jsm_model>();
        if (!resource.load() || !m->load_resource(&resource))
            throw std::runtime_error("cannot load " + path);
        return m;
    }();
    return *model;
}

void BM_word_to_phonemes(benchmark::State& state) {
    const auto& model = english_model();
    std::size_t phonemes = 0;
    for (auto _ : state) {
        for (const auto& w : words) {
            auto p = model.word_to_phonemes(w);
            phonemes += p.size();
            benchmark::DoNotOptimize(p);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words.size()));
    state.counters["phonemes_per_word"] =
        static_cast<double>(phonemes) / static_cast<double>(state.iterations() * words.size());
}
BENCHMARK(BM_word_to_phonemes)->Unit(benchmark::kMillisecond);

} // namespace
