/*
 * Keeps the user's pronunciation dictionaries on disk and in memory. The manager maps
 * "language-phoneset" keys to groups, each group holds shared dictionaries, and each dictionary
 * keeps its entries sorted by word behind a spin lock. reload rebuilds every group from the folder
 * tree. Edits go through setEntry or removeEntry: they change the entries under the lock, then,
 * with the lock released, send lyrics edits to the matching notes of the registered projects and
 * rewrite the JSON file. Names and group parts are checked before they become path components.
 */
#include "Lyrics/DictionaryManager.h"

#include "Application/Base/ApplicationSettings.h"
#include "Application/Base/ProcessGlobals.h"
#include "Formats/GuardedJson.h"
#include "Model/Project.h"
#include "Model/Track.h"

#include <algorithm>

namespace
{
// Stored phonemes are joined with single spaces, but when they are read back any of these
// characters splits them.
const char* const phonemeSeparators = " \n\r\t";

// Counts the C0 controls, DEL and the C1 range 0x80 to 0x9f. For example, tab (0x09) and 0x85
// count, while 0xa0 does not.
bool isControlCharacter (juce::juce_wchar c)
{
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0);
}

// True for a slash, backslash or control character anywhere in the text. For example, "en/us" and
// "a\tb" are caught, while "en_us" passes.
bool holdsPathBreaker (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '/' || c == '\\' || isControlCharacter (c))
            return true;
    }
    // A NUL cannot live inside a juce::String; a text cut at one ends early.
    return false;
}

