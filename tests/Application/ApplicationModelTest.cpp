/*
 * Tests ApplicationModel by handing it a render factory whose scheduler and project manager write
 * their creation, deletion and every call they receive into a shared log, next to projects that
 * log their own deletion. Each test builds a TestModel, usually installs a three-track project,
 * acts through the model, its settings or its views, and compares the log or model state with what
 * should follow. The order of construction, event delivery and teardown is checked as well as the
 * results. The log outlives everything that writes to it, since the fixture declares it before the
 * model.
 */
#include "Application/ApplicationModel.h"
#include "Application/BlickBasedEditorModel.h"
#include "Application/ParameterPanelModel.h"
#include "Application/UIModel.h"
#include "Editors/ArrangementViewModel.h"
#include "Model/Note.h"
#include "Model/NoteGroup.h"
#include "Model/NoteGroupReference.h"
#include "Render/ProjectManager.h"
#include "Render/Scheduler.h"
#include "SidePanels/VoicePanelModel.h"
#include "TemporaryRoots.h"
#include "VoiceFolders.h"
#include "VoiceLibrary/DatabaseManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using Log = std::vector<std::string>;

// Joins kind:index pairs with slashes; an empty path gives an empty string, which is why the
// logged render events below end in a bare space.
std::string describePath (const ObjectPath& path)
{
    std::string text;
    for (size_t i = 0; i < path.kinds.size(); ++i)
        text += (text.empty() ? "" : "/") + std::to_string (path.kinds[i]) + ":" + std::to_string (path.indices[i]);
    return text;
}

/** Names a note list of every track, so that reading it after the project
    is gone shows under the address sanitizer. */
int countNotes (const Project& project)
{
    int n = 0;
    for (int i = 0; i < project.getNumTracks(); ++i)
        n += project.getTrack (i)->mainGroup.getNumNotes();
    return n;
}

class RecordingScheduler : public LRS::Scheduler
{
public:
    // Logs its own construction and destruction, so tests see when the model makes and drops the
    // scheduler.
    explicit RecordingScheduler (Log& l)
        : Scheduler (0)
        , log (l)
    {
        log.push_back ("scheduler created");
    }
    ~RecordingScheduler() override { log.push_back ("scheduler deleted"); }
    Log& log;
};

// Logs what the model tells the render side; handleEvent and the destructor read every track's
// notes first, so reaching a deleted project shows up under the sanitizer.
class RecordingManager : public LRS::ProjectManager
{
public:
    RecordingManager (Log& l, LRS::Scheduler& s, Project& p, const LiveRenderConfig& c)
        : ProjectManager (s, p, c)
        , log (l)
    {
        log.push_back ("render created");
    }

    ~RecordingManager() override
    {
        countNotes (getProject());
        log.push_back ("render deleted");
    }

    void handleEvent (ObjectPath path, juce::Message* event) override
    {
        countNotes (getProject());
        log.push_back ("render event " + describePath (path));
        // The hook runs after the log entry, letting a test inspect the model while the manager
        // handles the event.
        if (onEvent)
            onEvent (event);
    }

    void setVisibleRange (BlickRange range, bool apply) override
    {
        log.push_back ("render visible " + std::to_string (range.start) + " " + std::to_string (range.end) + (apply ? " apply" : ""));
    }

    void setPlayheadPosition (double seconds, bool focus) override
    {
        // Seconds are logged with three decimals.
        log.push_back ("render playhead " + juce::String (seconds, 3).toStdString() + (focus ? " focus" : ""));
    }

    void distributeGroupValues (const LyricsProcessor::TrackTable& table) override
    {
        log.push_back ("render lyrics " + std::to_string (table.tracks.size()));
    }

    std::function<void (juce::Message*)> onEvent;
    Log& log;
};

// last is a non-owning pointer to the newest manager and dangles once the model deletes it.
class RecordingFactory : public ApplicationModel::RenderFactory
{
public:
    explicit RecordingFactory (Log& l)
        : log (l) {}

    std::unique_ptr<LRS::Scheduler> createScheduler (int) override { return std::make_unique<RecordingScheduler> (log); }

    std::unique_ptr<LRS::ProjectManager> createProjectManager (LRS::Scheduler& s, Project& p, const LiveRenderConfig& c) override
    {
        auto manager = std::make_unique<RecordingManager> (log, s, p, c);
        last = manager.get();
        return manager;
    }

