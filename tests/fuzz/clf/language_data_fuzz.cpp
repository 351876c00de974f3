// Feeds arbitrary bytes through the readers of language data files: tables at
// every separator, the four dictionary formats, the kana tables, phone lists
// and half-float weights.
#include "clf/char_class.h"
#include "clf/data_resources.h"
#include "clf/dictionary.h"
#include "clf/phoneset.h"
#include "clf/strings.h"
#include "clf/tokenizer.h"

#include <cstdint>
#include <cstdlib>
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

    // The word splitter's model in both forms; small bit counts only, so a
    // mutated seed cannot make every run allocate the largest table.
    auto small_model = [](float bits_a, float bits_b) {
        return bits_a >= 0 && bits_a <= 10 && bits_b >= 0 && bits_b <= 10;
    };
    clf::tokenizer splitter(0, 0, 0, 0, 0, 0, 0.9, 0.1);
    if (halves.values.size() >= 8 && small_model(halves.values[0], halves.values[1]) &&
        splitter.load_floats(halves.values))
        splitter.segment({"a", "\xE3\x81\x82", " ", "\xE6\x97\xA5"});
    const clf::string_table rows = clf::split_table(text, ' ', true);
    if (!rows.empty() && rows[0].size() == 6 &&
        small_model(std::atof(rows[0][0].c_str()), std::atof(rows[0][1].c_str())) &&
        splitter.load_table(rows))
        splitter.segment({"x", "y", "z"});

    try {
        for (const std::string& c : clf::split_utf8(text, true))
            clf::punctuation_class(c);
    } catch (const std::exception&) {
        // Running out of bytes or an invalid code point: reported, not hidden.
    }
    clf::to_wide(text);
    return 0;
}
