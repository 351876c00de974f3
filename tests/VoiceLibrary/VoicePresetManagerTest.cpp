/*
 * Tests VoicePresetManager, which keeps named presets per voice, writes them to
 * settings/voice-presets.json under the user data root, and loads them back. The fixture derives
 * from TemporaryRoots so userData is a temporary folder, and it keeps JUCE GUI support initialised
 * for each test. The tests cover in-memory edits and the saves they trigger, the written format,
 * and partial loads that leave a .bak copy of the rejected file. They also cover failed saves that
 * leave the existing file untouched.
 */
#include "VoiceLibrary/VoicePresetManager.h"

#include "TemporaryRoots.h"

namespace
{
class VoicePresetManagerTest : public TemporaryRoots
{
protected:
    // The file the store saves to and loads from.
    juce::File presetsFile() const { return userData().getChildFile ("settings").getChildFile ("voice-presets.json"); }

    // A VoiceInfo with only loudness set; every other parameter stays unset, as VoiceInfo::isSet
    // reports.
    static VoiceInfo withLoudness (float value)
    {
        VoiceInfo info;
        info.paramLoudness = value;
        return info;
    }

    static std::vector<std::string> presetNames (const VoicePresetManager& store, const juce::String& voice)
    {
        std::vector<std::string> result;
        for (auto& p : store.getPresets (voice))
            result.push_back (p.presetName.toStdString());
        return result;
    }

    const juce::ScopedJuceInitialiser_GUI gui;
};
} // namespace

TEST_F (VoicePresetManagerTest, EditsOfTheStore)
{
    VoicePresetManager store;
    // With no file, load returns false and the store stays empty.
    EXPECT_FALSE (store.load()); // no file
    EXPECT_TRUE (store.getVoices().empty());
    EXPECT_TRUE (store.getPresets ("Alto").empty());

    store.savePreset ("Alto", "a", withLoudness (1.0f));
    store.savePreset ("Alto", "b", withLoudness (2.0f));
    // Saving under an existing name replaces that preset in place: the order stays a, b and
    // loudness becomes 3.
    store.savePreset ("Alto", "a", withLoudness (3.0f));
    EXPECT_EQ (presetNames (store, "Alto"), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ (store.getPresets ("Alto")[0].voiceInfo.paramLoudness, 3.0f);
    // A field that the saved VoiceInfo never set is still unset in the stored preset.
    EXPECT_FALSE (VoiceInfo::isSet (store.getPresets ("Alto")[0].voiceInfo.paramTension));

    store.savePreset ("Bass", "x", withLoudness (0.0f));
    ASSERT_EQ (store.getVoices().size(), 2u);
    EXPECT_EQ (store.getVoices().back().voiceName, "Bass");

    store.savePreset ("Alto", "b", withLoudness (4.0f));
    store.savePreset ("Alto", "dup", withLoudness (5.0f));
    // Pushes a second "dup" directly, bypassing savePreset, so the list holds two presets with the
    // same name.
    store.findOrAddVoice ("Alto").presets.push_back ({ "dup", withLoudness (6.0f) });
    // removePreset drops only the first match, leaving the one with loudness 6 at index 2.
    store.removePreset ("Alto", "dup");
    ASSERT_EQ (presetNames (store, "Alto"), (std::vector<std::string> { "a", "b", "dup" }));
    EXPECT_EQ (store.getPresets ("Alto")[2].voiceInfo.paramLoudness, 6.0f);
    // Removing a name that is not present changes nothing.
    store.removePreset ("Alto", "missing");
    EXPECT_EQ (presetNames (store, "Alto").size(), 3u);

    // An unknown voice gets an empty entry, written with an empty list.
    store.removePreset ("Tenor", "x");
    // removePreset saves the store, so dirty is already false.
    EXPECT_FALSE (store.dirty); // saved at once
    const auto written = presetsFile().loadFileAsString();
    const auto value = juce::JSON::parse (written);
    const auto* list = value["voiceList"].getArray();
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->size(), 3);
    EXPECT_EQ ((*list)[2]["voiceName"].toString(), "Tenor");
    ASSERT_TRUE ((*list)[2]["presetList"].isArray());
    EXPECT_EQ ((*list)[2]["presetList"].getArray()->size(), 0);
}