    Log& log;
    RecordingManager* last = nullptr;
};

// Records commands by id instead of running them.
class TestModel : public ApplicationModel
{
public:
    TestModel (Log& log, RecordingFactory*& factoryOut)
        : ApplicationModel (makeFactory (log, factoryOut))
    {
    }

    void performCommand (const ApplicationCommands::EventCommandFired& command) override
    {
        commandsRun.push_back (command.commandId);
    }

    std::vector<int> commandsRun;

private:
    // Static because it runs in the base initializer, before the TestModel exists; it also gives
    // the test a pointer to the factory the model will own.
    static std::unique_ptr<RenderFactory> makeFactory (Log& log, RecordingFactory*& out)
    {
        auto f = std::make_unique<RecordingFactory> (log);
        out = f.get();
        return f;
    }
};

/** Logs the project's deletion, and whether the lyrics processor still held
    it then. */
class LoggedProject : public Project
{
public:
    LoggedProject (Log& l, std::string n, ApplicationModel* m)
        : log (l)
        , name (std::move (n))
        , model (m) {}

    ~LoggedProject() override
    {
        // Reads the model's lyrics results at deletion time, so the log shows whether the lyrics
        // processor let go of the project first.
        const bool heldByLyrics = model != nullptr && model->getLyricsResults().project == this;
        log.push_back ("project " + name + " deleted" + (heldByLyrics ? " while held by lyrics" : ""));
    }

    Log& log;
    std::string name;
    ApplicationModel* model;
};

/** The application model's own events, by name. */
class EventRecorder : public TopLevelMessageListener
{
public:
    explicit EventRecorder (juce::int32 modelId)
        : TopLevelMessageListener (1)
        , id (modelId) {}

    void handleEvent (ObjectPath path, juce::Message* event) override
    {
        // Only events addressed to the model itself count: a one-level path whose index is the
        // model's id.
        if (path.getOutermostIndex() != id || path.kinds.size() != 1)
            return;
        if (dynamic_cast<ApplicationModel::EventProjectChanged*> (event) != nullptr)
            names.push_back ("project changed");
        else if (dynamic_cast<ApplicationModel::EventInterfaceLanguageChanged*> (event) != nullptr)
            names.push_back ("language changed");
        else if (dynamic_cast<ApplicationModel::EventRepaintRequest*> (event) != nullptr)
            names.push_back ("repaint");
    }

    juce::int32 id;
    Log names;
};

class ApplicationModelTest : public TemporaryRoots
{
protected:
    // The model is destroyed before the base teardown runs, and translation mappings a test
    // installed are cleared so later tests start untranslated.
    void TearDown() override
    {
        model.reset();
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        TemporaryRoots::TearDown();
    }

    // editor and arrangement are non-owning pointers into this model, refreshed each time a test
    // rebuilds it.
    void makeModel()
    {
        model = std::make_unique<TestModel> (log, factory);
        model->getUIModel().createDefaultItems();
        editor = model->getEditorModel();
        arrangement = model->getArrangementViewModel();
    }

    /** Tracks "a", "b", "c" with display orders 0, 2, 1 (so shown a, c, b);
        "b" is instrumental. Library group "lib" is referenced from "a" and "c". */
    std::unique_ptr<LoggedProject> makeProject (const std::string& name = "P")
    {
        auto p = std::make_unique<LoggedProject> (log, name, model.get());
        p->getTrack (0)->name = "a";
        p->addTrack (Track::createInProject (*p), -1, false);
        p->addTrack (Track::createInProject (*p), -1, false);
        p->getTrack (1)->name = "b";
        p->getTrack (1)->mainReference.isInstrumental = true;
        p->getTrack (2)->name = "c";
        p->getTrack (0)->displayOrder = 0;
        p->getTrack (1)->displayOrder = 2;
        p->getTrack (2)->displayOrder = 1;

        p->addNoteGroup (std::make_unique<NoteGroup> ("lib"), -1, false);
        for (int t : { 0, 2 })
            p->getTrack (t)->addGroupReference (NoteGroupReference::createForTarget (p->getNoteGroup (0), false), -1, false);

        // One note, a quarter long, in track a's main group, which the selection test picks.
        auto note = std::make_unique<Note> (nullptr);
        note->duration = Blick::perQuarter;
        p->getTrack (0)->mainGroup.addNote (std::move (note), -1, false);
        return p;
    }

