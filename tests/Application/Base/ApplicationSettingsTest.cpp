/*
 * Tests for ApplicationSettings that run against the temporary folders set up by TemporaryRoots.
 * Each test writes or leaves out settings.xml, then builds a fresh ApplicationSettings, which
 * reads the file when it is constructed. It then checks defaults, clamping, text conversion, the
 * recent-file list, the script key mappings, saving and backups of files that cannot be parsed.
 * The two helpers capture the log and count tree changes so that warnings and listener calls can
 * be checked.
 */
#include "TemporaryRoots.h"

#include <gmock/gmock.h>

#include <vector>

namespace
{

class ApplicationSettingsTest : public TemporaryRoots
{
protected:
    // Wraps the given attribute text in a minimal settings document with a single LiveRender
    // element, so each case changes only those attributes.
    std::string liveRenderFile (const std::string& attributes) const
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ApplicationSettings><LiveRender " + attributes
               + "/></ApplicationSettings>\n";
    }
};

// Collects what is written to the framework's log while it is current.
struct CapturingLogger : juce::Logger
{
    // Installs itself as the current logger when constructed, so it must be created before the
    // ApplicationSettings whose warnings it should catch.
    CapturingLogger()
    {
        previous = juce::Logger::getCurrentLogger();
        juce::Logger::setCurrentLogger (this);
    }
    // Puts back whichever logger was current before, so captures do not leak into later tests.
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (previous); }
    void logMessage (const juce::String& message) override { lines.add (message); }

    juce::Logger* previous = nullptr;
    juce::StringArray lines;
};

struct CountingListener : juce::ValueTree::Listener
{
    // Records each change as "Type/key", which lets one list check both the section and the
    // property that changed.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key) override
    {
        changes.push_back ((tree.getType().toString() + "/" + key.toString()).toStdString());
    }
    std::vector<std::string> changes;
};

} // namespace

TEST_F (ApplicationSettingsTest, FirstStartGivesDefaultsAndCreatesOnlyTheUserDataFolder)
{
    const auto realOrvanel = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Orvanel");
    const bool realExistedBefore = realOrvanel.exists();

    ApplicationSettings settings;
    // With no settings file present, load reports failure, yet every getter below still answers
    // with its default.
    EXPECT_FALSE (settings.load());

    EXPECT_EQ (settings.getInterfaceLanguage(), "en-us");

    const auto config = settings.getLiveRenderConfig();
    EXPECT_EQ (config.outputKind, 0);
    EXPECT_EQ (config.blockSize, 22050);
    EXPECT_EQ (config.sampleRate, 44100);
    EXPECT_EQ (config.numChannels, 2);

    const auto wheel = settings.getMouseWheelModifiers();
    EXPECT_EQ (wheel.modHNavigation, "Shift");
    EXPECT_EQ (wheel.modHZooming, "Command");
    EXPECT_EQ (wheel.modVNavigation, "");
    EXPECT_FALSE (wheel.modHNavigationReversed);
    EXPECT_FALSE (wheel.modHZoomingReversed);
    EXPECT_FALSE (wheel.modVNavigationReversed);
    EXPECT_FALSE (wheel.mode2DMouseWheel);

    // The separation is compared as a whole number.
    EXPECT_EQ (settings.getParameterPointCreationAnchorSeparation(), 88200000);
    EXPECT_EQ (settings.getParameterEraseBehavior(), 0);
    EXPECT_TRUE (settings.getParameterSnapPointsToZero());
    EXPECT_TRUE (settings.getParameterSimplifyFreehandStrokes());
    EXPECT_TRUE (settings.getParameterHidePointsInFreehandMode());
    EXPECT_TRUE (settings.getParameterAutoCreateAnchors());
    EXPECT_EQ (settings.getDefaultLyrics(), "la");
    EXPECT_DOUBLE_EQ (settings.getBackgroundTransparency(), 0.5);
    EXPECT_FALSE (settings.getDisplayBackgroundImage());
    // The thread count depends on the machine, so only its lower bound of one is fixed here.
    EXPECT_GE (settings.getLrsNumThreads(), 1);
    EXPECT_TRUE (settings.getRecentlyOpenedFiles().isEmpty());

    // Only the two levels of the user data folder: no "settings" folder
    // until something is saved, nothing beside the executable.
    EXPECT_THAT (listTree(), ::testing::UnorderedElementsAre ("Documents", "Documents/Orvanel",
                                                              "Documents/Orvanel/Marovel Atelier", "install",
                                                              "install/bin"));
    // This check only applies when the real documents folder had no such child before the test.
    // Construction and load must then not have created one there.
    if (! realExistedBefore)
    {
        EXPECT_FALSE (realOrvanel.exists());
    }
}

