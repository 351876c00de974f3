#pragma once

#include "Application/ApplicationCommands.h"
#include "Application/Base/ApplicationSettings.h"
#include "Application/PlaybackModel.h"
#include "Application/ScriptCatalogue.h"
#include "Formats/ProjectFormat.h"
#include "Lyrics/LyricsProcessor.h"
#include "Lyrics/PhonemeConverter.h"
#include "Model/Clipboard.h"
#include "Model/NestedObject.h"
#include "Model/Project.h"
#include "Model/TopLevelMessageListener.h"
#include "UI/ApplicationTheme.h"
#include "UI/DialogService.h"
#include "VoiceLibrary/DatabaseModel.h"
#include "VoiceLibrary/F0Model.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ArrangementViewModel;
class BlickBasedEditorModel;
class MainMenuModel;
class NoteGroupReference;
class Note;
class TrackInnerSelectionState;
class TrackMixer;

namespace LRS
{
class ProjectManager;
class Scheduler;
} // namespace LRS

/** The one application-wide model: it owns what lives as long as the
    program and is not a window, holds the current project, and routes every
    event of that project to the lyrics processor, the render system and the
    layout models.

    Child kinds (each at index 0): 0 the commands, 1 the layout model, 2 the
    lyrics processor, 3 the playback model, 4 the clipboard. The project is a
    top-level object of its own.
*/
class ApplicationModel : public TopLevelObject, public TopLevelMessageListener, public juce::ValueTree::Listener
{
public:
    class UIModel;

    class EventProjectChanged : public juce::Message
    {
    };

    class EventInterfaceLanguageChanged : public juce::Message
    {
    };

    class EventRepaintRequest : public juce::Message
    {
    };

    /** Makes the render parts; replaced by tests. */
    class RenderFactory
    {
    public:
        virtual ~RenderFactory();
        virtual std::unique_ptr<LRS::Scheduler> createScheduler (int numThreads);
        virtual std::unique_ptr<LRS::ProjectManager> createProjectManager (LRS::Scheduler& scheduler, Project& project, const LiveRenderConfig& config);
    };

    /** The model, created on first use; null while it is being built and
        after it was deleted at shutdown. The only way the program makes it. */
    static ApplicationModel* getInstance();

    /** Loads the settings and opens the audio device; no project yet. */
    explicit ApplicationModel (std::unique_ptr<RenderFactory> renderFactory = nullptr);

    /** Saves the key mappings, the device setup, the layout and the
        settings, then frees the render side before the project. */
    ~ApplicationModel() override;

    //==========================================================================
    juce::int32 getIndexOfChild (const NestedObject* child) const override;
    juce::int32 getChildKind (const NestedObject* child) const override;
    NestedObject* getChild (juce::int32 index, juce::int32 kind) const override;

    void handleEvent (ObjectPath path, juce::Message* event) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** Carries out the file, modify, project, transport and script commands;
        the others are the main component's. */
    virtual void performCommand (const ApplicationCommands::EventCommandFired& command);

    //==========================================================================
    /** Installs p (ownership taken) as the current project. */
    void setProject (std::unique_ptr<Project> p);

    /** Rebuilds the scheduler and the render manager. */
    void restartRenderSystem();

    //==========================================================================
    /** ".mid", ".midi", ".ust", ".vsqx", ".vpr", ".ccs". */
    static juce::StringArray getImportableExtensions();
    /** ".mpj", ".qmr", then the importable ones. */
    static juce::StringArray getOpenableExtensions();
    static juce::String getImportFilePatterns();
    static juce::String getOpenableFilePatterns();

    /** The format that reads the file, by its extension; null when none. */
    static std::unique_ptr<ProjectFormat> createFormatForFile (const juce::File& file);

    void newProject();
    void openProject (const juce::String& path);

    /** Writes the project to its own file; a failure is shown and leaves
        the project counting as unsaved. */
    void saveProject();

