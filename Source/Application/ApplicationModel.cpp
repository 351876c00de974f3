/*
 * Holds the process-wide application state: settings, theme, command manager, audio device and
 * players, playback, lyrics processor, clipboard, undo manager, the project and its render
 * manager. Events arrive by object path. Paths rooted at the project fan out to the lyrics
 * processor, render manager, arrangement, library list and note editor. Paths rooted at the model
 * are dispatched by the child's kind. Settings changes reapply the language, gain and playhead
 * follow. Replacing the project or the render system follows a fixed teardown order so that
 * nothing keeps pointing into a deleted project or scheduler.
 */
#include "Application/ApplicationModel.h"

#include "Application/Base/GuardedXml.h"
#include "Application/Base/ProcessGlobals.h"
#include "Application/Base/TranslationFile.h"
#include "Application/BlickBasedEditorModel.h"
#include "Application/MainMenuModel.h"
#include "Application/ParameterPanelModel.h"
#include "Application/UIModel.h"
#include "Editors/ArrangementViewModel.h"
#include "Lyrics/DictionaryManager.h"
#include "Lyrics/LanguageResources.h"
#include "Model/NoteGroupReference.h"
#include "Model/NoteGroupReferenceSelectable.h"
#include "Model/NoteSelectable.h"
#include "Render/ProjectManager.h"
#include "Render/Scheduler.h"
#include "SidePanels/VoicePanelModel.h"
#include "VoiceLibrary/DatabaseManager.h"
#include "VoiceLibrary/PackageWarnings.h"
#include "VoiceLibrary/VoicePresetManager.h"

#include <cmath>

namespace
{
// These are the kinds used in object paths for the model's own children. getChildKind and getChild
// must map them the same way.
enum ChildKind : juce::int32
{
    commandsKind = 0,
    uiModelKind = 1,
    lyricsKind = 2,
    playbackKind = 3,
    clipboardKind = 4
};

// These are the kinds at the outermost step of a project-rooted path, after the project id has
// been removed.
enum ProjectChildKind : juce::int32
{
    libraryGroupKind = 1,
    trackKind = 2
};

// The playback status value treated as stopped, for the playhead position passed to rendering and
// for following the playhead.
constexpr int stopped = 2;
} // namespace

//==============================================================================
ApplicationModel::RenderFactory::~RenderFactory() = default;

std::unique_ptr<LRS::Scheduler> ApplicationModel::RenderFactory::createScheduler (int numThreads)
{
    return std::make_unique<LRS::Scheduler> (numThreads);
}

std::unique_ptr<LRS::ProjectManager> ApplicationModel::RenderFactory::createProjectManager (LRS::Scheduler& s, Project& p, const LiveRenderConfig& c)
{
    return std::make_unique<LRS::ProjectManager> (s, p, c);
}

//==============================================================================
ApplicationModel* ApplicationModel::getInstance()
{
    // Created on the first call and kept in the process-wide singleton slot, so every later call
    // returns the same model.
    return ProcessGlobals::get()
        .getSingletonSlot (ProcessGlobals::Singleton::applicationModel)
        .getOrCreate<ApplicationModel> ([] { return new ApplicationModel(); });
}

