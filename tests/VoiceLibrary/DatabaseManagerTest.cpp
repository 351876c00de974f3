/*
 * Exercises the process-wide DatabaseManager against a temporary user-data tree: each test writes
 * voice folders under "databases", calls scanDatabases, then checks the list, lookups by name or
 * listeners. The fixture takes the shared instance and rescans in SetUp, then deletes the folder
 * and rescans again in TearDown, so every test starts and ends with an empty list although the
 * instance outlives each test. Cases cover which folders are listed, exact and first-match lookup,
 * lookups racing rescans, an older scan finishing after a newer one, and the project's own test
 * voice.
 */
#include "VoiceLibrary/DatabaseManager.h"

#include "TemporaryRoots.h"
#include "TestVoice.h"
#include "VoiceFolders.h"
#include "VoiceLibrary/Quido2DatabaseModel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace
{
class DatabaseManagerTest : public TemporaryRoots
{
protected:
    // Base setup runs first so the temporary roots exist before the shared manager is fetched; the
    // rescan drops any list the instance kept from an earlier test.
    void SetUp() override
    {
        TemporaryRoots::SetUp();
        manager = DatabaseManager::getInstance();
        ASSERT_NE (manager, nullptr);
        manager->scanDatabases();
    }

    // Order matters: the folder is removed and rescanned while the temporary roots still exist,
    // leaving the shared manager empty before the base class removes the roots.
    void TearDown() override
    {
        databases().deleteRecursively();
        manager->scanDatabases();
        TemporaryRoots::TearDown();
    }

    juce::File databases() const { return userData().getChildFile ("databases"); }

    // Names come out in the manager's list order, so comparing with an expected array also checks
    // order.
    juce::StringArray names() const
    {
        juce::StringArray result;
        for (auto& d : manager->getDatabases())
            result.add (d->getName());
        return result;
    }

    // Borrowed from the process-wide slot; the fixture never deletes it.
    DatabaseManager* manager = nullptr;
};
} // namespace

TEST_F (DatabaseManagerTest, ListsValidVisibleDatabaseFolders)
{
    // Each case rebuilds the databases folder from nothing, so no case sees another's files.
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> setUp;
        juce::StringArray expected;
    };

    const std::vector<Case> cases {
        { "missing folder", [] (const juce::File&) {}, {} },
        { "empty folder", [] (const juce::File& d) { d.createDirectory(); }, {} },
        { "hidden folder and a plain file",
          [] (const juce::File& d) {
              // A dot-prefixed folder holding a valid voice and a plain file beside it must both
              // be skipped; only "seen" is listed.
              writeVoiceFolder (d.getChildFile (".staging"), "Hidden");
              d.getChildFile ("package.mpjk").replaceWithText ("x");
              writeVoiceFolder (d.getChildFile ("seen"), "Seen");
          },
          { "Seen" } },
        { "invalid and non-database folders",
          [] (const juce::File& d) {
              // A container with a name but no version makes an invalid model, and an empty folder
              // makes none; neither may be listed.
              writeVoiceContainer (d.getChildFile ("broken"), { { ".name", "Broken" } });
              d.getChildFile ("empty").createDirectory();
          },
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        databases().deleteRecursively();
        c.setUp (databases());
        manager->scanDatabases();
        EXPECT_EQ (names(), c.expected);
        // The skipped voice must be unreachable by name as well, and an empty name never matches.
        EXPECT_EQ (manager->findDatabase ("Hidden"), nullptr);
        EXPECT_EQ (manager->findDatabase (""), nullptr);
    }
}

TEST_F (DatabaseManagerTest, LooksNamesUpExactlyAndFirstWins)
{
    // Two folders declare the same name; the lookup must return whichever of them comes first in
    // the list.
    ASSERT_TRUE (writeVoiceFolder (databases().getChildFile ("a"), "Same", { { ".vendor", "first" } }));
    ASSERT_TRUE (writeVoiceFolder (databases().getChildFile ("b"), "Same", { { ".vendor", "second" } }));
    ASSERT_TRUE (writeVoiceFolder (databases().getChildFile ("c"), "Alto"));
    manager->scanDatabases();

    const auto list = manager->getDatabases();
    ASSERT_EQ (list.size(), 3u);
    const auto found = manager->findDatabase ("Same");
    ASSERT_NE (found, nullptr);
    for (auto& d : list)
        if (d->getName() == "Same")
        {
            EXPECT_EQ (found, d);
            break;
        }

    // Lookup is exact: letter case and trailing blanks both count.
    EXPECT_EQ (manager->findDatabase ("alto"), nullptr);
    EXPECT_EQ (manager->findDatabase ("Alto "), nullptr);

    // A holder keeps a usable model after a rescan removes it.
    auto alto = manager->findDatabase ("Alto");
    ASSERT_NE (alto, nullptr);
    // The rescan drops the model from the manager, but the pointer held here keeps it alive: its
    // name still reads back while the file-backed query answers false.
    databases().getChildFile ("c").deleteRecursively();
    manager->scanDatabases();
    EXPECT_EQ (manager->findDatabase ("Alto"), nullptr);
    EXPECT_EQ (alto->getName(), "Alto");
    EXPECT_FALSE (alto->hasF0Model());
}

