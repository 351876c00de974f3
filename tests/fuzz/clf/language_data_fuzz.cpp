// Feeds arbitrary bytes through the readers of language data files: tables at
// every separator, the four dictionary formats, the kana tables, phone lists
// and half-float weights.
#include "clf/char_class.h"
#include "clf/data_resources.h"
#include "clf/dictionary.h"
#include "clf/phoneset.h"
#include "clf/strings.h"

#include <cstdint>
#include <cstring>
#include <exception>

namespace {

// A table already holding its rows, standing in for the file chain below.
std::unique_ptr<clf::table_resource> loaded_table(const clf::string_table& rows) {
    auto table = std::make_unique<clf::table_resource>(nullptr, 0);
    table->rows = rows;
    table->loaded = true;
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    for (char separator : {' ', ',', '\t'}) {
        clf::string_table rows = clf::split_table(text, separator, true);
        for (int format = 0; format <= 4; ++format) {
            clf::multidict_resource dict(loaded_table(rows), format);
            try {
                dict.load();
            } catch (const clf::resource::cast_error&) {
                if (format <= 3) __builtin_trap();
            }
        }
        clf::dict_resource kana(loaded_table(rows));
        kana.load();
        clf::phoneset phones;
        if (phones.load(rows)) {
            for (const std::string& name : phones.names) {
                if (phones.get_class(name) < 0 || phones.get_class(name) > 10) __builtin_trap();
            }
            phones.to_table();
        }
    }

    auto bytes = std::make_unique<clf::binary_resource>(nullptr);
    bytes->data = std::make_unique<std::uint8_t[]>(size);
    if (size > 0) std::memcpy(bytes->data.get(), data, size);
    bytes->size = static_cast<std::int32_t>(size);
    clf::float_resource halves(std::move(bytes));
    if (!halves.load() || halves.values.size() != size / 2) __builtin_trap();

    try {
        for (const std::string& c : clf::split_utf8(text, true)) clf::punctuation_class(c);
    } catch (const std::exception&) {
        // Running out of bytes or an invalid code point: reported, not hidden.
    }
    clf::to_wide(text);
    return 0;
}
