#pragma once

#include <juce_core/juce_core.h>

/** The store of voice presets. Holds no presets yet: only whether it
    changed since it was last saved. */
class VoicePresetManager
{
public:
    /** The process-wide instance, created on first use; deleted at exit. */
    static VoicePresetManager& getInstance();

    VoicePresetManager();
    ~VoicePresetManager();

    bool isModified() const noexcept { return modified; }
    void setModified (bool isNowModified) noexcept { modified = isNowModified; }

    /** Writes the presets file; answers whether it was written. */
    bool save();

    /** Deletes every entry. */
    void clear();

    int getNumSaves() const noexcept { return numSaves; }

private:
    bool modified = false;
    int numSaves = 0;

    JUCE_DECLARE_NON_COPYABLE (VoicePresetManager)
};