    /** Edits since the last save, a change that is never recorded, or an
        edit still in progress in either view. */
    bool hasUnsavedChanges() const;

    /** Loads any supported file; the continuation takes the project. The
        MIDI import asks which tracks first. */
    void importFile (const juce::String& path, std::function<void (std::unique_ptr<Project>)> continuation);
    void openProjectFile (const juce::String& path);
    void importProjectFile (const juce::String& path);

    /** Adds the file's library groups and singing tracks as one undo step;
        nothing when one of its groups is already in the project. */
    void mergeImportedProject (std::unique_ptr<Project> imported);
    void addInstrumentalTrack (const juce::String& path);
    void exportUST (const juce::String& path);
    void exportMidi (const juce::String& path);

    /** A short harmonic tone through the preview player, scaled by the
        master gain; nothing without an open device. */
    void playPreviewTone (float frequency, double duration);

    /** The tone's samples (one channel); empty when the rate or the length
        is 0. */
    static juce::AudioBuffer<float> makePreviewTone (int sampleRate, float frequency, double duration, double gain);

    /** Plays a finished preview buffer; tests replace it. */
    virtual void playPreviewBuffer (std::unique_ptr<juce::AudioBuffer<float>> buffer);

    //==========================================================================
    /** Shifts the selected notes and references of both views, kept inside
        the editor's pitch range less one on each side; one undo step. */
    void transposeSelection (int semitones);

    /** Seeks to the start of a measure numbered from 1, at most to the
        project's end; nothing without measure marks. */
    void seekToMeasure (juce::int64 measureNumber);

    /** Asks the editor's voice for natural pitch on the selected notes, or
        alerts when the voice has no pitch model. */
    void runAutoPitchTuning();

    /** How auto pitch tuning gets a voice's pitch model; null when the voice
        has none. Tests put a scripted model in. */
    std::function<std::unique_ptr<F0Model> (const DatabaseModel&)> loadPitchModel;

    /** Tunes each run of back-to-back selected notes; an overlapping note
        drops its run. */
    void autoPitchTuneSelection (F0Model& model, TrackInnerSelectionState& selection);

    /** Tunes notes [first, end) of the list, with touching neighbours (or
        rests) as context. */
    void autoPitchTuneRun (F0Model& model, NoteGroupReference& reference, const std::vector<Note*>& notes, size_t first, size_t end);

    F0NoteRecord makeF0NoteRecord (const Note& note, const NoteGroupReference& reference) const;
    static F0NoteRecord makeF0RestRecord (juce::int32 pitch);
    static void applyF0NoteParameters (const F0NoteRecord& record, Note& note);

    /** Whether a note's phonemes give it an onset of its own: not when it
        begins with the closure "cl". */
    static bool hasOwnOnset (const juce::StringArray& phonemes);

    void setDialogService (std::unique_ptr<DialogService> service);
    DialogService& getDialogs() noexcept { return *dialogs; }
    void setScriptCatalogue (std::unique_ptr<ScriptCatalogue> catalogue);
    ScriptCatalogue& getScriptCatalogue() noexcept { return *scripts; }
    MainMenuModel& getMainMenuModel() noexcept { return *mainMenu; }

    void undo();
    void redo();
    bool hasUndoableEdits() const;
    bool hasRedoableEdits() const;

    /** Nothing when the editor has a track and `track` is instrumental. */
    void setEditorTrack (Track* track, bool keepEdits);

    /** Brings the playhead into the two views. */
    void followPlayhead();

    /** The saved layout, or the default one. Called once the views exist. */
    void restoreUILayout();

    /** The voice database choices of a group reference. */
    juce::PopupMenu createDatabaseMenu (NoteGroupReference& reference);

