// Phonetic categories of the engine. 0 to 10 are the language phone classes;
// breath comes only from a voice's own map. Callers test them in pairs: 0 and
// 1 vowel-like, 2 and 3 plosive-like, 10 and 11 pauses.
#pragma once

#include <cstdint>

namespace tovek {

enum class phoneme_category : int32_t {
    vowel = 0,
    diphthong = 1,
    stop = 2,
    affricate = 3,
    fricative = 4,
    aspirate = 5,
    liquid = 6,
    nasal = 7,
    semivowel = 8,
    coda = 9,
    silence = 10,
    breath = 11,
    other = 12,
};

constexpr int32_t category_number(phoneme_category c) {
    return static_cast<int32_t>(c);
}

} // namespace tovek
