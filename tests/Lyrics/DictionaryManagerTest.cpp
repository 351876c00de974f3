/*
 * Exercises DictionaryManager on a scratch folder in which each group is a "language-phoneSet"
 * folder and each dictionary is a JSON file of the form {"data": [{"w": word, "p": phonemes}]}.
 * Tests write files directly or build dictionaries through the manager, then read raw bytes, list
 * the folder tree, or load a fresh manager with reloaded() to see what actually reached the disk.
 * The cases cover how groups are formed, reading that drops bad elements, exact lookup, the CRLF
 * output format, edits written at once, saveAll retries, and refusal of names that would leave the
 * dicts folder.
 */
#include "Lyrics/DictionaryManager.h"
#include "LyricsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using UserDictionary = DictionaryManager::UserDictionary;

// Returns the raw file bytes, or an empty string when the file cannot be read, so the tests can
// check byte order marks and line endings.
std::string readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block))
        return {};
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

juce::StringArray list (std::initializer_list<const char*> items)
{
    juce::StringArray result;
    for (auto* s : items)
        result.add (s);
    return result;
}

// Flattens entries into "word=phonemes" strings in the dictionary's own order, so that order and
// duplicates can be compared.
std::vector<std::string> wordsOf (const UserDictionary& dictionary)
{
    std::vector<std::string> words;
    for (const auto& e : dictionary.getEntries())
        words.push_back ((e.word + "=" + e.phonemes).toStdString());
    return words;
}

class DictionaryManagerTest : public ::testing::Test
{
protected:
    // Every dictionary path in these tests sits below this folder.
    juce::File dicts() const { return scratch.get().getChildFile ("dicts"); }

    // Every path below the scratch folder, relative to it, sorted.
    std::vector<std::string> listTree() const
    {
        std::vector<std::string> paths;
        // The search is recursive and includes folders, so stray temporary files or directories
        // show up in comparisons.
        for (const auto& f : scratch.get().findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            paths.push_back (f.getRelativePathFrom (scratch.get()).toStdString());
        std::sort (paths.begin(), paths.end());
        return paths;
    }

    // A new manager that reads the disk from scratch, which shows what an earlier manager actually
    // wrote.
    std::unique_ptr<DictionaryManager> reloaded() const
    {
        auto manager = std::make_unique<DictionaryManager> (dicts());
        manager->reload();
        return manager;
    }

    ScratchFolder scratch;
};
} // namespace

TEST_F (DictionaryManagerTest, ReloadFormsGroupsFromFolderNamesAndReadsEveryFile)
{
    // Only tomato, Apple and the two apple rows are usable. nop has no phonemes, empty has empty
    // phonemes, one element has an empty word, and 7 and "s" are not objects.
    scratch.write ("dicts/english-arpabet/mine.json",
                   R"({"data": [{"w": "tomato", "p": "t ah m aa t ow"}, {"w": "Apple", "p": "ae p"},
                               {"w": "apple", "p": "first"}, {"w": "apple", "p": "second"},
                               {"w": "nop"}, {"w": "empty", "p": ""}, {"w": "", "p": "x"}, 7, "s"]})");
    scratch.write ("dicts/english-arpabet/broken.json", "{not json");
    scratch.write ("dicts/english-arpabet/object.json", R"({"data": {"w": "a", "p": "b"}})");
    scratch.write ("dicts/english-arpabet/notes.txt", "ignored");
    // The folder "x-" forms the group with language "x" and an empty phone set.
    scratch.write ("dicts/x-/only.json", R"({"data": []})");
    // A name with two dashes forms no group, whichever dash is taken as the split, and a name
    // without a dash forms none either.
    scratch.write ("dicts/a-b-c/lost.json", R"({"data": [{"w": "a", "p": "b"}]})");
    scratch.write ("dicts/nodash/lost.json", R"({"data": []})");
    // An empty group folder still forms a group.
    dicts().getChildFile ("japanese-romaji").createDirectory();

    auto manager = reloaded();

    auto names = manager->getDictionaryNames ("english", "arpabet");
    names.sort (false);
    // Every .json file is listed, including ones that fail to parse. The .txt file is not listed.
    EXPECT_EQ (names, list ({ "broken", "mine", "object" }));
    EXPECT_EQ (manager->getDictionaryNames ("x", ""), list ({ "only" }));
    EXPECT_NE (manager->findGroup ("japanese", "romaji"), nullptr);
    EXPECT_EQ (manager->findGroup ("a", "b-c"), nullptr);
    EXPECT_EQ (manager->findGroup ("a-b", "c"), nullptr);
    EXPECT_TRUE (manager->getDictionaryNames ("nodash", "").isEmpty());

    // Sorted by exact code-point order; duplicates kept in file order;
    // elements without a usable word or phonemes dropped.
    auto mine = manager->findDictionary ("english", "arpabet", "mine");
    ASSERT_NE (mine, nullptr);
    // "Apple" sorts before "apple" because 'A' (0x41) is below 'a' (0x61). The two "apple" rows
    // keep their file order.
    EXPECT_EQ (wordsOf (*mine), (std::vector<std::string> { "Apple=ae p", "apple=first", "apple=second", "tomato=t ah m aa t ow" }));
    EXPECT_FALSE (mine->isModified());

    // Files that do not load still give listed, empty dictionaries.
    EXPECT_TRUE (manager->findDictionary ("english", "arpabet", "broken")->getEntries().isEmpty());
    EXPECT_TRUE (manager->findDictionary ("english", "arpabet", "object")->getEntries().isEmpty());
}

