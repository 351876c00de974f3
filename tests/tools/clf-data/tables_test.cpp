/*
 * Tests the fixed phone tables: the Mandarin syllable list with its two phone spellings, the
 * Japanese romaji-to-phoneme split, and the kana tables. Each phone a syllable produces is checked
 * against the matching phone list, and the rows hold sample spellings with their expected phones.
 */
#include "checks.h"
#include "tables.h"

#include <gtest/gtest.h>

namespace {

using namespace clfdata;

// Collects the phone names into a set so the tests can check membership.
std::set<std::string> names(const std::vector<phone>& phones) {
    std::set<std::string> out;
    for (const auto& p : phones)
        out.insert(p.name);
    return out;
}

// A duplicate spelling fails the emplace and stops the test. Each phone in either spelling must
// appear in the matching phone list.
TEST(mandarin_syllables, spell_like_the_dictionary_and_use_listed_phones) {
    const auto syllables = mandarin_syllables();
    std::map<std::string, mandarin_syllable> by_spelling;
    for (const auto& s : syllables)
        ASSERT_TRUE(by_spelling.emplace(s.spelling, s).second) << "twice: " << s.spelling;
    const auto xs = names(mandarin_xsampa_phones());
    const auto pc = names(mandarin_pinyin_c_phones());
    for (const auto& s : syllables) {
        for (const auto& p : s.xsampa)
            EXPECT_TRUE(xs.count(p)) << s.spelling << ": " << p;
        for (const auto& p : s.pinyin_c)
            EXPECT_TRUE(pc.count(p)) << s.spelling << ": " << p;
    }
    // Among the samples, "yuan" and "wen" have no initial in the pinyin_c form, and the bare "r"
    // becomes er.
    const std::vector<std::tuple<std::string, std::vector<std::string>, std::vector<std::string>>>
        rows = {
            {"lu:e", {"l", "H", "E"}, {"l", "ve"}},
            {"nu:", {"n", "y"}, {"n", "v"}},
            {"ju", {"ts\\", "y"}, {"j", "v"}},
            {"yuan", {"H", "E", "n"}, {"van"}},
            {"zhi", {"ts`", "1`"}, {"zh", "iii"}},
            {"si", {"s", "1"}, {"s", "ii"}},
            {"wen", {"w", "@", "n"}, {"un"}},
            {"r", {"@`"}, {"er"}},
            {"qiong", {"ts\\h", "j", "U", "N"}, {"q", "iong"}},
        };
    for (const auto& [spelling, xsampa, pinyin_c] : rows) {
        ASSERT_TRUE(by_spelling.count(spelling)) << spelling;
        EXPECT_EQ(by_spelling[spelling].xsampa, xsampa) << spelling;
        EXPECT_EQ(by_spelling[spelling].pinyin_c, pinyin_c) << spelling;
    }
    // n and l keep the plain u apart from the u-umlaut.
    EXPECT_EQ(by_spelling.at("lu").xsampa, (std::vector<std::string>{"l", "u"}));
}

// From the rows: a doubled first letter becomes "cl" before the onset, so "tta" gives cl t a, "aa"
// gives cl a and "nn" gives cl N. A lone "n" is N, "jya" collapses to j a, and "xa", "q" and ""
// give nothing.
TEST(romaji_syllable_phonemes, maps_onset_and_vowel) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
        {"ka", {"k", "a"}},
        {"a", {"a"}},
        {"kya", {"ky", "a"}},
        {"tta", {"cl", "t", "a"}},
        {"cchi", {"cl", "ch", "i"}},
        {"n", {"N"}},
        {"cl", {"cl"}},
        {"nn", {"cl", "N"}},
        {"jya", {"j", "a"}},
        {"tsa", {"ts", "a"}},
        {"shi", {"sh", "i"}},
        {"kwa", {"kw", "a"}},
        {"aa", {"cl", "a"}},
        {"aka", {"a", "k", "a"}},
        {"bka", {"b", "k", "a"}},
        {"tts", {"cl", "ts"}},
        {"ai", {"a", "i"}},
        {"nka", {"n", "k", "a"}},
        {"xa", {}},
        {"q", {}},
        {"", {}},
    };
    // Every phoneme produced must also be a listed romaji phone.
    const auto phones = names(japanese_romaji_phones());
    for (const auto& [syllable, expected] : rows) {
        const auto got = romaji_syllable_phonemes(syllable);
        EXPECT_EQ(got, expected) << syllable;
        for (const auto& p : got)
            EXPECT_TRUE(phones.count(p)) << p;
    }
}

// No kana from the small table may appear in the hiragana or katakana tables, and every romaji
// there is non-empty.
TEST(kana_tables, small_kana_only_in_the_small_table) {
    std::set<std::string> small;
    for (const auto& [kana, romaji] : small_kana_table())
        small.insert(kana);
    for (const auto* table : {&hiragana_table(), &katakana_table()})
        for (const auto& [kana, romaji] : *table) {
            EXPECT_FALSE(small.count(kana)) << kana;
            EXPECT_FALSE(romaji.empty()) << kana;
        }
    // Comparing find's "not found" result with false checks that both sokuon kana are in the small
    // table with the romaji "tsu".
    for (const auto& k : {"っ", "ッ"})
        EXPECT_EQ(std::find(small_kana_table().begin(), small_kana_table().end(),
                            kana_entry{k, "tsu"}) == small_kana_table().end(),
                  false);
}

} // namespace
