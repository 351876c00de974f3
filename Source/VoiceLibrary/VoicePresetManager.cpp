/*
 * Holds the user's voice presets as a list of voice entries, each with named presets, and mirrors
 * them to a JSON file whose top level has a "voiceList" array. Preset and VoiceEntry convert to
 * and from juce::var, with the voice values going through MPJProjectFormat. load builds the list
 * from the parsed file, and save writes the whole list back through a file replacement.
 * fileNotFullyRead links the two: after a load that stopped early, the next save first copies the
 * old file aside.
 */
#include "VoiceLibrary/VoicePresetManager.h"

#include "Application/Base/ApplicationSettings.h"
#include "Application/Base/ProcessGlobals.h"
#include "Formats/GuardedJson.h"
#include "Formats/MPJProjectFormat.h"
#include "Formats/SafeFileReplacement.h"

//==============================================================================
bool VoicePresetManager::Preset::fromJSON (const juce::var& value)
{
    if (! value.isObject())
        return false;

    presetName = value.getProperty ("presetName", juce::var()).toString();

    MPJProjectFormat format;
    const auto* object = value.getDynamicObject();
    // A missing "presetData" reaches readVoiceInfo as an empty string; object is non-null because
    // isObject was checked above.
    const auto data = object->hasProperty ("presetData") ? object->getProperty ("presetData") : juce::var (juce::String());
    return format.readVoiceInfo (voiceInfo, data);
}

juce::var VoicePresetManager::Preset::toJSON() const
{
    MPJProjectFormat format;
    auto* object = new juce::DynamicObject();
    object->setProperty ("presetName", presetName);
    object->setProperty ("presetData", format.writeVoiceInfo (voiceInfo));
    return juce::var (object);
}

bool VoicePresetManager::VoiceEntry::fromJSON (const juce::var& value)
{
    if (! value.isObject())
        return false;

    voiceName = value.getProperty ("voiceName", juce::var()).toString();

    const auto list = value.getProperty ("presetList", juce::var());
    if (! list.isArray())
        return false;

    for (const auto& element : *list.getArray())
    {
        Preset preset;
        // One bad preset fails the whole entry, and load then discards that entry.
        if (! preset.fromJSON (element))
            return false;
        presets.push_back (std::move (preset));
    }

    return true;
}

juce::var VoicePresetManager::VoiceEntry::toJSON() const
{
    juce::Array<juce::var> list;
    for (const auto& preset : presets)
        list.add (preset.toJSON());

    auto* object = new juce::DynamicObject();
    object->setProperty ("presetList", list);
    object->setProperty ("voiceName", voiceName);
    return juce::var (object);
}

//==============================================================================
VoicePresetManager* VoicePresetManager::getInstance()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& pointer = ProcessGlobals::get().getVoicePresetManagerPointer();

    if (auto* existing = pointer.get<VoicePresetManager>())
        return existing;

    auto* store = new VoicePresetManager();
    // The pointer is set before load runs, so a getInstance call made during load finds this store
    // instead of making another.
    pointer.reset (store);
    store->load();
    return store;
}

VoicePresetManager::VoicePresetManager() = default;
VoicePresetManager::~VoicePresetManager() = default;

bool VoicePresetManager::load()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto file = ApplicationSettings::getVoicePresetsFile();
    // Separates an absent or empty file from one that has content but failed to parse; only the
    // latter counts as not fully read.
    const bool hasContent = file.existsAsFile() && file.getSize() > 0;

    const auto value = GuardedJson::parseFile (file);
    const auto list = value.isObject() ? value.getProperty ("voiceList", juce::var()) : juce::var (juce::String());

    if (! list.isArray())
    {
        fileNotFullyRead = hasContent;
        return false;
    }

    // Cleared only once the top level is known good, so a file with no array leaves the old list
    // untouched.
    voices.clear();

    for (const auto& element : *list.getArray())
    {
        VoiceEntry entry;
        if (! entry.fromJSON (element))
        {
            fileNotFullyRead = true;
            return false;
        }
        voices.push_back (std::move (entry));
    }

    fileNotFullyRead = false;
    dirty = false;
    return true;
}