TEST_F (ApplicationSettingsTest, StoredRenderSettingsAreReadAndClamped)
{
    // This mirrors the thread rules the cases expect. The count is clamped to [1, cpus], and the
    // default is the number of physical CPUs clamped into that same range.
    const auto cpus = juce::jmax (1, juce::SystemStats::getNumCpus());
    const auto defaultThreads = juce::jlimit (1, cpus, juce::SystemStats::getNumPhysicalCpus());

    struct Case
    {
        const char* attributes;
        int sampleRate, blockSize, threads;
    };
    // The sample rate is clamped to [8000, 192000], and text that does not parse gives 44100. The
    // block size defaults to half the rate and is clamped to [rate/100, 2*rate]. For example,
    // 96000 with block 512 gives 960, which is 96000/100. With 22050, block 1024 stays, since 1024
    // lies within [220, 44100].
    const std::vector<Case> cases {
        { "sampleRate=\"48000\"", 48000, 24000, defaultThreads },
        { "sampleRate=\"0\"", 8000, 4000, defaultThreads },
        { "sampleRate=\"-44100\"", 8000, 4000, defaultThreads },
        { "sampleRate=\"10000000\"", 192000, 96000, defaultThreads },
        { "sampleRate=\"abc\"", 44100, 22050, defaultThreads },
        { "sampleRate=\"48000Hz\"", 48000, 24000, defaultThreads },
        { "blockSize=\"0\"", 44100, 441, defaultThreads },
        { "blockSize=\"99999999999999999999\"", 44100, 88200, defaultThreads },
        { "blockSize=\"abc\"", 44100, 22050, defaultThreads },
        { "sampleRate=\"96000\" blockSize=\"512\"", 96000, 960, defaultThreads },
        { "sampleRate=\"22050\" blockSize=\"1024\"", 22050, 1024, defaultThreads },
        { "lrsNumThreads=\"0\"", 44100, 22050, 1 },
        { "lrsNumThreads=\"-4\"", 44100, 22050, 1 },
        { "lrsNumThreads=\"100000\"", 44100, 22050, cpus },
        { "lrsNumThreads=\"abc\"", 44100, 22050, defaultThreads },
        { "lrsNumThreads=\"1\"", 44100, 22050, 1 },
    };

    for (const auto& c : cases)
    {
        // The attribute text labels any failure, so it shows which of the sixteen cases broke.
        SCOPED_TRACE (c.attributes);
        writeSettingsFile (liveRenderFile (c.attributes));
        // A new instance for each case, so it reads the file just written.
        ApplicationSettings settings;
        const auto config = settings.getLiveRenderConfig();
        EXPECT_EQ (config.sampleRate, c.sampleRate);
        EXPECT_EQ (config.blockSize, c.blockSize);
        EXPECT_EQ (settings.getLrsNumThreads(), c.threads);
    }
}

TEST_F (ApplicationSettingsTest, RenderSettersStoreTheValueAsGiven)
{
    ApplicationSettings settings;
    // Zero is out of range for the rate, but the setter keeps it. Clamping happens only when the
    // config is read.
    settings.setSampleRate (0);
    settings.setBlockSize (100);

    // The raw property still holds 0, which proves the setter did no clamping.
    EXPECT_EQ (static_cast<int> (settings.getLiveRenderSection().getProperty ("sampleRate")), 0);
    const auto config = settings.getLiveRenderConfig();
    // The clamped rate of 8000 allows blocks in [80, 16000], so 100 comes back unchanged.
    EXPECT_EQ (config.sampleRate, 8000);
    EXPECT_EQ (config.blockSize, 100);
}

