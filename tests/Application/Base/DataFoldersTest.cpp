/*
 * Checks where ApplicationSettings places the user data, settings, translation and download
 * locations under a temporary Documents folder, and how it searches upward from the executable's
 * folder (install/bin) for bundled resources. Every test runs on the TemporaryRoots fixture, and
 * results are compared as paths relative to its base folder, so they read as short strings such as
 * "install/fonts". The search tests rebuild the install tree for each table row before asking
 * again, while the translation tests write files into the user data folder and check which are
 * listed and which codes resolve.
 */
#include "TemporaryRoots.h"

#include <gmock/gmock.h>

#include <functional>
#include <vector>

namespace
{

// Adds two helpers to the fixture: one creates a folder below base, and one turns any result into
// a base-relative string so that expectations do not depend on where the temporary tree lives.
class DataFoldersTest : public TemporaryRoots
{
protected:
    // ASSERT_TRUE inside a void helper returns only from the helper: the calling test goes on, but
    // it is marked failed, and the message names the relative path.
    void makeFolder (const juce::String& relative) const
    {
        ASSERT_TRUE (base.getChildFile (relative).createDirectory().wasOk()) << relative;
    }

    juce::String relative (const juce::File& f) const
    {
        return f == juce::File() ? juce::String ("<none>") : f.getRelativePathFrom (base);
    }
};

} // namespace

TEST_F (DataFoldersTest, UserFoldersSitUnderDocumentsAndOnlyTheBaseLevelsAreCreated)
{
    // Each getter is paired with its expected base-relative location. getTranslationFile needs a
    // code, so it is wrapped in a lambda to fit the no-argument function type.
    const std::vector<std::pair<std::function<juce::File()>, const char*>> cases {
        { ApplicationSettings::getUserDataFolder, "Documents/Orvanel/Marovel Atelier" },
        { ApplicationSettings::getSettingsFolder, "Documents/Orvanel/Marovel Atelier/settings" },
        { ApplicationSettings::getSettingsFile, "Documents/Orvanel/Marovel Atelier/settings/settings.xml" },
        { ApplicationSettings::getVoicePresetsFile, "Documents/Orvanel/Marovel Atelier/settings/voice-presets.json" },
        { ApplicationSettings::getDictsFolder, "Documents/Orvanel/Marovel Atelier/dicts" },
        { ApplicationSettings::getDatabasesFolder, "Documents/Orvanel/Marovel Atelier/databases" },
        { ApplicationSettings::getTranslationsFolder, "Documents/Orvanel/Marovel Atelier/translations" },
        { ApplicationSettings::getScriptsFolder, "Documents/Orvanel/Marovel Atelier/scripts" },
        { ApplicationSettings::getThirdPartyDocsFolder, "Documents/Orvanel/Marovel Atelier/docs/third-party" },
        { [] { return ApplicationSettings::getTranslationFile ("de-de"); },
          "Documents/Orvanel/Marovel Atelier/translations/de-de.txt" },
    };

    for (const auto& [getter, expected] : cases)
        EXPECT_EQ (relative (getter()), expected);

    // Asking for these paths must not create them: only the three levels down to the user data
    // folder exist, besides install/bin, and the settings, dicts and other subfolders listed above
    // stay unmade.
    EXPECT_THAT (listTree(), ::testing::UnorderedElementsAre ("Documents", "Documents/Orvanel",
                                                              "Documents/Orvanel/Marovel Atelier", "install",
                                                              "install/bin"));

    // Unlike the other folders, the downloads folder sits directly in Documents rather than under
    // the user data folder, and asking for it leaves it created.
    EXPECT_EQ (relative (ApplicationSettings::getDownloadsFolder()), "Documents/Marovel Downloads");
    EXPECT_TRUE (documents.getChildFile ("Marovel Downloads").isDirectory());
}

TEST_F (DataFoldersTest, UpwardSearchPrefersTheNearestFolderThenTheAppDataFallback)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> folders;
        std::vector<const char*> plainFiles;
        const char* expected;
    };
    // The rows fix the search order. From install/bin, a "fonts" folder is looked for at each
    // level up to base, nearest first. AppData/fonts is tried only when no such folder exists, and
    // only in the nearest folder that has an AppData, so an empty install/bin/AppData hides
    // install/AppData/fonts. A plain file named fonts never matches.
    const std::vector<Case> cases {
        { "beside the executable wins over higher up", { "install/bin/fonts", "install/fonts", "fonts" }, {}, "install/bin/fonts" },
        { "higher up", { "install/fonts" }, {}, "install/fonts" },
        { "two levels up", { "fonts" }, {}, "fonts" },
        { "AppData in the parent of the executable's folder", { "install/AppData/fonts" }, {}, "install/AppData/fonts" },
        { "AppData beside the executable", { "install/bin/AppData/fonts" }, {}, "install/bin/AppData/fonts" },
        { "a plain folder anywhere above beats AppData", { "install/bin/AppData/fonts", "fonts" }, {}, "fonts" },
        { "only the nearest AppData is tried", { "install/bin/AppData", "install/AppData/fonts" }, {}, "<none>" },
        { "a file of that name is not a folder", {}, { "install/bin/fonts" }, "<none>" },
        { "a file beside is skipped for a folder above", { "install/fonts" }, { "install/bin/fonts" }, "install/fonts" },
        { "nothing anywhere", { "install/bin/other" }, {}, "<none>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The previous row's trees are deleted first, and install/bin is recreated so that every
        // search starts from an existing executable folder.
        base.getChildFile ("install").deleteRecursively();
        base.getChildFile ("fonts").deleteRecursively();
        makeFolder ("install/bin");
        for (auto* f : c.folders)
            makeFolder (f);
        for (auto* f : c.plainFiles)
            writeBytes (base.getChildFile (f), "x");

        EXPECT_EQ (relative (ApplicationSettings::getFontsFolder()), c.expected);
    }
}

