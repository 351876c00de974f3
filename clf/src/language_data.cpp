/*
 * Lists the language resources as a fixed table and turns each row into a chain of resource
 * wrappers around a file. The row's kind chooses the wrappers, its split flags go to the table
 * layer and its layout number goes to the multidict layer. register_language_resources builds
 * every row against one data folder and registers them in table order. language_data_table exposes
 * the same rows to other code.
 */
#include "clf/language_data.h"

#include "clf/data_resources.h"
#include "clf/dictionary.h"
#include "clf/jsm.h"

namespace clf {

namespace {

using chain = language_data_row::chain;

constexpr int blank = table_resource::split_blank;
// The flag set that also drops empty fields is used only by the cmudict row.
constexpr int blank_no_empty = table_resource::split_blank | table_resource::drop_empty_fields;

// Each row holds the resource name, a file path appended to the data folder, the wrapper chain,
// the split flags and a layout. make_language_resource reads the layout only for multidict chains.
const std::array<language_data_row, 18> table{{
    {"cmudict", "/cmudict-07b.txt", chain::table_multidict, blank_no_empty, 1},
    {"english-arpabet-phonemes", "/english-arpabet-phones.txt", chain::table, blank, 0},
    {"english-arpabet-jsm", "/english-arpabet-jsm.data", chain::binary_jsm, 0, 0},
    {"japanese-romaji-phonemes", "/japanese-romaji-phones.txt", chain::table, blank, 0},
    {"japanese-romaji-dict", "/japanese-romaji-dict.txt", chain::table_multidict, blank, 0},
    {"japanese-romaji-jsm", "/japanese-romaji-jsm.data", chain::binary_jsm, 0, 0},
    {"japanese-kanji-jsm", "/japanese-kanji-jsm.data", chain::binary_jsm, 0, 0},
    {"japanese-tokenizer", "/japanese-tokenizer.data", chain::binary_float, 0, 0},
    {"japanese-hira2romaji-dict", "/japanese-hira2romaji-dict.txt", chain::table_dict, blank, 0},
    {"japanese-kata2romaji-dict", "/japanese-kata2romaji-dict.txt", chain::table_dict, blank, 0},
    {"japanese-sute2romaji-dict", "/japanese-sute2romaji-dict.txt", chain::table_dict, blank, 0},
    {"cedict", "/cedict.txt", chain::table_multidict, blank, 2},
    {"mandarin-xsampa-phonemes", "/mandarin-xsampa-phones.txt", chain::table, blank, 0},
    {"mandarin-xsampa-dict", "/mandarin-xsampa-dict.txt", chain::table_multidict, blank, 0},
    {"mandarin-xsampa-jsm", "/mandarin-xsampa-jsm.data", chain::binary_jsm, 0, 0},
    {"mandarin-pinyin-c-phonemes", "/mandarin-pinyin-c-phones.txt", chain::table, blank, 0},
    {"mandarin-pinyin-c-dict", "/mandarin-pinyin-c-dict.txt", chain::table_multidict, blank, 0},
    {"mandarin-pinyin-c-jsm", "/mandarin-pinyin-c-jsm.data", chain::binary_jsm, 0, 0},
}};

} // namespace

const std::array<language_data_row, 18>& language_data_table() {
    return table;
}

std::unique_ptr<resource> make_language_resource(const language_data_row& row,
                                                 const std::string& folder) {
    // The file_resource is always the innermost layer and carries the row's name. Table kinds put
    // a table_resource over it, and binary kinds put a binary_resource under their decoder.
    std::unique_ptr<resource> file = std::make_unique<file_resource>(row.name, folder + row.file);
    switch (row.kind) {
        case chain::table:
            return std::make_unique<table_resource>(std::move(file), row.split_flags);
        case chain::table_dict:
            return std::make_unique<dict_resource>(
                std::make_unique<table_resource>(std::move(file), row.split_flags));
        case chain::table_multidict:
            return std::make_unique<multidict_resource>(
                std::make_unique<table_resource>(std::move(file), row.split_flags), row.layout);
        case chain::binary_jsm:
            return std::make_unique<jsm_resource>(
                std::make_unique<binary_resource>(std::move(file)));
        case chain::binary_float:
            return std::make_unique<float_resource>(
                std::make_unique<binary_resource>(std::move(file)));
    }
    // Reached only for a kind outside the listed enumerators, which returns the bare file resource
    // unwrapped.
    return file;
}

void register_language_resources(const std::string& folder) {
    // Rows are registered in table order, each with its own freshly built chain.
    for (const auto& row : table)
        add_resource(make_language_resource(row, folder));
}

} // namespace clf