TEST_F (ApplicationSettingsTest, EraseBehaviorIsZeroOnlyForTheExactText)
{
    // The match is exact and case-sensitive. Any other text, including an empty one, gives 1. A
    // missing attribute gives 0, as the first-start test shows.
    const std::vector<std::pair<const char*, int>> cases {
        { "SetToZeroOnErase", 0 },
        { "settozeroonerase", 1 },
        { "SETTOZEROONERASE", 1 },
        { "RemovePointsOnErase", 1 },
        { "", 1 },
    };

    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE (text);
        writeSettingsFile (std::string ("<ApplicationSettings><Editor parameterEraseBehavior=\"") + text
                           + "\"/></ApplicationSettings>");
        ApplicationSettings settings;
        EXPECT_EQ (settings.getParameterEraseBehavior(), expected);
    }
}

TEST_F (ApplicationSettingsTest, LoadedTextValuesConvertToTheirTypes)
{
    writeSettingsFile ("<ApplicationSettings>"
                       "<General interfaceLanguage=\"ja-jp\"/>"
                       "<Editor parameterSnapPointsToZero=\"0\" parameterAutoCreateAnchors=\"1\""
                       " parameterPointCreationAnchorSeparation=\"5000000000\" defaultLyrics=\"a\""
                       " backgroundTransparency=\"0.25\" displayBackgroundImage=\"1\" modHNavigation=\"Command\""
                       " modVNavigationReversed=\"1\" mode2DMouseWheel=\"1\"/>"
                       "</ApplicationSettings>");
    ApplicationSettings settings;

    EXPECT_EQ (settings.getInterfaceLanguage(), "ja-jp");
    EXPECT_FALSE (settings.getParameterSnapPointsToZero());
    EXPECT_TRUE (settings.getParameterAutoCreateAnchors());
    // Five billion does not fit in 32 bits, so this checks that the value is read as a 64-bit
    // integer.
    EXPECT_EQ (settings.getParameterPointCreationAnchorSeparation(), 5000000000LL);
    EXPECT_EQ (settings.getDefaultLyrics(), "a");
    EXPECT_DOUBLE_EQ (settings.getBackgroundTransparency(), 0.25);
    EXPECT_TRUE (settings.getDisplayBackgroundImage());

    const auto wheel = settings.getMouseWheelModifiers();
    EXPECT_EQ (wheel.modHNavigation, "Command");
    // Unset members of the mouse-wheel group keep their defaults while the others are read from
    // the file.
    EXPECT_EQ (wheel.modHZooming, "Command");
    EXPECT_TRUE (wheel.modVNavigationReversed);
    EXPECT_TRUE (wheel.mode2DMouseWheel);
    EXPECT_FALSE (wheel.modHNavigationReversed);
}

TEST_F (ApplicationSettingsTest, SectionsAreCreatedOnFirstAccessAndListenersSurviveLoad)
{
    ApplicationSettings settings;
    CountingListener listener;
    settings.addListener (&listener);

    // Asking for a panel creates it, along with its SidePanels and UILayout parents. A second
    // request returns the same tree rather than a new child.
    auto panel = settings.getSidePanelState ("VoicePanel");
    ASSERT_TRUE (panel.isValid());
    EXPECT_EQ (panel.getType().toString(), "VoicePanel");
    EXPECT_EQ (panel.getParent().getType().toString(), "SidePanels");
    EXPECT_EQ (panel.getParent().getParent().getType().toString(), "UILayout");
    EXPECT_EQ (settings.getSidePanelState ("VoicePanel"), panel);

    settings.setDefaultLyrics ("a");
    // The listener has already heard the first defaultLyrics change by this point. The save and
    // load must leave it attached to the new tree.
    ASSERT_TRUE (settings.save());

    // The load replaces the tree; the listener must still hear the changes.
    ASSERT_TRUE (settings.load());
    settings.setDefaultLyrics ("o");
    // A property set directly on a section is also heard, so listeners are attached to the root
    // rather than to each setter.
    settings.getAudioSection().setProperty ("masterGain", -6.0, nullptr);
    EXPECT_THAT (listener.changes, ::testing::ElementsAre ("Editor/defaultLyrics", "Editor/defaultLyrics",
                                                           "Audio/masterGain"));

    // After removal, the further change must not be recorded, so the count stays at three.
    settings.removeListener (&listener);
    settings.setDefaultLyrics ("u");
    EXPECT_EQ (listener.changes.size(), 3u);
}