// A null factory falls back to the default RenderFactory. Settings are loaded first because nearly
// every step below reads them.
ApplicationModel::ApplicationModel (std::unique_ptr<RenderFactory> renderFactory)
    : TopLevelMessageListener (2)
    , factory (renderFactory != nullptr ? std::move (renderFactory) : std::make_unique<RenderFactory>())
    , uiModel (std::make_unique<UIModel>())
{
    settings.load();
    theme = std::make_unique<ApplicationTheme>();

    // The command table's states read these while it is registered.
    dialogs = std::make_unique<FrameworkDialogService>();
    setPackageDialogService (dialogs.get());
    scripts = std::make_unique<ScriptCatalogue>();

    commandManager = std::make_unique<juce::ApplicationCommandManager>();
    commands = std::make_unique<ApplicationCommands> (*this);
    // Commands are registered before the saved key mapping is restored, so the saved mapping
    // replaces the defaults rather than being overwritten by them.
    commandManager->registerAllCommandsForTarget (commands.get());
    commandManager->setFirstCommandTarget (commands.get());
    mainMenu = std::make_unique<MainMenuModel> (*this, *commandManager);

    auto keyboard = settings.getKeyboardSection();
    if (keyboard.hasProperty ("keyMapping"))
        if (auto xml = GuardedXml::parseText (keyboard.getProperty ("keyMapping").toString()))
            commandManager->getKeyMappings()->restoreFromXml (*xml);

    // deviceError starts non-empty, so the default-device fallback below also runs when no setup
    // is saved or its XML does not parse. JUCE's initialise returns an empty string on success.
    juce::String deviceError = "uninitialized";
    auto audio = settings.getAudioSection();
    if (audio.hasProperty ("deviceSetup"))
        if (auto xml = GuardedXml::parseText (audio.getProperty ("deviceSetup").toString()))
            deviceError = deviceManager.initialise (0, 2, xml.get(), true);

    // Listening starts before the three apply calls, and each later settings change goes through
    // valueTreePropertyChanged.
    settings.addListener (this);
    applyInterfaceLanguage();
    applyMasterGain();
    applyPlayheadFollowStatus();

    formatManager.registerBasicFormats();

    // A saved setup that failed (or none): the default device, without what
    // the failed try remembered.
    if (deviceError.isNotEmpty())
    {
        deviceManager.closeAudioDevice();
        // Closing first drops the device that the failed saved setup may have opened.
        deviceManager.initialise (0, 2, nullptr, true);
    }

    // The player pulls audio from the playback transport. Both players are removed again in the
    // destructor before their sources are cleared.
    player.setSource (&playback.getTransport());
    deviceManager.addAudioCallback (&player);
    deviceManager.addAudioCallback (&previewPlayer);

    // Parenting places each child in the model's object paths, where getChildKind identifies it on
    // the way back.
    commands->setParent (this);
    uiModel->setParent (this);
    playback.setParent (this);
    lyricsProcessor.setParent (this);
    clipboard.setParent (this);
    lyricsProcessor.setConverterPool (&converterPool);

    // The scheduler must exist before any project is set, because makeRenderManager uses it.
    scheduler = factory->createScheduler (settings.getLrsNumThreads());
    registerLanguageResources();
    installLookAndFeel();
}

ApplicationModel::~ApplicationModel()
{
    // Playback stops and the audio callbacks are removed before anything they read is torn down.
    setPackageDialogService (nullptr);
    playback.stop();
    deviceManager.removeAudioCallback (&player);
    deviceManager.removeAudioCallback (&previewPlayer);
    player.setSource (nullptr);
    playback.setSource (nullptr);

    if (auto* presets = ProcessGlobals::get().getVoicePresetManagerPointer().get<VoicePresetManager>())
        if (presets->dirty)
            presets->save();

    // Key mappings and device state are written into the settings tree before settings.save below;
    // createXml(false) writes the full mapping set.
    if (auto xml = commandManager->getKeyMappings()->createXml (false))
        settings.getKeyboardSection().setProperty ("keyMapping", xml->toString(), nullptr);

    if (auto state = deviceManager.createStateXml())
        settings.getAudioSection().setProperty ("deviceSetup", state->toString(), nullptr);

    // The layout is written only if it was restored or defaulted, so a model whose layout was
    // never set up does not replace the saved one.
    if (uiModel->layoutRestored)
    {
        auto layout = settings.getUILayoutSection();
        layout.removeChild (layout.getChildWithName ("UIModel"), nullptr);
        layout.appendChild (uiModel->saveState(), nullptr);
    }

    settings.removeListener (this);
    DictionaryManager::getInstance().clearProjects();
    DictionaryManager::getInstance().saveAll();
    settings.save();

    // The render side reads the project's notes on its own threads: it goes
    // first, then the lyrics worker; the project after both.
    renderManager.reset();
    scheduler.reset();
    lyricsProcessor.setProject (nullptr);
    editorTrack = nullptr;
    project.reset();

    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
}