TEST_F (DictionaryManagerTest, GetEntryIsExactAndSplitsAtEverySeparator)
{
    scratch.write ("dicts/english-arpabet/d.json",
                   R"({"data": [{"w": "word", "p": "w  er\td"}, {"w": "zed", "p": "z eh d"}]})");
    auto manager = reloaded();
    auto d = manager->findDictionary ("english", "arpabet", "d");
    ASSERT_NE (d, nullptr);

    // "w  er\td" splits at each space and at the tab, so the double space yields an empty element
    // between "w" and "er".
    EXPECT_EQ (d->getEntry ("word"), list ({ "w", "", "er", "d" }));
    EXPECT_EQ (d->getEntry ("zed"), list ({ "z", "eh", "d" }));
    // Lookup has no case folding, no prefix match and no trimming.
    EXPECT_TRUE (d->getEntry ("Word").isEmpty());
    EXPECT_TRUE (d->getEntry ("wor").isEmpty());
    EXPECT_TRUE (d->getEntry ("word ").isEmpty());
    EXPECT_TRUE (d->getEntry ("").isEmpty());
}

TEST_F (DictionaryManagerTest, SaveWritesCrLfJsonWithoutByteOrderMarkAndReadsBack)
{
    DictionaryManager manager (dicts());
    auto d = manager.createDictionary ("english", "arpabet", "mine");
    ASSERT_NE (d, nullptr);
    // setEntry writes the file at once, with no save call, so the bytes can be checked right away.
    d->setEntry ("zulu", list ({ "z", "uw" }));
    d->setEntry (juce::String::fromUTF8 ("caf\xc3\xa9"), list ({ "k", "ae", "f", "ey" }));
    d->setEntry ("quote\"d", list ({ "k" }));

    const auto bytes = readBytes (d->getFile());
    ASSERT_FALSE (bytes.empty());
    EXPECT_NE (bytes.substr (0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ (bytes.front(), '{');
    int lines = 0;
    // Every LF must follow a CR and every CR must precede an LF, so no bare line ending of either
    // kind passes.
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (bytes[i] == '\n')
        {
            ++lines;
            EXPECT_TRUE (i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
        }
        if (bytes[i] == '\r')
        {
            EXPECT_TRUE (i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare CR at " << i;
        }
    }
    EXPECT_GT (lines, 3);
    // Within entries the "w" key is written before "p".
    EXPECT_LT (bytes.find ("\"w\""), bytes.find ("\"p\""));

    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));
    ASSERT_TRUE (parsed.isObject());
    EXPECT_EQ (parsed.getDynamicObject()->getProperties().size(), 1);
    ASSERT_TRUE (parsed["data"].isArray());
    ASSERT_EQ (parsed["data"].size(), 3);
    // Entries are written sorted: "café" < "quote\"d" < "zulu" by first letter. The phonemes are
    // joined with single spaces, so "zulu" comes out as "z uw".
    EXPECT_EQ (parsed["data"][0]["w"].toString(), juce::String::fromUTF8 ("caf\xc3\xa9"));
    EXPECT_EQ (parsed["data"][1]["w"].toString(), "quote\"d");
    EXPECT_EQ (parsed["data"][2]["p"].toString(), "z uw");

    // Nothing but the file itself is left beside it.
    EXPECT_EQ (listTree(), (std::vector<std::string> { "dicts", "dicts/english-arpabet", "dicts/english-arpabet/mine.json" }));

    auto again = reloaded();
    EXPECT_EQ (wordsOf (*again->findDictionary ("english", "arpabet", "mine")), wordsOf (*d));
}

TEST_F (DictionaryManagerTest, LoadOfAFileWithoutDataArrayKeepsTheEntries)
{
    DictionaryManager manager (dicts());
    auto d = manager.createDictionary ("english", "arpabet", "mine");
    ASSERT_NE (d, nullptr);
    d->setEntry ("kept", list ({ "k" }));

    // A data value that is not an array, a root that is not an object, a missing data key and
    // empty text all make load return false without touching the entries.
    for (const char* content : { R"({"data": {"w": "a"}})", R"([1, 2])", R"({"other": []})", "" })
    {
        d->getFile().replaceWithText (content);
        EXPECT_FALSE (d->load()) << content;
        EXPECT_EQ (wordsOf (*d), (std::vector<std::string> { "kept=k" })) << content;
    }

    // Texts the framework's parser overflowed on, or recursed on until the
    // stack ran out: refused at once, the file and the entries kept.
    const juce::String refused[] = { "[3e3333333333", "{\"data\": [{\"w\": \"a\", \"p\": 99999999999999999999}]}",
                                     juce::String::repeatedString ("[", 20000) };
    for (const auto& content : refused)
    {
        d->getFile().replaceWithText (content);
        const auto before = listTree();
        EXPECT_FALSE (d->load()) << content.substring (0, 40);
        EXPECT_EQ (wordsOf (*d), (std::vector<std::string> { "kept=k" }));
        EXPECT_EQ (listTree(), before);
        // The refused file is left byte for byte as written.
        EXPECT_EQ (d->getFile().loadFileAsString(), content);
    }

    d->getFile().replaceWithText (R"({"data": []})");
    // A valid empty array does load and clears the entries held in memory.
    EXPECT_TRUE (d->load());
    EXPECT_TRUE (d->getEntries().isEmpty());
}

TEST_F (DictionaryManagerTest, EditsChangeOnlyWhatDiffersAndReachTheDiskAtOnce)
{
    DictionaryManager manager (dicts());
    auto d = manager.createDictionary ("english", "arpabet", "mine");
    ASSERT_NE (d, nullptr);
    // A new dictionary exists on disk at once.
    ASSERT_TRUE (d->getFile().existsAsFile());
    // The reloaded copy exists and is empty, so the creation was written as a file.
    EXPECT_EQ (wordsOf (*reloaded()->findDictionary ("english", "arpabet", "mine")), std::vector<std::string> {});

    d->setEntry ("word", list ({ "w", "er", "d" }));
    // Because the edit is already on disk, the dictionary is not left modified.
    EXPECT_FALSE (d->isModified());
    EXPECT_EQ (wordsOf (*reloaded()->findDictionary ("english", "arpabet", "mine")), (std::vector<std::string> { "word=w er d" }));

    // The same list again writes nothing.
    d->getFile().replaceWithText (R"({"data": []})");
    // The file was overwritten behind the dictionary's back. An identical edit leaves those bytes
    // alone, which shows that an unchanged entry triggers no write.
    d->setEntry ("word", list ({ "w", "er", "d" }));
    EXPECT_EQ (readBytes (d->getFile()), R"({"data": []})");

    // Refused edits: an empty word or no phonemes would be dropped by the reader.
    d->setEntry ("", list ({ "x" }));
    // An empty list and a list holding only an empty string both count as having no phonemes.
    d->setEntry ("other", {});
    d->setEntry ("other", list ({ "" }));
    EXPECT_EQ (wordsOf (*d), (std::vector<std::string> { "word=w er d" }));
    EXPECT_EQ (readBytes (d->getFile()), R"({"data": []})");

    d->setEntry ("word", list ({ "w", "ao", "d" }));
    EXPECT_EQ (wordsOf (*reloaded()->findDictionary ("english", "arpabet", "mine")), (std::vector<std::string> { "word=w ao d" }));

    // Removing a word that is not there does nothing.
    d->removeEntry ("missing");
    d->removeEntry ("word");
    EXPECT_TRUE (d->getEntries().isEmpty());
    EXPECT_EQ (wordsOf (*reloaded()->findDictionary ("english", "arpabet", "mine")), std::vector<std::string> {});
}

TEST_F (DictionaryManagerTest, RemoveEntryRemovesEveryCopyOfTheWord)
{
    scratch.write ("dicts/english-arpabet/d.json",
                   R"({"data": [{"w": "a", "p": "one"}, {"w": "b", "p": "x"}, {"w": "a", "p": "two"}, {"w": "a", "p": "three"}]})");
    auto manager = reloaded();
    auto d = manager->findDictionary ("english", "arpabet", "d");
    ASSERT_NE (d, nullptr);
    EXPECT_FALSE (d->getEntry ("a").isEmpty());
    // One removal clears all three "a" rows, wherever they sit in the file.
    d->removeEntry ("a");
    EXPECT_TRUE (d->getEntry ("a").isEmpty());
    EXPECT_EQ (wordsOf (*d), (std::vector<std::string> { "b=x" }));
}

TEST_F (DictionaryManagerTest, SaveAllWritesOnlyModifiedDictionariesAndRetriesFailedSaves)
{
    scratch.write ("dicts/english-arpabet/d.json", R"({"data": [{"w": "a", "p": "b"}]})");
    auto manager = reloaded();
    const auto before = readBytes (dicts().getChildFile ("english-arpabet/d.json"));
    // With nothing modified, saveAll succeeds and leaves the bytes unchanged.
    EXPECT_TRUE (manager->saveAll());
    EXPECT_EQ (readBytes (dicts().getChildFile ("english-arpabet/d.json")), before);

    // A directory where the file should be makes the save fail; the old
    // content stays and the dictionary stays modified for saveAll.
    auto d = manager->findDictionary ("english", "arpabet", "d");
    const auto file = d->getFile();
    ASSERT_TRUE (file.deleteFile());
    // The dictionary's path becomes a directory holding "blocker", so writing the file must fail.
    ASSERT_TRUE (file.getChildFile ("blocker").createDirectory().wasOk());
    d->setEntry ("c", list ({ "d" }));
    EXPECT_TRUE (d->isModified());
    EXPECT_FALSE (manager->saveAll());
    // The failed save leaves no extra file beside the blocking directory.
    EXPECT_EQ (listTree(), (std::vector<std::string> { "dicts", "dicts/english-arpabet", "dicts/english-arpabet/d.json", "dicts/english-arpabet/d.json/blocker" }));

    ASSERT_TRUE (file.deleteRecursively());
    // Once the blocker is gone, the retry writes the pending edit and clears the modified flag.
    EXPECT_TRUE (manager->saveAll());
    EXPECT_FALSE (d->isModified());
    EXPECT_EQ (wordsOf (*reloaded()->findDictionary ("english", "arpabet", "d")), (std::vector<std::string> { "a=b", "c=d" }));
}

TEST_F (DictionaryManagerTest, CreateFindAndRemove)
{
    DictionaryManager manager (dicts());
    // A plain file blocking the group's folder goes when the group is made.
    scratch.write ("dicts/japanese-romaji", "blocker");
    auto first = manager.createDictionary ("japanese", "romaji", "mine");
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (dicts().getChildFile ("japanese-romaji").isDirectory());
    // A second create with the same name returns nullptr. Lookups match names and pairs exactly,
    // including case.
    EXPECT_EQ (manager.createDictionary ("japanese", "romaji", "mine"), nullptr);
    EXPECT_EQ (manager.getDictionaryNames ("japanese", "romaji"), list ({ "mine" }));
    EXPECT_EQ (manager.findDictionary ("japanese", "romaji", "mine"), first);
    EXPECT_EQ (manager.findDictionary ("japanese", "romaji", "Mine"), nullptr);
    EXPECT_EQ (manager.findDictionary ("japanese", "other", "mine"), nullptr);

    first->setEntry ("ka", list ({ "k", "a" }));
    manager.removeDictionary ("japanese", "romaji", "mine");
    // removeDictionary deletes the file and unlists the name. The pointer held in first still
    // answers lookups afterwards.
    EXPECT_FALSE (first->getFile().exists());
    EXPECT_TRUE (manager.getDictionaryNames ("japanese", "romaji").isEmpty());
    // A holder keeps a working dictionary.
    EXPECT_EQ (first->getEntry ("ka"), list ({ "k", "a" }));

    // Removing from a pair without a group still makes the group's folder.
    manager.removeDictionary ("mandarin", "xsampa", "none");
    // Even a remove for an unknown name creates the pair's group and its folder.
    EXPECT_TRUE (dicts().getChildFile ("mandarin-xsampa").isDirectory());
    EXPECT_NE (manager.findGroup ("mandarin", "xsampa"), nullptr);
}

TEST_F (DictionaryManagerTest, NamesAndPairsThatWouldLeaveTheDictsFolderAreRefused)
{
    DictionaryManager manager (dicts());
    ASSERT_NE (manager.createDictionary ("english", "arpabet", "ok"), nullptr);
    const auto baseline = listTree();

    // Names with separators, dot names, an empty name, control characters and absolute paths must
    // be refused by create, find and remove.
    for (const char* name : { "../x", "a/b", "", ".", "..", "a\\b", "tab\there", "/abs" })
    {
        EXPECT_EQ (manager.createDictionary ("english", "arpabet", name), nullptr) << name;
        // Not even the group of a new pair comes into being.
        EXPECT_EQ (manager.createDictionary ("japanese", "romaji", name), nullptr) << name;
        manager.removeDictionary ("mandarin", "xsampa", name);
        EXPECT_EQ (manager.findDictionary ("english", "arpabet", name), nullptr) << name;
        manager.removeDictionary ("english", "arpabet", name);
    }
    for (const auto& [language, phoneSet] : std::vector<std::pair<const char*, const char*>> {
             { "..", "/../../x" }, { "../..", "x" }, { "a/b", "c" }, { "a", "b\\c" }, { "a\n", "b" }, { "a", "b\x01" } })
    {
        // Pairs whose language or phone set holds "..", slashes, backslashes or control characters
        // get no group.
        EXPECT_EQ (manager.getOrCreateGroup (language, phoneSet), nullptr) << language << phoneSet;
        EXPECT_EQ (manager.createDictionary (language, phoneSet, "x"), nullptr) << language << phoneSet;
        manager.removeDictionary (language, phoneSet, "x");
    }
    // None of the refused calls created anything on disk.
    EXPECT_EQ (listTree(), baseline);

    // Ordinary names with dots or a tilde stay inside the group folder.
    for (const char* name : { "~", "~root", "..x", "a.b" })
    {
        auto d = manager.createDictionary ("english", "arpabet", name);
        ASSERT_NE (d, nullptr) << name;
        EXPECT_EQ (d->getFile().getParentDirectory(), dicts().getChildFile ("english-arpabet")) << name;
        EXPECT_TRUE (d->getFile().existsAsFile()) << name;
    }
    auto tilde = manager.createDictionary ("~root", "x", "d");
    ASSERT_NE (tilde, nullptr);
    // The tilde language makes its group folder directly under dicts.
    EXPECT_EQ (tilde->getFile().getParentDirectory().getParentDirectory(), dicts());
}
