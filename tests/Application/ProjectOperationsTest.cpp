/*
 * Tests how the application model opens, imports, saves and exports projects, and how its
 * commands, menus and note tools behave. Each test drives a fresh PreviewModel through public
 * calls and command IDs. A ScriptedDialogs object stands in for every dialog: it answers from
 * queued values the test sets and writes each request into the shared Log `calls`, which the tests
 * compare with the expected text. A PreviewModel records preview buffers instead of playing them.
 * NoteCommandsTest adds installed voice folders and a scripted pitch model, and removes the voice
 * folders again after each test.
 */
#include "Application/ApplicationModel.h"
#include "Application/BlickBasedEditorModel.h"
#include "Application/MainMenuModel.h"
#include "Application/UIModel.h"
#include "Editors/ArrangementViewModel.h"
#include "Formats/MPJProjectFormat.h"
#include "Formats/MidiTrackInfo.h"
#include "Formats/VPRProjectFormat.h"
#include "Formats/VSQXProjectFormat.h"
#include "Model/Note.h"
#include "Model/NoteGroup.h"
#include "Model/NoteGroupReference.h"
#include "ScriptedDialogs.h"
#include "TemporaryRoots.h"
#include "VoiceFolders.h"
#include "VoiceLibrary/DatabaseManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace
{
// Script catalogue whose categories are set by the test and whose category lookup answers from a
// fixed map: each of the two named sets and the empty name gives one distinct command ID, and any
// other name gives none.
class FakeScripts : public ScriptCatalogue
{
public:
    juce::StringArray getCategories() const override { return categories; }

    juce::Array<juce::CommandID> getCommandsInCategory (const juce::String& category) const override
    {
        if (category == "Set 10")
            return { 0x8001 };
        if (category == "Set 2")
            return { 0x8002 };
        if (category.isEmpty())
            return { 0x8003 };
        return {};
    }

    // The test sets `running` to decide whether scripts count as running, which is what enables or
    // disables the abort command.
    bool hasRunningScripts() const override { return running; }

    juce::StringArray categories;
    bool running = false;
};

// Model whose preview playback only stores the sample count of each buffer, so a test can see
// whether a preview would have played.
class PreviewModel : public ApplicationModel
{
public:
    void playPreviewBuffer (std::unique_ptr<juce::AudioBuffer<float>> buffer) override { played.push_back (buffer->getNumSamples()); }
    std::vector<int> played;
};

class ProjectOperationsTest : public TemporaryRoots
{
protected:
    // The order matters. Base roots come first, then the model. The dialog service is handed to
    // the model while the raw pointer is kept, so tests can queue answers. The default UI items
    // exist before the editor and arrangement view models are fetched. The project is created
    // last.
    void SetUp() override
    {
        TemporaryRoots::SetUp();
        model = std::make_unique<PreviewModel>();
        auto d = std::make_unique<ScriptedDialogs> (calls);
        dialogs = d.get();
        model->setDialogService (std::move (d));
        model->getUIModel().createDefaultItems();
        editor = model->getEditorModel();
        arrangement = model->getArrangementViewModel();
        model->newProject();
    }

    // The model is destroyed before the temporary roots are removed, so nothing it owns is still
    // using those folders.
    void TearDown() override
    {
        model.reset();
        TemporaryRoots::TearDown();
    }

    Project& project() { return *model->getProject(); }

    /** A project with library group "lib" (its UUID kept), referenced from
        track "a"; track "inst" is instrumental. Written to the file. */
    static juce::String writeProjectFile (const juce::File& file, const juce::String& trackName = "a")
    {
        // Builds the project in memory. Track 0 gets the given name and a reference to library
        // group "lib". A second track is marked instrumental. The group's UUID is read before
        // ownership moves into the project, and it is returned so callers can match it after
        // loading.
        Project p;
        p.getTrack (0)->name = trackName;
        auto group = std::make_unique<NoteGroup> ("lib");
        const auto uuid = group->getUUID();
        p.addNoteGroup (std::move (group), -1, false);
        p.getTrack (0)->addGroupReference (NoteGroupReference::createForTarget (p.getNoteGroup (0), false), -1, false);
        auto instrumental = Track::createInProject (p);
        instrumental->name = "inst";
        instrumental->mainReference.isInstrumental = true;
        p.addTrack (std::move (instrumental), -1, false);

        MPJProjectFormat format;
        EXPECT_TRUE (format.save (p, file)) << format.errorMessage;
        return uuid;
    }

    // Runs a command through the model's command target, as a menu or key would.
    void fire (juce::CommandID id) { model->getCommands()->fireCommand (id); }

    // Fills a command info record by asking the model's commands, so tests can read names,
    // categories, key presses and flags.
    juce::ApplicationCommandInfo info (juce::CommandID id)
    {
        juce::ApplicationCommandInfo i (id);
        model->getCommands()->getCommandInfo (id, i);
        return i;
    }

    // Enabled means the isDisabled flag is clear; ticked means the isTicked flag is set.
    bool enabled (juce::CommandID id) { return (info (id).flags & juce::ApplicationCommandInfo::isDisabled) == 0; }
    bool ticked (juce::CommandID id) { return (info (id).flags & juce::ApplicationCommandInfo::isTicked) != 0; }

    // Appends a one-quarter note at the end (index -1) of the editor track's main group and
    // returns it from the last slot.
    Note* addNoteToEditorGroup()
    {
        auto note = std::make_unique<Note> (nullptr);
        note->duration = Blick::perQuarter;
        auto& group = model->getEditorTrack()->mainGroup;
        group.addNote (std::move (note), -1, false);
        return group.getNote (group.getNumNotes() - 1);
    }

    Log calls;
    ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<PreviewModel> model;
    BlickBasedEditorModel* editor = nullptr;
    ArrangementViewModel* arrangement = nullptr;
};

//==============================================================================
TEST_F (ProjectOperationsTest, OpenAndImportRefuseWhatTheyCannotRead)
{
    // A directory whose name ends in .mpj: openProject must treat it as a missing project file,
    // not as a project.
    const auto folder = base.getChildFile ("folder.mpj");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    // Files the importers refuse reach the user with the importer's own message.
    VSQXProjectFormat vsqx;
    VPRProjectFormat vpr;
    // Each importer is first run on the same junk file, so its own error message is known and can
    // be put in the expected alert text.
    auto unreadable = [&] (const char* name, ProjectFormat& format) {
        const auto file = base.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText ("not a project"));
        EXPECT_EQ (format.load (file), nullptr);
        EXPECT_TRUE (format.errorMessage.isNotEmpty());
        return file;
    };
    const auto vsqxFile = unreadable ("song.vsqx", vsqx);
    const auto vprFile = unreadable ("song.VPR", vpr);

    struct Case
    {
        std::function<void()> action;
        std::string expected;
    };

    // Each case pairs an action with the single dialog entry it must log. A name without a dot
    // reports an empty extension. Import errors pass on the importer's message unchanged.
    const std::vector<Case> cases {
        { [&] { model->openProject (folder.getFullPathName()); }, "alert Open Project / Project file does not exist." },
        { [&] { model->openProject ({}); }, "alert Open Project / Project file does not exist." },
        { [&] { model->openProjectFile (base.getChildFile ("x.xyz").getFullPathName()); }, "alert Import... / Format not supported: '.xyz'" },
        { [&] { model->openProjectFile (base.getChildFile ("nodot").getFullPathName()); }, "alert Import... / Format not supported: ''" },
        { [&] { model->openProjectFile (vsqxFile.getFullPathName()); }, "alert Import... / " + vsqx.errorMessage.toStdString() },
        { [&] { model->openProjectFile (vprFile.getFullPathName()); }, "alert Import... / " + vpr.errorMessage.toStdString() },
    };

    // After every failed attempt the same project object must still be loaded.
    auto* before = model->getProject();

    for (auto& c : cases)
    {
        calls.clear();
        c.action();
        EXPECT_EQ (calls, Log { c.expected });
        EXPECT_EQ (model->getProject(), before);
    }

    // An empty path given to openProjectFile is ignored without any alert.
    calls.clear();
    model->openProjectFile ({});
    EXPECT_TRUE (calls.empty());
}