//==============================================================================
juce::int32 ApplicationModel::getIndexOfChild (const NestedObject* child) const
{
    // Every known child reports index 0, because children are told apart by kind alone.
    return getChildKind (child) >= 0 ? 0 : -1;
}

juce::int32 ApplicationModel::getChildKind (const NestedObject* child) const
{
    if (child == nullptr)
        return -1;
    if (child == commands.get())
        return commandsKind;
    if (child == uiModel.get())
        return uiModelKind;
    if (child == &lyricsProcessor)
        return lyricsKind;
    if (child == &playback)
        return playbackKind;
    if (child == &clipboard)
        return clipboardKind;
    return -1;
}

NestedObject* ApplicationModel::getChild (juce::int32, juce::int32 kind) const
{
    // The index argument is ignored, and the const_cast lets the const lookup return the non-const
    // members.
    auto* self = const_cast<ApplicationModel*> (this);

    switch (kind)
    {
        case commandsKind:
            return commands.get();
        case uiModelKind:
            return uiModel.get();
        case lyricsKind:
            return &self->lyricsProcessor;
        case playbackKind:
            return &self->playback;
        case clipboardKind:
            return &self->clipboard;
        default:
            return nullptr;
    }
}

BlickBasedEditorModel* ApplicationModel::getEditorModel() const
{
    return uiModel->getNoteEditorModel();
}

ArrangementViewModel* ApplicationModel::getArrangementViewModel() const
{
    return uiModel->getArrangementModel();
}

//==============================================================================
void ApplicationModel::applyInterfaceLanguage()
{
    // When the setting is missing, the default is "en-us".
    const auto code = settings.getGeneralSection().getProperty ("interfaceLanguage", "en-us").toString();

    // An empty code leaves whatever mappings are already active.
    if (code.isEmpty())
        return;

    if (code == "en-us")
    {
        // Clearing the mappings makes TRANS return the English source text.
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        return;
    }

    // A missing or unreadable file keeps the texts in use.
    if (auto contents = TranslationFile::read (ApplicationSettings::getTranslationFile (code)))
        juce::LocalisedStrings::setCurrentMappings (TranslationFile::makeLocalisedStrings (*contents).release());
}

void ApplicationModel::applyMasterGain()
{
    double db = settings.getAudioSection().getProperty ("masterGain", defaultMasterGainDb);

    // The slider's range: a hand-edited file never gives a deafening gain.
    if (std::isnan (db))
        db = defaultMasterGainDb;
    db = juce::jlimit (lowestMasterGainDb, highestMasterGainDb, db);

    // Decibels become a linear factor. For example, 0 dB gives 1.0, −6 dB gives about 0.501 and
    // −20 dB gives 0.1.
    masterGain = std::pow (10.0, db / 20.0);
    player.setGain ((float) masterGain);
}

void ApplicationModel::applyPlayheadFollowStatus()
{
    // A missing property means the playhead is not followed.
    followPlayheadEnabled = settings.getEditorSection().getProperty ("playheadFollowStatus", false);
}

void ApplicationModel::installLookAndFeel()
{
    // Windows that already exist are recoloured by hand because they do not pick up the new
    // default's background colour.
    juce::Desktop::getInstance().setDefaultLookAndFeel (theme.get());
    const auto background = theme->findColour (ApplicationTheme::windowBackgroundColourId);
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::ResizableWindow*> (desktop.getComponent (i)))
            window->setBackgroundColour (background);
}