    // Clears the log so a test sees only what happens after the project is in place.
    void install (const std::string& name = "P")
    {
        model->setProject (makeProject (name));
        log.clear();
    }

    std::string editorTrackName() const
    {
        return model->getEditorTrack() == nullptr ? "(none)" : model->getEditorTrack()->name.toStdString();
    }

    Track* trackNamed (const std::string& name) const
    {
        auto* p = model->getProject();
        for (int i = 0; i < p->getNumTracks(); ++i)
            if (p->getTrack (i)->name.toStdString() == name)
                return p->getTrack (i);
        return nullptr;
    }

    // Edits the stored settings before a model reads them: loads what is saved, applies fill and
    // saves again, failing the test if saving fails.
    void saveSettings (const std::function<void (ApplicationSettings&)>& fill)
    {
        ApplicationSettings settings;
        settings.load();
        fill (settings);
        ASSERT_TRUE (settings.save());
    }

    Log log;
    RecordingFactory* factory = nullptr;
    std::unique_ptr<TestModel> model;
    BlickBasedEditorModel* editor = nullptr;
    ArrangementViewModel* arrangement = nullptr;
};

//==============================================================================
TEST_F (ApplicationModelTest, StoredMasterGainIsClampedToTheSliderRangeAndConverted)
{
    struct Case
    {
        const char* stored; // nullptr: no key
        double expectedDb;
    };

    // Stored gain is in dB and clamped to [-12, 6]; a missing key and NaN both give the -3 dB
    // default.
    const Case cases[] = {
        { "-6.0", -6.0 },
        { "-40", -12.0 },
        { nullptr, -3.0 },
        { "-1e9", -12.0 },
        { "1e9", 6.0 },
        { "0", 0.0 },
        { "nan", -3.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored == nullptr ? "(missing)" : c.stored);
        saveSettings ([&] (ApplicationSettings& s) {
            if (c.stored == nullptr)
                s.getAudioSection().removeProperty ("masterGain", nullptr);
            else
                s.getAudioSection().setProperty ("masterGain", c.stored, nullptr);
        });

        makeModel();
        // dB to linear amplitude, so -6 dB gives about 0.501.
        const double expected = std::pow (10.0, c.expectedDb / 20.0);
        EXPECT_NEAR (model->getMasterGain(), expected, 1e-12);
        EXPECT_FLOAT_EQ (model->getPlayer().getGain(), (float) expected);
        // Dropped each round so the next case's model reads the newly saved value.
        model.reset();
    }
}

TEST_F (ApplicationModelTest, SettingChangesApplyAtOnce)
{
    makeModel();
    EventRecorder events (model->id);
    auto& settings = model->getSettings();

    // Each change must reach the player, the follow flag and the translations without a restart.
    settings.getAudioSection().setProperty ("masterGain", -6.0, nullptr);
    EXPECT_NEAR (model->getPlayer().getGain(), std::pow (10.0, -0.3), 1e-6);
    EXPECT_NEAR (model->getPlayer().getGain(), 0.501, 1e-3);

    settings.getEditorSection().setProperty ("playheadFollowStatus", true, nullptr);
    EXPECT_TRUE (model->isFollowingPlayhead());

    // A translation file with one entry, so TRANS shows whether the German mappings are active.
    writeBytes (ApplicationSettings::getTranslationFile ("de-de"), "language: Deutsch\n\"Arrangement\" = \"Arrangement-Ansicht\"\n");
    settings.getGeneralSection().setProperty ("interfaceLanguage", "de-de", nullptr);
    ASSERT_NE (juce::LocalisedStrings::getCurrentMappings(), nullptr);
    EXPECT_EQ (TRANS ("Arrangement"), "Arrangement-Ansicht");

    // An empty language keeps the current mappings, while en-us removes them.
    settings.getGeneralSection().setProperty ("interfaceLanguage", "", nullptr);
    EXPECT_EQ (TRANS ("Arrangement"), "Arrangement-Ansicht");

    settings.getGeneralSection().setProperty ("interfaceLanguage", "en-us", nullptr);
    EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings(), nullptr);

    // After the three language changes, these three settings are expected to give a single repaint
    // event.
    settings.getEditorSection().setProperty ("backgroundTransparency", 0.25, nullptr);
    settings.getEditorSection().setProperty ("defaultLyrics", "la", nullptr);
    settings.getLiveRenderSection().setProperty ("backgroundTransparency", 0.5, nullptr);

    EXPECT_EQ (events.names, (Log { "language changed", "language changed", "language changed", "repaint" }));
}