TEST_F (ApplicationSettingsTest, RecentFilesKeepTheTwentyNewestWithoutDuplicates)
{
    ApplicationSettings settings;
    const auto projects = base.getChildFile ("projects");
    auto fileNumber = [&] (int i) { return projects.getChildFile ("song" + juce::String (i) + ".mpj"); };

    // Twenty-one files are added, song0 through song20. The list keeps the newest first and drops
    // song0.
    for (int i = 0; i < 21; ++i)
        settings.addRecentlyOpenedFile (fileNumber (i));

    auto files = settings.getRecentlyOpenedFiles();
    ASSERT_EQ (files.size(), 20);
    // Entry i is song(20 - i), so entry 0 is song20 and entry 19 is song1.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (files[i], fileNumber (20 - i)) << i;

    // The third entry again: moved to the front, the others keep their order.
    const auto third = files[2];
    settings.addRecentlyOpenedFile (third);
    auto moved = settings.getRecentlyOpenedFiles();
    ASSERT_EQ (moved.size(), 20);
    EXPECT_EQ (moved[0], third);
    EXPECT_EQ (moved[1], files[0]);
    EXPECT_EQ (moved[2], files[1]);
    EXPECT_EQ (moved[3], files[3]);
    EXPECT_EQ (moved[19], files[19]);

    // The front entry again: nothing changes.
    settings.addRecentlyOpenedFile (third);
    EXPECT_EQ (settings.getRecentlyOpenedFiles(), moved);

    // Letter case tells files apart here: a new entry, the oldest drops out.
    const auto upper = projects.getChildFile (third.getFileName().toUpperCase());
    settings.addRecentlyOpenedFile (upper);
    auto withUpper = settings.getRecentlyOpenedFiles();
    ASSERT_EQ (withUpper.size(), 20);
    EXPECT_EQ (withUpper[0].getFullPathName(), upper.getFullPathName());
    EXPECT_EQ (withUpper[1], third);
    EXPECT_FALSE (withUpper.contains (moved[19]));

    // The section is rewritten whole, one "FileItem" per entry.
    ASSERT_TRUE (settings.save());
    // A new instance reads the saved file, so equality shows the whole list survived a save and
    // reload.
    ApplicationSettings reloaded;
    EXPECT_EQ (reloaded.getRecentlyOpenedFiles(), withUpper);
}

TEST_F (ApplicationSettingsTest, RecentFilesSkipEntriesThatAreNotAbsolutePaths)
{
    const auto good = base.getChildFile ("a.mpj").getFullPathName();
    // Of the three FileItem entries, one has a relative path and one has no path at all. Only the
    // absolute path is returned.
    writeSettingsFile ("<ApplicationSettings><RecentlyOpenedFiles>"
                       "<FileItem path=\"relative/b.mpj\"/><FileItem/><FileItem path=\""
                       + good.toStdString() + "\"/>"
                                              "</RecentlyOpenedFiles></ApplicationSettings>");
    ApplicationSettings settings;

    const auto files = settings.getRecentlyOpenedFiles();
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0].getFullPathName(), good);

    // A file without a path is never stored.
    settings.addRecentlyOpenedFile (juce::File());
    EXPECT_EQ (settings.getRecentlyOpenedFiles(), files);
    // The section still holds all three original items, which shows the refused add did not
    // rewrite the stored list.
    EXPECT_EQ (settings.getUILayoutSection().getParent().getChildWithName ("RecentlyOpenedFiles").getNumChildren(), 3);
}