TEST_F (ProjectOperationsTest, AnUpperCaseExtensionOpensWithTheNativeFormatAndIsRemembered)
{
    // The extension is upper case, yet the file must still load through the native format.
    const auto file = base.getChildFile ("A.MPJ");
    writeProjectFile (file, "from file");

    model->openProject (file.getFullPathName());

    // A non-empty log means an alert appeared; its first entry is printed to show why.
    ASSERT_TRUE (calls.empty()) << calls.front();
    EXPECT_EQ (project().getTrack (0)->name, "from file");
    // A successful open puts the file first in the recent files list and leaves the project
    // without unsaved changes.
    EXPECT_EQ (model->getSettings().getRecentlyOpenedFiles().getFirst(), file);
    EXPECT_FALSE (model->hasUnsavedChanges());
}

TEST_F (ProjectOperationsTest, AnAllInstrumentalProjectGetsATrackForTheEditor)
{
    // The only track in this file is instrumental, so opening it must add a second,
    // non-instrumental track and hand that track to the editor.
    Project p;
    p.getTrack (0)->mainReference.isInstrumental = true;
    const auto file = base.getChildFile ("inst.mpj");
    MPJProjectFormat writer;
    ASSERT_TRUE (writer.save (p, file));

    model->openProject (file.getFullPathName());

    ASSERT_EQ (project().getNumTracks(), 2);
    EXPECT_FALSE (project().getTrack (1)->isInstrumental());
    EXPECT_EQ (model->getEditorTrack(), project().getTrack (1));
    EXPECT_EQ (editor->getCurrentTrack(), project().getTrack (1));
}

TEST_F (ProjectOperationsTest, ImportAsTracksIsOneUndoStepAndRefusesDuplicateGroups)
{
    const auto file = base.getChildFile ("other.mpj");
    // The file's track is named "Unnamed Track", the same as the new project's default track, so
    // the import must be renamed.
    const auto uuid = writeProjectFile (file, "Unnamed Track");

    // The current project's track has the same name: the import is renamed.
    model->importProjectFile (file.getFullPathName());

    // Success: one track is added and the file's library group is kept with its UUID. Reference
    // index 1 of the imported track must point at that group inside the current project.
    ASSERT_TRUE (calls.empty()) << calls.front();
    ASSERT_EQ (project().getNumTracks(), 2);
    ASSERT_EQ (project().getNumNoteGroupsInLibrary(), 1);
    EXPECT_EQ (project().getNoteGroup (0)->getUUID(), uuid);
    auto* imported = project().getTrack (1);
    EXPECT_EQ (imported->name, "Unnamed Track 1");
    ASSERT_EQ (imported->getNumReferences(), 1);
    EXPECT_EQ (imported->getGroupReference (1)->getTarget(), project().getNoteGroup (0));

    // Its group is now in the project: a second import is refused whole.
    model->importProjectFile (file.getFullPathName());
    // The group's UUID is now already in the library, so the whole second import is refused with
    // an alert and no track is added.
    EXPECT_EQ (calls, Log { "alert Import as Tracks... / Duplicate library item detected." });
    EXPECT_EQ (project().getNumTracks(), 2);
    EXPECT_EQ (project().getNumNoteGroupsInLibrary(), 1);

    // One undo removes both the imported track and its library group, which shows the first import
    // was a single undo step.
    model->undo();
    EXPECT_EQ (project().getNumTracks(), 1);
    EXPECT_EQ (project().getNumNoteGroupsInLibrary(), 0);
}

TEST_F (ProjectOperationsTest, AnImportedReferenceWithoutItsGroupIsLeftOut)
{
    // The reference points at a group that the imported project's library does not hold. The group
    // is owned here, so the pointer stays valid during the merge.
    auto imported = std::make_unique<Project>();
    auto stray = std::make_unique<NoteGroup> ("not in the library");
    imported->getTrack (0)->addGroupReference (NoteGroupReference::createForTarget (stray.get(), false), -1, false);
    imported->getTrack (0)->name = "t";

    model->mergeImportedProject (std::move (imported));

    // The track is still merged, but the reference is dropped because its target has no library
    // entry.
    ASSERT_EQ (project().getNumTracks(), 2);
    EXPECT_EQ (project().getTrack (1)->getNumReferences(), 0);
}

