#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <unordered_map>

class NoteGroupReference;
class Project;

/** The user's own pronunciation dictionaries, one JSON file each, grouped per
    (language, phoneme set) in <user data>/dicts/<language>-<phoneset>/.

    Everything runs on the message thread except UserDictionary::getEntry,
    which the lyrics thread calls on dictionaries it holds a pointer to. */
class DictionaryManager
{
public:
    class UserDictionary;
    class DictionaryGroup;

    /** Works on the given "dicts" folder; nothing is read until reload. */
    explicit DictionaryManager (const juce::File& dictsFolder);
    ~DictionaryManager();

    /** The process-wide manager on ApplicationSettings::getDictsFolder, made and
        reloaded on the first call. */
    static DictionaryManager& getInstance();

    const juce::File& getDictsFolder() const noexcept { return dictsFolder; }

    juce::StringArray getDictionaryNames (const juce::String& language, const juce::String& phoneSet) const;
    std::shared_ptr<UserDictionary> findDictionary (const juce::String& language, const juce::String& phoneSet, const juce::String& name) const;
    /** Null when the name is taken or refused. */
    std::shared_ptr<UserDictionary> createDictionary (const juce::String& language, const juce::String& phoneSet, const juce::String& name);
    void removeDictionary (const juce::String& language, const juce::String& phoneSet, const juce::String& name);

    /** The dictionary a group reference selects: its effective dictionary name
        in the group of its effective voice's language and phoneme set. */
    std::shared_ptr<UserDictionary> getDictionaryFor (const NoteGroupReference& reference) const;

    /** Writes every modified dictionary; true when all writes succeeded. */
    bool saveAll();

    /** The projects whose notes hear of changed entries. */
    void clearProjects();
    void addProject (Project* project);
    const juce::Array<Project*>& getProjects() const noexcept { return projects; }

    void reload();
    static std::string makeGroupKey (const juce::String& language, const juce::String& phoneSet);
    DictionaryGroup* findGroup (const juce::String& language, const juce::String& phoneSet) const;
    /** Null for a refused pair. */
    DictionaryGroup* getOrCreateGroup (const juce::String& language, const juce::String& phoneSet);

    /** Names and pairs become path components, so anything that could leave
        the "dicts" folder is refused. */
    static bool isValidDictionaryName (const juce::String& name);
    static bool isValidGroupPart (const juce::String& languageOrPhoneSet);

    /** The one-component child; unlike File::getChildFile never reads "~" or
        ".." specially. */
    static juce::File childOf (const juce::File& folder, const juce::String& name);

private:
    juce::File dictsFolder;
    std::unordered_map<std::string, std::unique_ptr<DictionaryGroup>> groups;
    juce::Array<Project*> projects;

    JUCE_DECLARE_NON_COPYABLE (DictionaryManager)
};

class DictionaryManager::DictionaryGroup
{
public:
    DictionaryGroup (DictionaryManager& owner, const juce::String& language, const juce::String& phoneSet);

    juce::File getFolder() const;

    DictionaryManager& manager;
    const juce::String language;
    const juce::String phoneSet;
    std::vector<std::shared_ptr<UserDictionary>> dictionaries;
};

class DictionaryManager::UserDictionary
{
public:
    struct Entry
    {
        juce::String word;
        juce::String phonemes; // symbols joined with single spaces
    };

    UserDictionary (DictionaryManager* manager, DictionaryGroup* group, const juce::String& name);

    /** The phonemes of the word (exact, case-sensitive); empty without an entry.
        Safe on the lyrics thread. */
    juce::StringArray getEntry (const juce::String& word) const;

    /** Both edit, tell the notes that use the word and write the file at once.
        An empty word or phoneme list is refused. */
    void setEntry (const juce::String& word, const juce::StringArray& phonemes);
    void removeEntry (const juce::String& word);

    /** False when the file's "data" is not an array; entries then stay. */
    bool load();
    /** Replaces the file through a temporary file beside it. */
    bool save();
    juce::File getFile() const;

    /** Sends a lyrics edit for every note of the manager's projects whose lyrics
        equal the word and that this dictionary applies to. */
    void notifyWordChanged (const juce::String& word);

    const juce::String& getName() const noexcept { return name; }
    DictionaryManager* getManager() const noexcept { return manager; }
    bool isModified() const noexcept { return modified; }
    juce::Array<Entry> getEntries() const;

private:
    int search (const juce::String& word) const;
    void insertSorted (Entry entry);

    DictionaryManager* manager;
    DictionaryGroup* group;
    const juce::String name;
    juce::Array<Entry> entries;
    mutable juce::SpinLock lock;
    bool modified = false;

    JUCE_DECLARE_NON_COPYABLE (UserDictionary)
};
