/*
 * Keeps the program's settings as one value tree of named sections, loaded from settings.xml when
 * constructed and written back by save(), and works out the folders and files the program uses.
 * Getters read properties with defaults and clamp numbers read from the file, since after a load
 * every value is text that may have been edited by hand. Folder lookups start from two roots, the
 * documents folder and the executable's folder, which setFolderRoots can replace under a mutex; an
 * empty root makes the platform location apply. Where no user data folder can be found, file paths
 * fall back to the current working folder.
 */
#include "Application/Base/ApplicationSettings.h"

#include "Application/Base/GuardedXml.h"
#include "Application/Base/TranslationFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

namespace
{

// Type of the tree's root node; also used to make an empty store when the file cannot be parsed.
constexpr const char* rootType = "ApplicationSettings";

namespace Sections
{
constexpr const char* general = "General";
constexpr const char* audio = "Audio";
constexpr const char* editor = "Editor";
constexpr const char* keyboard = "Keyboard";
constexpr const char* uiLayout = "UILayout";
constexpr const char* liveRender = "LiveRender";
constexpr const char* scripts = "Scripts";
constexpr const char* recentlyOpenedFiles = "RecentlyOpenedFiles";
constexpr const char* sidePanels = "SidePanels";
} // namespace Sections

constexpr const char* defaultLanguage = "en-us";
constexpr const char* setToZeroOnEraseText = "SetToZeroOnErase";
// The recent-files list is cut to this many entries whenever a new file is added.
constexpr int maxRecentFiles = 20;
constexpr int defaultSampleRate = 44100;
// Bounds for the live-render sample rate; stored values outside them are clamped when read, not
// rewritten.
constexpr int minSampleRate = 8000;
constexpr int maxSampleRate = 192000;

//==============================================================================
// The two roots of the folder table; empty means the platform's own.
struct FolderRoots
{
    // Guards both roots, so that a reader never sees one root from an older setFolderRoots call
    // and the other from a newer one.
    std::mutex lock;
    juce::File documents;
    juce::File executableFolder;
};

// A function-local static, so the roots exist from their first use, whatever the order in which
// other statics are set up.
FolderRoots& folderRoots()
{
    static FolderRoots roots;
    return roots;
}

// The lock is held only while copying the root; the platform lookup after the inner block runs
// unlocked.
juce::File documentsRoot()
{
    {
        auto& roots = folderRoots();
        const std::lock_guard<std::mutex> guard (roots.lock);
        if (roots.documents != juce::File())
            return roots.documents;
    }
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

juce::File executableRoot()
{
    {
        auto& roots = folderRoots();
        const std::lock_guard<std::mutex> guard (roots.lock);
        if (roots.executableFolder != juce::File())
            return roots.executableFolder;
    }
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

// juce::File takes absolute paths only, so the "./name" fallbacks are built
// on the working folder.
juce::File inWorkingFolder (const juce::String& name)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (name);
}

// A folder is a root when it is its own parent.
bool isRoot (const juce::File& folder)
{
    return folder.getParentDirectory() == folder;
}

// One upward walk: the start folder, then each parent short of a root.
juce::File walkUpwards (const juce::File& startFolder, const juce::String& name, bool wantFolder)
{
    // Example: from /opt/app/bin looking for "fonts", the walk checks bin, /opt/app and /opt, then
    // stops because the parent of /opt is the root, which is never searched.
    auto current = startFolder;

    // A missing folder ends the walk, so a start folder that does not exist yields an empty File
    // at once.
    while (current.getFullPathName().isNotEmpty())
    {
        if (! current.exists())
            break;

        const auto candidate = current.getChildFile (name);
        // The isDirectory test makes a file with the wanted name not match when a folder is
        // wanted, and the other way round.
        if (candidate.exists() && candidate.isDirectory() == wantFolder)
            return candidate;

        const auto parent = current.getParentDirectory();
        if (parent == current || isRoot (parent))
            break;

        current = parent;
    }

    return {};
}

//==============================================================================
// Reads the leading integer of a stored value. After a load every value is
// text; a value set in this run keeps its type.
std::optional<juce::int64> leadingInteger (const juce::var& value)
{
    // Missing values give no number, so the caller's default applies.
    if (value.isVoid() || value.isUndefined())
        return std::nullopt;

    // Booleans count as 0 or 1.
    if (value.isInt() || value.isInt64() || value.isBool())
        return static_cast<juce::int64> (value);

    // A double is truncated toward zero, and NaN or infinity gives no number at all.
    if (value.isDouble())
    {
        const auto d = static_cast<double> (value);
        if (! std::isfinite (d))
            return std::nullopt;
        const auto limit = static_cast<double> (std::numeric_limits<juce::int64>::max());
        return static_cast<juce::int64> (juce::jlimit (-limit, limit, d));
    }

    if (! value.isString())
        return std::nullopt;

    // Only a leading integer is read: "  -42abc" gives -42, "12.9" gives 12, and "abc" or "" gives
    // no number.
    const auto text = value.toString();
    auto p = text.getCharPointer();

    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = (*p == '-');
        ++p;
    }

    if (! juce::CharacterFunctions::isDigit (*p))
        return std::nullopt;

    // Saturate instead of overflowing: any huge number ends at the clamp.
    constexpr auto limit = std::numeric_limits<juce::int64>::max() / 10 - 10;
    juce::int64 result = 0;
    for (; juce::CharacterFunctions::isDigit (*p); ++p)
    {
        // Once the result reaches the limit, further digits are read but ignored, which keeps
        // result * 10 + 9 inside the 64-bit range.
        if (result < limit)
            result = result * 10 + (*p - '0');
    }

    return negative ? -result : result;
}

int clampedInteger (const juce::var& value, juce::int64 defaultValue, juce::int64 low, juce::int64 high)
{
    // A value with no leading integer takes the default, which is then clamped like any other
    // value.
    const auto v = leadingInteger (value).value_or (defaultValue);
    // If high is below low, every value ends up as low. Example with the sample rate: "0" gives
    // 8000, "96000Hz" gives 96000, "abc" gives 44100.
    return static_cast<int> (juce::jlimit (low, juce::jmax (low, high), v));
}

int clampedSampleRate (const juce::ValueTree& liveRender)
{
    return clampedInteger (liveRender.getProperty ("sampleRate"), defaultSampleRate, minSampleRate, maxSampleRate);
}

// A key description is "," for the comma key, or ends with "+ ," when
// modifiers are held; such a comma is the key, not a separator.
juce::StringArray splitKeyDescriptions (const juce::String& joined)
{
    juce::StringArray pieces;
    juce::String current;

    for (auto p = joined.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // A comma is the key itself when nothing precedes it or the text so far ends with "+ ".
        // Example: "ctrl + ,,shift + A" splits into "ctrl + ," and "shift + A", and ",,x" splits
        // into "," and "x".
        if (c == ',' && current.isNotEmpty() && ! current.endsWith ("+ "))
        {
            pieces.add (current);
            current.clear();
        }
        else
        {
            current << juce::String::charToString (c);
        }
    }

    // The last piece has no trailing comma, so it is added after the loop.
    if (current.isNotEmpty())
        pieces.add (current);

    return pieces;
}

} // namespace

