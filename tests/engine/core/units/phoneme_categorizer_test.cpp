/*
 * Builds phoneme_categorizer from the shared Japanese environment and a voice_config whose
 * value_pairs map phoneme names to category names. The tests check how the two sources combine: a
 * mapped name's category comes from the map, while its index still comes from the language. They
 * cover a full map, an empty map and a null environment, along with inventory order and copying.
 */
#include "japanese_test_environment.h"

#include "tovek/phoneme_categorizer.h"

#include <gtest/gtest.h>

#include <algorithm>

using tovek::phoneme_categorizer;

namespace {

// Builds a configuration holding nothing but the name-to-category map.
tovek::voice_config config_with(std::unordered_map<std::string, std::string> map) {
    tovek::voice_config c;
    c.value_pairs = std::move(map);
    return c;
}

} // namespace

TEST(PhonemeCategorizer, JoinsTheVoiceMapAndTheLanguage) {
    const phoneme_categorizer names(engine_test::japanese_environment(),
                                    config_with({{"br", "breath"},
                                                 {"BR", "Breath"},
                                                 {"q", "stop"},
                                                 {"a", "silence"},
                                                 {"hm", "diphthong"}}));
    struct name_case {
        const char* name;
        int32_t category;
        bool known;
        bool outside;
        int32_t index;
    };
    // Each row asks four questions of one name. For example, "q" is mapped to stop and lies
    // outside the language, yet gets index 5, the same as the language stop "k".
    for (const name_case& c : {
             name_case{"br", 11, true, true, -1}, // the romaji list holds no "sil"
             {"BR", 12, true, true, -1},          // category names are matched exactly
             {"xyz", 10, false, true, -1},        // unknown everywhere: silence
             {"k", 2, true, false, 5},
             {"y", 8, true, false, 38},
             {"a", 10, true, false, 0}, // the map wins; the index stays the language's
             {"a1", 0, true, false, 0}, // digits stripped by the language only
             {"q", 2, true, true, 5},   // stands in for the first language stop
             {"hm", 1, true, true, -1}, // no language phone is a diphthong
         }) {
        EXPECT_EQ(names.category(c.name), c.category) << c.name;
        EXPECT_EQ(names.is_known(c.name), c.known) << c.name;
        EXPECT_EQ(names.is_outside_language(c.name), c.outside) << c.name;
        EXPECT_EQ(names.phoneme_index(c.name), c.index) << c.name;
    }
    // A mapped category overrides the language. Once "a" is mapped to silence it is no vowel and
    // counts as a pause like "br", while "BR" does not.
    EXPECT_TRUE(names.is_vowel("hm"));
    EXPECT_FALSE(names.is_vowel("a"));
    EXPECT_TRUE(names.is_pause("br"));
    EXPECT_TRUE(names.is_pause("a"));
    EXPECT_FALSE(names.is_pause("BR"));

    // Voice names follow the language's phones in the inventory.
    const auto inventory = names.inventory();
    const auto& phones = engine_test::japanese_environment()->phones.names;
    // All five map keys are appended, even "a", which the language already holds at index 0.
    ASSERT_EQ(inventory.size(), phones.size() + 5);
    EXPECT_TRUE(std::equal(phones.begin(), phones.end(), inventory.begin()));
    const int32_t br = names.extended_index("br");
    ASSERT_GE(br, static_cast<int32_t>(phones.size()));
    EXPECT_EQ(inventory[static_cast<std::size_t>(br)], "br");
    EXPECT_EQ(names.extended_index("k"), 5);
    EXPECT_EQ(names.extended_index("xyz"), -1);

    // A copy answers alike.
    const phoneme_categorizer copy = names;
    EXPECT_EQ(copy.phoneme_index("q"), 5);
    EXPECT_EQ(copy.category("br"), 11);
}

// Unmapped names fall back to category 10 and index -1, and the inventory is exactly the
// language's phone list.
TEST(PhonemeCategorizer, AnEmptyMapLeavesEveryAnswerToTheLanguage) {
    const phoneme_categorizer names(engine_test::japanese_environment(), config_with({}));
    EXPECT_EQ(names.category("a"), 0);
    EXPECT_EQ(names.category("br"), 10);
    EXPECT_FALSE(names.is_known("br"));
    EXPECT_EQ(names.phoneme_index("br"), -1);
    EXPECT_EQ(names.inventory(), engine_test::japanese_environment()->phones.names);
}

TEST(PhonemeCategorizer, WithoutALanguageOnlyTheMapKnowsNames) {
    // With a null environment, "a" is unknown and gets category 10 like any unmapped name.
    const phoneme_categorizer names(nullptr, config_with({{"br", "breath"}}));
    EXPECT_EQ(names.category("br"), 11);
    EXPECT_EQ(names.category("a"), 10);
    EXPECT_TRUE(names.is_known("br"));
    EXPECT_FALSE(names.is_known("a"));
    EXPECT_EQ(names.phoneme_index("br"), -1);
}