TEST_F (DataFoldersTest, FontFileAndLanguageDataComeFromTheUpwardSearch)
{
    makeFolder ("install/fonts");
    makeFolder ("install/AppData/clf-data");

    // The font file name is appended to the folder the upward search finds, while the language
    // data folder is found here only through the AppData fallback in install.
    EXPECT_EQ (relative (ApplicationSettings::getApplicationFontFile()), "install/fonts/NotoSansCJKjp-Regular.otf");
    EXPECT_EQ (relative (ApplicationSettings::getClfDataFolder()), "install/AppData/clf-data");
}

TEST_F (DataFoldersTest, WithNothingFoundTheFontFallsBackToTheWorkingFolder)
{
    // With nothing found, both folder getters return an empty File, yet the font file still
    // resolves, to the same name in the current working directory.
    EXPECT_EQ (ApplicationSettings::getFontsFolder(), juce::File());
    EXPECT_EQ (ApplicationSettings::getClfDataFolder(), juce::File());
    EXPECT_EQ (ApplicationSettings::getApplicationFontFile(),
               juce::File::getCurrentWorkingDirectory().getChildFile ("NotoSansCJKjp-Regular.otf"));
}

TEST_F (DataFoldersTest, TheFilesystemRootIsSearchedOnlyWhenTheWalkStartsThere)
{
    // The first folder below the root, as seen from the temporary tree.
    auto top = executableFolder;
    // Climbs from the executable folder until the next parent is the root, so top is a folder
    // directly below the root whose name can be looked up there.
    while (! top.getParentDirectory().isRoot())
        top = top.getParentDirectory();
    const auto root = top.getParentDirectory();

    // A walk that starts at the root finds top, but one that starts lower stops before reaching
    // the root, so the same name is not found from the executable folder.
    EXPECT_EQ (ApplicationSettings::findUpwards (root, top.getFileName(), true), top);
    EXPECT_EQ (ApplicationSettings::findUpwards (executableFolder, top.getFileName(), true), juce::File());
}

TEST_F (DataFoldersTest, UpwardSearchFindsFilesOnlyWhenFilesAreWanted)
{
    writeBytes (base.getChildFile ("install/data.bin"), "x");
    // A nearer folder whose name only begins with the searched name must not be taken for a match.
    makeFolder ("install/bin/data.bin.d");

    // With false a plain file is accepted; with true only folders count, so the file is skipped. A
    // start folder that does not exist yields an empty File.
    EXPECT_EQ (relative (ApplicationSettings::findUpwards (executableFolder, "data.bin", false)), "install/data.bin");
    EXPECT_EQ (ApplicationSettings::findUpwards (executableFolder, "data.bin", true), juce::File());
    EXPECT_EQ (ApplicationSettings::findUpwards (base.getChildFile ("missing"), "data.bin", false), juce::File());
}

TEST_F (DataFoldersTest, TranslationFilesListValidCodesWithTheirLanguageNames)
{
    const auto translations = userData().getChildFile ("translations");
    // Only .txt files lying directly in translations and named with a valid code are listed, each
    // with the name from its "language:" line; "Bad Code.txt", notes.md and the nested fr-fr.txt
    // stay out.
    writeBytes (translations.getChildFile ("de-de.txt"), "language: Deutsch\ncountries: de\n\n\"Quit\" = \"Beenden\"\n");
    writeBytes (translations.getChildFile ("ja-jp.txt"), "language: Japanese\n");
    writeBytes (translations.getChildFile ("Bad Code.txt"), "language: Bad\n");
    writeBytes (translations.getChildFile ("notes.md"), "language: Notes\n");
    writeBytes (translations.getChildFile ("nested").getChildFile ("fr-fr.txt"), "language: French\n");

    const auto files = ApplicationSettings::getTranslationFiles();
    std::vector<std::pair<juce::String, juce::String>> pairs (files.begin(), files.end());
    EXPECT_THAT (pairs, ::testing::UnorderedElementsAre (std::make_pair (juce::String ("de-de"), juce::String ("Deutsch")),
                                                         std::make_pair (juce::String ("ja-jp"), juce::String ("Japanese"))));

    // A code that would climb out of the folder, or an empty code, gives an empty File rather than
    // a path.
    EXPECT_EQ (ApplicationSettings::getTranslationFile ("../x"), juce::File());
    EXPECT_EQ (ApplicationSettings::getTranslationFile (""), juce::File());
    EXPECT_EQ (ApplicationSettings::getTranslationFile ("de-de"), translations.getChildFile ("de-de.txt"));
}

TEST_F (DataFoldersTest, NoTranslationsFolderListsNothing)
{
    // Listing with no translations folder returns nothing and does not create the folder as a side
    // effect.
    EXPECT_TRUE (ApplicationSettings::getTranslationFiles().isEmpty());
    EXPECT_FALSE (userData().getChildFile ("translations").exists());
}