TEST_F (VoicePresetManagerTest, WrittenFileReadsBack)
{
    VoicePresetManager store;
    store.savePreset ("Alto", "soft", withLoudness (-1.5f));
    store.savePreset ("Alto", "loud", withLoudness (2.0f));
    // A preset with an empty name and a default VoiceInfo is still stored.
    store.savePreset ("Bass", "", VoiceInfo());
    ASSERT_TRUE (store.save());

    const auto bytes = readBytes (presetsFile());
    ASSERT_FALSE (bytes.empty());
    // The written file ends with one NUL byte and holds no other.
    EXPECT_EQ (bytes.back(), '\0');
    EXPECT_EQ (bytes.find ('\0'), bytes.size() - 1);
    EXPECT_NE (bytes.find ('\n'), std::string::npos); // multi-line
    const auto presetList = bytes.find ("\"presetList\"");
    const auto voiceName = bytes.find ("\"voiceName\"");
    // Field order is fixed: presetList comes before voiceName, and presetName comes before
    // presetData.
    EXPECT_LT (presetList, voiceName);
    EXPECT_LT (bytes.find ("\"presetName\""), bytes.find ("\"presetData\""));

    VoicePresetManager again;
    ASSERT_TRUE (again.load());
    EXPECT_FALSE (again.dirty);
    ASSERT_EQ (again.getVoices().size(), 2u);
    EXPECT_EQ (presetNames (again, "Alto"), (std::vector<std::string> { "soft", "loud" }));
    // The round trip keeps the set loudness and leaves every other field unset.
    EXPECT_TRUE (again.getPresets ("Alto")[0].voiceInfo.equals (withLoudness (-1.5f)));
    EXPECT_TRUE (again.getPresets ("Bass")[0].voiceInfo.equals (VoiceInfo()));
}

TEST_F (VoicePresetManagerTest, FilesThatLoadInPart)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool loads;
        std::vector<std::string> voices;
        bool keepsBackup;
    };

    // Text that is not JSON, or lacks voiceList, fails to load, keeps nothing, and is backed up
    // before the next save overwrites it. Two voices with one name both load, and lookup by name
    // finds the first. A preset without presetData fails the load and keeps only the voices before
    // it (A), again with a backup.
    const std::vector<Case> cases {
        { "not JSON", "{ nope", false, {}, true },
        { "no voiceList", "{\"other\": []}", false, {}, true },
        { "two entries of one name",
          R"({"voiceList":[{"voiceName":"A","presetList":[{"presetName":"first","presetData":{}}]},)"
          R"({"voiceName":"A","presetList":[{"presetName":"second","presetData":{}}]}]})",
          true,
          { "A", "A" },
          false },
        { "a preset lacking presetData",
          R"({"voiceList":[{"voiceName":"A","presetList":[]},)"
          R"({"voiceName":"B","presetList":[{"presetName":"p"}]},{"voiceName":"C","presetList":[]}]})",
          false,
          { "A" },
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Clears the settings folder so no file or backup from the previous case remains.
        presetsFile().getParentDirectory().deleteRecursively();
        writeBytes (presetsFile(), c.text);

        VoicePresetManager store;
        EXPECT_EQ (store.load(), c.loads);
        std::vector<std::string> voices;
        for (auto& v : store.getVoices())
            voices.push_back (v.voiceName.toStdString());
        EXPECT_EQ (voices, c.voices);
        if (c.what == std::string ("two entries of one name"))
            EXPECT_EQ (presetNames (store, "A"), std::vector<std::string> { "first" });

        // savePreset saves the store, and this first save is where the backup of a rejected file
        // is made.
        store.savePreset ("Z", "z", VoiceInfo());
        const auto backup = presetsFile().getSiblingFile ("voice-presets.json.bak");
        EXPECT_EQ (backup.existsAsFile(), c.keepsBackup);
        if (c.keepsBackup)
            EXPECT_EQ (readBytes (backup), c.text);
    }
}

TEST_F (VoicePresetManagerTest, FailedSavesKeepTheOldFile)
{
    // A settings folder that is a plain file.
    {
        // A plain file named settings stands where the folder belongs, so the save has no folder
        // to write into.
        const auto settings = userData().getChildFile ("settings");
        writeBytes (settings, "plain");
        VoicePresetManager store;
        store.findOrAddVoice ("A");
        EXPECT_FALSE (store.save());
        // A failed save leaves the store dirty.
        EXPECT_TRUE (store.dirty);
        EXPECT_EQ (readBytes (settings), "plain");
        settings.deleteFile();
    }

    // A folder that cannot be written.
    if (::geteuid() != 0)
    {
        writeBytes (presetsFile(), "old bytes");
        // Makes the settings folder read-only so the save cannot write there.
        presetsFile().getParentDirectory().setReadOnly (true);
        VoicePresetManager store;
        store.findOrAddVoice ("A");
        EXPECT_FALSE (store.save());
        EXPECT_TRUE (store.dirty);
        presetsFile().getParentDirectory().setReadOnly (false);
        // After the failed save the old file still holds its bytes.
        EXPECT_EQ (readBytes (presetsFile()), "old bytes");
    }
}
