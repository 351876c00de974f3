/*
 * Tests how PackageFile exposes the contents of a package's zip archive: entry lookup, size
 * totals, the info entry, extraction into a folder, and the warning posted for an unsupported
 * package. Most tests build a package with PackageWriter::assemble from an empty signature block
 * and a zip from rawZip, then write it into a ScratchFolder. They open it with a default
 * PackageSigningKey, so nothing here depends on a valid signature. The extraction tests then
 * inspect the destination tree to show that refused entries leave no trace. The last test installs
 * a recording DialogService and pumps the message loop so it can see the posted alert.
 */
#include "PackageTestSupport.h"
#include "UI/DialogService.h"
#include "VoiceLibrary/PackageFile.h"
#include "VoiceLibrary/PackageWarnings.h"

#include <juce_events/juce_events.h>

#include <unistd.h>

namespace
{
class PackageContentsTest : public ::testing::Test
{
protected:
    // Wraps the zip in a package with an empty signature block, so the archive sits unsigned after
    // the header. It uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used
    // in functions returning void.
    juce::File writeUnsigned (const juce::MemoryBlock& archive) const
    {
        const auto bytes = PackageWriter::assemble ({}, archive);
        const auto file = scratch.file ("package.mpjk");
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    // Scratch folder shared by every helper call in one test; writeUnsigned always names its file
    // package.mpjk, so a second call in the same test replaces the first file.
    ScratchFolder scratch { "atelier-contents-test" };
};
} // namespace

TEST_F (PackageContentsTest, PackageWithoutArchiveAnswersEmpty)
{
    // Plain text has no package header, so the package opens without an archive and every accessor
    // below must fall back to its empty answer.
    const auto file = scratch.file ("bad.mpjk");
    ASSERT_TRUE (file.replaceWithText ("not a package"));
    PackageFile package (file, PackageSigningKey());

    EXPECT_EQ (package.getNumEntries(), 0);
    EXPECT_EQ (package.getTotalUncompressedSize(), 0);
    EXPECT_EQ (package.getIndexOfEntry ("voice.nofs"), -1);
    EXPECT_EQ (package.getIndexOfEntry (PackageInfo::entryName), -1);
    // Covers an index below the range and two that would be in range for a real archive; with no
    // entries, all three must answer empty.
    for (int index : { -1, 0, 1 })
    {
        EXPECT_EQ (package.getEntryName (index), "");
        EXPECT_EQ (package.getEntrySize (index), 0);
        EXPECT_EQ (package.createStreamForEntry (index), nullptr);
        EXPECT_FALSE (package.isInfoEntry (index));
    }
    const auto info = package.readInfo();
    EXPECT_EQ (info.name, "");
    EXPECT_EQ (info.version, 0);
    // Extraction is the one call here that says why it did nothing, through a failed Result
    // carrying a fixed message.
    const auto result = package.extractEntry (0, scratch.get());
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "The package has no archive.");
}

TEST_F (PackageContentsTest, InformationEntryParsesOnlyAnObject)
{
    struct Case
    {
        const char* text;
        const char* name;
        juce::int32 version, requiredVersion;
    };
    // These cases set the parsing rules. Anything but a JSON object gives defaults, and a string
    // version "12" becomes 12. A numeric name 42 becomes "42", and fractions truncate toward zero
    // (7.9 to 7, -2.5 to -2). Values beyond the int32 range clamp to 2147483647 and -2147483648,
    // and unknown keys are ignored.
    const Case cases[] = {
        { "not json", "", 0, 0 },
        { "[1, 2]", "", 0, 0 },
        { R"({"name": "Aiko", "version": "12", "requiredVersion": 3})", "Aiko", 12, 3 },
        { R"({"name": 42, "version": 7.9, "requiredVersion": -2.5})", "42", 7, -2 },
        { R"({"version": 1e300, "requiredVersion": -1e300})", "", 2147483647, -2147483647 - 1 },
        { R"({"other": 1})", "", 0, 0 },
    };

    for (const auto& c : cases)
    {
        // Parsed straight from text, with no package file involved.
        const PackageInfo info { juce::String (c.text) };
        EXPECT_EQ (info.name, c.name) << c.text;
        EXPECT_EQ (info.version, c.version) << c.text;
        EXPECT_EQ (info.requiredVersion, c.requiredVersion) << c.text;
    }

    // Read from the archive, and missing from it.
    PackageFile withInfo (writeUnsigned (rawZip ({ { "voice.nofs", "v" }, { PackageInfo::entryName, R"({"name":"Mio","version":4})" } })),
                          PackageSigningKey());
    EXPECT_EQ (withInfo.readInfo().name, "Mio");
    EXPECT_EQ (withInfo.readInfo().version, 4);
    // Only the entry named PackageInfo::entryName counts as the info entry; it is second in the
    // list given to rawZip, so it is index 1.
    EXPECT_TRUE (withInfo.isInfoEntry (1));
    EXPECT_FALSE (withInfo.isInfoEntry (0));

    // A package without the info entry yields a default PackageInfo rather than an error.
    PackageFile withoutInfo (writeUnsigned (rawZip ({ { "voice.nofs", "v" } })), PackageSigningKey());
    EXPECT_EQ (withoutInfo.readInfo().name, "");
}

