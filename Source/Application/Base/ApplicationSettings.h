#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <utility>

namespace juce
{
class KeyPress; // juce_gui_basics; only the script bindings need it
}

/** The wheel options of the "Editor" section, read together. */
struct MouseWheelSettings
{
    juce::String modHNavigation;
    juce::String modHZooming;
    juce::String modVNavigation;
    bool modHNavigationReversed = false;
    bool modHZoomingReversed = false;
    bool modVNavigationReversed = false;
    bool mode2DMouseWheel = false;
};

/** What the live renderer of a project is built with. */
struct LiveRenderConfig
{
    int outputKind = 0;
    int blockSize = 22050;
    int sampleRate = 44100;
    int numChannels = 2;
};

enum ParameterEraseBehavior : int
{
    setToZeroOnErase = 0,
    removePointsOnErase = 1
};

/** The program's store of user preferences, kept as one value tree and saved
    as settings.xml, together with the table of the program's data folders.
    Used on the message thread only; the folder operations are static and may
    be called from any thread. */
class ApplicationSettings
{
public:
    ApplicationSettings();
    ~ApplicationSettings();

    bool load();
    bool save();

    void addListener (juce::ValueTree::Listener* listener);
    void removeListener (juce::ValueTree::Listener* listener);

    //==========================================================================
    juce::ValueTree getGeneralSection();
    juce::ValueTree getAudioSection();
    juce::ValueTree getEditorSection();
    juce::ValueTree getKeyboardSection();
    juce::ValueTree getUILayoutSection();
    juce::ValueTree getLiveRenderSection();
    juce::ValueTree getSidePanelState (const juce::String& panelName);

    //==========================================================================
    juce::String getInterfaceLanguage();
    void setInterfaceLanguage (const juce::String& languageCode);

    bool getParameterSnapPointsToZero();
    void setParameterSnapPointsToZero (bool shouldSnap);
    bool getParameterSimplifyFreehandStrokes();
    void setParameterSimplifyFreehandStrokes (bool shouldSimplify);
    bool getParameterHidePointsInFreehandMode();
    void setParameterHidePointsInFreehandMode (bool shouldHide);
    bool getParameterAutoCreateAnchors();
    void setParameterAutoCreateAnchors (bool shouldCreate);
    juce::int64 getParameterPointCreationAnchorSeparation();
    ParameterEraseBehavior getParameterEraseBehavior();

    juce::String getDefaultLyrics();
    void setDefaultLyrics (const juce::String& lyrics);
    double getBackgroundTransparency();
    void setBackgroundTransparency (double transparency);
    bool getDisplayBackgroundImage();
    void setDisplayBackgroundImage (bool shouldDisplay);

    MouseWheelSettings getMouseWheelModifiers();

    int getLrsNumThreads();
    LiveRenderConfig getLiveRenderConfig();
    void setSampleRate (int sampleRate);
    void setBlockSize (int blockSize);

    //==========================================================================
    juce::Array<juce::File> getRecentlyOpenedFiles();
    void addRecentlyOpenedFile (const juce::File& file);

    juce::Array<juce::KeyPress> getScriptKeyMapping (const juce::String& scriptName);
    void setScriptKeyMapping (const juce::String& scriptName, const juce::Array<juce::KeyPress>& keys);

    //==========================================================================
    /** Folder lookups. Only the two levels of the user data folder and the
        downloads folder are created here; the others by whoever writes there. */
    static juce::File getUserDataFolder();
    static juce::File getSettingsFolder();
    static juce::File getSettingsFile();
    static juce::File getVoicePresetsFile();
    static juce::File getDictsFolder();
    static juce::File getDatabasesFolder();
    static juce::File getTranslationsFolder();
    static juce::File getTranslationFile (const juce::String& languageCode);
    static juce::File getScriptsFolder();
    static juce::File getThirdPartyDocsFolder();
    static juce::File getDownloadsFolder();
    static juce::File getFontsFolder();
    static juce::File getApplicationFontFile();
    static juce::File getClfDataFolder();

    /** (language code, language name) of every translation file. */
    static juce::Array<std::pair<juce::String, juce::String>> getTranslationFiles();

    static juce::File findUpwards (const juce::File& startFolder, const juce::String& name, bool wantFolder);

    /** A language code names a file, so only 1 to 32 of [a-z-] are accepted. */
    static bool isValidLanguageCode (const juce::String& languageCode);

    /** Replaces the two roots of the folder table: the user's Documents
        folder and the folder of the executable. Tests point them at
        temporary folders; resetFolderRoots goes back to the platform's. */
    static void setFolderRoots (const juce::File& documentsFolder, const juce::File& executableFolder);
    static void resetFolderRoots();
    static juce::File getDocumentsRoot();
    static juce::File getExecutableRoot();

private:
    juce::ValueTree getSection (const juce::Identifier& name);

    juce::ValueTree tree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApplicationSettings)
};
