#pragma once

#include "Lyrics/DictionaryManager.h"

// Sends Note::EventLyricsEdit for the notes of the project whose lyrics equal
// the word: every note of the library groups, and the notes of each track's
// main group when the track's main-group reference selects this dictionary.
void notifyNotesOfWord (Project& project, const DictionaryManager::UserDictionary& dictionary, const juce::String& word);
