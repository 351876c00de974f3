// Costs of the per-word work of the language front end: the graphone
// decoder, the Japanese word splitter and dictionary maximum matching.
#include "clf/jsm.h"
#include "clf/segmentation.h"
#include "clf/tokenizer.h"

#include <benchmark/benchmark.h>

namespace {

// A model over the 26 letters with one- and two-letter graphones and a
// transition from every single-letter graphone to every other.
void fill_model(clf::jsm_model& model) {
    for (char a = 'a'; a <= 'z'; ++a) {
        const std::string letter(1, a);
        model.inventory.entries[letter] = {{std::string(1, char(a - 32)), 1.0},
                                           {std::string(1, char(a - 32)) + "_H", 0.5}};
        for (char b = 'a'; b <= 'z'; b += 5)
            model.inventory.entries[letter + "_" + std::string(1, b)] = {{"X", 1.0}};
    }
    for (char a = 'a'; a <= 'z'; ++a)
        for (char b = 'a'; b <= 'z'; ++b)
            model.transitions.entries[std::string(1, a) + "," + char(a - 32)]
                                     [std::string(1, b) + "," + char(b - 32)] = 0.01;
}

void decode_word(benchmark::State& state) {
    clf::jsm_model model;
    fill_model(model);
    const std::string word = std::string("pronunciation").substr(0, std::size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(model.word_to_phonemes(word));
}
BENCHMARK(decode_word)->Arg(4)->Arg(8)->Arg(13);

// Every letter costs a transition of 0.01: at 60 letters the products stay in
// range, at 200 they underflow and the word is decoded again in logarithms.
void decode_long_word(benchmark::State& state) {
    clf::jsm_model model;
    fill_model(model);
    std::string word;
    while (word.size() < std::size_t(state.range(0)))
        word += "pronunciation";
    word.resize(std::size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(model.word_to_phonemes(word));
}
BENCHMARK(decode_long_word)->Arg(60)->Arg(200);

// A subclass scores its features as texts, as the splitter did before.
class text_features_tokenizer : public clf::tokenizer {
public:
    using clf::tokenizer::tokenizer;
};

template <class Splitter> void split_japanese_with(benchmark::State& state) {
    Splitter splitter(12, 14, 2, 2, 2, 2, 0.9, 0.1);
    std::vector<float> values = {12, 14, 2, 2, 2, 2};
    for (int i = 0; i < 172032; ++i)
        values.push_back(float((i * 7919) % 13) - 6.0f);
    splitter.load_floats(values);
    const clf::string_list text = clf::split_utf8(
        "\xE4\xBB\x8A\xE6\x97\xA5\xE3\x81\xAF\xE3\x81\x84\xE3\x81\x84\xE5\xA4\xA9\xE6\xB0\x97"
        "\xE3\x81\xA7\xE3\x81\x99\xE3\x81\xAD",
        true);
    for (auto _ : state)
        benchmark::DoNotOptimize(splitter.segment(text));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Characters per second: features hashed once per sentence, and as texts.
void split_japanese(benchmark::State& state) {
    split_japanese_with<clf::tokenizer>(state);
}
BENCHMARK(split_japanese);

void split_japanese_text_features(benchmark::State& state) {
    split_japanese_with<text_features_tokenizer>(state);
}
BENCHMARK(split_japanese_text_features);

void max_match(benchmark::State& state) {
    std::unordered_map<std::string, clf::string_table> dictionary;
    const clf::string_list chars = clf::split_utf8(
        "\xE4\xB8\xAD\xE5\x9B\xBD\xE4\xBA\xBA\xE6\xB0\x91\xE5\x85\xB1\xE5\x92\x8C\xE5\x9B\xBD",
        true);
    for (std::size_t i = 0; i + 1 < chars.size(); i += 2)
        dictionary[chars[i] + chars[i + 1]] = {};
    std::string text;
    for (int i = 0; i < 5; ++i)
        text += clf::join(chars, '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(clf::max_match_segment(dictionary, text, 6));
}
BENCHMARK(max_match);

} // namespace