TEST_F (ProjectOperationsTest, MidiImportWaitsForTheTrackChoice)
{
    // A one-note MIDI file at 480 ticks per quarter, with a note-off at tick 480. The upper-case
    // .MID extension must still be recognised as MIDI.
    juce::MidiMessageSequence notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    notes.addEvent (juce::MidiMessage::noteOff (1, 60), 480);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (notes);
    const auto file = base.getChildFile ("song.MID");
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (midi.writeTo (out));
    }

    // Cancelled: nothing happens.
    auto* before = model->getProject();
    // With no queued track choice the dialog cancels. Only its request ("midi" and the track
    // count) is logged, and the project stays the same.
    model->openProjectFile (file.getFullPathName());
    EXPECT_EQ (calls, Log { "midi 1" });
    EXPECT_EQ (model->getProject(), before);

    // Chosen: the tracks are added to the current project.
    calls.clear();
    // Choosing the file's one track adds it as a new track holding its single note.
    dialogs->midiChoice = { true };
    model->importProjectFile (file.getFullPathName());
    EXPECT_EQ (calls, Log { "midi 1" });
    ASSERT_EQ (project().getNumTracks(), 2);
    EXPECT_EQ (project().getTrack (1)->mainGroup.getNumNotes(), 1);

    // A file that is not MIDI at all.
    calls.clear();
    const auto broken = base.getChildFile ("broken.mid");
    ASSERT_TRUE (broken.replaceWithText ("not midi"));
    // A file with a MIDI extension but no MIDI data ends with an Import alert whose text starts
    // with the fixed prefix.
    model->openProjectFile (broken.getFullPathName());
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].rfind ("alert Import... / ", 0), 0u) << calls[0];
}

//==============================================================================
TEST_F (ProjectOperationsTest, UnsavedChangesFollowTheSavedTransaction)
{
    // The project gets a file name, so saveProject writes to it without asking for a path.
    const auto file = base.getChildFile ("saved.mpj");
    project().setFileName (file.getFullPathName());
    auto* track = project().getTrack (0);

    // Each edit opens its own undo transaction, so a single undo reverts exactly that rename.
    auto edit = [&] (const juce::String& name) {
        track->beginNewTransaction();
        track->setName (name, true);
    };

    EXPECT_FALSE (model->hasUnsavedChanges());
    model->saveProject();
    ASSERT_TRUE (calls.empty()) << calls.front();
    ASSERT_TRUE (file.existsAsFile());

    // Undoing back to the transaction that was saved clears the unsaved flag again.
    edit ("one");
    EXPECT_TRUE (model->hasUnsavedChanges());
    model->undo();
    EXPECT_FALSE (model->hasUnsavedChanges());
    edit ("two");
    EXPECT_TRUE (model->hasUnsavedChanges());

    model->saveProject();
    EXPECT_FALSE (model->hasUnsavedChanges());
    // Changes that are not note edits must also count: a render configuration notification, and a
    // track's render switch.
    project().renderConfiguration.notifyChanged();
    EXPECT_TRUE (model->hasUnsavedChanges());

    model->saveProject();
    EXPECT_FALSE (model->hasUnsavedChanges());
    track->setRenderEnabled (! track->renderEnabled);
    EXPECT_TRUE (model->hasUnsavedChanges());

    model->saveProject();
    // The note is added straight to the group outside any transaction, and the save that follows
    // covers it.
    auto* note = addNoteToEditorGroup();
    model->saveProject();
    EXPECT_FALSE (model->hasUnsavedChanges());
    // Beginning to edit the selected notes counts as an unsaved change before any value moves.
    editor->getSelection().selectNote (note);
    editor->getSelection().beginEditingSelectedNotes (false);
    EXPECT_TRUE (model->hasUnsavedChanges());
    // Clears the selection so the editing that was begun does not stay open when the test ends.
    editor->getSelection().clearAll (false);
}

TEST_F (ProjectOperationsTest, AFailedSaveKeepsTheProjectUnsaved)
{
    // A read-only file with known content. The failed save must leave that content as it was.
    const auto file = base.getChildFile ("locked.mpj");
    ASSERT_TRUE (file.replaceWithText ("old"));
    ASSERT_TRUE (file.setReadOnly (true));
    project().setFileName (file.getFullPathName());
    project().getTrack (0)->beginNewTransaction();
    project().getTrack (0)->setName ("edited", true);

    model->saveProject();

    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0], "alert Save Project / Can't overwrite the existing file 'locked.mpj'.");
    EXPECT_TRUE (model->hasUnsavedChanges());
    EXPECT_EQ (file.loadFileAsString(), "old");
    // Makes the file writable again so the temporary root can be deleted in TearDown.
    file.setReadOnly (false);
}

TEST_F (ProjectOperationsTest, ExportsNameTheirFilesAndNeedAGroup)
{
    // A .midi name is kept as given. Any other extension is replaced by .mid, so b.txt becomes
    // b.mid and no b.txt is written.
    model->exportMidi (base.getChildFile ("a.midi").getFullPathName());
    model->exportMidi (base.getChildFile ("b.txt").getFullPathName());
    EXPECT_TRUE (base.getChildFile ("a.midi").existsAsFile());
    EXPECT_TRUE (base.getChildFile ("b.mid").existsAsFile());
    EXPECT_FALSE (base.getChildFile ("b.txt").exists());

    // A name with no extension gets .ust added.
    model->exportUST (base.getChildFile ("group").getFullPathName());
    EXPECT_TRUE (base.getChildFile ("group.ust").existsAsFile());
    EXPECT_TRUE (calls.empty());

    // With no track open in the editor, UST export is disabled in the command table, and a direct
    // call alerts and writes nothing.
    editor->switchTrack (nullptr, false);
    EXPECT_FALSE (enabled (ApplicationCommands::exportUst));
    model->exportUST (base.getChildFile ("none.ust").getFullPathName());
    EXPECT_EQ (calls, Log { "alert Export as UST / No group is open in the note editor." });
    EXPECT_FALSE (base.getChildFile ("none.ust").exists());
}