//==============================================================================
ApplicationSettings::ApplicationSettings()
    : tree (rootType)
{
    // The tree already holds an empty root, so a missing file leaves a valid, empty store.
    load();
}

ApplicationSettings::~ApplicationSettings() = default;

namespace
{
/** The tree with each node's repeated properties left out. An element may
    carry an attribute twice; the tree answers and changes the first, but
    writing it out lets the last one win, so an edit would be lost on save. */
juce::ValueTree withoutRepeatedProperties (const juce::ValueTree& source)
{
    // Properties are copied in order and a name already present is skipped, so the first
    // occurrence is kept. This matches the value the tree answered with before it was filtered.
    juce::ValueTree copy (source.getType());

    for (int i = 0; i < source.getNumProperties(); ++i)
        if (const auto name = source.getPropertyName (i); ! copy.hasProperty (name))
            copy.setProperty (name, source.getProperty (name), nullptr);

    for (const auto& child : source)
        copy.appendChild (withoutRepeatedProperties (child), nullptr);

    return copy;
}
} // namespace

bool ApplicationSettings::load()
{
    const auto file = getSettingsFile();
    // Returns false only when there is no file to read; a file that cannot be parsed still returns
    // true after the handling below.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return false;

    if (auto xml = GuardedXml::parseFile (file))
    {
        // The loaded tree replaces the whole store, but listeners registered on the old tree
        // object are not moved to the new one.
        tree = withoutRepeatedProperties (juce::ValueTree::fromXml (*xml));
        return true;
    }

    // Keep the unreadable file before anything can overwrite it, then go on
    // with a good empty store. Without a copy the file is left alone: the
    // invalid tree makes every write and the next save do nothing.
    const auto backup = file.getSiblingFile (file.getFileName() + ".bak");
    // Comparing the sizes treats a partial copy as a failed one.
    if (file.copyFileTo (backup) && backup.getSize() == file.getSize())
    {
        juce::Logger::writeToLog ("WARNING: settings.xml could not be parsed; it was kept as settings.xml.bak");
        tree = juce::ValueTree (rootType);
    }
    else
    {
        juce::Logger::writeToLog ("WARNING: settings.xml could not be parsed and could not be copied; it will not be replaced");
        // An invalid tree also makes getSection give invalid sections, so setters write nothing,
        // and save() refuses to run.
        tree = juce::ValueTree();
    }

    return true;
}

