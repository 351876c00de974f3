/*
 * Registers the language resources from its own table. Each row names a resource, its file under
 * the data folder, the chain of wrappers to build and the numbers handed to those wrappers. build
 * creates the file_resource first and wraps it according to the row's kind.
 * register_language_resources adds each built chain to the registry in table order.
 */
#include "clf/language_resources.h"

#include "clf/data_resources.h"
#include "clf/dictionary.h"
#include "clf/jsm.h"

#include <memory>

namespace clf {

namespace {

enum class chain { table, dict, multidict, jsm, floats };

// flags is passed to table_resource and layout to multidict_resource; chains over binary_resource
// use neither.
struct row {
    const char* name;
    const char* file;
    chain kind;
    int flags;
    int layout;
};

// In registration order.
constexpr row registration_table[] = {
    {"cmudict", "/cmudict-07b.txt", chain::multidict, 18, 1},
    {"english-arpabet-phonemes", "/english-arpabet-phones.txt", chain::table, 2, 0},
    {"english-arpabet-jsm", "/english-arpabet-jsm.data", chain::jsm, 0, 0},
    {"japanese-romaji-phonemes", "/japanese-romaji-phones.txt", chain::table, 2, 0},
    {"japanese-romaji-dict", "/japanese-romaji-dict.txt", chain::multidict, 2, 0},
    {"japanese-romaji-jsm", "/japanese-romaji-jsm.data", chain::jsm, 0, 0},
    {"japanese-kanji-jsm", "/japanese-kanji-jsm.data", chain::jsm, 0, 0},
    {"japanese-tokenizer", "/japanese-tokenizer.data", chain::floats, 0, 0},
    {"japanese-hira2romaji-dict", "/japanese-hira2romaji-dict.txt", chain::dict, 2, 0},
    {"japanese-kata2romaji-dict", "/japanese-kata2romaji-dict.txt", chain::dict, 2, 0},
    {"japanese-sute2romaji-dict", "/japanese-sute2romaji-dict.txt", chain::dict, 2, 0},
    {"cedict", "/cedict.txt", chain::multidict, 2, 2},
    {"mandarin-xsampa-phonemes", "/mandarin-xsampa-phones.txt", chain::table, 2, 0},
    {"mandarin-xsampa-dict", "/mandarin-xsampa-dict.txt", chain::multidict, 2, 0},
    {"mandarin-xsampa-jsm", "/mandarin-xsampa-jsm.data", chain::jsm, 0, 0},
    {"mandarin-pinyin-c-phonemes", "/mandarin-pinyin-c-phones.txt", chain::table, 2, 0},
    {"mandarin-pinyin-c-dict", "/mandarin-pinyin-c-dict.txt", chain::multidict, 2, 0},
    {"mandarin-pinyin-c-jsm", "/mandarin-pinyin-c-jsm.data", chain::jsm, 0, 0},
};

// The file resource is moved into exactly one chain. table_resource or binary_resource sits
// directly on the file, and the dict, multidict, jsm and float layers sit on top of those.
std::unique_ptr<resource> build(const row& r, const std::string& folder) {
    std::unique_ptr<resource> file = std::make_unique<file_resource>(r.name, folder + r.file);
    switch (r.kind) {
    case chain::table:
        return std::make_unique<table_resource>(std::move(file), r.flags);
    case chain::dict:
        return std::make_unique<dict_resource>(
            std::make_unique<table_resource>(std::move(file), r.flags));
    case chain::multidict:
        return std::make_unique<multidict_resource>(
            std::make_unique<table_resource>(std::move(file), r.flags), r.layout);
    case chain::jsm:
        return std::make_unique<jsm_resource>(std::make_unique<binary_resource>(std::move(file)));
    case chain::floats:
        return std::make_unique<float_resource>(std::make_unique<binary_resource>(std::move(file)));
    }
    // An enumerator not handled above yields nullptr, which is then passed unchanged to
    // add_resource.
    return nullptr;
}

}  // namespace

void register_language_resources(const std::string& folder) {
    // Each row is built against the same folder and added as soon as it is built.
    for (const auto& r : registration_table) add_resource(build(r, folder));
}

}  // namespace clf
