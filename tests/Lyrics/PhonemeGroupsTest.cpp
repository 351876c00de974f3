/*
 * Tests joinPhonemeGroups and the move behaviour of PronunciationSet. group builds a
 * WordPronunciation with a fixed word, since only the phonemes matter to the join.
 */
#include "Lyrics/PhonemeGroups.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{
WordPronunciation group (juce::StringArray phonemes)
{
    WordPronunciation g;
    g.word = "w";
    g.phonemes = std::move (phonemes);
    return g;
}
} // namespace

TEST (PhonemeGroups, JoinsGroupsAndTheirPhonemesWithSingleBlanks)
{
    struct JoinCase
    {
        juce::Array<WordPronunciation> groups;
        const char* expected;
    };
    // All phonemes are joined with single blanks, even across groups, and an empty group still
    // adds its separator. That gives a trailing blank in the first case and a doubled blank in the
    // second.
    const JoinCase cases[] = {
        { { group ({ "a", "b" }), group ({ "c" }), group ({}) }, "a b c " },
        { { group ({ "a" }), group ({}), group ({ "b" }) }, "a  b" },
        { { group ({ "k", "a" }) }, "k a" },
        { {}, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (joinPhonemeGroups (c.groups).toStdString(), c.expected);
}

TEST (PhonemeGroups, MovingAPronunciationSetEmptiesItsSource)
{
    PronunciationSet first;
    first.key = "sakura";
    first.words.add (group ({ "s", "a" }));
    // Two moves in a row check that each source, the original and the intermediate, is left with
    // an empty key and no words.
    PronunciationSet second (std::move (first));
    PronunciationSet third (std::move (second));
    EXPECT_TRUE (first.key.isEmpty());
    EXPECT_TRUE (first.words.isEmpty());
    EXPECT_TRUE (second.key.isEmpty());
    EXPECT_TRUE (second.words.isEmpty());
    EXPECT_EQ (third.key, "sakura");
    ASSERT_EQ (third.words.size(), 1);
    EXPECT_EQ (third.words[0].phonemes.joinIntoString (" "), "s a");
}
