#pragma once

#include "Model/VoiceInfo.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The user's named voice presets, per voice name, kept in
    "voice-presets.json". Message thread only. */
class VoicePresetManager
{
public:
    struct Preset
    {
        juce::String presetName;
        VoiceInfo voiceInfo;

        bool fromJSON (const juce::var& value);
        juce::var toJSON() const;
    };

    struct VoiceEntry
    {
        juce::String voiceName;
        std::vector<Preset> presets;

        bool fromJSON (const juce::var& value);
        juce::var toJSON() const;
    };

    /** The store, made and loaded on first use. */
    static VoicePresetManager* getInstance();

    VoicePresetManager();
    ~VoicePresetManager();

    /** Replaces the content from the file; false when the file holds no
        "voiceList" array (store unchanged) or stops at a bad entry (the
        entries before it stay). */
    bool load();

    /** Writes the whole store through a temporary file that replaces the old
        one only when complete. After a load that left part of the file
        unread, the old file is first kept as "voice-presets.json.bak"; when
        that copy fails nothing is written. False on any failure, with the old
        file unchanged and `dirty` kept. */
    bool save();

    /** The presets of the first entry of that voice, or an empty list. */
    const std::vector<Preset>& getPresets (const juce::String& voiceName) const;

    /** Stores the values under the name (a new preset is appended, an
        existing one changed in place), then saves. */
    void savePreset (const juce::String& voiceName, const juce::String& presetName, const VoiceInfo& voiceInfo);

    /** Removes the first preset of that name, then saves. */
    void removePreset (const juce::String& voiceName, const juce::String& presetName);

    /** The first entry of that voice; a new empty one is appended when there
        is none. */
    VoiceEntry& findOrAddVoice (const juce::String& voiceName);

    const std::vector<VoiceEntry>& getVoices() const noexcept { return voices; }

    /** Changed since the last load or save. */
    bool dirty = false;

private:
    std::vector<VoiceEntry> voices;

    /** The file holds something the last load did not take in. */
    bool fileNotFullyRead = false;

    JUCE_DECLARE_NON_COPYABLE (VoicePresetManager)
};