// After every entry whose word is less than or equal to the new one, so an
// equal word goes after the existing ones.
template <typename EntryArray>
int insertIndex (const EntryArray& entries, const juce::String& word)
{
    // Upper-bound bisection: with words a, b, b, c and a new "b", low ends at 3, after both
    // existing b's.
    int low = 0, high = entries.size();
    while (low < high)
    {
        const int middle = low + (high - low) / 2;
        if (word.compare (entries.getReference (middle).word) < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// The JSON writer's line ends are its own choice; the file format wants CR LF.
juce::String withCrLf (const juce::String& text)
{
    // Turns CR LF and lone CR into LF first, so the last step never doubles a CR. For example,
    // "a\r\nb\rc" becomes "a\r\nb\r\nc".
    return text.replace ("\r\n", "\n").replace ("\r", "\n").replace ("\n", "\r\n");
}

void notifyMatchingNotes (const NoteGroup& group, const juce::String& word)
{
    // Only exact, case-sensitive equality of the lyrics counts.
    for (int i = 0; i < group.getNumNotes(); ++i)
        if (auto* note = group.getNote (i); note != nullptr && note->lyrics == word)
            note->sendEvent (new Note::EventLyricsEdit());
}

// Sends Note::EventLyricsEdit for the notes of the project whose lyrics equal
// the word: every note of the library groups, and the notes of each track's
// main group when the track's main-group reference selects this dictionary.
void notifyNotesOfWord (Project& project, const DictionaryManager::UserDictionary& dictionary, const juce::String& word)
{
    // Library groups are notified whatever dictionary would apply to them.
    for (int i = 0; i < project.getNumNoteGroupsInLibrary(); ++i)
        if (auto* group = project.getNoteGroup (i))
            notifyMatchingNotes (*group, word);

    for (int i = 0; i < project.getNumTracks(); ++i)
    {
        auto* track = project.getTrack (i);
        if (track == nullptr || dictionary.getManager() == nullptr)
            continue;
        // Compares identity, not name, so only the very dictionary that changed triggers the main
        // group's notes.
        if (dictionary.getManager()->getDictionaryFor (track->mainReference).get() == &dictionary)
            notifyMatchingNotes (track->mainGroup, word);
    }
}
} // namespace

//==============================================================================
DictionaryManager::DictionaryManager (const juce::File& dictsFolderToUse)
    : dictsFolder (dictsFolderToUse)
{
}

DictionaryManager::~DictionaryManager() = default;

DictionaryManager& DictionaryManager::getInstance()
{
    // The process globals own the manager, so every later call returns this same object.
    auto& pointer = ProcessGlobals::get().getDictionaryManagerPointer();
    if (auto* existing = pointer.get<DictionaryManager>())
        return *existing;

    auto* manager = new DictionaryManager (ApplicationSettings::getDictsFolder());
    pointer.reset (manager);
    // Runs after the pointer has taken ownership, so the folder is read once, on the first call.
    manager->reload();
    return *manager;
}

bool DictionaryManager::isValidDictionaryName (const juce::String& name)
{
    // Besides path breakers, the empty name, "." and ".." are refused.
    return name.isNotEmpty() && name != "." && name != ".." && ! holdsPathBreaker (name);
}

bool DictionaryManager::isValidGroupPart (const juce::String& part)
{
    return ! holdsPathBreaker (part);
}

juce::File DictionaryManager::childOf (const juce::File& folder, const juce::String& name)
{
    // Plain concatenation, so a name such as "~" stays a literal component of the folder.
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + name);
}

std::string DictionaryManager::makeGroupKey (const juce::String& language, const juce::String& phoneSet)
{
    // For example, "ja" and "kana" give "ja-kana", which is also the folder name that reload
    // splits back apart.
    return (language + "-" + phoneSet).toStdString();
}

DictionaryManager::DictionaryGroup* DictionaryManager::findGroup (const juce::String& language, const juce::String& phoneSet) const
{
    const auto it = groups.find (makeGroupKey (language, phoneSet));
    return it == groups.end() ? nullptr : it->second.get();
}

DictionaryManager::DictionaryGroup* DictionaryManager::getOrCreateGroup (const juce::String& language, const juce::String& phoneSet)
{
    // A refused part returns null before any group or folder is made.
    if (! isValidGroupPart (language) || ! isValidGroupPart (phoneSet))
        return nullptr;

    if (auto* existing = findGroup (language, phoneSet))
        return existing;

    auto group = std::make_unique<DictionaryGroup> (*this, language, phoneSet);
    auto* created = group.get();
    groups.emplace (makeGroupKey (language, phoneSet), std::move (group));

    // A plain file with the folder's name is deleted so the directory can be created in its place.
    const auto folder = created->getFolder();
    if (folder.existsAsFile())
        folder.deleteFile();
    if (! folder.exists())
        folder.createDirectory();
    return created;
}

void DictionaryManager::reload()
{
    // Groups are dropped first, so a missing "dicts" folder leaves the manager with no groups at
    // all.
    groups.clear();

    if (! dictsFolder.isDirectory())
        return;

    // Only direct subfolders are scanned, not nested ones.
    for (const auto& folder : dictsFolder.findChildFiles (juce::File::findDirectories, false, "*"))
    {
        const auto folderName = folder.getFileName();
        juce::StringArray parts;
        parts.addTokens (folderName, "-", "");
        // The name must split at '-' into exactly two parts. For example, "ja-kana" gives language
        // "ja" and phoneme set "kana", while "en-us-arpa" has three parts and is skipped.
        if (parts.size() != 2 || ! isValidGroupPart (parts[0]) || ! isValidGroupPart (parts[1]))
            continue;

        auto group = std::make_unique<DictionaryGroup> (*this, parts[0], parts[1]);
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.json"))
        {
            const auto fileName = file.getFileName();
            const int dot = fileName.lastIndexOfChar ('.');
            // Only the last extension is cut, so "user.v2.json" names the dictionary "user.v2".
            const auto dictionaryName = dot > 0 ? fileName.substring (0, dot) : fileName;
            if (! isValidDictionaryName (dictionaryName))
                continue;

            auto dictionary = std::make_shared<UserDictionary> (this, group.get(), dictionaryName);
            dictionary->load();
            group->dictionaries.push_back (std::move (dictionary));
        }
        // The folder name equals makeGroupKey of its two parts, so findGroup finds the group under
        // this key.
        groups[folderName.toStdString()] = std::move (group);
    }
}

juce::StringArray DictionaryManager::getDictionaryNames (const juce::String& language, const juce::String& phoneSet) const
{
    juce::StringArray names;
    if (auto* group = findGroup (language, phoneSet))
        for (const auto& dictionary : group->dictionaries)
            names.add (dictionary->getName());
    return names;
}

std::shared_ptr<DictionaryManager::UserDictionary> DictionaryManager::findDictionary (const juce::String& language,
                                                                                      const juce::String& phoneSet,
                                                                                      const juce::String& name) const
{
    // A refused name returns null without looking up the group.
    if (! isValidDictionaryName (name))
        return {};
    if (auto* group = findGroup (language, phoneSet))
        for (const auto& dictionary : group->dictionaries)
            if (dictionary->getName() == name)
                return dictionary;
    return {};
}

std::shared_ptr<DictionaryManager::UserDictionary> DictionaryManager::createDictionary (const juce::String& language,
                                                                                        const juce::String& phoneSet,
                                                                                        const juce::String& name)
{
    // A refused name creates nothing, not even the group.
    if (! isValidDictionaryName (name))
        return {};
    // The group and its folder are made here if needed, even when the name later turns out to be
    // taken.
    auto* group = getOrCreateGroup (language, phoneSet);
    if (group == nullptr)
        return {};

    // A taken name returns null and leaves the existing dictionary untouched.
    for (const auto& dictionary : group->dictionaries)
        if (dictionary->getName() == name)
            return {};

    auto dictionary = std::make_shared<UserDictionary> (this, group, name);
    group->dictionaries.push_back (dictionary);
    // Written at once, so a new dictionary survives a crash or a restart.
    dictionary->save();
    return dictionary;
}

void DictionaryManager::removeDictionary (const juce::String& language, const juce::String& phoneSet, const juce::String& name)
{
    if (! isValidDictionaryName (name))
        return;
    // A pair without a group gets its group and folder created here before the name is looked up.
    auto* group = getOrCreateGroup (language, phoneSet);
    if (group == nullptr)
        return;

    auto& list = group->dictionaries;
    const auto it = std::find_if (list.begin(), list.end(), [&] (const auto& d) { return d->getName() == name; });
    if (it == list.end())
        return;

    (*it)->getFile().deleteFile();
    list.erase (it);
}

bool DictionaryManager::saveAll()
{
    bool allSaved = true;
    for (auto& [key, group] : groups)
    {
        const auto folder = group->getFolder();
        // Recreates a folder removed since load, so the writes below have somewhere to go.
        if (! folder.isDirectory())
            folder.createDirectory();

        for (const auto& dictionary : group->dictionaries)
            if (dictionary->isModified())
                allSaved = dictionary->save() && allSaved;
    }
    return allSaved;
}

void DictionaryManager::clearProjects()
{
    projects.clear();
}

void DictionaryManager::addProject (Project* project)
{
    projects.add (project);
}

//==============================================================================
DictionaryManager::DictionaryGroup::DictionaryGroup (DictionaryManager& owner, const juce::String& languageToUse, const juce::String& phoneSetToUse)
    : manager (owner)
    , language (languageToUse)
    , phoneSet (phoneSetToUse)
{
}

juce::File DictionaryManager::DictionaryGroup::getFolder() const
{
    return childOf (manager.getDictsFolder(), language + "-" + phoneSet);
}

//==============================================================================
DictionaryManager::UserDictionary::UserDictionary (DictionaryManager* managerToUse, DictionaryGroup* groupToUse, const juce::String& nameToUse)
    : manager (managerToUse)
    , group (groupToUse)
    , name (nameToUse)
{
}

// Relies on the entries being sorted. A word at or after halfway keeps start on halfway, so an
// equal word stays inside [start, end) until it sits at start.
int DictionaryManager::UserDictionary::search (const juce::String& word) const
{
    // Bisection that answers the first equal word it meets.
    for (int start = 0, end = entries.size();;)
    {
        if (start >= end)
            return -1;
        if (word.compare (entries.getReference (start).word) == 0)
            return start;
        const int halfway = (start + end) / 2;
        // Only one entry is left and it did not match, so the word is absent.
        if (halfway == start)
            return -1;
        if (word.compare (entries.getReference (halfway).word) >= 0)
            start = halfway;
        else
            end = halfway;
    }
}

void DictionaryManager::UserDictionary::insertSorted (Entry entry)
{
    // An equal word goes after the existing entries of that word.
    const int position = insertIndex (entries, entry.word);
    entries.insert (position, std::move (entry));
}

juce::StringArray DictionaryManager::UserDictionary::getEntry (const juce::String& word) const
{
    juce::String text;
    {
        // Only the phoneme text is copied under the lock, so the lyrics thread holds it briefly;
        // tokenising happens after it is released.
        const juce::SpinLock::ScopedLockType sl (lock);
        const int index = search (word);
        if (index < 0)
            return {};
        text = entries.getReference (index).phonemes;
    }
    juce::StringArray phonemes;
    phonemes.addTokens (text, phonemeSeparators, "");
    return phonemes;
}

void DictionaryManager::UserDictionary::setEntry (const juce::String& word, const juce::StringArray& phonemes)
{
    // For example, {"k", "a"} becomes "k a", matching the form Entry stores.
    const auto text = phonemes.joinIntoString (" ");
    // The file reader drops such entries, so they would vanish at the next start.
    if (word.isEmpty() || text.isEmpty())
        return;

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        const int index = search (word);
        if (index >= 0)
        {
            // Unchanged phonemes return early, so no notes are notified and no file is written.
            if (entries.getReference (index).phonemes == text)
                return;
            entries.getReference (index).phonemes = text;
        }
        else
        {
            insertSorted ({ word, text });
        }
        modified = true;
    }

    // Runs after the lock's scope ends: save calls getEntries, which takes the same non-reentrant
    // spin lock.
    notifyWordChanged (word);
    save();
}