//==============================================================================
TEST_F (ApplicationModelTest, EventsAndCommandsBeforeTheFirstProjectAreDropped)
{
    // Before a project exists there is no render manager, so the fired command and the seek leave
    // no trace; only the scheduler, made with the model, has logged.
    makeModel();
    EXPECT_EQ (model->getProject(), nullptr);
    EXPECT_EQ (model->getRenderManager(), nullptr);
    model->getCommands()->fireCommand (0x1001);
    model->getPlayback().seek (1.0, true);
    EXPECT_TRUE (model->commandsRun.empty());
    EXPECT_EQ (log, (Log { "scheduler created" }));

    // Once a project is installed, the same command reaches performCommand.
    install();
    model->getCommands()->fireCommand (0x1001);
    EXPECT_EQ (model->commandsRun, (std::vector<int> { 0x1001 }));
}

TEST_F (ApplicationModelTest, ProjectEventsReachLyricsThenRenderThenTheContainers)
{
    makeModel();
    install();
    auto* p = model->getProject();

    // When the render side sees an addition, the lyrics processor already
    // has it and the two containers do not yet.
    factory->last->onEvent = [&] (juce::Message*) {
        log.push_back ("lyrics " + std::to_string (model->getLyricsResults().tracks.size())
                       + " tracks " + std::to_string (arrangement->getTrackContainer().getTracks().size())
                       + " library " + std::to_string (model->getUIModel().getLibraryList().getGroups().size()));
    };

    p->addTrack (Track::createInProject (*p), -1, false);
    p->addNoteGroup (std::make_unique<NoteGroup> ("new"), -1, false);

    // The track addition reaches the manager with the lyrics at 4 tracks and the arrangement still
    // at 3, then the new track is shown; the two later render events both see the library list at
    // 1 group, which reaches 2 only afterwards.
    EXPECT_EQ (log, (Log { "render event ", "lyrics 4 tracks 3 library 1", "render visible 0 5644800000", // the new track is shown
                           "render event ", "lyrics 4 tracks 4 library 1", "render event ", "lyrics 4 tracks 4 library 1" }));
    EXPECT_EQ (arrangement->getTrackContainer().getTracks().size(), 4);
    EXPECT_EQ (model->getUIModel().getLibraryList().getGroups().size(), 2);
}

//==============================================================================
TEST_F (ApplicationModelTest, RemovingTheEditorsTrackPicksTheNearestDisplayedAbove)
{
    struct Case
    {
        const char* editorTrack;
        std::vector<const char*> removals; // by name, in order
        const char* expected;
    };

    // Shown top to bottom: a, c, b (b instrumental).
    const Case cases[] = {
        { "c", { "c" }, "a" },           // between a and b: the one above
        { "a", { "a" }, "c" },           // topmost: the next one below
        { "a", { "b" }, "a" },           // another track: kept
        { "c", { "a", "c" }, "(none)" }, // the last that sings
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.editorTrack);
        makeModel();
        install();
        model->setEditorTrack (trackNamed (c.editorTrack), true);

        for (auto* name : c.removals)
        {
            auto* track = trackNamed (name);
            ASSERT_NE (track, nullptr);
            model->getProject()->removeTrack (track->getIndexInParent(), true);
        }

        // The editor view must follow the model's choice.
        EXPECT_EQ (editorTrackName(), c.expected);
        EXPECT_EQ (editor->getCurrentTrack(), model->getEditorTrack());

        // Events of the remaining tracks after the editor lost its track.
        auto* p = model->getProject();
        // The rename, the addition and the undo run against the remaining tracks after the switch;
        // the model is reset inside the loop so each case starts fresh.
        p->getTrack (0)->setName ("renamed", true);
        p->addTrack (Track::createInProject (*p), -1, true);
        model->undo();
        model.reset();
    }
}

