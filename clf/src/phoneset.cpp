/*
 * Maps phone names to positions and to one of eleven fixed class numbers, loaded from rows that
 * each hold a name and a class text. load appends every row to the parallel lists names and
 * classes and records the name's position in index. find, get_class and is_vowel look names up,
 * optionally after stripping trailing digits, and to_table rebuilds rows from the lists. The
 * loaded flag is stored with release after a successful load and read with acquire when a phoneset
 * is copied.
 */
#include "clf/phoneset.h"

#include <array>

namespace clf {
namespace {

constexpr std::array<const char*, 11> class_names = {
    "vowel",  "diphthong", "stop",      "affricate", "fricative", "aspirate",
    "liquid", "nasal",     "semivowel", "coda",      "silence"};

// Linear search whose result is the position in class_names, so that order fixes the numbers:
// "stop" gives 2, and an unknown class text gives -1.
std::int32_t class_number(const std::string& name) {
    for (std::size_t i = 0; i < class_names.size(); ++i) {
        if (name == class_names[i]) return static_cast<std::int32_t>(i);
    }
    return -1;
}

} // namespace

std::string phoneset::class_name(std::int32_t phone_class) {
    // A number outside the eleven classes gives an empty name rather than indexing past the array.
    if (phone_class < 0 || phone_class >= static_cast<std::int32_t>(class_names.size())) return {};
    return class_names[static_cast<std::size_t>(phone_class)];
}

phoneset::phoneset(const phoneset& other)
    : strip_digits(other.strip_digits), index(other.index), names(other.names),
      classes(other.classes), loaded(other.loaded.load(std::memory_order_acquire)) {}

// Rows are appended, never replacing earlier ones. A bad row returns false with the rows before it
// already added and loaded left unset. A duplicate name points index at the later row while both
// stay in names.
bool phoneset::load(string_table rows) {
    for (string_list& row : rows) {
        // A blank line inside the file says nothing; skipping it keeps the
        // list complete, so a true result always means loaded.
        if (row.empty()) continue;
        if (row.size() != 2) return false;
        const std::int32_t number = class_number(row[1]);
        if (number < 0) return false;
        // The position is taken before push_back, so it is the index the new name and class are
        // about to get.
        index[row[0]] = static_cast<std::int32_t>(names.size());
        names.push_back(std::move(row[0]));
        classes.push_back(number);
    }
    loaded.store(true, std::memory_order_release);
    return true;
}

std::int32_t phoneset::find(std::string name) const {
    if (strip_digits) {
        // With strip_digits, "AA1" is looked up as "AA", and a name made only of digits becomes
        // empty.
        while (!name.empty() && name.back() >= '0' && name.back() <= '9')
            name.pop_back();
    }
    auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
}

std::int32_t phoneset::get_class(std::string name) const {
    const std::int32_t position = find(std::move(name));
    // Names not in the set count as silence instead of failing.
    return position < 0 ? silence : classes[static_cast<std::size_t>(position)];
}

bool phoneset::is_vowel(std::string name) const {
    const std::int32_t phone_class = get_class(std::move(name));
    // Diphthongs count as vowels here.
    return phone_class == vowel || phone_class == diphthong;
}

string_table phoneset::to_table() const {
    string_table table;
    table.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        table.push_back({names[i], class_name(classes[i])});
    return table;
}

} // namespace clf