void DictionaryManager::UserDictionary::removeEntry (const juce::String& word)
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // Every entry of the word goes, so a removed word never applies again.
        const int before = entries.size();
        // Removes every entry of the word, not only the first one that search would find.
        entries.removeIf ([&] (const Entry& e) { return e.word.compare (word) == 0; });
        // An absent word changes nothing, so no notes are notified and no file is written.
        if (entries.size() == before)
            return;
        modified = true;
    }

    notifyWordChanged (word);
    save();
}

juce::Array<DictionaryManager::UserDictionary::Entry> DictionaryManager::UserDictionary::getEntries() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    // Returns a copy, so callers iterate without holding the lock.
    return entries;
}

juce::File DictionaryManager::UserDictionary::getFile() const
{
    return childOf (group->getFolder(), name + ".json");
}

bool DictionaryManager::UserDictionary::load()
{
    const auto parsed = GuardedJson::parseFile (getFile());
    const auto data = parsed.getProperty ("data", {});
    // A missing or non-array "data" returns here, before the entries are touched.
    if (! data.isArray())
        return false;

    juce::Array<Entry> loaded;
    for (const auto& element : *data.getArray())
    {
        const auto word = element.getProperty ("w", {}).toString();
        const auto phonemes = element.getProperty ("p", {}).toString();
        if (word.isEmpty() || phonemes.isEmpty())
            continue;

        // Sorted insertion, so the file's order does not matter and duplicate words keep their
        // file order.
        loaded.insert (insertIndex (loaded, word), { word, phonemes });
    }

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // The swap under the lock means the lyrics thread sees either the whole old list or the
        // whole new one.
        entries.swapWith (loaded);
    }
    modified = false;
    return true;
}