bool ApplicationSettings::save()
{
    // This guard is what keeps an unreadable settings file from being overwritten; see load().
    if (! tree.isValid())
        return false;

    const auto file = getSettingsFile();
    if (file.getFullPathName().isEmpty() || file.isDirectory())
        return false;

    // Creates the settings folder, and any missing parents, before the first save.
    if (! file.getParentDirectory().createDirectory().wasOk())
        return false;

    const auto xml = tree.createXml();
    if (xml == nullptr)
        return false;

    // Written beside the target, synced, then renamed over it: a failed
    // write leaves the previous file as it was.
    return xml->writeTo (file, juce::XmlElement::TextFormat());
}

void ApplicationSettings::addListener (juce::ValueTree::Listener* listener)
{
    tree.addListener (listener);
}

void ApplicationSettings::removeListener (juce::ValueTree::Listener* listener)
{
    tree.removeListener (listener);
}

//==============================================================================
juce::ValueTree ApplicationSettings::getSection (const juce::Identifier& name)
{
    // A missing section is created without undo, so reading a setting also adds an empty section
    // that the next save writes out.
    return tree.getOrCreateChildWithName (name, nullptr);
}

juce::ValueTree ApplicationSettings::getGeneralSection() { return getSection (Sections::general); }
juce::ValueTree ApplicationSettings::getAudioSection() { return getSection (Sections::audio); }
juce::ValueTree ApplicationSettings::getEditorSection() { return getSection (Sections::editor); }
juce::ValueTree ApplicationSettings::getKeyboardSection() { return getSection (Sections::keyboard); }
juce::ValueTree ApplicationSettings::getUILayoutSection() { return getSection (Sections::uiLayout); }
juce::ValueTree ApplicationSettings::getLiveRenderSection() { return getSection (Sections::liveRender); }

juce::ValueTree ApplicationSettings::getSidePanelState (const juce::String& panelName)
{
    // Each side panel's state is a child named after the panel, under UILayout/SidePanels; it is
    // created when first asked for.
    return getUILayoutSection()
        .getOrCreateChildWithName (Sections::sidePanels, nullptr)
        .getOrCreateChildWithName (panelName, nullptr);
}

//==============================================================================
juce::String ApplicationSettings::getInterfaceLanguage()
{
    // A stored code that fails the check falls back to "en-us"; for example "EN" fails because
    // only lower-case letters and hyphens are allowed.
    const auto code = getGeneralSection().getProperty ("interfaceLanguage", defaultLanguage).toString();
    return isValidLanguageCode (code) ? code : juce::String (defaultLanguage);
}