TEST_F (PackageContentsTest, EntryLookupIsExactAndBounded)
{
    // The two entries hold 9 bytes ("container") and 2 bytes ("bb").
    PackageFile package (writeUnsigned (rawZip ({ { "voice.nofs", "container" }, { "b.txt", "bb" } })), PackageSigningKey());
    ASSERT_EQ (package.getNumEntries(), 2);
    EXPECT_EQ (package.getIndexOfEntry ("voice.nofs"), 0);
    // Lookup is case-sensitive, so a name that differs only in case finds nothing.
    EXPECT_EQ (package.getIndexOfEntry ("Voice.nofs"), -1);
    EXPECT_EQ (package.getEntrySize (0), 9);
    // The total is the sum of the uncompressed sizes: 9 + 2 = 11.
    EXPECT_EQ (package.getTotalUncompressedSize(), 11);
    // Both indexes lie just outside the valid range 0..1.
    for (int index : { -1, 2 })
    {
        EXPECT_EQ (package.getEntryName (index), "");
        EXPECT_EQ (package.getEntrySize (index), 0);
        EXPECT_EQ (package.createStreamForEntry (index), nullptr);
    }
}

TEST_F (PackageContentsTest, ExtractingReplacesFilesAndLinks)
{
    PackageFile package (writeUnsigned (rawZip ({ { "voice.nofs", "new contents" }, { "sub/deeper/a.txt", "a" } })), PackageSigningKey());
    const auto destination = scratch.file ("dest");
    ASSERT_TRUE (destination.createDirectory().wasOk());

    // A regular file already at the target is overwritten instead of making the extraction fail.
    ASSERT_TRUE (destination.getChildFile ("voice.nofs").replaceWithText ("old contents"));
    EXPECT_TRUE (package.extractEntry (0, destination).wasOk());
    EXPECT_EQ (destination.getChildFile ("voice.nofs").loadFileAsString(), "new contents");

    // A link at the target is replaced, never written through.
    const auto outside = scratch.file ("outside.txt");
    ASSERT_TRUE (outside.replaceWithText ("keep"));
    destination.getChildFile ("voice.nofs").deleteFile();
    // symlink returns 0 on success; it leaves dest/voice.nofs as a link pointing at a file outside
    // the destination.
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), destination.getChildFile ("voice.nofs").getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (package.extractEntry (0, destination).wasOk());
    // The outside file still reads "keep", so extraction removed the link rather than opening it
    // and writing through it.
    EXPECT_EQ (outside.loadFileAsString(), "keep");
    EXPECT_FALSE (destination.getChildFile ("voice.nofs").isSymbolicLink());
    EXPECT_EQ (destination.getChildFile ("voice.nofs").loadFileAsString(), "new contents");

    // A nested entry name gets its missing folders, sub and deeper, created.
    EXPECT_TRUE (package.extractEntry (1, destination).wasOk());
    EXPECT_EQ (destination.getChildFile ("sub/deeper/a.txt").loadFileAsString(), "a");
}