void ApplicationModel::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Changes are dispatched by the section's tree type. Properties not named here are ignored.
    const auto section = tree.getType();

    if (section == juce::Identifier ("General"))
    {
        if (property == juce::Identifier ("interfaceLanguage"))
        {
            // Mappings are reapplied before the event is sent, so listeners and the rebuilt menu
            // read the new texts.
            applyInterfaceLanguage();
            sendEvent (new EventInterfaceLanguageChanged());
            mainMenu->menuItemsChanged();
        }
    }
    else if (section == juce::Identifier ("Audio"))
    {
        if (property == juce::Identifier ("masterGain"))
            applyMasterGain();
    }
    else if (section == juce::Identifier ("Editor"))
    {
        if (property == juce::Identifier ("playheadFollowStatus"))
            applyPlayheadFollowStatus();
        else if (property == juce::Identifier ("parameterHidePointsInFreehandMode")
                 || property == juce::Identifier ("displayBackgroundImage")
                 || property == juce::Identifier ("backgroundTransparency"))
            sendEvent (new EventRepaintRequest());
    }
}

//==============================================================================
void ApplicationModel::handleEvent (ObjectPath path, juce::Message* event)
{
    // Every event, including the model's own and command events, is dropped while no project is
    // loaded.
    if (! path.valid || project == nullptr)
        return;

    // The outermost step decides the route: the project's id sends the event to project handling
    // and the model's own id to handleOwnEvent. Any other root is ignored.
    if (path.getOutermostIndex() == project->id)
    {
        path.removeOutermost();
        handleProjectEvent (path, event);
    }
    else if (path.getOutermostIndex() == id)
    {
        path.removeOutermost();
        handleOwnEvent (path, event);
    }
}

void ApplicationModel::handleProjectEvent (ObjectPath path, juce::Message* event)
{
    auto* arrangement = getArrangementViewModel();
    auto* editor = getEditorModel();

    // Every project event reaches the lyrics processor, the render manager, the arrangement's
    // track container and the library list before any track or editor handling below.
    lyricsProcessor.handleProjectEvent (path, *event);

    if (renderManager != nullptr)
        renderManager->handleEvent (path, event);

    if (arrangement != nullptr)
    {
        arrangement->getTrackContainer().handleProjectEvent (path, event);

        // A group reference removed from a track must leave the arrangement selection, so that it
        // keeps no pointer to the removed reference.
        if (path.getOutermostKind() == trackKind)
            if (auto* e = dynamic_cast<Track::EventAddRemoveGroupReference*> (event); e != nullptr && e->removed)
                arrangement->getSelection().unselectGroup (static_cast<NoteGroupReference*> (const_cast<void*> (e->reference)), true);
    }

    uiModel->getLibraryList().handleProjectEvent (path, event);

    // Adding or removing a top-level track is handled here and never forwarded to the editor. On
    // removal, the arrangement selection is cleared unless the arrangement made the change itself.
    if (auto* e = dynamic_cast<Project::EventAddRemoveTrack*> (event); e != nullptr && path.isEmpty())
    {
        if (e->isRemoval && arrangement != nullptr && ! arrangement->getSelection().isApplyingOwnEdits())
            arrangement->getSelection().clearAll (false);

        // When the editor's own track goes away, a replacement is chosen. A new track is opened
        // through setEditorTrack, which refuses an instrumental track once a track is open.
        if (e->track == editorTrack && editorTrack != nullptr)
            handleTrackRemoved (*e);
        else if (! e->isRemoval)
            setEditorTrack (project->getTrack (e->index), false);

        return;
    }

    if (editor == nullptr || path.isEmpty())
        return;

    // Other events reach the editor only when they target the track it shows, matched by index in
    // the parent, or a library group.
    if (path.getOutermostKind() == trackKind && editorTrack != nullptr
        && path.getOutermostIndex() == editorTrack->getIndexInParent())
    {
        path.removeOutermost();
        editor->handleTrackEvent (path, event);
    }
    else if (path.getOutermostKind() == libraryGroupKind)
    {
        path.removeOutermost();
        editor->handleGroupEvent (path, event);
    }
}