TEST_F (ProjectOperationsTest, PreviewToneRisesAndFallsLinearly)
{
    // 0.5 s at 48000 Hz gives 24000 samples. The attack covers the first 0.01 s (480 samples), and
    // the release runs from 0.4 s (sample 19200) to the end.
    const double gain = 0.5;
    const auto tone = ApplicationModel::makePreviewTone (48000, 440.0f, 0.5, gain);
    ASSERT_EQ (tone.getNumChannels(), 1);
    ASSERT_EQ (tone.getNumSamples(), 24000);

    // Bound of the summed harmonics at full envelope.
    double bound = 0.0;
    // Upper bound for twelve harmonics whose weights fall by a factor of e each step, scaled by
    // 0.2 and the gain: 0.1 × (1 + e⁻¹ + e⁻² + …) ≈ 0.158 for gain 0.5.
    for (int k = 1; k <= 12; ++k)
        bound += std::exp (-(k - 1) * 1.0) * 0.2 * gain;

    const auto* x = tone.getReadPointer (0);
    EXPECT_EQ (x[0], 0.0f);
    float peakAfterAttack = 0.0f;

    // Every sample must stay under the same piecewise envelope: a linear rise to 1 over 10 ms,
    // then 1, then a linear fall to 0 over the last 0.1 s. A small tolerance of 1e-4 allows for
    // rounding.
    for (int j = 0; j < 24000; ++j)
    {
        const double t = j / 48000.0;
        double envelope = 1.0;
        if (t < 0.01)
            envelope = t / 0.01;
        if (t > 0.4)
            envelope = (0.5 - t) / 0.1;
        ASSERT_LE (std::abs (x[j]), envelope * bound + 1.0e-4) << "sample " << j;
        // Samples 480 to 959 are the first 10 ms at full envelope; their peak must exceed half the
        // bound, so the tone cannot be near silence.
        if (j >= 480 && j < 960)
            peakAfterAttack = std::max (peakAfterAttack, std::abs (x[j]));
    }

    EXPECT_GT (peakAfterAttack, 0.5 * bound);
    EXPECT_LT (std::abs (x[23999]), 1.0e-3);

    // A zero sample rate or a zero duration gives an empty buffer.
    EXPECT_EQ (ApplicationModel::makePreviewTone (0, 440.0f, 0.5, gain).getNumSamples(), 0);
    EXPECT_EQ (ApplicationModel::makePreviewTone (48000, 440.0f, 0.0, gain).getNumSamples(), 0);

    // With the audio device closed, a preview tone never reaches playPreviewBuffer.
    model->getAudioDeviceManager().closeAudioDevice();
    model->playPreviewTone (440.0f, 0.5);
    EXPECT_TRUE (model->played.empty());
}

