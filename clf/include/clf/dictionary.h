// Dictionaries built from a table: key -> reading (one or all of them).
#pragma once

#include "clf/resource.h"
#include "clf/strings.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace clf {

// One reading per key; a later row replaces an earlier one.
class dict_resource : public resource {
public:
    explicit dict_resource(std::unique_ptr<resource> source);
    bool load() override;
    void unload() override;

    std::unordered_map<std::string, string_list> entries;
};

// Every reading of a key, in file order, from one of four line formats.
class multidict_resource : public resource {
public:
    // Key lower-cased, reading the other fields.
    static constexpr int format_plain = 0;
    // ";" comments; the first parenthesised part of the key removed, then
    // lower-cased.
    static constexpr int format_variants = 1;
    // "#" comments; keys the first two fields, reading fields 3 on with the
    // brackets around it cut.
    static constexpr int format_two_keys = 2;
    // "/" comments; the reading is one bracketed field.
    static constexpr int format_bracketed = 3;

    multidict_resource(std::unique_ptr<resource> source, int format);
    bool load() override;
    void unload() override;

    std::unordered_map<std::string, string_table> entries;
    int format;
};

// The text with its first "(...)" part removed; kept whole without one.
std::string remove_parenthesized(const std::string& text);

} // namespace clf