void ApplicationModel::handleTrackRemoved (const Project::EventAddRemoveTrack& event)
{
    Track* replacement = nullptr;

    // Picks the last non-instrumental track whose display order is at most the removed track's
    // order. If there is none, it picks the first one after it. For example, with tracks at orders
    // 0, 2 and 5 and order 3 removed, the track at 2 is chosen; with tracks at 1 and 4 and order 0
    // removed, the track at 1 is chosen. With no non-instrumental track the result is null.
    for (auto* track : project->getTracksInDisplayOrder())
    {
        if (track->isInstrumental())
            continue;

        if (replacement != nullptr && track->displayOrder > event.displayOrder)
            break;

        replacement = track;
    }

    editorTrack = replacement;

    if (auto* editor = getEditorModel())
    {
        // The selection's current group belonged to the deleted track:
        // clearing must not read it.
        editor->getSelection().currentReference = nullptr;
        editor->switchTrack (replacement, true);
    }
}

void ApplicationModel::handleOwnEvent (ObjectPath path, juce::Message* event)
{
    if (path.isEmpty())
        return;

    const auto kind = path.getOutermostKind();

    if (kind == uiModelKind)
    {
        path.removeOutermost();

        if (path.isEmpty())
            return;

        // The child is resolved within the UI model, so only events from the note editor or the
        // arrangement view act below.
        auto* source = uiModel->getChild (path.getOutermostIndex(), path.getOutermostKind());
        auto* editor = getEditorModel();
        auto* arrangement = getArrangementViewModel();

        if (source == nullptr)
            return;

        if (source == editor)
        {
            // When the editor's view changes, the render manager is told its visible time range,
            // converted to Blick time.
            if (auto* update = dynamic_cast<CoordinateSystem::EventUpdate*> (event))
            {
                if (renderManager != nullptr)
                {
                    const auto range = update->state.getTimeViewRange();
                    renderManager->setVisibleRange ({ (Blick::Time) range.getStart(), (Blick::Time) range.getEnd() }, false);
                }
            }
            else if (dynamic_cast<NoteSelectable::EventNoteSelection*> (event) != nullptr
                     || dynamic_cast<NoteGroupReferenceSelectable::EventGroupSelection*> (event) != nullptr
                     || dynamic_cast<TrackInnerSelectionState::EventParameterSelection*> (event) != nullptr)
            {
                // The two views' selections exclude each other: selecting in one clears the other,
                // unless that other selection is applying its own edits.
                if (arrangement != nullptr && ! arrangement->getSelection().isApplyingOwnEdits())
                    arrangement->getSelection().clearAll (true);
            }
        }
        else if (source == arrangement)
        {
            if (dynamic_cast<NoteGroupReferenceSelectable::EventGroupSelection*> (event) != nullptr
                && editor != nullptr && ! editor->getSelection().isApplyingOwnEdits())
                editor->getSelection().clearAll (true);
        }
    }
    else if (kind == playbackKind)
    {
        if (dynamic_cast<PlaybackModel::EventPlayheadMoved*> (event) != nullptr)
            followPlayhead();

        if (renderManager != nullptr)
        {
            // A position of −1 is sent while stopped; otherwise the current playhead is sent with
            // the flag set.
            if (playback.getStatus() == stopped)
                renderManager->setPlayheadPosition (-1.0, false);
            else
                renderManager->setPlayheadPosition (playback.getPlayhead(), true);
        }
    }
    else if (kind == commandsKind)
    {
        // Commands posted by ApplicationCommands::perform are acted on here.
        if (auto* fired = dynamic_cast<ApplicationCommands::EventCommandFired*> (event))
            performCommand (*fired);
    }
}