TEST_F (DatabaseManagerTest, LookupsDuringRescansAndListeners)
{
    ASSERT_TRUE (writeVoiceFolder (databases().getChildFile ("a"), "Alto"));
    manager->scanDatabases();

    // Eight readers look up "Alto" in a loop while twenty rescans run; the folder never changes,
    // so any null result means a lookup saw the list mid-swap.
    std::atomic<bool> stop { false };
    std::atomic<int> misses { 0 };
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i)
        readers.emplace_back ([&] {
            while (! stop.load())
                if (manager->findDatabase ("Alto") == nullptr)
                    ++misses;
        });

    for (int i = 0; i < 20; ++i)
        manager->scanDatabases();

    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ (misses.load(), 0);

    // Notifying once while registered and once after removal checks that only the first name
    // reaches the listener.
    struct Recorder : DatabaseManager::Listener
    {
        void voiceFilesChanged (const juce::String& name) override { heard.add (name); }
        juce::StringArray heard;
    } recorder;
    manager->addListener (&recorder);
    manager->notifyVoiceFilesChanged ("Alto");
    manager->removeListener (&recorder);
    manager->notifyVoiceFilesChanged ("Other");
    EXPECT_EQ (recorder.heard, juce::StringArray { "Alto" });
}

namespace
{
// Whether the thread is blocked in openat: the older scan's wait for a writer.
bool isBlockedInOpen (pid_t thread)
{
#if defined(__x86_64__)
    // The per-thread syscall file starts with the number of the call the thread is inside, then a
    // space; the trailing space stops a longer number from matching as a prefix.
    const juce::String openat ("257 ");
#elif defined(__aarch64__)
    const juce::String openat ("56 ");
#endif
    const auto text = juce::File ("/proc/self/task/" + juce::String (thread) + "/syscall").loadFileAsString();
    return text.startsWith (openat);
}
} // namespace

TEST_F (DatabaseManagerTest, AnOlderScanNeverReplacesANewerList)
{
    // The older scan is held inside its disk reading by a "voice.nofs" that
    // is a FIFO: its open waits for a writer.
    const auto held = databases().getChildFile ("held");
    ASSERT_TRUE (held.createDirectory().wasOk());
    const auto fifo = held.getChildFile ("voice.nofs");
    // Opening a FIFO for reading blocks until a writer appears, which pins the older scan inside
    // its read of this folder.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    std::atomic<pid_t> olderThread { 0 };
    std::thread older ([&] {
        olderThread = ::gettid();
        manager->scanDatabases();
    });

    // Spin until the older thread has published its id and is seen inside openat, so the newer
    // scan surely starts after the older one began reading.
    while (olderThread == 0 || ! isBlockedInOpen (olderThread))
        std::this_thread::yield();

    // Out of the folder (the waiting open keeps its inode), so the newer
    // scan does not meet it.
    const auto aside = base.getChildFile ("held-aside");
    ASSERT_TRUE (held.moveFileTo (aside));
    ASSERT_TRUE (writeVoiceFolder (databases().getChildFile ("new"), "New"));
    manager->scanDatabases();
    EXPECT_EQ (names(), juce::StringArray { "New" });

    // A writer that closes at once: the older scan reads an empty stream,
    // finds no voice and ends with an empty list.
    const int writer = ::open (aside.getChildFile ("voice.nofs").getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
    EXPECT_GE (writer, 0);
    ::close (writer);
    older.join();
    // The older scan finished last, yet the newer scan's list must remain.
    EXPECT_EQ (names(), juce::StringArray { "New" });
}

TEST_F (DatabaseManagerTest, ListsTheProjectsTestVoice)
{
    const auto container = atelier::testing::testVoiceContainer();
    ASSERT_FALSE (container.empty());
    // The folder name differs from the declared voice name, so the lookup below shows names come
    // from the container, not the folder.
    const auto folder = databases().getChildFile ("Atelier_Test_Voice");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (juce::File (container).copyFileTo (folder.getChildFile ("voice.nofs")));
    manager->scanDatabases();

    const auto voice = manager->findDatabase ("Atelier Test Voice");
    ASSERT_NE (voice, nullptr);
    EXPECT_EQ (voice->getVendor(), "Marovel Atelier");
    EXPECT_EQ (voice->getVersion(), 1);
    EXPECT_EQ (voice->getLanguage(), "japanese");
    EXPECT_EQ (voice->getPhoneset(), "romaji");
    EXPECT_EQ (voice->getGroups(), juce::StringArray { "normal" });

    // The archive of the concrete model must open and list the same metadata entries read through
    // the getters above.
    auto* quido = dynamic_cast<Quido2DatabaseModel*> (voice.get());
    ASSERT_NE (quido, nullptr);
    auto archive = quido->openArchive (false);
    ASSERT_NE (archive, nullptr);
    const auto entries = archive->list_entries();
    for (const char* name : { ".name", ".version", ".groups" })
        EXPECT_NE (std::find (entries.begin(), entries.end(), name), entries.end()) << name;
}
