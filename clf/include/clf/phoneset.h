// The phone inventory of a language environment: names, positions, classes.
#pragma once

#include "clf/strings.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace clf {

class phoneset {
public:
    // Class numbers are fixed; callers test them by value.
    static constexpr std::int32_t vowel = 0;
    static constexpr std::int32_t diphthong = 1;
    static constexpr std::int32_t stop = 2;
    static constexpr std::int32_t affricate = 3;
    static constexpr std::int32_t fricative = 4;
    static constexpr std::int32_t aspirate = 5;
    static constexpr std::int32_t liquid = 6;
    static constexpr std::int32_t nasal = 7;
    static constexpr std::int32_t semivowel = 8;
    static constexpr std::int32_t coda = 9;
    static constexpr std::int32_t silence = 10;

    // The name of a class number as phone-list files spell it; empty outside
    // 0 to 10.
    static std::string class_name(std::int32_t phone_class);

    phoneset() = default;
    phoneset(const phoneset& other);
    phoneset& operator=(const phoneset&) = delete;

    // Appends the rows' phones (name, class name); false at the first row
    // that is not two fields with a known class. Rows without fields are
    // skipped.
    bool load(string_table rows);
    bool is_loaded() const { return loaded.load(std::memory_order_acquire); }

    // Position of the name (trailing digits removed first with strip_digits),
    // or -1.
    std::int32_t find(std::string name) const;
    // Class number; unknown names are silence.
    std::int32_t get_class(std::string name) const;
    bool is_vowel(std::string name) const;
    string_table to_table() const;

    bool strip_digits = true;
    std::unordered_map<std::string, std::int32_t> index;
    string_list names;
    std::vector<std::int32_t> classes;
    // Read by environments before they take their own mutex: set with
    // release ordering once the list is complete.
    std::atomic<bool> loaded{false};
};

} // namespace clf