TEST_F (ApplicationSettingsTest, ScriptKeyMappingsRoundTripIncludingTheCommaKey)
{
    ApplicationSettings settings;
    EXPECT_TRUE (settings.getScriptKeyMapping ("Unbound").isEmpty());

    // An empty mapping still creates a ScriptItem, whose keyMapping property is an empty string
    // rather than missing.
    settings.setScriptKeyMapping ("Empty", {});
    const auto item = settings.getUILayoutSection().getParent().getChildWithName ("Scripts").getChildWithProperty ("name", "Empty");
    ASSERT_TRUE (item.isValid());
    EXPECT_EQ (item.getType().toString(), "ScriptItem");
    ASSERT_TRUE (item.hasProperty ("keyMapping"));
    EXPECT_EQ (item.getProperty ("keyMapping").toString(), "");
    EXPECT_TRUE (settings.getScriptKeyMapping ("Empty").isEmpty());

    const juce::KeyPress ctrlComma (',', juce::ModifierKeys::ctrlModifier, 0);
    const juce::KeyPress shiftA ('A', juce::ModifierKeys::shiftModifier, 0);
    const juce::KeyPress comma (',', juce::ModifierKeys(), 0);
    const juce::KeyPress shiftComma (',', juce::ModifierKeys::shiftModifier, 0);
    const juce::KeyPress f5 (juce::KeyPress::F5Key, juce::ModifierKeys(), 0);

    struct Case
    {
        juce::Array<juce::KeyPress> keys;
        juce::String stored;
    };
    // Keys are joined with commas and the comma key is also written as ",". For example,
    // ctrl+comma followed by shift+A is stored as "ctrl + ,,shift + A". Reading must tell
    // separator commas from key commas to get the same array back.
    const std::vector<Case> cases {
        { { ctrlComma, shiftA }, "ctrl + ,,shift + A" },
        { { comma }, "," },
        { { comma, comma, shiftA }, ",,,,shift + A" },
        { { shiftA, shiftComma, comma }, "shift + A,shift + ,,," },
        { { f5 }, "F5" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        // Rebinding the same name replaces the stored text rather than adding another item.
        settings.setScriptKeyMapping ("Script", c.keys);
        const auto stored = settings.getUILayoutSection().getParent().getChildWithName ("Scripts").getChildWithProperty ("name", "Script").getProperty ("keyMapping").toString();
        EXPECT_EQ (stored, c.stored);
        EXPECT_EQ (settings.getScriptKeyMapping ("Script"), c.keys);
    }

    // One item per script, however often it is rebound.
    EXPECT_EQ (settings.getUILayoutSection().getParent().getChildWithName ("Scripts").getNumChildren(), 2);
}

TEST_F (ApplicationSettingsTest, SavedFileHasTheDeclarationAndCrLfAndLoadsEqual)
{
    {
        ApplicationSettings settings;
        settings.setInterfaceLanguage ("de-de");
        settings.setDefaultLyrics (juce::String::fromUTF8 ("h\xc3\xa9llo"));
        settings.setBackgroundTransparency (0.75);
        settings.setParameterSnapPointsToZero (false);
        settings.getSidePanelState ("RenderPanel").setProperty ("length", 320, nullptr);
        // Long names make the saved file larger, so the line-ending check below covers many lines.
        for (int i = 0; i < 5; ++i)
            settings.addRecentlyOpenedFile (base.getChildFile ("a rather long project name number " + juce::String (i) + ".mpj"));
        ASSERT_TRUE (settings.save());
    }

    const auto bytes = readBytes (settingsFile());
    ASSERT_FALSE (bytes.empty());
    // The file must begin with the declaration followed by CR LF.
    EXPECT_EQ (bytes.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (bytes[i] == '\n')
        {
            // Every line feed must be preceded by a carriage return. The first byte can never be a
            // valid line feed.
            ASSERT_TRUE (i > 0 && bytes[i - 1] == '\r') << "bare line feed at byte " << i;
        }
    }

    // Nothing left over from writing beside the target.
    EXPECT_EQ (settingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // Each value set before the save, including the non-ASCII lyrics and the panel length, must
    // come back unchanged.
    ApplicationSettings reloaded;
    EXPECT_EQ (reloaded.getInterfaceLanguage(), "de-de");
    EXPECT_EQ (reloaded.getDefaultLyrics(), juce::String::fromUTF8 ("h\xc3\xa9llo"));
    EXPECT_DOUBLE_EQ (reloaded.getBackgroundTransparency(), 0.75);
    EXPECT_FALSE (reloaded.getParameterSnapPointsToZero());
    EXPECT_EQ (static_cast<int> (reloaded.getSidePanelState ("RenderPanel").getProperty ("length")), 320);
    EXPECT_EQ (reloaded.getRecentlyOpenedFiles().size(), 5);

    // Saving the loaded tree again writes the same bytes.
    ASSERT_TRUE (reloaded.save());
    // The saved text depends only on the tree, so saving a reloaded tree gives identical bytes.
    EXPECT_EQ (readBytes (settingsFile()), bytes);
}

TEST_F (ApplicationSettingsTest, SaveThatCannotCreateItsFolderFailsAndChangesNothing)
{
    ApplicationSettings settings;
    settings.setDefaultLyrics ("a");

    // A plain file named "settings" sits where the settings folder must be created, so creating
    // the folder fails.
    const auto blocker = userData().getChildFile ("settings");
    writeBytes (blocker, "not a folder");
    const auto before = listTree();

    EXPECT_FALSE (settings.save());
    // A failed save must leave no partial folder or file behind and must not touch the blocking
    // file.
    EXPECT_EQ (listTree(), before);
    EXPECT_EQ (readBytes (blocker), "not a folder");
}

TEST_F (ApplicationSettingsTest, UnparseableFileIsBackedUpAndReplacedByTheNextSave)
{
    // A settings file that cannot be parsed.
    const std::string garbage = "<ApplicationSettings><General interfaceLanguage=\"ja-jp\"\x01\xff<<";
    writeSettingsFile (garbage);
    // An older backup is replaced.
    writeBytes (settingsFile().getSiblingFile ("settings.xml.bak"), "old backup");

    CapturingLogger log;
    ApplicationSettings settings;

    // Every getter falls back to its default when the file cannot be parsed.
    EXPECT_EQ (settings.getInterfaceLanguage(), "en-us");
    EXPECT_EQ (settings.getLiveRenderConfig().sampleRate, 44100);
    EXPECT_EQ (settings.getDefaultLyrics(), "la");
    EXPECT_EQ (settings.getParameterEraseBehavior(), 0);
    // The backup now holds the unparsed file, and the older backup is gone.
    EXPECT_EQ (readBytes (settingsFile().getSiblingFile ("settings.xml.bak")), garbage);
    EXPECT_TRUE (log.lines.contains ("WARNING: settings.xml could not be parsed; it was kept as settings.xml.bak"));

    // The file itself is still the original until the next save.
    EXPECT_EQ (readBytes (settingsFile()), garbage);

    // A save after the backup writes a well-formed document in place of the unparsed file.
    settings.setDefaultLyrics ("a");
    ASSERT_TRUE (settings.save());
    const auto xml = juce::XmlDocument::parse (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "ApplicationSettings");

    ApplicationSettings reloaded;
    EXPECT_EQ (reloaded.getDefaultLyrics(), "a");
}

// Files the framework's parser read past its buffer on, or never finished:
// each is unparseable, is kept as the backup and leaves a good empty store.
// Found by fuzzing: with an attribute given twice the store answered and
// changed the first, while the saved file kept the second, so the edit was lost.
TEST_F (ApplicationSettingsTest, ARepeatedAttributeKeepsItsFirstValueAndEditsAreSaved)
{
    // defaultLyrics is given twice, and the first value, "a", is the one that counts.
    writeSettingsFile ("<ApplicationSettings><Editor defaultLyrics=\"a\" backgroundTransparency=\"0.25\" "
                       "defaultLyrics=\"b\"/></ApplicationSettings>");
    {
        ApplicationSettings settings;
        EXPECT_EQ (settings.getDefaultLyrics(), "a");
        settings.setDefaultLyrics ("edited");
        ASSERT_TRUE (settings.save());
    }

    // The edit and the untouched transparency both come back from the saved file.
    ApplicationSettings reloaded;
    EXPECT_EQ (reloaded.getDefaultLyrics(), "edited");
    EXPECT_DOUBLE_EQ (reloaded.getBackgroundTransparency(), 0.25);
}

TEST_F (ApplicationSettingsTest, SettingsTheFrameworkWouldMisreadAreBackedUp)
{
    // None of these may be loaded. Each must be backed up byte for byte, log the warning and leave
    // the getters at their defaults.
    const std::string inputs[] = {
        std::string ("<A>\xff", 4),
        std::string ("<A>\xc4\xff<?\xff?>", 10),
        "<!DOCTYPE ApplicationSettings [<!ENTITY e SYSTEM \"/etc/passwd\">]><ApplicationSettings a=\"&e;\"/>",
    };

    // Each input runs with its own logger and instance, so one warning cannot satisfy another
    // input's check.
    for (const auto& input : inputs)
    {
        writeSettingsFile (input);
        CapturingLogger log;
        ApplicationSettings settings;

        EXPECT_EQ (settings.getDefaultLyrics(), "la");
        EXPECT_EQ (readBytes (settingsFile().getSiblingFile ("settings.xml.bak")), input);
        EXPECT_EQ (readBytes (settingsFile()), input);
        EXPECT_TRUE (log.lines.contains ("WARNING: settings.xml could not be parsed; it was kept as settings.xml.bak"));
    }
}

// A translation file that is not UTF-8 is left out with one warning; one
// whose lines are broken is listed, its broken lines ignored.
TEST_F (ApplicationSettingsTest, TranslationFilesThatCannotBeReadAreSkippedWithAWarning)
{
    const auto translations = userData().getChildFile ("translations");
    // fr-fr is not valid UTF-8, while de-de has a broken line.
    writeBytes (translations.getChildFile ("fr-fr.txt"), "language: Fran\xe7"
                                                         "ais\n");
    writeBytes (translations.getChildFile ("de-de.txt"), "\"'");

    CapturingLogger log;
    // getTranslationFiles is static, so no settings instance is built. Each pair holds a language
    // code and a second value, which is empty for de-de because its only line is ignored.
    const auto files = ApplicationSettings::getTranslationFiles();

    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0].first, "de-de");
    EXPECT_EQ (files[0].second, "");
    // Exactly one line is logged, so the broken line in de-de is ignored without a warning.
    EXPECT_EQ (log.lines, juce::StringArray ({ "WARNING: the translation file fr-fr.txt could not be read; it is skipped" }));
}