void ApplicationSettings::setInterfaceLanguage (const juce::String& languageCode)
{
    if (isValidLanguageCode (languageCode))
        getGeneralSection().setProperty ("interfaceLanguage", languageCode, nullptr);
}

bool ApplicationSettings::getParameterSnapPointsToZero()
{
    return getEditorSection().getProperty ("parameterSnapPointsToZero", true);
}

void ApplicationSettings::setParameterSnapPointsToZero (bool shouldSnap)
{
    getEditorSection().setProperty ("parameterSnapPointsToZero", shouldSnap, nullptr);
}

bool ApplicationSettings::getParameterSimplifyFreehandStrokes()
{
    return getEditorSection().getProperty ("parameterSimplifyFreehandStrokes", true);
}

void ApplicationSettings::setParameterSimplifyFreehandStrokes (bool shouldSimplify)
{
    getEditorSection().setProperty ("parameterSimplifyFreehandStrokes", shouldSimplify, nullptr);
}

bool ApplicationSettings::getParameterHidePointsInFreehandMode()
{
    return getEditorSection().getProperty ("parameterHidePointsInFreehandMode", true);
}

void ApplicationSettings::setParameterHidePointsInFreehandMode (bool shouldHide)
{
    getEditorSection().setProperty ("parameterHidePointsInFreehandMode", shouldHide, nullptr);
}

bool ApplicationSettings::getParameterAutoCreateAnchors()
{
    return getEditorSection().getProperty ("parameterAutoCreateAnchors", true);
}

void ApplicationSettings::setParameterAutoCreateAnchors (bool shouldCreate)
{
    getEditorSection().setProperty ("parameterAutoCreateAnchors", shouldCreate, nullptr);
}

juce::int64 ApplicationSettings::getParameterPointCreationAnchorSeparation()
{
    // The default applies only when the property is missing; a stored value is converted from the
    // var as it stands, with no clamping.
    return static_cast<juce::int64> (getEditorSection().getProperty ("parameterPointCreationAnchorSeparation",
                                                                     juce::int64 (88200000)));
}

ParameterEraseBehavior ApplicationSettings::getParameterEraseBehavior()
{
    // Only the exact text SetToZeroOnErase, or a missing property, selects setting to zero; any
    // other text selects removing points.
    const auto text = getEditorSection().getProperty ("parameterEraseBehavior", setToZeroOnEraseText).toString();
    return text == setToZeroOnEraseText ? setToZeroOnErase : removePointsOnErase;
}

juce::String ApplicationSettings::getDefaultLyrics()
{
    return getEditorSection().getProperty ("defaultLyrics", "la").toString();
}

void ApplicationSettings::setDefaultLyrics (const juce::String& lyrics)
{
    getEditorSection().setProperty ("defaultLyrics", lyrics, nullptr);
}

double ApplicationSettings::getBackgroundTransparency()
{
    return getEditorSection().getProperty ("backgroundTransparency", 0.5);
}

void ApplicationSettings::setBackgroundTransparency (double transparency)
{
    getEditorSection().setProperty ("backgroundTransparency", transparency, nullptr);
}

bool ApplicationSettings::getDisplayBackgroundImage()
{
    return getEditorSection().getProperty ("displayBackgroundImage", false);
}

void ApplicationSettings::setDisplayBackgroundImage (bool shouldDisplay)
{
    getEditorSection().setProperty ("displayBackgroundImage", shouldDisplay, nullptr);
}

MouseWheelSettings ApplicationSettings::getMouseWheelModifiers()
{
    const auto editor = getEditorSection();
    MouseWheelSettings wheel;
    // Horizontal navigation defaults to Shift, horizontal zoom to Command, and vertical navigation
    // to no modifier.
    wheel.modHNavigation = editor.getProperty ("modHNavigation", "Shift").toString();
    wheel.modHZooming = editor.getProperty ("modHZooming", "Command").toString();
    wheel.modVNavigation = editor.getProperty ("modVNavigation", "").toString();
    wheel.modHNavigationReversed = editor.getProperty ("modHNavigationReversed", false);
    wheel.modHZoomingReversed = editor.getProperty ("modHZoomingReversed", false);
    wheel.modVNavigationReversed = editor.getProperty ("modVNavigationReversed", false);
    wheel.mode2DMouseWheel = editor.getProperty ("mode2DMouseWheel", false);
    return wheel;
}