TEST_F (ApplicationModelTest, AddingAnInstrumentalTrackKeepsTheEditorsTrack)
{
    makeModel();
    install();
    model->setEditorTrack (trackNamed ("c"), true);

    auto* p = model->getProject();
    auto instrumental = Track::createInProject (*p);
    instrumental->mainReference.isInstrumental = true;
    p->addTrack (std::move (instrumental), -1, true);
    // An added instrumental track does not take the editor, but the singing one added next does.
    EXPECT_EQ (editorTrackName(), "c");

    auto singing = Track::createInProject (*p);
    singing->name = "d";
    p->addTrack (std::move (singing), -1, true);
    EXPECT_EQ (editorTrackName(), "d");
}

TEST_F (ApplicationModelTest, RemovingTheShownReferenceGoesBackToTheMainGroup)
{
    makeModel();
    install();
    auto* a = trackNamed ("a");
    model->setEditorTrack (a, true);
    // Group index 1 is the lib reference, selected in both views before it is removed.
    editor->switchGroup (1, true);
    ASSERT_EQ (editor->getCurrentReference(), a->getGroupReference (1));
    arrangement->getSelection().selectGroup (a->getGroupReference (1));
    editor->getSelection().selectGroup (a->getGroupReference (1));

    // Its own transaction, so the later undo reverts just this removal.
    a->beginNewTransaction();
    ASSERT_TRUE (a->removeGroupReference (1, true));

    // The editor falls back to the main group, and both views' selections of the removed reference
    // are cleared.
    EXPECT_EQ (editor->getCurrentGroupIndex(), 0);
    EXPECT_EQ (editor->getCurrentReference(), &a->mainReference);
    EXPECT_FALSE (editor->getSelection().hasUnfinishedEdits());
    EXPECT_EQ ((int) arrangement->getSelection().selectedGroups.size(), 0);

    model->undo();
    EXPECT_EQ (a->getNumReferences(), 1);
}

TEST_F (ApplicationModelTest, ASelectionIsNeverActiveInBothViews)
{
    makeModel();
    install();
    auto* a = trackNamed ("a");
    model->setEditorTrack (a, true);

    // A group in the arrangement, then a note in the editor, then the group again: each selection
    // clears the other view's.
    arrangement->getSelection().selectGroup (a->getGroupReference (1));
    ASSERT_EQ ((int) arrangement->getSelection().selectedGroups.size(), 1);

    editor->getSelection().selectNote (a->mainGroup.getNote (0));
    EXPECT_EQ ((int) arrangement->getSelection().selectedGroups.size(), 0);
    EXPECT_EQ ((int) editor->getSelection().getSelectedNotes().size(), 1);

    arrangement->getSelection().selectGroup (a->getGroupReference (1));
    EXPECT_EQ ((int) editor->getSelection().getSelectedNotes().size(), 0);
    EXPECT_EQ ((int) arrangement->getSelection().selectedGroups.size(), 1);
}

//==============================================================================
TEST_F (ApplicationModelTest, AStoppedPlayheadBeyondTheViewBecomesItsRightEdge)
{
    makeModel();
    install();
    auto& view = editor->getCoordinates();
    view.setTimeLeft (0);
    const double right = view.getTimeRight();
    auto& axis = model->getProject()->getTimeAxis();

    // One second past the view's right edge.
    const double seconds = axis.getSecondsFromBlick ((Blick::Time) right) + 1.0;
    model->getPlayback().seek (seconds, true);

    // The view scrolls so its right edge lands on the playhead, within one blick, and the manager
    // is told the new visible range.
    EXPECT_NEAR (view.getTimeRight(), (double) axis.getBlickFromSeconds (seconds), 1.0);
    EXPECT_EQ (log.back(), "render playhead -1.000");
    EXPECT_NE (std::find (log.begin(), log.end(), "render visible " + std::to_string ((Blick::Time) view.getTimeLeft()) + " " + std::to_string ((Blick::Time) view.getTimeRight())), log.end());

    // Back before the left edge: it becomes the left edge.
    view.setTimeLeft (axis.getBlickFromSeconds (seconds));
    model->getPlayback().seek (0.5, true);
    EXPECT_NEAR (view.getTimeLeft(), (double) axis.getBlickFromSeconds (0.5), 1.0);
}

