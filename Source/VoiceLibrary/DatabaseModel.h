#pragma once

#include "models/f0model_handle.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** One installed voice database: a folder below "databases". It describes
    the voice without loading it, and opens the voice's files by path on each
    query, so it holds no open file. Everything but the picture caches is
    fixed once the model is made, so any thread may read it; the picture
    caches belong to the message thread. */
class DatabaseModel
{
public:
    /** Keeps the folder and resolves the data folder; no metadata yet. */
    explicit DatabaseModel (const juce::File& folder);

    virtual ~DatabaseModel();

    virtual bool isValid() const { return valid; }
    virtual juce::String getLanguage() const { return {}; }
    virtual juce::String getPhoneset() const { return {}; }
    virtual juce::StringArray getGroups() const { return {}; }
    virtual bool hasF0Model() const { return false; }
    virtual std::unique_ptr<tovek::f0model_handle> loadF0Model() const { return nullptr; }
    virtual bool loadMetadata() = 0;

    /** A new drawable, made afresh on each call: "profile.png", or the
        built-in avatar. */
    virtual std::unique_ptr<juce::Drawable> getProfileImage() const;

    /** A new drawable: "background.png", or a drawing of nothing. */
    virtual std::unique_ptr<juce::Drawable> getBackgroundImage() const;

    const juce::String& getName() const noexcept { return name; }
    const juce::String& getVendor() const noexcept { return vendor; }
    juce::int32 getVersion() const noexcept { return version; }
    const juce::File& getFolder() const noexcept { return folder; }
    const juce::File& getDataFolder() const noexcept { return dataFolder; }

    /** Made on first use and kept; message thread only. */
    juce::Drawable* getCachedProfileImage();
    juce::Drawable* getCachedBackgroundImage();

    /** The folder holding the voice's files: the one named by the folder's
        "redirection.txt" when it has one (one level only), else the folder.
        An invalid file when the redirection names no existing folder by an
        absolute path. */
    static juce::File resolveDataFolder (const juce::File& folder);

protected:
    juce::String name;
    juce::String vendor;
    juce::int32 version = 0;
    bool valid = false;
    const juce::File folder;
    const juce::File dataFolder;

private:
    friend std::shared_ptr<DatabaseModel> createDatabaseModel (const juce::File&);

    std::unique_ptr<juce::Drawable> profileImage;
    std::unique_ptr<juce::Drawable> backgroundImage;

    JUCE_DECLARE_NON_COPYABLE (DatabaseModel)
};

/** The model of one folder below "databases", with its metadata read; an
    invalid model when the metadata is unusable. Empty when the folder is no
    database (no folder, or no "voice.nofs" in its data folder). */
std::shared_ptr<DatabaseModel> createDatabaseModel (const juce::File& folder);
