#include "VoiceLibrary/VoicePresetManager.h"

#include "Application/Base/ProcessGlobals.h"

VoicePresetManager& VoicePresetManager::getInstance()
{
    auto& pointer = ProcessGlobals::get().getVoicePresetManagerPointer();

    if (auto* existing = pointer.get<VoicePresetManager>())
        return *existing;

    pointer.reset (new VoicePresetManager());
    return *pointer.get<VoicePresetManager>();
}

VoicePresetManager::VoicePresetManager() = default;

VoicePresetManager::~VoicePresetManager()
{
    clear();
}

bool VoicePresetManager::save()
{
    ++numSaves;
    modified = false;
    return true;
}

void VoicePresetManager::clear() {}