//==============================================================================
TEST_F (ProjectOperationsTest, CommandStatesFollowTheSelectionClipboardAndTransport)
{
    using C = ApplicationCommands;

    // Each row gives a command's expected short name and whether it is enabled with an empty
    // selection, an empty clipboard and stopped playback.
    struct Row
    {
        juce::CommandID id;
        const char* name;
        bool enabledIdle;
    };

    const std::vector<Row> rows {
        { C::copy, "Copy", false },
        { C::cut, "Cut", false },
        { C::deleteSelection, "Delete Selection", false },
        { C::unselect, "Unselect", false },
        { C::paste, "Paste", false },
        { C::selectAll, "Select All", true },
        { C::insertLyrics, "Insert Lyrics...", false },
        { C::disbandGroup, "Disband Group", false },
        { C::previousGroup, "Go to the Previous Group", false },
        { C::nextGroup, "Go to the Next Group", false },
        { C::play, "Play", true },
        { C::pause, "Pause", false },
        { C::stop, "Stop", false },
        { C::undo, "Undo", false },
    };

    for (auto& row : rows)
    {
        const auto i = info (row.id);
        EXPECT_EQ (i.shortName, row.name);
        EXPECT_EQ (enabled (row.id), row.enabledIdle) << row.name;
    }

    EXPECT_EQ (info (C::newProject).categoryName, "File");
    EXPECT_EQ (info (C::seekToEnd).categoryName, "Transport");
    // Default key presses are checked for three commands, each using the command modifier.
    EXPECT_TRUE (info (C::redo).defaultKeypresses.contains (juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (info (C::stop).defaultKeypresses.contains (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (info (C::seekToEnd).defaultKeypresses.contains (juce::KeyPress (juce::KeyPress::endKey, juce::ModifierKeys::commandModifier, 0)));

    // A selected note.
    auto* note = addNoteToEditorGroup();
    editor->getSelection().selectNote (note);
    for (auto id : { C::copy, C::cut, C::deleteSelection, C::unselect, C::insertLyrics, C::snapToGrid })
        EXPECT_TRUE (enabled (id)) << id;
    EXPECT_FALSE (enabled (C::disbandGroup));
    EXPECT_FALSE (enabled (C::autoPitchTuning));

    // Copied: paste is possible.
    model->getClipboard().copyFromNoteEditor (editor->getSelection());
    EXPECT_TRUE (enabled (C::paste));

    // The transport checks run only when getStatus reports 0 after play. Otherwise they are
    // skipped rather than failed.
    model->getPlayback().play (0);
    if (model->getPlayback().getStatus() == 0)
    {
        EXPECT_FALSE (enabled (C::play));
        EXPECT_TRUE (enabled (C::pause));
        EXPECT_TRUE (enabled (C::stop));
    }
    model->getPlayback().stop();
}

TEST_F (ProjectOperationsTest, GroupAndTrackNavigation)
{
    using C = ApplicationCommands;
    auto& p = project();
    // Track "first" holds its main group plus one referenced group "g". Group index 0 is the main
    // group and index 1 is the reference.
    p.addNoteGroup (std::make_unique<NoteGroup> ("g"), -1, false);
    auto* first = p.getTrack (0);
    first->name = "first";
    first->addGroupReference (NoteGroupReference::createForTarget (p.getNoteGroup (0), false), -1, false);

    // Adds a named track at the end and returns the track at the index that addTrack reports.
    auto add = [&] (const char* name, bool instrumental) {
        auto t = Track::createInProject (p);
        t->name = name;
        t->mainReference.isInstrumental = instrumental;
        return p.getTrack (p.addTrack (std::move (t), -1, false));
    };
    auto* inst = add ("inst", true);
    auto* below = add ("below", false);
    ASSERT_EQ (p.getTracksInDisplayOrder(), (juce::Array<Track*> { first, inst, below }));

    // At the first group only "next" is enabled, and at the last group only "previous". Firing
    // "next" at the end leaves the index at 1.
    model->setEditorTrack (first, false);
    EXPECT_FALSE (enabled (C::previousGroup));
    EXPECT_TRUE (enabled (C::nextGroup));
    EXPECT_TRUE (ticked (C::mainGroup));
    fire (C::nextGroup);
    EXPECT_EQ (editor->getCurrentGroupIndex(), 1);
    EXPECT_FALSE (enabled (C::nextGroup));
    EXPECT_TRUE (enabled (C::previousGroup));
    fire (C::nextGroup);
    EXPECT_EQ (editor->getCurrentGroupIndex(), 1);
    fire (C::mainGroup);
    EXPECT_EQ (editor->getCurrentGroupIndex(), 0);

    // Track navigation skips the instrumental track and stops at both ends: from "first", next
    // goes to "below", and previous from "first" stays put.
    fire (C::previousTrack);
    EXPECT_EQ (model->getEditorTrack(), first);
    fire (C::nextTrack);
    EXPECT_EQ (model->getEditorTrack(), below);
    fire (C::nextTrack);
    EXPECT_EQ (model->getEditorTrack(), below);
    fire (C::previousTrack);
    EXPECT_EQ (model->getEditorTrack(), first);
}

TEST_F (ProjectOperationsTest, FileCommandsAskTheDialogs)
{
    using C = ApplicationCommands;

    // Never saved: "Save..." asks for a file, then saves there.
    const auto target = base.getChildFile ("chosen.mpj");
    // The queued path answers the Save As dialog. The logged line shows the request with the mpj
    // extension and an overwrite warning.
    dialogs->paths = { target.getFullPathName() };
    fire (C::save);
    EXPECT_EQ (calls, Log { "save Save As... mpj warn" });
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_EQ (project().getFileName(), target.getFullPathName());

    // Saved now: "Save..." writes without asking.
    calls.clear();
    // Once the project has a file name, save writes without opening any dialog.
    fire (C::save);
    EXPECT_TRUE (calls.empty());

    // Unsaved changes: "New" asks first, and a refusal keeps the project.
    project().getTrack (0)->beginNewTransaction();
    project().getTrack (0)->setName ("edited", true);
    auto* before = model->getProject();
    // With unsaved changes, "New" asks for confirmation first; declining keeps the current
    // project.
    dialogs->discard = false;
    fire (C::newProject);
    EXPECT_EQ (calls, Log { "confirm New..." });
    EXPECT_EQ (model->getProject(), before);

    calls.clear();
    dialogs->discard = true;
    // After confirming, an empty path from the open dialog cancels, so the project is unchanged.
    // The log shows both requests in order and the open filter.
    dialogs->paths = { {} };
    fire (C::open);
    EXPECT_EQ (calls, (Log { "confirm Open...", "open Open... *.mpj;*.qmr" }));
    EXPECT_EQ (model->getProject(), before);

    calls.clear();
    // Import offers the native patterns plus MIDI, UST, VSQX, VPR and CCS. No confirmation is
    // needed because the current project is kept.
    fire (C::importAsTracks);
    EXPECT_EQ (calls, Log { "open Import as Tracks... *.mpj;*.qmr;*.mid;*.midi;*.ust;*.vsqx;*.vpr;*.ccs" });
}

TEST_F (ProjectOperationsTest, MixerCommandsAreUndoableAndResetKeepsTheMute)
{
    using C = ApplicationCommands;
    // Mixer values are set directly, outside any undo transaction, so the later undos can only
    // revert the two commands.
    auto& mixer = project().getTrack (0)->mixer;
    mixer.gain = -6.0;
    mixer.pan = 0.5;

    fire (C::trackMute);
    EXPECT_TRUE (mixer.mute);
    EXPECT_TRUE (ticked (C::trackMute));
    // Reset returns gain and pan to 0 but keeps mute as it was.
    fire (C::trackResetMixer);
    EXPECT_TRUE (mixer.mute);
    EXPECT_EQ (mixer.gain, 0.0);
    EXPECT_EQ (mixer.pan, 0.0);

    // Mute and reset are separate undo steps: the first undo restores the gain with mute still on,
    // and the second undo turns mute off.
    model->undo();
    EXPECT_EQ (mixer.gain, -6.0);
    EXPECT_TRUE (mixer.mute);
    model->undo();
    EXPECT_FALSE (mixer.mute);
}

/** A user-interface listener that notes what the model had done by the time
    it sees a fired command. */
class UiSideRecorder : public TopLevelMessageListener
{
public:
    UiSideRecorder (ApplicationModel& m)
        : TopLevelMessageListener (1)
        , model (m) {}

    // For each fired-command event this records the path, the command ID and the current track
    // count. The track count shows whether the model had already run the command before this
    // listener saw it.
    void handleEvent (ObjectPath path, juce::Message* event) override
    {
        if (auto* fired = dynamic_cast<ApplicationCommands::EventCommandFired*> (event))
        {
            paths.push_back (path);
            ids.push_back (fired->commandId);
            tracksSeen.push_back (model.getProject()->getNumTracks());
        }
    }

    ApplicationModel& model;
    std::vector<ObjectPath> paths;
    std::vector<int> ids, tracksSeen;
};

TEST_F (ProjectOperationsTest, AFiredCommandReachesTheModelBeforeTheInterface)
{
    // The recorder listens for the whole test and stops when it goes out of scope.
    UiSideRecorder recorder (*model);
    ASSERT_EQ (project().getNumTracks(), 1);

    EXPECT_TRUE (model->getCommandManager().invokeDirectly (ApplicationCommands::newTrack, false));

    // The recorder saw the command once, and a track count of 2 shows that newTrack had already
    // added the track before the interface heard of it.
    ASSERT_EQ (recorder.ids, std::vector<int> { ApplicationCommands::newTrack });
    EXPECT_EQ (recorder.tracksSeen, std::vector<int> { 2 });
    const auto& path = recorder.paths[0];
    // The event path has two levels; its outermost index is the model's id, and both kind and
    // index at level 0 are 0.
    ASSERT_EQ (path.kinds.size(), 2u);
    EXPECT_EQ (path.getOutermostIndex(), model->id);
    EXPECT_EQ (path.kinds[0], 0);
    EXPECT_EQ (path.indices[0], 0);
    EXPECT_EQ (model->getEditorTrack(), project().getTrack (1));
}

//==============================================================================
TEST_F (ProjectOperationsTest, RecentPathsAreShortenedPastEightyFiveCharacters)
{
    // 1 + 80 + 4 = 85 characters fits; 86 does not.
    const juce::String fits = "/" + juce::String::repeatedString ("a", 80) + ".mpj";
    const juce::String tooLong = "/" + juce::String::repeatedString ("b", 81) + ".mpj";
    ASSERT_EQ (fits.length(), 85);
    ASSERT_EQ (tooLong.length(), 86);

    EXPECT_EQ (MainMenuModel::shortenPath (fits), fits);
    // A long path keeps its first 40 characters and everything from index 46 on, with " ... " in
    // between. For 86 characters this gives 40 + 5 + 40 = 85.
    EXPECT_EQ (MainMenuModel::shortenPath (tooLong), tooLong.substring (0, 40) + " ... " + tooLong.substring (46));
}

// Flattens the menu's top-level items into text: separators become "---" and section headers get a
// "# " prefix. If asked, it also collects each item's ticked flag in the same order.
std::vector<std::string> itemTexts (const juce::PopupMenu& menu, std::vector<bool>* tickedOut = nullptr)
{
    std::vector<std::string> texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        texts.push_back (item.isSeparator ? "---" : item.isSectionHeader ? "# " + item.text.toStdString()
                                                                         : item.text.toStdString());
        if (tickedOut != nullptr)
            tickedOut->push_back (item.isTicked);
    }
    return texts;
}

TEST_F (ProjectOperationsTest, SnappingMenuTicksTheCurrentDivision)
{
    auto& coordinates = editor->getCoordinates();
    // Division 0 means no snapping, so only "Do Not Snap" is ticked among the ten items.
    coordinates.setSnapDivision (0);

    std::vector<bool> ticks;
    const auto texts = itemTexts (MainMenuModel::createSnappingMenu (coordinates), &ticks);
    EXPECT_EQ (texts, (std::vector<std::string> { "Full Quarter", "1/2 Quarter", "1/4 Quarter", "1/6 Quarter", "1/8 Quarter",
                                                  "1/12 Quarter", "1/16 Quarter", "1/24 Quarter", "1/32 Quarter", "Do Not Snap" }));
    EXPECT_EQ (ticks, (std::vector<bool> { false, false, false, false, false, false, false, false, false, true }));
}

TEST_F (ProjectOperationsTest, TrackMenuLeavesOutInstrumentalTracks)
{
    // With the only track instrumental, the "Go to Track" submenu lists just the previous and next
    // commands and a separator.
    project().getTrack (0)->mainReference.isInstrumental = true;
    auto& menu = model->getMainMenuModel();
    const auto projectMenu = menu.getMenuForIndex (4, "Project");

    // The test returns once the submenu is found and checked; FAIL is reached only if no item has
    // that text.
    for (juce::PopupMenu::MenuItemIterator it (projectMenu); it.next();)
        if (it.getItem().text == "Go to Track")
        {
            ASSERT_NE (it.getItem().subMenu, nullptr);
            EXPECT_EQ (itemTexts (*it.getItem().subMenu),
                       (std::vector<std::string> { "Go to the Previous Track", "Go to the Next Track", "---" }));
            return;
        }

    FAIL() << "no Go to Track submenu";
}

TEST_F (ProjectOperationsTest, ScriptCategoriesSortNaturallyAndTheEmptyOneHasNoSubmenu)
{
    auto scripts = std::make_unique<FakeScripts>();
    // The categories are given out of order and include an empty one. After the header the menu
    // must list "Set 2" before "Set 10", and the empty category gets no entry.
    scripts->categories = { "Set 10", "", "Set 2" };
    model->setScriptCatalogue (std::move (scripts));

    const auto texts = itemTexts (model->getMainMenuModel().getMenuForIndex (6, "Scripts"));
    const auto header = std::find (texts.begin(), texts.end(), "# Launch Scripts");
    ASSERT_NE (header, texts.end());
    EXPECT_EQ (std::vector<std::string> (header + 1, texts.end()), (std::vector<std::string> { "Set 2", "Set 10" }));
    // The fake reports no running scripts, so abort is disabled.
    EXPECT_FALSE (enabled (ApplicationCommands::abortAllScripts));
}

TEST_F (ProjectOperationsTest, EveryMenuNameBuildsItsMenu)
{
    auto& menu = model->getMainMenuModel();
    const auto names = menu.getMenuBarNames();
    EXPECT_EQ (names, (juce::StringArray { "File", "Edit", "View", "Modify", "Project", "Transport", "Scripts", "Misc" }));

    // Each of the eight bar names must build a menu with items, and index 8 gives an empty menu.
    for (int i = 0; i < names.size(); ++i)
        EXPECT_GT (menu.getMenuForIndex (i, names[i]).getNumItems(), 0) << names[i];
    EXPECT_EQ (menu.getMenuForIndex (8, "Other").getNumItems(), 0);

    EXPECT_EQ (itemTexts (menu.getMenuForIndex (7, "Misc")), (std::vector<std::string> { "Show Help (Online)", "---", "About" }));
}
//==============================================================================
/** Writes fixed transitions and answers a fixed curve; logs the record kinds. */
class ScriptedF0Model : public F0Model
{
public:
    // Every record gets the same five transition values. Each call adds one string of the records'
    // kinds, so the number of strings is the number of runs tuned.
    void predict_note_parameters (std::vector<F0NoteRecord>& records) override
    {
        std::string kinds;
        for (auto& r : records)
        {
            kinds += std::to_string (r.kind);
            r.transitionValues = { 0.5, 1.0, 2.0, 3.0, 4.0 };
        }
        runs.push_back (kinds);
    }

    // Gives back the test-set curve whatever the records are.
    std::vector<float> evaluate_exemplar_curve (const std::vector<F0NoteRecord>&, int) override { return curve; }
    double get_scale() const override { return 0.05; }

    std::vector<std::string> runs;
    std::vector<float> curve;
};

class NoteCommandsTest : public ProjectOperationsTest
{
protected:
    // The voice folders are deleted and the databases are scanned again, so the shared database
    // list is left without this test's voices.
    void TearDown() override
    {
        // The list outlives the test: leave it empty, without reading any
        // folder but this test's.
        userData().getChildFile ("databases").deleteRecursively();
        if (auto* databases = DatabaseManager::getInstance())
            databases->scanDatabases();
        ProjectOperationsTest::TearDown();
    }

    /** An installed voice whose pitch model is the scripted one (none for null). */
    void installVoice (const std::string& name, ScriptedF0Model* f0)
    {
        // Writes a voice folder under the user data "databases" folder and scans, so the voice
        // counts as installed.
        ASSERT_TRUE (writeVoiceFolder (userData().getChildFile ("databases").getChildFile (name), name));
        DatabaseManager::getInstance()->scanDatabases();

        // The loader captures the raw pointer. With null the voice has no pitch model; otherwise
        // each load gets a new forwarder to the test's model, which must outlive the forwarder.
        model->loadPitchModel = [f0] (const DatabaseModel&) -> std::unique_ptr<F0Model> {
            if (f0 == nullptr)
                return nullptr;

            // Hands out a forwarder, so that the test keeps the log.
            struct Forward : F0Model
            {
                explicit Forward (ScriptedF0Model& t)
                    : target (t) {}
                void predict_note_parameters (std::vector<F0NoteRecord>& r) override { target.predict_note_parameters (r); }
                std::vector<float> evaluate_exemplar_curve (const std::vector<F0NoteRecord>& r, int v) override
                {
                    return target.evaluate_exemplar_curve (r, v);
                }
                double get_scale() const override { return target.get_scale(); }
                ScriptedF0Model& target;
            };
            return std::make_unique<Forward> (*f0);
        };
    }

    // Adds a note with lyric "la" to the editor track's main group and returns it at the index
    // addNote reports.
    Note* addNote (Blick::Time onset, Blick::Time duration, int pitch = 60)
    {
        auto note = std::make_unique<Note> (nullptr);
        note->onset = onset;
        note->duration = duration;
        note->pitch = pitch;
        note->lyrics = "la";
        auto& group = model->getEditorTrack()->mainGroup;
        return group.getNote (group.addNote (std::move (note), -1, false));
    }

    static constexpr Blick::Time q = Blick::perQuarter;
};

TEST_F (NoteCommandsTest, TransposeMovesBothViewsInsideTheEditorsRange)
{
    // Limits 0..128 allow pitches 1 to 127: a transpose by "abc" raises pitch 0 to 1, and octave
    // shifts stop at 127.
    editor->getCoordinates().setValueLimits (0, 128); // allowed 1..127
    auto* note = addNote (0, q, 60);
    project().addNoteGroup (std::make_unique<NoteGroup> ("g"), -1, false);
    auto* track = project().getTrack (0);
    track->addGroupReference (NoteGroupReference::createForTarget (project().getNoteGroup (0), false), -1, false);
    auto* reference = track->getGroupReference (1);

    // Both a note and a group reference are selected, so "+3" moves the note from 60 to 63 and the
    // reference offset from 0 to 3.
    editor->getSelection().selectNote (note);
    editor->getSelection().selectGroup (reference);
    dialogs->texts = { "+3" };
    fire (ApplicationCommands::transpose);
    EXPECT_EQ (calls, Log { "text Transpose / Pitch Shift (semitones)" });
    EXPECT_EQ (note->pitch, 63);
    EXPECT_EQ (reference->pitchOffset, 3);

    // The arrangement's references too (selecting there clears the editor's).
    arrangement->getSelection().selectGroup (reference);
    ASSERT_FALSE (editor->getSelection().hasSelectedContent());
    fire (ApplicationCommands::shiftDownOctave);
    EXPECT_EQ (reference->pitchOffset, -9);
    model->undo();
    EXPECT_EQ (reference->pitchOffset, 3);
    arrangement->getSelection().clearAll (true);
    editor->getSelection().selectNote (note);

    // This second undo reverts the "+3" transpose on note and reference together, so it was one
    // undo step.
    model->undo();
    EXPECT_EQ (note->pitch, 60);
    EXPECT_EQ (reference->pitchOffset, 0);
    editor->getSelection().selectNote (note);

    // "abc" is logged like any answer; the note still ends at 1, the lowest pitch the limits
    // allow.
    note->pitch = 0;
    dialogs->texts = { "abc" };
    fire (ApplicationCommands::transpose);
    EXPECT_EQ (note->pitch, 1);

    // Up an octave from 127 would pass the limit, so the note stays at 127; down gives 115.
    note->pitch = 127;
    fire (ApplicationCommands::shiftUpOctave);
    EXPECT_EQ (note->pitch, 127);
    fire (ApplicationCommands::shiftDownOctave);
    EXPECT_EQ (note->pitch, 115);
}

TEST_F (NoteCommandsTest, SeekToMeasure)
{
    auto& axis = project().getTimeAxis();
    // A 3/4 mark at the start: at 120 bpm a measure is 1.5 s, so measure 3 starts after two
    // measures, at 3.0 s.
    MeasureMark threeFour;
    threeFour.numerator = 3;
    ASSERT_TRUE (axis.editMeasureMark (threeFour, false));
    // 20 quarters at 120 bpm give 10 s, the latest point a seek may reach.
    addNote (0, 20 * q); // the project ends at 10 s (120 bpm)

    struct Case
    {
        const char* text;
        double seconds;
    };

    // Measures 1, 0 and negatives go to 0 s. Leading spaces and trailing text are allowed. 500 and
    // a value too large for an int go to the end at 10 s.
    const std::vector<Case> cases {
        { "1", 0.0 },
        { "0", 0.0 },
        { "-5", 0.0 },
        { " 3", 3.0 },
        { "3rd", 3.0 },
        { "500", 10.0 },
        { "99999999999", 10.0 },
    };

    for (auto& c : cases)
    {
        // The playhead starts each case at 1.25 s, so a case that changes nothing shows as a
        // failure.
        model->getPlayback().seek (1.25, true);
        dialogs->texts = { c.text };
        fire (ApplicationCommands::seekToMeasure);
        EXPECT_NEAR (model->getPlayback().getPlayhead(), c.seconds, 1.0e-9) << c.text;
    }

    // A cancelled or empty answer changes nothing.
    model->getPlayback().seek (1.25, true);
    dialogs->texts = { "" };
    fire (ApplicationCommands::seekToMeasure);
    EXPECT_NEAR (model->getPlayback().getPlayhead(), 1.25, 1.0e-9);
}

TEST_F (NoteCommandsTest, AutoPitchTuningNeedsAVoiceWithAPitchModel)
{
    auto* note = addNote (0, q);
    editor->getSelection().selectNote (note);
    // The track names a voice that is not installed yet, so the first attempt alerts with no
    // tuning done.
    project().getTrack (0)->mainReference.database = { "Voice", "en", "arpabet" };

    fire (ApplicationCommands::autoPitchTuning);
    EXPECT_EQ (calls, Log { "alert Auto Pitch Tuning / A voice database must be loaded to use Auto Pitch Tuning." });

    calls.clear();
    // Once installed, the voice has no pitch model, so a different alert appears and the note's
    // offset stays unset.
    installVoice ("Voice", nullptr);
    fire (ApplicationCommands::autoPitchTuning);
    EXPECT_EQ (calls, Log { "alert Auto Pitch Tuning / The current voice database does not support Auto Pitch Tuning." });
    EXPECT_FALSE (NoteAttributes::isSet (note->attributes.tF0Offset));
}

TEST_F (NoteCommandsTest, AutoPitchTuningTunesEachRunWithItsContext)
{
    ScriptedF0Model f0;
    installVoice ("Voice", &f0);
    project().getTrack (0)->mainReference.database = { "Voice", "en", "arpabet" };

    // a | b c | rest | d e | f: a and f touch the runs, the rest splits them.
    addNote (0, q);
    auto* b = addNote (q, q);
    auto* c = addNote (2 * q, q);
    auto* d = addNote (4 * q, q);
    auto* e = addNote (5 * q, q);
    addNote (6 * q, q);
    for (auto* n : { b, c, d, e })
        editor->getSelection().selectNote (n);

    // A curve rising by a semitone; an old point inside the written span goes.
    f0.curve.assign (60, 0.0f);
    for (size_t j = 20; j < 40; ++j)
        f0.curve[j] = 1.0f;
    auto& deviation = *model->getEditorTrack()->mainGroup.getParameter (0);
    deviation.add (3 * q, 50.0f, false);

    fire (ApplicationCommands::autoPitchTuning);

    // Two runs, one per group of selected notes, each with four records. Every selected note gets
    // its attributes from the scripted transition values, with vibrato depth 0.
    EXPECT_EQ (f0.runs, (std::vector<std::string> { "1112", "2111" }));
    for (auto* n : { b, c, d, e })
    {
        EXPECT_FLOAT_EQ (n->attributes.tF0Offset, -0.5f);
        EXPECT_FLOAT_EQ (n->attributes.dF0Left, 1.0f);
        EXPECT_FLOAT_EQ (n->attributes.tF0Right, 4.0f);
        EXPECT_EQ (n->attributes.dF0Vbr, 0.0f);
    }

    // The written deviation starts and ends at 0, the old point at 3q is gone, and a curve value
    // of 1 shows up as a point of 100.
    const auto points = deviation.getAllPoints();
    ASSERT_GE (points.size(), 3u);
    EXPECT_EQ (points.front().second, 0.0f);
    EXPECT_EQ (points.back().second, 0.0f);
    EXPECT_EQ (deviation.getCommittedPoints().count (3 * q), 0u);
    bool reachesCents = false;
    for (auto& p : points)
        reachesCents = reachesCents || p.second == 100.0f;
    EXPECT_TRUE (reachesCents);

    // One undo step.
    model->undo();
    EXPECT_FALSE (NoteAttributes::isSet (b->attributes.tF0Offset));
    EXPECT_EQ (deviation.getCommittedPoints().count (3 * q), 1u);
}

TEST_F (NoteCommandsTest, AnOverlappingNoteDropsItsRun)
{
    ScriptedF0Model f0;
    installVoice ("Voice", &f0);
    project().getTrack (0)->mainReference.database = { "Voice", "en", "arpabet" };

    // x covers 0 to 2q, y starts at q inside x, and z starts at 3q, just after y ends.
    auto* x = addNote (0, 2 * q);
    auto* y = addNote (q, 2 * q);
    auto* z = addNote (3 * q, q);
    for (auto* n : { x, y, z })
        editor->getSelection().selectNote (n);

    fire (ApplicationCommands::autoPitchTuning);

    // y overlaps x: x's run is dropped; the run end stays at x's end, so z
    // (after a gap from it) starts a run of its own, with y touching it.
    EXPECT_EQ (f0.runs, (std::vector<std::string> { "211", "112" }));
    EXPECT_FALSE (NoteAttributes::isSet (x->attributes.tF0Offset));
    EXPECT_FLOAT_EQ (y->attributes.tF0Offset, -0.5f);
    EXPECT_FLOAT_EQ (z->attributes.tF0Offset, -0.5f);
}

TEST_F (NoteCommandsTest, ModifyCommandsActOnTheEditorsSelection)
{
    // Large onsets so that snapping to a 4-division grid moves note a by a visible amount.
    auto* a = addNote (100000000, 200000000);
    auto* b = addNote (400000000, 100000000);
    editor->getSelection().selectNote (a);
    editor->getSelection().selectNote (b);
    a->phonemes = "l aa";

    // The lyrics dialog is shown with the selected notes' current lyrics ("la la"). The answer is
    // split on spaces, one word per note in order.
    dialogs->texts = { "ka na" };
    fire (ApplicationCommands::insertLyrics);
    EXPECT_EQ (calls, Log { "lyrics la la" });
    EXPECT_EQ (a->lyrics, "ka");
    EXPECT_EQ (b->lyrics, "na");

    fire (ApplicationCommands::resetPhonemes);
    EXPECT_TRUE (a->phonemes.isEmpty());

    // Division 4 snaps a's onset to the expected grid value.
    editor->getCoordinates().setSnapDivision (4);
    fire (ApplicationCommands::snapToGrid);
    EXPECT_EQ (a->onset, 176400000);

    // Without a grid, snapping adds no undo step.
    editor->getCoordinates().setSnapDivision (0);
    // The undo transaction id is unchanged, so a snap with no grid adds no undo step.
    const auto before = TopLevelObject::getUndoTransactionId (model->getUndoManager());
    fire (ApplicationCommands::snapToGrid);
    EXPECT_EQ (TopLevelObject::getUndoTransactionId (model->getUndoManager()), before);

    // Merge, then disband, through the commands.
    fire (ApplicationCommands::mergeIntoGroup);
    ASSERT_EQ (project().getNumNoteGroupsInLibrary(), 1);
    auto* track = project().getTrack (0);
    ASSERT_EQ (track->getNumReferences(), 1);
    EXPECT_EQ (track->mainGroup.getNumNotes(), 0);
    editor->getSelection().selectGroup (track->getGroupReference (1));
    fire (ApplicationCommands::disbandGroup);
    EXPECT_EQ (track->getNumReferences(), 0);
    ASSERT_EQ (track->mainGroup.getNumNotes(), 2);
    EXPECT_EQ (track->mainGroup.getNote (0)->onset, 176400000);
}
} // namespace