//==============================================================================
TEST_F (ApplicationModelTest, DefaultLayoutWithoutASavedOne)
{
    makeModel();
    // With no saved layout, restoreUILayout builds the default one.
    model->restoreUILayout();

    auto& c = editor->getCoordinates();
    EXPECT_DOUBLE_EQ (c.getValueCenter(), 60.0);
    EXPECT_EQ (c.getSnapDivision(), 8);
    EXPECT_EQ (editor->getContentLength(), 424);
    ASSERT_EQ (editor->getNumAttachedPanels(), 1);
    // The parameter panel may sit at either slot of child list 0.
    auto* panel = dynamic_cast<ParameterPanelModel*> (editor->getChild (0, 1) != nullptr ? editor->getChild (0, 1) : editor->getChild (0, 0));
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getContentLength(), 100);
    EXPECT_TRUE (panel->isCollapsed());

    auto& panels = model->getUIModel().getSidePanels();
    int voicePanels = 0;
    // Across the three side panel lists exactly one voice panel is expected.
    for (int list = 0; list < 3; ++list)
        for (int i = 0; panels.getChild (i, list) != nullptr; ++i)
            voicePanels += dynamic_cast<VoicePanelModel*> (panels.getChild (i, list)) != nullptr ? 1 : 0;
    EXPECT_EQ (voicePanels, 1);
    EXPECT_TRUE (model->getUIModel().layoutRestored);
}

TEST_F (ApplicationModelTest, ShutdownKeepsAStoredLayoutWhenNoneWasRestored)
{
    // A stored layout carrying a marker, which shutdown must leave alone since the model never
    // restored a layout.
    saveSettings ([] (ApplicationSettings& s) {
        juce::ValueTree stored ("UIModel");
        stored.setProperty ("marker", 7, nullptr);
        s.getUILayoutSection().appendChild (stored, nullptr);
    });

    makeModel();
    install();
    model.reset();

    ApplicationSettings reread;
    reread.load();
    auto stored = reread.getUILayoutSection().getChildWithName ("UIModel");
    ASSERT_TRUE (stored.isValid());
    EXPECT_EQ ((int) stored.getProperty ("marker"), 7);
    // The key mapping is still written at shutdown.
    EXPECT_TRUE (reread.getKeyboardSection().hasProperty ("keyMapping"));
}

TEST_F (ApplicationModelTest, ShutdownSavesInOrderAndFreesTheRenderSideBeforeTheProject)
{
    makeModel();
    install();
    model->restoreUILayout();

    // Records each property set and child added on the settings tree, in the same log as the
    // render side.
    struct SettingsLog : juce::ValueTree::Listener
    {
        SettingsLog (Log& l, juce::File f)
            : log (l)
            , file (std::move (f)) {}
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
        {
            log.push_back ("set " + property.toString().toStdString());
        }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child) override
        {
            log.push_back ("add " + child.getType().toString().toStdString());
        }
        Log& log;
        juce::File file;
    } settingsLog (log, settingsFile());

    model->getSettings().addListener (&settingsLog);
    log.clear();
    // Nothing is on disk until shutdown.
    ASSERT_FALSE (settingsFile().existsAsFile());

    model.reset();

    Log expected { "set keyMapping" };
    // deviceSetup may or may not be written, so it is expected only when it shows up.
    if (std::find (log.begin(), log.end(), "set deviceSetup") != log.end())
        expected.push_back ("set deviceSetup");
    // Settings are written first; then the render manager, the scheduler and last the project are
    // freed.
    expected.insert (expected.end(), { "add UIModel", "render deleted", "scheduler deleted", "project P deleted" });
    EXPECT_EQ (log, expected);
    EXPECT_TRUE (settingsFile().existsAsFile());
}