TEST_F (ApplicationSettingsTest, UnparseableFileThatCannotBeBackedUpIsNeverReplaced)
{
    const std::string garbage = "<<not xml";
    writeSettingsFile (garbage);
    // A non-empty folder where the backup should go: the copy fails.
    writeBytes (settingsFile().getSiblingFile ("settings.xml.bak").getChildFile ("keep"), "x");

    CapturingLogger log;
    ApplicationSettings settings;
    EXPECT_EQ (settings.getInterfaceLanguage(), "en-us");

    // With no backup made, these edits are dropped. Every getter keeps its default and the
    // sections are invalid.
    settings.setDefaultLyrics ("a");
    settings.addRecentlyOpenedFile (base.getChildFile ("a.mpj"));
    settings.setScriptKeyMapping ("Script", { juce::KeyPress ('A') });
    EXPECT_EQ (settings.getDefaultLyrics(), "la");
    EXPECT_TRUE (settings.getRecentlyOpenedFiles().isEmpty());
    EXPECT_TRUE (settings.getScriptKeyMapping ("Script").isEmpty());
    EXPECT_FALSE (settings.getGeneralSection().isValid());

    // Saving is refused, so the unparsed file, which has no copy, is never overwritten.
    EXPECT_FALSE (settings.save());
    EXPECT_EQ (readBytes (settingsFile()), garbage);
}

