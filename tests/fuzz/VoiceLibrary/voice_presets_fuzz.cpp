// voice-presets.json is a file the user may edit: whatever it holds, the
// store loads without crashing, and what it then saves reads back as the
// store it came from.
#include "Application/Base/ApplicationSettings.h"
#include "ScratchFolder.h"
#include "VoiceLibrary/VoicePresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
// Built once for the whole run. It points the settings folders at a temporary folder, so the
// presets file lives there.
struct Roots
{
    Roots()
    {
        base = makeUniqueTemporaryFolder ("atelier-presets-fuzz");
        base.getChildFile ("Documents").createDirectory();
        base.getChildFile ("bin").createDirectory();
        ApplicationSettings::setFolderRoots (base.getChildFile ("Documents"), base.getChildFile ("bin"));
    }

    ~Roots()
    {
        ApplicationSettings::resetFolderRoots();
        base.deleteRecursively();
    }

    // The GUI initialiser is declared first, so it is set up before the constructor body and torn
    // down after the destructor body.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::File base;
};

void check (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Roots roots;

    const auto file = ApplicationSettings::getVoicePresetsFile();
    file.getParentDirectory().createDirectory();
    // Deleting the backup keeps each input from seeing a backup made while an earlier input was
    // loaded.
    file.getSiblingFile ("voice-presets.json.bak").deleteFile();
    file.replaceWithData (data, size);

    VoicePresetManager store;
    // The load result is not checked, because damaged input may fail to load. Adding the voice
    // "fuzz" still gives the save something to write.
    store.load();
    store.findOrAddVoice ("fuzz");
    check (store.save());

    VoicePresetManager again;
    check (again.load());
    // Voices, and the presets within each voice, must come back in the same order with the same
    // names.
    check (again.getVoices().size() == store.getVoices().size());
    for (size_t i = 0; i < store.getVoices().size(); ++i)
    {
        const auto& a = store.getVoices()[i];
        const auto& b = again.getVoices()[i];
        check (a.voiceName == b.voiceName && a.presets.size() == b.presets.size());
        for (size_t j = 0; j < a.presets.size(); ++j)
            check (a.presets[j].presetName == b.presets[j].presetName);
    }

    return 0;
}