    //==========================================================================
    ApplicationSettings& getSettings() noexcept { return settings; }
    juce::AudioDeviceManager& getAudioDeviceManager() noexcept { return deviceManager; }
    juce::AudioFormatManager& getAudioFormatManager() noexcept { return formatManager; }
    juce::ApplicationCommandManager& getCommandManager() noexcept { return *commandManager; }
    juce::AudioSourcePlayer& getPlayer() noexcept { return player; }
    juce::AudioThumbnailCache& getThumbnailCache() noexcept { return thumbnailCache; }
    juce::SoundPlayer& getPreviewPlayer() noexcept { return previewPlayer; }
    LRS::ProjectManager* getRenderManager() const noexcept { return renderManager.get(); }
    LRS::Scheduler* getScheduler() const noexcept { return scheduler.get(); }
    const LyricsProcessor::TrackTable& getLyricsResults() const noexcept { return lyricsProcessor.getTrackTable(); }
    Project* getProject() const noexcept { return project.get(); }
    Track* getEditorTrack() const noexcept { return editorTrack; }
    PlaybackModel& getPlayback() noexcept { return playback; }
    Clipboard& getClipboard() noexcept { return clipboard; }
    UIModel& getUIModel() noexcept { return *uiModel; }
    juce::UndoManager& getUndoManager() noexcept { return appUndoManager; }
    ApplicationTheme& getTheme() noexcept { return *theme; }
    LyricsProcessor& getLyricsProcessor() noexcept { return lyricsProcessor; }
    PhonemeConverterPool& getConverterPool() noexcept { return converterPool; }
    ApplicationCommands* getCommands() const noexcept { return commands.get(); }
    double getMasterGain() const noexcept { return masterGain; }
    bool isFollowingPlayhead() const noexcept { return followPlayheadEnabled; }
    juce::int64 saveMark = 0;

    BlickBasedEditorModel* getEditorModel() const;
    ArrangementViewModel* getArrangementViewModel() const;

    static constexpr double defaultMasterGainDb = -3.0;
    static constexpr double lowestMasterGainDb = -12.0;
    static constexpr double highestMasterGainDb = 6.0;

private:
    void applyInterfaceLanguage();
    void applyMasterGain();
    void applyPlayheadFollowStatus();
    void installLookAndFeel();
    void openAudioDevice();
    void handleProjectEvent (ObjectPath path, juce::Message* event);
    void handleOwnEvent (ObjectPath path, juce::Message* event);
    void handleTrackRemoved (const Project::EventAddRemoveTrack& event);
    void makeRenderManager();
    void selectFirstEditorTrack (int trackIndex);
    void alert (const juce::String& title, const juce::String& message);
    void askToDiscardThen (const juce::String& title, std::function<void()> action);
    void moveEditorTrack (bool down);
    void editCurrentMixer (const std::function<void (TrackMixer&)>& change);
    void beginEditorTransaction();
    void performNoteCommand (juce::CommandID id);

    std::unique_ptr<RenderFactory> factory;
    std::unique_ptr<UIModel> uiModel;
    PhonemeConverterPool converterPool;
    juce::UndoManager appUndoManager;
    PlaybackModel playback;
    Clipboard clipboard;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    std::unique_ptr<ApplicationCommands> commands;
    std::unique_ptr<MainMenuModel> mainMenu;
    std::unique_ptr<DialogService> dialogs;
    std::unique_ptr<ScriptCatalogue> scripts;
    ApplicationSettings settings;
    juce::AudioFormatManager formatManager;
    juce::AudioDeviceManager deviceManager;
    juce::AudioSourcePlayer player;
    juce::AudioThumbnailCache thumbnailCache { 10 };
    juce::SoundPlayer previewPlayer;
    std::unique_ptr<ApplicationTheme> theme;
    std::unique_ptr<LRS::ProjectManager> renderManager;
    std::unique_ptr<LRS::Scheduler> scheduler;
    std::unique_ptr<Project> project;
    Track* editorTrack = nullptr;
    LyricsProcessor lyricsProcessor;
    double masterGain = 0.708;
    bool followPlayheadEnabled = false;

    JUCE_DECLARE_NON_COPYABLE (ApplicationModel)
};