TEST_F (PackageContentsTest, EntriesThatCouldLeaveTheFolderAreRefused)
{
    struct Case
    {
        const char* what;
        RawZipEntry entry;
    };
    // Every case must fail. Some names climb out of the folder, are absolute, use a backslash or a
    // drive colon, or hold a control byte or a cut-off UTF-8 sequence. One entry has mode 0120777,
    // which marks a symbolic link. In the last two, the data is longer or shorter than the size in
    // the fourth field (3 and 10).
    const Case cases[] = {
        { "parent", { "../x", "escaped" } },
        { "absolute", { "/x", "escaped" } },
        { "nested parent", { "a/../../x", "escaped" } },
        { "backslash", { "a\\b", "escaped" } },
        { "drive colon", { "c:x", "escaped" } },
        { "control character", { "a\x01x", "escaped" } },
        { "cut-off UTF-8 sequence", { "a\xe3\x81", "escaped" } },
        { "symbolic link", { "link", "../outside", 0120777 } },
        { "longer than declared", { "short", "abcdef", 0100644, 3 } },
        { "shorter than declared", { "long", "abc", 0100644, 10 } },
    };

    for (const auto& c : cases)
    {
        // A fresh root for each case, with the destination nested at a/dest, so a file escaping to
        // a or to the root would show in the listing.
        ScratchFolder root ("atelier-zipslip-test");
        const auto destination = root.file ("a/dest");
        ASSERT_TRUE (destination.createDirectory().wasOk());

        const auto bytes = PackageWriter::assemble ({}, rawZip ({ c.entry }));
        const auto file = root.file ("package.mpjk");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        PackageFile package (file, PackageSigningKey());
        ASSERT_EQ (package.getNumEntries(), 1) << c.what;
        const auto result = package.extractEntry (0, destination);
        EXPECT_TRUE (result.failed()) << c.what;
        EXPECT_FALSE (result.getErrorMessage().isEmpty()) << c.what;
        // The tree must hold only what the test created: nothing inside dest, beside it or above
        // it, and no partial file left behind.
        EXPECT_EQ (listTree (root.get()), (std::vector<std::string> { "a", "a/dest", "package.mpjk" })) << c.what;
    }
}

namespace
{
// Stub DialogService in which only showAlert does anything: it records each alert as "title /
// message", adding " (warning)" for the warning icon. Every other dialog is a no-op.
struct RecordingAlerts : DialogService
{
    void confirmDiscardUnsavedChanges (const juce::String&, std::function<void()>) override {}
    void browseForFileToOpen (const juce::String&, const juce::String&, PathCallback) override {}
    void browseForFileToSave (const juce::String&, const juce::File&, const juce::String&, bool, PathCallback) override {}
    void showTextInput (const juce::String&, const juce::String&, const juce::String&, std::function<void (const juce::String&)>) override {}
    void showInsertLyricsDialog (const juce::String&, std::function<void (const LyricsChoice&)>) override {}
    void chooseMidiTracks (const std::vector<MidiTrackInfo>&, std::function<void (std::vector<bool>)>) override {}
    void chooseInstrumentalAudioFile (PathCallback) override {}
    void showAlert (const juce::String& title, const juce::String& message, AlertIcon icon) override
    {
        alerts.push_back (title + " / " + message + (icon == AlertIcon::warning ? " (warning)" : ""));
    }
    void askQuestion (const juce::String&, const juce::String&, const juce::StringArray&, std::function<void (int)>) override {}
    void revealToUser (const juce::File&) override {}
    void launchUrl (const juce::URL&) override {}

    std::vector<juce::String> alerts;
};
} // namespace

TEST (PackageWarnings, UnsupportedWarningIsPostedToTheMessageThread)
{
    RecordingAlerts alerts;
    // Routes package warnings to the stub; the service is set back to nullptr before the stub goes
    // out of scope.
    setPackageDialogService (&alerts);

    // The call returns false and queues the alert for the message thread instead of showing it
    // straight away.
    EXPECT_FALSE (postUnsupportedPackageWarning());
    EXPECT_TRUE (alerts.alerts.empty()) << "posted, not shown at once";

    // Runs the dispatch loop for up to 50 ms so the queued alert gets delivered.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    setPackageDialogService (nullptr);

    EXPECT_EQ (alerts.alerts, (std::vector<juce::String> { "Install Package / This package needs a newer version of Marovel Atelier. (warning)" }));
}
