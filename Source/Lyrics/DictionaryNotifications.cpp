#include "DictionaryNotifications.h"

// SEAM: see the header. Replaced by the walk over the project's library
// groups and tracks once Project, Track, NoteGroup and Note are built.
void notifyNotesOfWord (Project&, const DictionaryManager::UserDictionary&, const juce::String&)
{
}
