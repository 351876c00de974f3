// settings.xml and translation files are outside files a user may edit:
// whatever they hold, the store must load, answer values inside their
// ranges, and save something it can read back.
#include "Application/Base/ApplicationSettings.h"
#include "Application/Base/TranslationFile.h"
#include "ScratchFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

// Built once, as a function-local static, on the first input. It points the settings folders at a
// fresh temporary folder with Documents and bin beneath it, and removes that folder when the
// program ends.
struct Roots
{
    Roots()
    {
        base = makeUniqueTemporaryFolder ("atelier-settings-fuzz");
        base.getChildFile ("Documents").createDirectory();
        base.getChildFile ("bin").createDirectory();
        ApplicationSettings::setFolderRoots (base.getChildFile ("Documents"), base.getChildFile ("bin"));
        // Damaged inputs would otherwise log on every run. The quiet member is constructed before
        // this body runs, so the pointer is valid here.
        juce::Logger::setCurrentLogger (&quiet);
    }

    ~Roots()
    {
        // The logger is detached in the destructor body, which runs before the quiet member is
        // destroyed.
        juce::Logger::setCurrentLogger (nullptr);
        ApplicationSettings::resetFolderRoots();
        base.deleteRecursively();
    }

    struct QuietLogger : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    } quiet;

    juce::File base;
};

// Aborting turns a broken rule into a crash, which the fuzzing engine records along with its
// input.
void check (bool condition)
{
    if (! condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Roots roots;

    const auto settingsFile = ApplicationSettings::getSettingsFile();
    settingsFile.getParentDirectory().createDirectory();
    // Each input starts without a backup left over from an earlier input.
    settingsFile.getSiblingFile ("settings.xml.bak").deleteFile();
    settingsFile.replaceWithData (data, size);

    const auto translations = ApplicationSettings::getTranslationsFolder();
    translations.createDirectory();
    // The same bytes serve as a translation file, whose code xx-yy the listing below must find
    // valid.
    translations.getChildFile ("xx-yy.txt").replaceWithData (data, size);

    ApplicationSettings settings;

    check (ApplicationSettings::isValidLanguageCode (settings.getInterfaceLanguage()));

    const auto config = settings.getLiveRenderConfig();
    check (config.sampleRate >= 8000 && config.sampleRate <= 192000);
    // The block size must lie between 10 ms and 2 s of audio. At 48000 Hz that is 480 to 96000
    // samples.
    check (config.blockSize >= config.sampleRate / 100 && config.blockSize <= config.sampleRate * 2);
    check (config.outputKind == 0 && config.numChannels == 2);

    const auto threads = settings.getLrsNumThreads();
    // The jmax keeps the upper bound at 1 or more, even if the CPU count reads as 0.
    check (threads >= 1 && threads <= juce::jmax (1, juce::SystemStats::getNumCpus()));

    const auto erase = settings.getParameterEraseBehavior();
    check (erase == setToZeroOnErase || erase == removePointsOnErase);

    for (const auto& f : settings.getRecentlyOpenedFiles())
        check (juce::File::isAbsolutePath (f.getFullPathName()));

    // These calls have no rule to check. They only have to return without a fault on any loaded
    // contents.
    settings.getMouseWheelModifiers();
    settings.getParameterPointCreationAnchorSeparation();
    settings.getBackgroundTransparency();
    settings.getDefaultLyrics();
    settings.getScriptKeyMapping ("script");
    settings.getSidePanelState ("Panel");

    for (const auto& [code, name] : ApplicationSettings::getTranslationFiles())
        check (ApplicationSettings::isValidLanguageCode (code));

    // The checked lines are what the framework's reader gets to see.
    if (const auto contents = TranslationFile::read (translations.getChildFile ("xx-yy.txt")))
        TranslationFile::makeLocalisedStrings (*contents)->translate ("Quit");

    // Whatever was loaded, a store that accepts writes saves a file it reads back.
    settings.setDefaultLyrics ("fuzz");
    // The lyrics read back as written only when the store accepts writes.
    if (settings.getDefaultLyrics() == "fuzz")
    {
        const juce::Array<juce::KeyPress> keys { juce::KeyPress (',', juce::ModifierKeys::ctrlModifier, 0) };
        settings.setScriptKeyMapping ("script", keys);
        check (settings.getScriptKeyMapping ("script") == keys);

        check (settings.save());
        // A second store reads the saved file from disk, so the keys and lyrics must survive the
        // file format, not just memory.
        ApplicationSettings reloaded;
        check (reloaded.getDefaultLyrics() == "fuzz");
        check (reloaded.getScriptKeyMapping ("script") == keys);
    }
    else
    {
        // Only an unreadable file that could not be backed up refuses writes.
        check (! settings.save());
    }

    return 0;
}