//==============================================================================
TEST_F (ApplicationModelTest, DatabaseMenuOffersInheritanceOnOtherReferences)
{
    auto* databases = DatabaseManager::getInstance();
    ASSERT_NE (databases, nullptr);
    const auto folder = userData().getChildFile ("databases");
    // Alto is a valid voice with a language and phoneset.
    ASSERT_TRUE (writeVoiceFolder (folder.getChildFile ("Alto"), "Alto", { { ".language", "ja" }, { ".phoneset", "romaji" } }));
    // No version: an invalid voice, which the list leaves out.
    ASSERT_TRUE (writeVoiceContainer (folder.getChildFile ("Broken"), { { ".name", "Broken" } }));
    databases->scanDatabases();

    makeModel();
    install();
    auto* a = trackNamed ("a");
    auto* reference = a->getGroupReference (1);

    auto items = [] (juce::PopupMenu& menu) {
        std::vector<juce::PopupMenu::Item> result;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            result.push_back (it.getItem());
        return result;
    };

    // A non-main reference gets an inherit item first, ticked while the reference has no database
    // of its own.
    auto menu = model->createDatabaseMenu (*reference);
    auto list = items (menu);
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].text, "(inherit track defaults)");
    EXPECT_TRUE (list[0].isTicked);
    EXPECT_EQ (list[1].text, "Alto");
    EXPECT_TRUE (list[1].isEnabled);
    EXPECT_FALSE (list[1].isTicked);

    // Cleared so hasUndoableEdits reflects only the menu action.
    model->getUndoManager().clearUndoHistory();
    list[1].action();
    EXPECT_EQ (reference->database, (DatabaseInfo { "Alto", "ja", "romaji" }));
    EXPECT_TRUE (model->hasUndoableEdits());
    model->undo();
    EXPECT_EQ (reference->database, DatabaseInfo {});
    EXPECT_FALSE (model->hasUndoableEdits());

    // The main reference offers no inherit item.
    auto mainMenu = model->createDatabaseMenu (a->mainReference);
    auto mainList = items (mainMenu);
    ASSERT_EQ (mainList.size(), 1u);
    EXPECT_EQ (mainList[0].text, "Alto");
    // Removes the voice and rescans, so the shared DatabaseManager does not keep it for later
    // tests.
    folder.deleteRecursively();
    databases->scanDatabases();
}

//==============================================================================
TEST_F (ApplicationModelTest, ReplacingTheProjectFreesTheOldRenderSideFirst)
{
    makeModel();
    model->setProject (makeProject ("P1"));
    EXPECT_EQ (editorTrackName(), "a");
    model->setProject (makeProject ("P2"));

    // The old manager is deleted before its project, and the new manager is made, given its lyrics
    // and visible range only after the old project is gone.
    EXPECT_EQ (log, (Log { "scheduler created",
                           "render created", "render lyrics 3", "render visible 0 5644800000",
                           "render deleted", "project P1 deleted",
                           "render created", "render lyrics 3", "render visible 0 5644800000" }));
    // The new project uses the model's undo manager, the lyrics results follow it, and nothing is
    // left to undo.
    EXPECT_EQ (model->getProject()->undoManager, &model->getUndoManager());
    EXPECT_EQ (model->getLyricsResults().project, model->getProject());
    EXPECT_EQ (editor->getCurrentTrack(), model->getProject()->getTrack (0));
    EXPECT_FALSE (model->hasUndoableEdits());
}

TEST_F (ApplicationModelTest, AProjectWithoutASingingTrackGetsOne)
{
    makeModel();
    EventRecorder events (model->id);
    // A project whose only track is instrumental.
    auto p = std::make_unique<LoggedProject> (log, "P", model.get());
    p->getTrack (0)->mainReference.isInstrumental = true;
    model->setProject (std::move (p));

    // The model adds a singing track and edits on it, with no undo step and a single project
    // changed event.
    ASSERT_EQ (model->getProject()->getNumTracks(), 2);
    EXPECT_EQ (model->getEditorTrack(), model->getProject()->getTrack (1));
    EXPECT_FALSE (model->hasUndoableEdits());
    EXPECT_EQ (events.names, (Log { "project changed" }));
}

TEST_F (ApplicationModelTest, RestartingRebuildsSchedulerAndRenderManager)
{
    makeModel();
    install();
    EventRecorder events (model->id);
    model->restartRenderSystem();

    // The render manager goes first, the new scheduler is made before the old one is deleted, and
    // the manager is rebuilt last.
    EXPECT_EQ (log, (Log { "render deleted", "scheduler created", "scheduler deleted", "render created", "render lyrics 3", "render visible 0 5644800000" }));
    EXPECT_EQ (events.names, (Log { "project changed" }));
    // The rebuilt manager runs on the model's current scheduler.
    EXPECT_EQ (&factory->last->getScheduler(), model->getScheduler());
}
} // namespace