bool VoicePresetManager::save()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto file = ApplicationSettings::getVoicePresetsFile();

    // The parent folder is created for a first save; a directory at the file's path makes saving
    // impossible.
    if (file.isDirectory() || ! file.getParentDirectory().createDirectory().wasOk())
        return false;

    // The rest of a file the last load could not read is kept before the
    // store overwrites it.
    if (fileNotFullyRead && file.existsAsFile())
    {
        const auto backup = file.getSiblingFile (file.getFileName() + ".bak");
        // The size check catches a partial copy; without a complete backup the unread content
        // would be lost, so nothing is written.
        if (! file.copyFileTo (backup) || backup.getSize() != file.getSize())
            return false;
    }

    juce::Array<juce::var> list;
    for (const auto& entry : voices)
        list.add (entry.toJSON());

    auto* top = new juce::DynamicObject();
    top->setProperty ("voiceList", list);
    const auto text = juce::JSON::toString (juce::var (top), false, 15);

    FileReplacement how;
    how.writeContent = [&text] (juce::OutputStream& out) {
        const char zero = 0;
        // The text is written without a byte order mark and followed by one zero byte; the write
        // counts as done only if both parts succeed.
        return out.writeText (text, false, false, nullptr) && out.write (&zero, 1);
    };
    how.writeFailedMessage = [] (const juce::File&) { return juce::String ("The voice presets could not be written."); };
    how.cannotOverwriteMessage = [] (const juce::File&) { return juce::String ("The voice presets file cannot be replaced."); };

    juce::String error;
    if (! replaceFileSafely (file, how, error))
        return false;

    // The flags are cleared only after the replacement succeeded, so on failure dirty stays set
    // and a later save can try again.
    fileNotFullyRead = false;
    dirty = false;
    return true;
}

const std::vector<VoicePresetManager::Preset>& VoicePresetManager::getPresets (const juce::String& voiceName) const
{
    // A static empty list lets an unknown voice still get a valid reference.
    static const std::vector<Preset> none;

    for (const auto& entry : voices)
        if (entry.voiceName == voiceName)
            return entry.presets;

    return none;
}

VoicePresetManager::VoiceEntry& VoicePresetManager::findOrAddVoice (const juce::String& voiceName)
{
    for (auto& entry : voices)
        if (entry.voiceName == voiceName)
            return entry;

    voices.push_back ({ voiceName, {} });
    dirty = true;
    return voices.back();
}

void VoicePresetManager::savePreset (const juce::String& voiceName, const juce::String& presetName, const VoiceInfo& voiceInfo)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& entry = findOrAddVoice (voiceName);

    auto found = std::find_if (entry.presets.begin(), entry.presets.end(), [&] (const Preset& p) { return p.presetName == presetName; });
    if (found == entry.presets.end())
    {
        // The new preset is appended with default values, which are overwritten just below.
        entry.presets.push_back ({ presetName, {} });
        found = entry.presets.end() - 1;
    }

    found->voiceInfo.copyValuesFrom (voiceInfo);
    dirty = true;
    // The result of save is not checked; on failure the change stays in memory with dirty set.
    save();
}

void VoicePresetManager::removePreset (const juce::String& voiceName, const juce::String& presetName)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& entry = findOrAddVoice (voiceName);

    const auto found = std::find_if (entry.presets.begin(), entry.presets.end(), [&] (const Preset& p) { return p.presetName == presetName; });
    if (found != entry.presets.end())
    {
        entry.presets.erase (found);
        dirty = true;
    }

    // dirty can already be true from earlier unsaved edits or from findOrAddVoice adding the
    // voice, so this may save even when nothing was removed.
    if (dirty)
        save();
}