// The render settings are clamped on the way out: 0 threads would stop all
// rendering, a huge count would start thousands, a zero sample rate divides
// by zero downstream. The stored text stays as the user left it.
int ApplicationSettings::getLrsNumThreads()
{
    // Example on a machine with 4 physical and 8 logical CPUs: missing or unreadable gives 4, "0"
    // gives 1, "100" gives 8.
    const auto defaultThreads = juce::jmax (1, juce::SystemStats::getNumPhysicalCpus());
    return clampedInteger (getLiveRenderSection().getProperty ("lrsNumThreads"),
                           defaultThreads, 1, juce::jmax (1, juce::SystemStats::getNumCpus()));
}

LiveRenderConfig ApplicationSettings::getLiveRenderConfig()
{
    const auto liveRender = getLiveRenderSection();
    LiveRenderConfig config;
    // The sample rate is clamped first, because the block-size limits are derived from it.
    config.sampleRate = clampedSampleRate (liveRender);
    // A render chunk lasts between 10 ms and 2 s.
    config.blockSize = clampedInteger (liveRender.getProperty ("blockSize"), config.sampleRate / 2,
                                       config.sampleRate / 100, juce::int64 (config.sampleRate) * 2);
    return config;
}

void ApplicationSettings::setSampleRate (int sampleRate)
{
    getLiveRenderSection().setProperty ("sampleRate", sampleRate, nullptr);
}

void ApplicationSettings::setBlockSize (int blockSize)
{
    getLiveRenderSection().setProperty ("blockSize", blockSize, nullptr);
}

//==============================================================================
juce::Array<juce::File> ApplicationSettings::getRecentlyOpenedFiles()
{
    juce::Array<juce::File> files;

    for (const auto& item : getSection (Sections::recentlyOpenedFiles))
    {
        // A hand-edited file may hold anything; juce::File wants absolute paths.
        const auto path = item.getProperty ("path", "").toString();
        // Entries with a relative or empty path are left out; addRecentlyOpenedFile rewrites the
        // list from this result, so such entries are dropped on the next add.
        if (juce::File::isAbsolutePath (path))
            files.add (juce::File (path));
    }

    return files;
}

void ApplicationSettings::addRecentlyOpenedFile (const juce::File& file)
{
    auto section = getSection (Sections::recentlyOpenedFiles);
    // An invalid section, which means the store could not be loaded, or a relative path leaves the
    // list unchanged.
    if (! section.isValid() || ! juce::File::isAbsolutePath (file.getFullPathName()))
        return;

    auto files = getRecentlyOpenedFiles();

    // Paths are compared exactly: on this platform letter case tells files apart.
    int found = -1;
    for (int i = 0; i < files.size(); ++i)
    {
        if (files.getReference (i).getFullPathName() == file.getFullPathName())
        {
            found = i;
            break;
        }
    }

    // Example: adding c to [a, b, c] gives [c, a, b]. A file already at the front keeps the list
    // as it is, though the list is still rewritten below.
    if (found > 0)
    {
        files.move (found, 0);
    }
    else if (found < 0)
    {
        files.insert (0, file);
        // Only a new entry can push the list past maxRecentFiles, so the trimming is done here
        // alone.
        files.removeRange (maxRecentFiles, files.size());
    }

    // The children are rebuilt from the array so that the tree order matches the new order.
    section.removeAllChildren (nullptr);
    for (const auto& f : files)
    {
        juce::ValueTree item ("FileItem");
        item.setProperty ("path", f.getFullPathName(), nullptr);
        section.appendChild (item, nullptr);
    }
}