bool DictionaryManager::UserDictionary::save()
{
    juce::Array<juce::var> data;
    for (const auto& entry : getEntries())
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("w", entry.word);
        object->setProperty ("p", entry.phonemes);
        data.add (juce::var (object));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("data", data);

    // Writes multi-line JSON; 15 is the number of decimal places for numbers.
    const auto text = withCrLf (juce::JSON::toString (juce::var (root), false, 15));

    const auto target = getFile();
    // The hidden temporary file sits beside the target, so the final replace stays within one
    // folder.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (! out.openedOk())
            return false;
        if (! out.writeText (text, false, false, nullptr))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    // The target is replaced only after a complete write. Any earlier failure keeps the old file
    // and leaves modified set, so saveAll tries again.
    if (! temporary.overwriteTargetFileWithTemporary())
        return false;

    modified = false;
    return true;
}

void DictionaryManager::UserDictionary::notifyWordChanged (const juce::String& word)
{
    // A dictionary without a manager has no projects to tell.
    if (manager == nullptr)
        return;
    for (auto* project : manager->getProjects())
        if (project != nullptr)
            notifyNotesOfWord (*project, *this, word);
}

std::shared_ptr<DictionaryManager::UserDictionary> DictionaryManager::getDictionaryFor (const NoteGroupReference& reference) const
{
    // Uses the effective values; an empty language or name selects no dictionary.
    const auto name = reference.getEffectiveDictionary();
    const auto database = reference.getEffectiveDatabase();
    if (database.language.isEmpty() || name.isEmpty())
        return {};
    return findDictionary (database.language, database.phonemeSet, name);
}
