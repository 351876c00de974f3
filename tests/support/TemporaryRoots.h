/*
 * A gtest fixture that, before each test, makes a unique temporary base folder with Documents and
 * install/bin below it and points ApplicationSettings' folder roots at those two folders. After
 * each test it restores the platform roots and deletes the whole tree. The user-data and
 * settings-file helpers only build paths below the fake Documents folder and create nothing. The
 * byte and tree helpers are meaningful only between SetUp and TearDown, while base exists.
 */
#pragma once

#include "Application/Base/ApplicationSettings.h"
#include "ScratchFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// Points the folder table at a fresh temporary tree for one test:
//   <base>/Documents            the user's Documents folder
//   <base>/install/bin          the executable's folder
// and puts the platform's roots back afterwards.
class TemporaryRoots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // On failure this returns an invalid file, so the assertion below stops SetUp and gtest
        // skips the test body. TearDown still runs in that case, with base possibly invalid or
        // only partly built.
        base = makeUniqueTemporaryFolder ("atelier-app-test");
        ASSERT_TRUE (base.isDirectory());
        documents = base.getChildFile ("Documents");
        executableFolder = base.getChildFile ("install").getChildFile ("bin");
        ASSERT_TRUE (documents.createDirectory().wasOk());
        ASSERT_TRUE (executableFolder.createDirectory().wasOk());
        // The roots are redirected only after both folders exist, so nothing the test runs sees a
        // root that is missing.
        ApplicationSettings::setFolderRoots (documents, executableFolder);
    }

    void TearDown() override
    {
        // The roots are restored before the tree is deleted, so the folder table never points into
        // a deleted folder.
        ApplicationSettings::resetFolderRoots();
        base.deleteRecursively();
    }

    juce::File userData() const { return documents.getChildFile ("Orvanel").getChildFile ("Marovel Atelier"); }
    juce::File settingsFile() const { return userData().getChildFile ("settings").getChildFile ("settings.xml"); }

    // Exact bytes, no line-end conversion.
    static void writeBytes (const juce::File& file, const std::string& bytes)
    {
        // A failed ASSERT here returns only from this helper: the failure is recorded, but the
        // caller carries on.
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    static std::string readBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        // A missing or unreadable file gives an empty string, the same as an empty file.
        if (! file.loadFileAsData (block))
            return {};
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    void writeSettingsFile (const std::string& text) const { writeBytes (settingsFile(), text); }

    // Every path below base, relative to it, sorted.
    std::vector<std::string> listTree() const
    {
        std::vector<std::string> paths;
        // The search is recursive and includes folders, so Documents, install and install/bin
        // appear in the list alongside any files.
        for (const auto& f : base.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            paths.push_back (f.getRelativePathFrom (base).toStdString());
        std::sort (paths.begin(), paths.end());
        return paths;
    }

    juce::File base, documents, executableFolder;
};
