#pragma once

#include "Lyrics/PhonemeConverter.h"

#include <juce_core/juce_core.h>

/** The display text of a list of phoneme groups: each group's phonemes
    joined with one blank, then the groups' texts joined with one blank. An
    empty group still takes part, so it leaves two adjacent blanks (or a
    trailing one). */
juce::String joinPhonemeGroups (const juce::Array<WordPronunciation>& groups);
