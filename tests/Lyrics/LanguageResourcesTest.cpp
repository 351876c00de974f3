#include "Lyrics/LanguageResources.h"
#include "Application/Base/ApplicationSettings.h"
#include "Lyrics/PhonemeConverter.h"
#include "LyricsTestSupport.h"

#include <clf/language_data.h>

#include <gtest/gtest.h>

namespace
{
std::string innermostPath (const char* name)
{
    const clf::resource* r = clf::find_resource (name, false);
    while (r != nullptr && r->source != nullptr)
        r = r->source.get();
    auto* file = dynamic_cast<const clf::file_resource*> (r);
    return file != nullptr ? file->path : "<none>";
}

std::string allPaths()
{
    std::string paths;
    for (const auto& row : clf::language_data_table())
        paths += innermostPath (row.name) + "\n";
    return paths;
}

std::string expectedPaths (const std::string& folder)
{
    std::string paths;
    for (const auto& row : clf::language_data_table())
        paths += folder + row.file + "\n";
    return paths;
}
} // namespace

// The folder is looked up until one is found and then kept for the process,
// so the whole sequence is one test.
TEST (registerLanguageResources, LooksForTheFolderUntilFoundThenKeepsIt)
{
    ScratchFolder scratch;
    const auto documents = scratch.get().getChildFile ("Documents");
    const auto executable = scratch.get().getChildFile ("install").getChildFile ("bin");
    ASSERT_TRUE (documents.createDirectory().wasOk());
    ASSERT_TRUE (executable.createDirectory().wasOk());
    ApplicationSettings::setFolderRoots (documents, executable);
    clf::set_data_dir ("");
    clearCachedClfDataFolder();

    // No "clf-data" anywhere above: the bare file texts, and nothing loads.
    registerLanguageResources();
    EXPECT_EQ (allPaths(), expectedPaths (""));
    EXPECT_EQ (clf::find_resource ("english-arpabet-phones", false), nullptr);
    PhonemeConverterPool pool;
    EXPECT_EQ (pool.getConverter ("english", "arpabet"), nullptr);

    // The folder appears: the next call finds it. The path may hold any
    // characters; they reach the resources as UTF-8.
    const auto install = scratch.get().getChildFile (juce::String::fromUTF8 ("inst\xc3\xa4ll"));
    const auto data = install.getChildFile ("clf-data");
    const auto bin = install.getChildFile ("bin");
    ASSERT_TRUE (data.createDirectory().wasOk());
    ASSERT_TRUE (bin.createDirectory().wasOk());
    ApplicationSettings::setFolderRoots (documents, bin);
    registerLanguageResources();
    const auto folder = data.getFullPathName().toStdString();
    EXPECT_EQ (allPaths(), expectedPaths (folder));

    // Once found, the folder is not asked for again.
    ApplicationSettings::setFolderRoots (documents, executable);
    registerLanguageResources();
    EXPECT_EQ (allPaths(), expectedPaths (folder));

    ApplicationSettings::resetFolderRoots();
}