//==============================================================================
void ApplicationModel::followPlayhead()
{
    if (project == nullptr)
        return;

    // The playhead is converted to Blick, the unit the views' time edges use.
    const auto t = (double) project->getTimeAxis().getBlickFromSeconds (playback.getPlayhead());
    const bool isStopped = playback.getStatus() == stopped;

    // While playing, the view follows only if following is enabled. After a stop the view is
    // always brought to the playhead.
    if (! followPlayheadEnabled && ! isStopped)
        return;

    auto follow = [&] (CoordinateSystem& view) {
        const auto left = view.getTimeLeft();
        const auto right = view.getTimeRight();

        // Example: with a view from 100 to 200, a stopped playhead at 250 moves the right edge to
        // 250, while a playing one at 250 moves the left edge there. A playhead at 50 always sets
        // the left edge.
        if (t >= left && t < right)
            return;

        if (isStopped && t >= left)
            view.setTimeRight (t);
        else
            view.setTimeLeft (t);
    };

    if (auto* editor = getEditorModel())
        follow (editor->getCoordinates());
    if (auto* arrangement = getArrangementViewModel())
        follow (arrangement->getCoordinates());
}

void ApplicationModel::restoreUILayout()
{
    auto* editor = getEditorModel();

    if (editor != nullptr)
    {
        auto& coordinates = editor->getCoordinates();
        // These are the editor's defaults, and a saved layout restored below may replace them.
        coordinates.setValueCenter (60.0);
        coordinates.setTimeScale (60.0 / (double) Blick::perQuarter);
        coordinates.setSnapDivision (8);
        // Not redistributed: before the window has its size the layout would
        // squeeze the editor below its default.
        editor->setContentLength (450 - editor->getTitleHeight(), false);
    }

    auto saved = settings.getUILayoutSection().getChildWithName ("UIModel");

    // A saved layout is used as it is, without the default panels below.
    if (saved.isValid())
    {
        uiModel->restoreState (saved);
        uiModel->layoutRestored = true;
        return;
    }

    if (editor != nullptr)
    {
        // With no saved layout, the editor gets a collapsed parameter panel and the side panels
        // get a voice panel.
        auto panel = std::make_unique<ParameterPanelModel>();
        panel->setContentLength (100, true);
        panel->setCollapsed (true);
        editor->addItem (std::move (panel));
    }

    uiModel->getSidePanels().addItem (std::make_unique<VoicePanelModel>());
    // Setting the flag lets the destructor save this layout.
    uiModel->layoutRestored = true;
}

juce::PopupMenu ApplicationModel::createDatabaseMenu (NoteGroupReference& reference)
{
    juce::PopupMenu menu;
    auto* target = &reference;

    // The lambda keeps a raw pointer, so the reference must still exist when a menu item is
    // chosen. Each choice opens its own undo transaction.
    auto choose = [target] (DatabaseInfo info) {
        target->beginNewTransaction();
        target->setDatabase (info, true);
    };

    if (! reference.isMain)
        menu.addItem (TRANS ("(inherit track defaults)"), true, reference.database.name.isEmpty(), [choose] { choose ({}); });

    if (auto* manager = DatabaseManager::getInstance())
        for (auto& database : manager->getDatabases())
        {
            DatabaseInfo info { database->getName(), database->getLanguage(), database->getPhoneset() };
            // Invalid databases are listed but disabled. The item whose name matches the
            // reference's database is ticked.
            menu.addItem (TRANS (info.name), database->isValid(), info.name == reference.database.name, [choose, info] { choose (info); });
        }

    return menu;
}

//==============================================================================
void ApplicationModel::undo()
{
    appUndoManager.undo();
}

void ApplicationModel::redo()
{
    appUndoManager.redo();
}

bool ApplicationModel::hasUndoableEdits() const
{
    auto* editor = getEditorModel();
    auto* arrangement = getArrangementViewModel();

    // Undo is reported as unavailable while either view's selection has an edit in progress, even
    // if history exists.
    return appUndoManager.canUndo()
           && (editor == nullptr || ! editor->getSelection().hasUnfinishedEdits())
           && (arrangement == nullptr || ! arrangement->getSelection().hasUnfinishedEdits());
}

bool ApplicationModel::hasRedoableEdits() const
{
    auto* editor = getEditorModel();
    auto* arrangement = getArrangementViewModel();

    return appUndoManager.canRedo()
           && (editor == nullptr || ! editor->getSelection().hasUnfinishedEdits())
           && (arrangement == nullptr || ! arrangement->getSelection().hasUnfinishedEdits());
}

