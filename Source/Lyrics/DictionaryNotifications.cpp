// The parts of the user dictionaries that look into the document.
#include "Lyrics/DictionaryNotifications.h"

#include "Model/Project.h"
#include "Model/Track.h"

namespace
{
// Only notes whose lyrics equal the word exactly are sent a lyrics edit.
void notifyMatchingNotes (const NoteGroup& group, const juce::String& word)
{
    for (int i = 0; i < group.getNumNotes(); ++i)
        if (auto* note = group.getNote (i); note != nullptr && note->lyrics == word)
            note->sendEvent (new Note::EventLyricsEdit());
}
} // namespace

// An empty effective language or dictionary name gives null without a lookup.
std::shared_ptr<DictionaryManager::UserDictionary> DictionaryManager::getDictionaryFor (const NoteGroupReference& reference) const
{
    const auto name = reference.getEffectiveDictionary();
    const auto database = reference.getEffectiveDatabase();
    if (database.language.isEmpty() || name.isEmpty())
        return {};
    return findDictionary (database.language, database.phonemeSet, name);
}

void notifyNotesOfWord (Project& project, const DictionaryManager::UserDictionary& dictionary, const juce::String& word)
{
    // Every library group is checked, whichever dictionary applies to it.
    for (int i = 0; i < project.getNumNoteGroupsInLibrary(); ++i)
        if (auto* group = project.getNoteGroup (i))
            notifyMatchingNotes (*group, word);

    for (int i = 0; i < project.getNumTracks(); ++i)
    {
        auto* track = project.getTrack (i);
        // A dictionary without a manager cannot tell which tracks select it, so main groups are
        // skipped.
        if (track == nullptr || dictionary.getManager() == nullptr)
            continue;
        // Compares identity, so another dictionary with the same name in another group does not
        // match.
        if (dictionary.getManager()->getDictionaryFor (track->mainReference).get() == &dictionary)
            notifyMatchingNotes (track->mainGroup, word);
    }
}
