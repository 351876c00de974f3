// Decoding speed of the committed English grapheme-to-phoneme model, in
// words per second, over a fixed list of words.
#include "clf/data_resources.h"
#include "clf/jsm.h"
#include "clf/strings.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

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

// Loads the English model on the first call only; the static keeps it for the rest of the process,
// so load time stays out of every timed loop. The path comes from the ATELIER_CLF_DATA_DIR macro,
// and a failed load throws with that path in the message.
const clf::jsm_model& english_model() {
    static const std::unique_ptr<clf::jsm_model> model = [] {
        clf::set_data_dir("");
        const std::string path = std::string(ATELIER_CLF_DATA_DIR) + "/english-arpabet-jsm.data";
        clf::jsm_resource resource(std::make_unique<clf::binary_resource>(
            std::make_unique<clf::file_resource>("english-arpabet-jsm", path)));
        auto m = std::make_unique<clf::jsm_model>();
        // By short-circuit, load_resource is reached only when resource.load() succeeded.
        if (!resource.load() || !m->load_resource(&resource))
            throw std::runtime_error("cannot load " + path);
        return m;
    }();
    return *model;
}

void BM_word_to_phonemes(benchmark::State& state) {
    const auto& model = english_model();
    // Sums output lengths over every iteration so the counter below can give the mean per word.
    std::size_t phonemes = 0;
    for (auto _ : state) {
        for (const auto& w : words) {
            auto p = model.word_to_phonemes(w);
            phonemes += p.size();
            benchmark::DoNotOptimize(p);
        }
    }
    // One item is one word, 40 per iteration.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words.size()));
    // Example: if the 40 words yield 240 phonemes per pass, the counter reads 6.0 whatever the
    // iteration count.
    state.counters["phonemes_per_word"] =
        static_cast<double>(phonemes) / static_cast<double>(state.iterations() * words.size());
}
BENCHMARK(BM_word_to_phonemes)->Unit(benchmark::kMillisecond);

// The same words on the string-keyed tables the decoder used before.
void BM_word_to_phonemes_string_tables(benchmark::State& state) {
    const auto& model = english_model();
    for (auto _ : state) {
        for (const auto& w : words) {
            // decode_reference takes the word split into UTF-8 characters, as decode does below,
            // not the plain string word_to_phonemes takes.
            auto g = model.decode_reference(clf::split_utf8(w, true));
            benchmark::DoNotOptimize(g);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_word_to_phonemes_string_tables)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// Common kanji words through the committed kanji model; with
// CLF_BENCH_KANJI_BEFORE naming another model file, that model runs beside
// it on the same words.
const std::vector<std::string> kanji_words = {
    "桜",   "花",   "咲く",   "風",   "夜",   "一緒", "場合", "行く", "時々", "星空", "私",
    "必要", "日本", "東京都", "学校", "花火", "歌う", "目的", "交通", "資料", "社会", "小学校",
};

// Unlike english_model, this builds a new model on every call, so each kanji benchmark loads its
// file once, before its timed loop.
std::unique_ptr<clf::jsm_model> load_model(const std::string& path) {
    clf::set_data_dir("");
    clf::jsm_resource resource(std::make_unique<clf::binary_resource>(
        std::make_unique<clf::file_resource>("japanese-kanji-jsm", path)));
    auto m = std::make_unique<clf::jsm_model>();
    if (!resource.load() || !m->load_resource(&resource))
        throw std::runtime_error("cannot load " + path);
    return m;
}

void kanji_words_per_second(benchmark::State& state, const std::string& path) {
    const auto model = load_model(path);
    for (auto _ : state)
        for (const auto& w : kanji_words) {
            auto g = model->decode(clf::split_utf8(w, true));
            benchmark::DoNotOptimize(g);
        }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kanji_words.size()));
}

// Registers the kanji benchmarks when this file's statics are initialised; the bool only gives the
// lambda a place to run. The "before" run exists only when CLF_BENCH_KANJI_BEFORE is set at that
// moment, and its value is used as the model path as it stands.
const bool kanji_registered = [] {
    benchmark::RegisterBenchmark("BM_kanji_decode/committed", kanji_words_per_second,
                                 std::string(ATELIER_CLF_DATA_DIR) + "/japanese-kanji-jsm.data")
        ->Unit(benchmark::kMillisecond);
    if (const char* before = std::getenv("CLF_BENCH_KANJI_BEFORE"))
        benchmark::RegisterBenchmark("BM_kanji_decode/before", kanji_words_per_second,
                                     std::string(before))
            ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