void ApplicationModel::setEditorTrack (Track* track, bool keepEdits)
{
    // Once a track is open, an instrumental track is refused. With no open track, any track, or
    // null, is accepted.
    if (editorTrack != nullptr && track != nullptr && track->isInstrumental())
        return;

    editorTrack = track;

    if (auto* editor = getEditorModel())
        editor->switchTrack (track, keepEdits);
}

//==============================================================================
void ApplicationModel::makeRenderManager()
{
    // Requires both the scheduler and the project to exist. Group values from the lyrics
    // processor's track table are handed over straight after creation.
    renderManager = factory->createProjectManager (*scheduler, *project, settings.getLiveRenderConfig());
    renderManager->distributeGroupValues (lyricsProcessor.getTrackTable());
}

void ApplicationModel::selectFirstEditorTrack (int trackIndex)
{
    auto* t = project->getTrack (trackIndex);

    // Changes the editor track only when none is open or the target is a non-instrumental track. A
    // missing index yields null, which is taken only when no track is open.
    if (editorTrack == nullptr || (t != nullptr && ! t->isInstrumental()))
    {
        editorTrack = t;

        if (auto* editor = getEditorModel())
            editor->switchTrack (t, true);
    }
}

void ApplicationModel::setProject (std::unique_ptr<Project> p)
{
    jassert (p != nullptr);
    auto& dictionaries = DictionaryManager::getInstance();
    auto* editor = getEditorModel();
    auto* arrangement = getArrangementViewModel();

    // Playback is cut from the old render output before that output is destroyed.
    playback.stop();
    playback.setSource (nullptr);

    // The old render manager's jobs read the old project's notes.
    renderManager.reset();

    // Nothing may point into the old project once it is deleted.
    if (editor != nullptr)
        editor->getSelection().clearAll (false);
    if (arrangement != nullptr)
        arrangement->getSelection().clearAll (false);
    editorTrack = nullptr;
    if (editor != nullptr)
        editor->switchTrack (nullptr, true);

    // The history refers to the old project, so it is cleared.
    appUndoManager.clearUndoHistory();

    int first = -1;
    // Finds the first non-instrumental track. If there is none, one is added and its returned
    // index is used, so the editor always has a track to open.
    for (int i = 0; i < p->getNumTracks() && first < 0; ++i)
        if (! p->getTrack (i)->isInstrumental())
            first = i;

    if (first < 0)
        first = p->addTrack (Track::createInProject (*p), -1, true);

    auto old = std::move (project);
    project = std::move (p);
    project->undoManager = &appUndoManager;
    // The lyrics processor is moved to the new project before the old one is destroyed.
    lyricsProcessor.setProject (project.get());
    old.reset();

    dictionaries.clearProjects();
    dictionaries.addProject (project.get());

    if (arrangement != nullptr)
        arrangement->setProject (project.get());

    uiModel->getLibraryList().setProject (project.get());

    // The render manager is created before EventProjectChanged and before playback is given its
    // audio source.
    makeRenderManager();
    sendEvent (new EventProjectChanged());
    selectFirstEditorTrack (first);
    playback.setSource (&renderManager->getProjectAudioSource());
}

void ApplicationModel::restartRenderSystem()
{
    if (project == nullptr)
        return;

    // Stopping playback and resetting the render manager come before replacing the scheduler,
    // because the manager runs on it.
    playback.stop();
    playback.setSource (nullptr);
    renderManager.reset();

    auto newScheduler = factory->createScheduler (settings.getLrsNumThreads());
    // Assigning the new scheduler destroys the old one.
    scheduler = std::move (newScheduler);

    makeRenderManager();
    sendEvent (new EventProjectChanged());
    // Index 0 opens track 0 only if no track is open or track 0 is not instrumental; otherwise the
    // current editor track stays.
    selectFirstEditorTrack (0);
    playback.setSource (&renderManager->getProjectAudioSource());
}
