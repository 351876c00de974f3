/*
 * Tests the name scrambler and the key tables built on it. unscramble_name must keep the length
 * and be its own inverse, and its keystream must follow a recurrence that steps four words at a
 * time. config_key and config_keywords must hand out the scrambled forms of the interpreter keys
 * and the group key, each with its kind.
 */
#include "config/config_names.h"
#include "config/name_scrambler.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Applying unscramble_name twice must give back empty, short, long and arbitrary-byte inputs, and
// the final check makes sure it changes real text at all.
TEST(NameScrambler, IsItsOwnInverse) {
    const std::string samples[] = {"",
                                   "a",
                                   "abcd",
                                   "abcde",
                                   "language",
                                   "voice_formant_scale_ratio",
                                   std::string("\0\xff\x80z", 4),
                                   std::string(64, 'x')};
    for (const std::string& sample : samples) {
        const std::string scrambled = tovek::unscramble_name(sample);
        EXPECT_EQ(scrambled.size(), sample.size());
        EXPECT_EQ(tovek::unscramble_name(scrambled), sample);
    }
    EXPECT_NE(tovek::unscramble_name("language"), "language");
}

TEST(NameScrambler, KeyStreamFollowsItsRecurrence) {
    using namespace tovek::config_names;
    // Words 0 to 3 come from the table, so each later word depends on the word four places back,
    // not on the one just before it.
    for (int n = 0; n < 4; ++n) EXPECT_EQ(tovek::name_keystream_word(n), stream_start_words[n]);
    for (int n = 4; n < 40; ++n)
        EXPECT_EQ(tovek::name_keystream_word(n),
                  tovek::name_keystream_word(n - 4) * stream_multiplier + stream_increment);
}

TEST(NameScrambler, PositionsFromFourOnUseTheStreamWord) {
    // Byte i >= 4 is keyed by word i - 4 only: changing the name's length must
    // not change the key bytes of the positions both names share.
    const std::string zeros(12, '\0');
    const std::string key12 = tovek::unscramble_name(zeros);
    const std::string key6 = tovek::unscramble_name(zeros.substr(0, 6));
    EXPECT_EQ(key12.substr(0, 6), key6);
    std::set<char> distinct(key12.begin(), key12.end());
    // More than four distinct bytes in twelve positions rules out a key that repeats every four
    // bytes.
    EXPECT_GT(distinct.size(), 4u);
}

TEST(ConfigNames, ScrambledKeysHaveTheKeyLengthsAndDiffer) {
    std::set<std::string> seen;
    for (int number = 1; number <= 51; ++number) {
        const std::string& key = tovek::config_key(number);
        EXPECT_EQ(key.size(), tovek::config_names::interpreter_keys[number - 1].length) << number;
        EXPECT_EQ(tovek::unscramble_name(key),
                  tovek::config_names::interpreter_keys[number - 1].plain);
        seen.insert(key);
    }
    seen.insert(tovek::config_group_key());
    // The 51 interpreter keys plus the group key, all distinct, make 52.
    EXPECT_EQ(seen.size(), 52u);
    EXPECT_EQ(tovek::config_group_key().size(), 7u);
    // Key numbers run from 1 to 51, and any number outside that range throws.
    EXPECT_THROW(tovek::config_key(0), std::out_of_range);
    EXPECT_THROW(tovek::config_key(52), std::out_of_range);
}

TEST(ConfigNames, KeywordTableHoldsTheNumberBoolAndGroupKeys) {
    const auto& table = tovek::config_keywords();
    // The size of 32 is the 27 number keys, 4 bool keys and the group key counted below, so those
    // are all the table holds.
    EXPECT_EQ(table.size(), 32u);
    int ones = 0, twos = 0;
    for (int number = 1; number <= 51; ++number) {
        const int kind = table.kind_of(tovek::config_key(number));
        EXPECT_EQ(kind, tovek::config_names::interpreter_keys[number - 1].kind) << number;
        ones += kind == 1;
        twos += kind == 2;
    }
    EXPECT_EQ(ones, 27);
    EXPECT_EQ(twos, 4);
    EXPECT_EQ(table.kind_of(tovek::config_group_key()), 3);
    // The table holds scrambled names, not the plain ones.
    EXPECT_EQ(table.kind_of("dtwframe"), 0);
    // Names not in the table, including the empty name, give kind 0.
    EXPECT_EQ(table.kind_of(""), 0);
}

} // namespace