juce::Array<juce::KeyPress> ApplicationSettings::getScriptKeyMapping (const juce::String& scriptName)
{
    juce::Array<juce::KeyPress> keys;

    // With no entry for the script, or an entry without keyMapping, the result is an empty array.
    const auto item = getSection (Sections::scripts).getChildWithProperty ("name", scriptName);
    if (! item.isValid() || ! item.hasProperty ("keyMapping"))
        return keys;

    // Descriptions are split by splitKeyDescriptions, not at every comma, so the comma key
    // survives the round trip through setScriptKeyMapping.
    for (const auto& description : splitKeyDescriptions (item.getProperty ("keyMapping").toString()))
        keys.add (juce::KeyPress::createFromDescription (description));

    return keys;
}

void ApplicationSettings::setScriptKeyMapping (const juce::String& scriptName, const juce::Array<juce::KeyPress>& keys)
{
    auto scripts = getSection (Sections::scripts);
    if (! scripts.isValid())
        return;

    // The first child whose name matches is reused; otherwise a new ScriptItem is appended.
    auto item = scripts.getChildWithProperty ("name", scriptName);
    if (! item.isValid())
    {
        item = juce::ValueTree ("ScriptItem");
        item.setProperty ("name", scriptName, nullptr);
        scripts.appendChild (item, nullptr);
    }

    juce::StringArray descriptions;
    for (const auto& key : keys)
        descriptions.add (key.getTextDescription());

    // Example: the comma key and A join into ",,A", which splitKeyDescriptions splits back into
    // "," and "A". An empty array stores an empty string, which reads back as no keys.
    item.setProperty ("keyMapping", descriptions.joinIntoString (","), nullptr);
}

//==============================================================================
void ApplicationSettings::setFolderRoots (const juce::File& documentsFolder, const juce::File& executableFolder)
{
    // Both roots are replaced under one lock, so readers see either the old pair or the new one.
    auto& roots = folderRoots();
    const std::lock_guard<std::mutex> guard (roots.lock);
    roots.documents = documentsFolder;
    roots.executableFolder = executableFolder;
}

void ApplicationSettings::resetFolderRoots()
{
    // Empty Files make documentsRoot and executableRoot use the platform locations again.
    setFolderRoots ({}, {});
}

juce::File ApplicationSettings::getDocumentsRoot() { return documentsRoot(); }
juce::File ApplicationSettings::getExecutableRoot() { return executableRoot(); }

juce::File ApplicationSettings::getUserDataFolder()
{
    const auto documents = documentsRoot();
    if (documents.getFullPathName().isEmpty())
        return {};

    // Both levels are created when missing. A failed creation is not reported, and the path is
    // returned anyway.
    const auto maker = documents.getChildFile ("Orvanel");
    if (! maker.isDirectory())
        maker.createDirectory();

    const auto product = maker.getChildFile ("Marovel Atelier");
    if (! product.isDirectory())
        product.createDirectory();

    return product;
}

juce::File ApplicationSettings::getSettingsFolder()
{
    const auto userData = getUserDataFolder();
    return userData.getFullPathName().isEmpty() ? juce::File() : userData.getChildFile ("settings");
}

juce::File ApplicationSettings::getSettingsFile()
{
    const auto folder = getSettingsFolder();
    // With no user data folder, the settings file becomes settings.xml in the current working
    // folder.
    return folder.getFullPathName().isEmpty() ? inWorkingFolder ("settings.xml") : folder.getChildFile ("settings.xml");
}

juce::File ApplicationSettings::getVoicePresetsFile()
{
    const auto folder = getSettingsFolder();
    return folder.getFullPathName().isEmpty() ? inWorkingFolder ("voice-presets.json")
                                              : folder.getChildFile ("voice-presets.json");
}

// Unlike the settings files, these folders have no working-folder fallback: with no user data
// folder they are empty Files.
static juce::File userDataChild (const juce::String& name)
{
    const auto userData = ApplicationSettings::getUserDataFolder();
    return userData.getFullPathName().isEmpty() ? juce::File() : userData.getChildFile (name);
}