TEST_F (ApplicationSettingsTest, ASettingsFileThatIsAFolderIsNotLoaded)
{
    // A folder takes the place of the settings file.
    ASSERT_TRUE (settingsFile().createDirectory().wasOk());
    ApplicationSettings settings;
    EXPECT_FALSE (settings.load());
    EXPECT_EQ (settings.getInterfaceLanguage(), "en-us");
    // Saving over the folder fails, and the folder stays as it was.
    EXPECT_FALSE (settings.save());
    EXPECT_TRUE (settingsFile().isDirectory());
}

TEST_F (ApplicationSettingsTest, InterfaceLanguageMustBeAPlainCode)
{
    struct Case
    {
        const char* stored;
        const char* read;
    };
    // A language code is accepted only if it is lower case and no longer than 32 characters.
    // Path-like, empty or upper-case text falls back to "en-us". The 32-letter case is kept, and
    // the same text with one more letter is rejected.
    const std::vector<Case> cases {
        { "de-de", "de-de" },
        { "ja-jp", "ja-jp" },
        { "../x", "en-us" },
        { "/etc/passwd", "en-us" },
        { "DE-de", "en-us" },
        { "", "en-us" },
        { "abcdefghijklmnopqrstuvwxyzabcdef", "abcdefghijklmnopqrstuvwxyzabcdef" },
        { "abcdefghijklmnopqrstuvwxyzabcdefg", "en-us" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        writeSettingsFile (std::string ("<ApplicationSettings><General interfaceLanguage=\"") + c.stored
                           + "\"/></ApplicationSettings>");
        ApplicationSettings settings;
        EXPECT_EQ (settings.getInterfaceLanguage(), c.read);
    }

    ApplicationSettings settings;
    settings.setInterfaceLanguage ("fr-fr");
    // The setter applies the same rule: an invalid code is ignored and the previous value,
    // "fr-fr", stays.
    settings.setInterfaceLanguage ("../x");
    EXPECT_EQ (settings.getInterfaceLanguage(), "fr-fr");
}
