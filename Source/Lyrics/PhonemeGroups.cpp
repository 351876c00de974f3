/*
 * Joins each group's phonemes with single blanks and then joins the groups the same way.
 */
#include "Lyrics/PhonemeGroups.h"

juce::String joinPhonemeGroups (const juce::Array<WordPronunciation>& groups)
{
    juce::StringArray texts;
    for (const auto& group : groups)
        texts.add (group.phonemes.joinIntoString (" "));
    return texts.joinIntoString (" ");
}