juce::File ApplicationSettings::getDictsFolder() { return userDataChild ("dicts"); }
juce::File ApplicationSettings::getDatabasesFolder() { return userDataChild ("databases"); }
juce::File ApplicationSettings::getTranslationsFolder() { return userDataChild ("translations"); }
juce::File ApplicationSettings::getScriptsFolder() { return userDataChild ("scripts"); }

juce::File ApplicationSettings::getThirdPartyDocsFolder()
{
    const auto docs = userDataChild ("docs");
    return docs.getFullPathName().isEmpty() ? juce::File() : docs.getChildFile ("third-party");
}

juce::File ApplicationSettings::getTranslationFile (const juce::String& languageCode)
{
    // The code check leaves only lower-case letters and hyphens in the name, so the code cannot
    // add a slash or a dot to the path.
    if (! isValidLanguageCode (languageCode))
        return {};

    const auto folder = getTranslationsFolder();
    const auto name = languageCode + ".txt";
    return folder.getFullPathName().isEmpty() ? inWorkingFolder (name) : folder.getChildFile (name);
}

juce::File ApplicationSettings::getDownloadsFolder()
{
    const auto documents = documentsRoot();
    if (documents.getFullPathName().isEmpty())
        return {};

    // The downloads folder sits directly under the documents root, outside the user data folder,
    // and is created when missing.
    const auto downloads = documents.getChildFile ("Marovel Downloads");
    if (! downloads.isDirectory())
        downloads.createDirectory();

    return downloads;
}

juce::File ApplicationSettings::getFontsFolder()
{
    // Searched for upward from the executable's folder, also inside any AppData folder found on
    // that walk; see findUpwards.
    return findUpwards (executableRoot(), "fonts", true);
}

juce::File ApplicationSettings::getApplicationFontFile()
{
    constexpr const char* fontName = "NotoSansCJKjp-Regular.otf";
    const auto fonts = getFontsFolder();
    return fonts.getFullPathName().isEmpty() ? inWorkingFolder (fontName) : fonts.getChildFile (fontName);
}

juce::File ApplicationSettings::getClfDataFolder()
{
    return findUpwards (executableRoot(), "clf-data", true);
}

juce::File ApplicationSettings::findUpwards (const juce::File& startFolder, const juce::String& name, bool wantFolder)
{
    // The first pass looks for the name directly in each folder of the walk.
    if (const auto found = walkUpwards (startFolder, name, wantFolder); found != juce::File())
        return found;

    // The second pass finds the nearest AppData folder on the same walk and looks for the name
    // inside it. It is skipped for "AppData" itself, which the first pass already covered.
    if (name != "AppData")
    {
        const auto appData = walkUpwards (startFolder, "AppData", true);
        if (appData != juce::File() && appData.exists())
        {
            const auto candidate = appData.getChildFile (name);
            if (candidate.exists() && candidate.isDirectory() == wantFolder)
                return candidate;
        }
    }

    return {};
}

bool ApplicationSettings::isValidLanguageCode (const juce::String& languageCode)
{
    // Accepts 1 to 32 characters drawn only from lower-case letters and hyphens: "en-us" passes,
    // while "en_US" and "" fail.
    const auto length = languageCode.length();
    return length >= 1 && length <= 32 && languageCode.containsOnly ("abcdefghijklmnopqrstuvwxyz-");
}

juce::Array<std::pair<juce::String, juce::String>> ApplicationSettings::getTranslationFiles()
{
    juce::Array<std::pair<juce::String, juce::String>> result;

    const auto folder = getTranslationsFolder();
    if (! folder.isDirectory())
        return result;

    // Only .txt files directly in the folder are listed; subfolders are not searched.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.txt"))
    {
        const auto code = file.getFileNameWithoutExtension();
        if (! isValidLanguageCode (code))
            continue;

        // Each result pairs the file's code with the language name read from the file; a file
        // whose name is not a valid code is skipped before it is read.
        const auto contents = TranslationFile::read (file);
        if (! contents.has_value())
        {
            juce::Logger::writeToLog ("WARNING: the translation file " + file.getFileName() + " could not be read; it is skipped");
            continue;
        }

        result.add ({ code, contents->languageName });
    }

    return result;
}
