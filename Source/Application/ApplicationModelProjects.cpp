// The project operations of the application model and the commands it
// carries out.

#include "Application/ApplicationModel.h"
#include "Application/BlickBasedEditorModel.h"
#include "Application/MainMenuModel.h"
#include "Application/UIModel.h"
#include "Editors/ArrangementViewModel.h"
#include "Formats/CCSProjectFormat.h"
#include "Formats/MPJProjectFormat.h"
#include "Formats/MidiProjectFormat.h"
#include "Formats/QMRProjectFormat.h"
#include "Formats/UtauUSTFormat.h"
#include "Formats/VPRProjectFormat.h"
#include "Formats/VSQXProjectFormat.h"
#include "Model/NoteGroup.h"
#include "Model/NoteGroupReference.h"
#include "VoiceLibrary/PackageWarnings.h"

#include <cmath>

namespace
{
// Each entry keeps its leading dot, which joinPatterns needs to build "*.mid".
// getOpenableExtensions puts ".mpj" and ".qmr" in front of these.
constexpr const char* importableExtensions[] = { ".mid", ".midi", ".ust", ".vsqx", ".vpr", ".ccs" };

// Turns { ".mid", ".ust" } into "*.mid;*.ust", the semicolon-separated wildcard form handed to the
// dialog service's file choosers.
juce::String joinPatterns (const juce::StringArray& extensions)
{
    juce::StringArray patterns;
    for (auto& e : extensions)
        patterns.add ("*" + e);
    return patterns.joinIntoString (";");
}
} // namespace

//==============================================================================
juce::StringArray ApplicationModel::getImportableExtensions()
{
    juce::StringArray list;
    for (auto* e : importableExtensions)
        list.add (e);
    return list;
}

// The native formats come first, then every importable one; drag-and-drop and "Import as Tracks"
// both accept this whole list.
juce::StringArray ApplicationModel::getOpenableExtensions()
{
    juce::StringArray list { ".mpj", ".qmr" };
    list.addArray (getImportableExtensions());
    return list;
}

juce::String ApplicationModel::getImportFilePatterns()
{
    return joinPatterns (getImportableExtensions());
}

juce::String ApplicationModel::getOpenableFilePatterns()
{
    return joinPatterns (getOpenableExtensions());
}

// The caller owns the result; importFile treats the null returned for an unmatched extension as
// "format not supported". A MIDI file is matched by either "mid" or "midi".
std::unique_ptr<ProjectFormat> ApplicationModel::createFormatForFile (const juce::File& file)
{
    // First match wins.
    if (file.hasFileExtension ("mpj"))
        return std::make_unique<MPJProjectFormat>();
    if (file.hasFileExtension ("qmr"))
        return std::make_unique<QMRProjectFormat>();
    if (file.hasFileExtension ("ust"))
        return std::make_unique<UtauUSTFormat>();
    if (file.hasFileExtension ("vsqx"))
        return std::make_unique<VSQXProjectFormat>();
    if (file.hasFileExtension ("vpr"))
        return std::make_unique<VPRProjectFormat>();
    if (file.hasFileExtension ("ccs"))
        return std::make_unique<CCSProjectFormat>();
    if (file.hasFileExtension ("mid") || file.hasFileExtension ("midi"))
        return std::make_unique<MidiProjectFormat>();
    return nullptr;
}

//==============================================================================
void ApplicationModel::setDialogService (std::unique_ptr<DialogService> service)
{
    // alert, performCommand and the other callers use dialogs without a null check, so a service
    // must be set before any of them runs. The package warning code gets the raw pointer, which
    // stays valid only while this model keeps the service.
    jassert (service != nullptr);
    dialogs = std::move (service);
    setPackageDialogService (dialogs.get());
}

void ApplicationModel::setScriptCatalogue (std::unique_ptr<ScriptCatalogue> catalogue)
{
    jassert (catalogue != nullptr);
    scripts = std::move (catalogue);
}

void ApplicationModel::alert (const juce::String& title, const juce::String& message)
{
    // Only the title is translated here; callers pass messages that are already translated or come
    // from a format's errorMessage.
    dialogs->showAlert (TRANS (title), message, DialogService::AlertIcon::warning);
}

void ApplicationModel::askToDiscardThen (const juce::String& title, std::function<void()> action)
{
    // With nothing unsaved the action runs at once; otherwise it goes to the dialog service's
    // discard confirmation, which decides whether it runs.
    if (hasUnsavedChanges())
        dialogs->confirmDiscardUnsavedChanges (title, std::move (action));
    else
        action();
}

//==============================================================================
void ApplicationModel::newProject()
{
    setProject (std::make_unique<Project>());
}

void ApplicationModel::openProject (const juce::String& path)
{
    // An empty path never reaches juce::File; the default File fails the existence check below and
    // the user gets the "does not exist" alert.
    const auto file = path.isNotEmpty() ? juce::File (path) : juce::File();

    if (path.isEmpty() || ! file.existsAsFile())
    {
        alert ("Open Project", TRANS ("Project file does not exist."));
        return;
    }

    std::unique_ptr<ProjectFormat> format;
    // Only native projects open here: any extension other than "qmr" is read as MPJ.
    if (file.hasFileExtension ("qmr"))
        format = std::make_unique<QMRProjectFormat>();
    else
        format = std::make_unique<MPJProjectFormat>();

    if (auto loaded = format->load (file))
    {
        // The file is listed as recent only after a successful load, before the current project is
        // replaced.
        settings.addRecentlyOpenedFile (file);
        setProject (std::move (loaded));
    }
    else
    {
        alert ("Open Project", format->errorMessage);
    }
}

void ApplicationModel::saveProject()
{
    if (project == nullptr)
        return;

    // Always writes MPJ, to the file name held by the project itself.
    MPJProjectFormat format;

    if (format.saveProject (*project))
    {
        settings.addRecentlyOpenedFile (juce::File (project->getFileName()));
        // Storing the undo position and clearing the unrecorded changes together is what makes
        // hasUnsavedChanges report false right after a save.
        saveMark = TopLevelObject::getUndoTransactionId (appUndoManager);
        project->clearUnrecordedChanges();
    }
    else
    {
        alert ("Save Project", format.errorMessage);
    }
}

// Reports unsaved work when a selection in the note editor or the arrangement view is mid-edit,
// when the undo position differs from the one stored at the last save, or when the project has
// changes outside the undo history; with no project it is false.
bool ApplicationModel::hasUnsavedChanges() const
{
    if (project == nullptr)
        return false;

    auto* editor = getEditorModel();
    auto* arrangement = getArrangementViewModel();

    // Quitting in the middle of a drag must still ask.
    if ((editor != nullptr && editor->getSelection().hasUnfinishedEdits())
        || (arrangement != nullptr && arrangement->getSelection().hasUnfinishedEdits()))
        return true;

    return TopLevelObject::getUndoTransactionId (appUndoManager) != saveMark || project->hasUnrecordedChanges();
}

//==============================================================================
void ApplicationModel::importFile (const juce::String& path, std::function<void (std::unique_ptr<Project>)> continuation)
{
    // An empty path returns with no alert; unsupported formats and failed loads alert, and in
    // every failure case the continuation is not called.
    if (path.isEmpty())
        return;

    const juce::File file (path);
    auto format = createFormatForFile (file);

    if (format == nullptr)
    {
        alert ("Import...", fillMessageTemplate ("Format not supported: '_'", { file.getFileExtension() }));
        return;
    }

    // MIDI needs the user to pick tracks first, so it takes an asynchronous path.
    if (auto* midi = dynamic_cast<MidiProjectFormat*> (format.get()))
    {
        if (! midi->openMidiFile (file))
        {
            alert ("Import...", midi->errorMessage);
            return;
        }

        // The format lives until the chooser is answered.
        std::shared_ptr<MidiProjectFormat> shared (static_cast<MidiProjectFormat*> (format.release()));
        dialogs->chooseMidiTracks (shared->trackInfos, [this, shared, continuation] (std::vector<bool> chosen) {
            // Choosing no track, or an empty choice, ends the import silently.
            if (std::find (chosen.begin(), chosen.end(), true) == chosen.end())
                return;

            if (auto loaded = shared->createProject (chosen))
                continuation (std::move (loaded));
            else
                alert ("Import...", shared->errorMessage);
        });
        return;
    }

    // Every other format loads synchronously and the continuation runs before importFile returns.
    if (auto loaded = format->load (file))
        continuation (std::move (loaded));
    else
        alert ("Import...", format->errorMessage);
}

void ApplicationModel::openProjectFile (const juce::String& path)
{
    importFile (path, [this] (std::unique_ptr<Project> loaded) {
        // The continuation only receives a non-null project, since importFile calls it only on a
        // successful load.
        const juce::File own (loaded->getFileName());
        // Only files in a native format enter the recent list; a project read from MIDI, UST and
        // the like does not.
        if (loaded->getFileName().isNotEmpty() && (own.hasFileExtension ("mpj") || own.hasFileExtension ("qmr")))
            settings.addRecentlyOpenedFile (own);
        setProject (std::move (loaded));
    });
}

void ApplicationModel::importProjectFile (const juce::String& path)
{
    // Unlike openProjectFile, the loaded project is merged into the current one instead of
    // replacing it.
    importFile (path, [this] (std::unique_ptr<Project> loaded) { mergeImportedProject (std::move (loaded)); });
}

void ApplicationModel::mergeImportedProject (std::unique_ptr<Project> imported)
{
    // With no current project the imported one is simply dropped.
    if (project == nullptr || imported == nullptr)
        return;

    // All duplicates are checked before the transaction begins, so a rejected import leaves the
    // project untouched.
    for (int i = 0; i < imported->getNumNoteGroupsInLibrary(); ++i)
        if (project->getNoteGroupByUUID (imported->getNoteGroup (i)->getUUID()) != nullptr)
        {
            alert ("Import as Tracks...", TRANS ("Duplicate library item detected."));
            return;
        }

    // Every group and track added below falls in this one transaction.
    project->beginNewTransaction();

    for (int i = 0; i < imported->getNumNoteGroupsInLibrary(); ++i)
    {
        auto* group = imported->getNoteGroup (i);
        auto copy = group->clone();
        // The copy carries the source's UUID because the tracks' references are resolved by UUID
        // further down.
        copy->setUUID (group->getUUID());
        project->addNoteGroup (std::move (copy), -1, true);
    }

    for (auto* track : imported->getTracksInDisplayOrder())
    {
        // Instrumental tracks are not imported.
        if (track->isInstrumental())
            continue;

        auto copy = std::make_unique<Track>();
        copy->copyFrom (*track);
        // The source's display order is not carried over.
        copy->displayOrder = -1;

        // A malformed file may aim a reference at a group it does not hold;
        // such a reference would have no target at all.
        for (int r = copy->getNumReferences(); r >= 1; --r)
        {
            auto* reference = copy->getGroupReference (r);

            // The lookup runs against the current project, which by now holds copies of all the
            // imported groups.
            if (auto* target = project->getNoteGroupByUUID (reference->targetUuid))
            {
                reference->setTarget (target);
            }
            else
            {
                copy->removeGroupReference (r, false);
                juce::Logger::writeToLog ("WARNING: an imported group reference has no group in the library; it was left out");
            }
        }

        project->addTrack (std::move (copy), -1, true);
    }
}

void ApplicationModel::addInstrumentalTrack (const juce::String& path)
{
    // Returns silently without a path or a project.
    if (path.isEmpty() || project == nullptr)
        return;

    project->beginNewTransaction();
    auto track = Track::createInProject (*project);
    // The flag is set before the track is added; the audio file is attached afterwards through the
    // index addTrack returns.
    track->mainReference.isInstrumental = true;
    const int index = project->addTrack (std::move (track), -1, true);
    project->getTrack (index)->mainReference.setAudio (juce::File (path), true);
}

void ApplicationModel::exportUST (const juce::String& path)
{
    auto* editor = getEditorModel();
    // Only the group open in the note editor is exported; with no editor or no open group the user
    // is told so.
    auto* reference = editor != nullptr ? editor->getCurrentReference() : nullptr;

    if (reference == nullptr)
    {
        alert ("Export as UST", TRANS ("No group is open in the note editor."));
        return;
    }

    auto file = juce::File (path);
    // "song" becomes "song.ust" and "song.txt" is replaced by "song.ust".
    if (! file.hasFileExtension ("ust"))
        file = file.withFileExtension ("ust");

    UtauUSTFormat format;
    if (! format.exportGroup (*reference, file))
        alert ("Export as UST", format.errorMessage);
}

void ApplicationModel::exportMidi (const juce::String& path)
{
    if (project == nullptr)
        return;

    auto file = juce::File (path);
    // "song.midi" and "song.mid" are kept; "song" becomes "song.mid" and "song.wav" becomes
    // "song.mid".
    if (! file.hasFileExtension ("midi") && ! file.hasFileExtension ("mid"))
        file = file.withFileExtension ("mid");

    MidiProjectFormat format;
    if (! format.save (*project, file))
        alert ("Export as Midi", format.errorMessage);
}

//==============================================================================
juce::AudioBuffer<float> ApplicationModel::makePreviewTone (int s, float f, double d, double gain)
{
    // s is samples per second and d seconds, so n is the length in samples: 48000 * 0.5 gives
    // 24000.
    const int n = (int) ((double) s * d);

    // A zero or negative rate or length gives an empty buffer; playPreviewTone relies on this when
    // no audio device is open.
    if (s <= 0 || n <= 0)
        return {};

    juce::AudioBuffer<float> buffer (1, n);
    buffer.clear();
    auto* samples = buffer.getWritePointer (0);

    // Per-sample decay factor with q^n = 0.01, so each partial falls to one hundredth of its start
    // by the last sample.
    const float q = std::exp (std::log (0.01f) / (float) n);
    // The damping between harmonics grows with pitch and never goes below 0.5: 220 Hz gives 0.5,
    // 880 Hz gives 2.
    const float r = std::max (f / 440.0f, 0.5f);
    const float twoPiOverRate = juce::MathConstants<float>::twoPi / (float) s;

    // Twelve harmonics are summed into the one channel.
    for (int k = 1; k <= 12; ++k)
    {
        // Harmonic k starts at 0.2 * gain * exp(-(k-1) * r); with r = 0.5 the second harmonic
        // starts at about 0.61 of the first.
        float a = std::exp (-(float) (k - 1) * r) * 0.2f * (float) gain;
        const float w = twoPiOverRate * ((float) k * f);
        // Each harmonic is offset by a quarter turn more than the one below.
        const float phi = (float) (k - 1) * juce::MathConstants<float>::halfPi;
        // The recurrence y = 2cos(w)·y1 − y0 yields cos(phi + m·w) sample by sample without
        // calling cos in the loop; seeded with m = 0 and 1, the first sample written is m = 2.
        const float c = 2.0f * std::cos (w);
        float y0 = std::cos (phi);
        float y1 = std::cos (phi + w);

        for (int j = 0; j < n; ++j)
        {
            const float y = c * y1 - y0;
            y0 = y1;
            y1 = y;

            const double t = (double) j / (double) s;
            // Linear fade-in over the first 10 ms and fade-out over the last 100 ms; for tones
            // shorter than 0.1 s the fade-out covers the whole tone and starts below 1, e.g. d =
            // 0.05 starts at 0.5.
            const double attack = t < 0.01 ? t / 0.01 : 1.0;
            const double release = t > d - 0.1 ? (d - t) / 0.1 : 1.0;

            samples[j] += (float) ((double) a * release * attack * (double) y);
            a *= q;
        }
    }

    return buffer;
}

void ApplicationModel::playPreviewTone (float frequency, double duration)
{
    auto* device = deviceManager.getCurrentAudioDevice();
    // With no open device the rate is 0, so makePreviewTone returns an empty buffer and nothing
    // plays.
    const int rate = device != nullptr ? (int) device->getCurrentSampleRate() : 0;

    auto tone = makePreviewTone (rate, frequency, duration, masterGain);
    if (tone.getNumSamples() == 0)
        return;

    playPreviewBuffer (std::make_unique<juce::AudioBuffer<float>> (std::move (tone)));
}

void ApplicationModel::playPreviewBuffer (std::unique_ptr<juce::AudioBuffer<float>> buffer)
{
    // The unique_ptr gives up the buffer; the raw pointer goes to the player with both flags true.
    previewPlayer.play (buffer.release(), true, true);
}

//==============================================================================
void ApplicationModel::moveEditorTrack (bool down)
{
    // Moves the note editor to the nearest non-instrumental track above or below in display order,
    // skipping instrumental ones; nothing happens when there is none or the editor's track is not
    // in the list.
    if (project == nullptr || editorTrack == nullptr)
        return;

    const auto order = project->getTracksInDisplayOrder();
    const int here = order.indexOf (editorTrack);
    if (here < 0)
        return;

    for (int i = down ? here + 1 : here - 1; i >= 0 && i < order.size(); i += down ? 1 : -1)
        if (! order[i]->isInstrumental())
        {
            setEditorTrack (order[i], false);
            return;
        }
}

// The change runs inside a new transaction on the track, between beginEdit and finishEdit (true);
// with no track open in the editor it is not called.
void ApplicationModel::editCurrentMixer (const std::function<void (TrackMixer&)>& change)
{
    auto* editor = getEditorModel();
    auto* track = editor != nullptr ? editor->getCurrentTrack() : nullptr;
    if (track == nullptr)
        return;

    track->beginNewTransaction();
    track->mixer.beginEdit();
    change (track->mixer);
    track->mixer.finishEdit (true);
}

void ApplicationModel::performCommand (const ApplicationCommands::EventCommandFired& command)
{
    using C = ApplicationCommands;
    auto* editor = getEditorModel();

    switch (command.commandId)
    {
        case C::newProject:
            // Commands that replace the project go through askToDiscardThen; "Import as Tracks"
            // adds to the current project and skips it.
            askToDiscardThen ("New...", [this] { newProject(); });
            break;

        case C::open:
            askToDiscardThen ("Open...", [this] {
                // Open offers only the native formats; the others arrive through Import.
                dialogs->browseForFileToOpen ("Open...", "*.mpj;*.qmr", [this] (const juce::String& path) {
                    if (path.isNotEmpty())
                        openProject (path);
                });
            });
            break;

        case C::save:
            // A project with a file name is saved in place; otherwise control falls through to
            // Save As.
            if (project->getFileName().isNotEmpty())
            {
                saveProject();
                break;
            }
            [[fallthrough]];

        case C::saveAs:
            dialogs->browseForFileToSave ("Save As...", {}, "mpj", true, [this] (const juce::String& path) {
                if (path.isEmpty() || project == nullptr)
                    return;
                // The chosen path becomes the project's file name, so later plain Saves write
                // there.
                project->setFileName (path);
                saveProject();
            });
            break;

        case C::import:
            askToDiscardThen ("Import...", [this] {
                // Import replaces the current project through openProjectFile, hence the discard
                // prompt.
                dialogs->browseForFileToOpen ("Import...", getImportFilePatterns(), [this] (const juce::String& path) {
                    if (path.isNotEmpty())
                        openProjectFile (path);
                });
            });
            break;

        case C::importAsTracks:
            // Native formats are accepted here too; whatever is loaded is merged in as tracks.
            dialogs->browseForFileToOpen ("Import as Tracks...", getOpenableFilePatterns(), [this] (const juce::String& path) {
                if (path.isNotEmpty())
                    importProjectFile (path);
            });
            break;

        case C::exportMidi:
            dialogs->browseForFileToSave ("Export as Midi...", {}, "mid", true, [this] (const juce::String& path) {
                if (path.isNotEmpty())
                    exportMidi (path);
            });
            break;

        case C::exportUst:
            dialogs->browseForFileToSave ("Export current group as UST...", {}, "ust", true, [this] (const juce::String& path) {
                if (path.isNotEmpty())
                    exportUST (path);
            });
            break;

        case C::undo:
            undo();
            break;

        case C::redo:
            redo();
            break;

        case C::insertLyrics:
        case C::resetPhonemes:
        case C::resetPitchProperties:
        case C::resetTimingProperties:
        case C::simplifyParameters:
        case C::autoPitchTuning:
        case C::snapToGrid:
        case C::transpose:
        case C::shiftUpOctave:
        case C::shiftDownOctave:
        case C::mergeIntoGroup:
        case C::disbandGroup:
        case C::seekToMeasure:
            // These all go to performNoteCommand with their id unchanged.
            performNoteCommand (command.commandId);
            break;

        case C::trackMute:
            editCurrentMixer ([] (TrackMixer& m) { m.mute = ! m.mute; });
            break;

        case C::trackSolo:
            editCurrentMixer ([] (TrackMixer& m) { m.solo = ! m.solo; });
            break;

        case C::trackResetMixer:
            editCurrentMixer ([] (TrackMixer& m) {
                // Mute and solo are left as they are.
                m.gain = 0.0;
                m.pan = 0.0;
            });
            break;

        case C::newTrack:
            // The new track is added in its own transaction.
            project->beginNewTransaction();
            project->addTrack (Track::createInProject (*project), -1, true);
            break;

        case C::newInstrumentalTrack:
            dialogs->chooseInstrumentalAudioFile ([this] (const juce::String& path) {
                if (path.isNotEmpty())
                    addInstrumentalTrack (path);
            });
            break;

        case C::previousTrack:
            moveEditorTrack (false);
            break;

        case C::nextTrack:
            moveEditorTrack (true);
            break;

        case C::previousGroup:
            // Group index 0 is the main group; stepping back stops there.
            if (editor != nullptr && editor->getCurrentGroupIndex() >= 1)
                editor->switchGroup (editor->getCurrentGroupIndex() - 1, false);
            break;

        case C::nextGroup:
            // Indices run from 0 to getNumReferences, so the last reference is the upper bound.
            if (editor != nullptr && editor->getCurrentTrack() != nullptr
                && editor->getCurrentGroupIndex() < editor->getCurrentTrack()->getNumReferences())
                editor->switchGroup (editor->getCurrentGroupIndex() + 1, false);
            break;

        case C::mainGroup:
            if (editor != nullptr)
                editor->switchGroup (0, false);
            break;

        case C::play:
            playback.play (0);
            break;

        case C::pause:
            playback.pause();
            break;

        case C::stop:
            playback.stop();
            break;

        case C::seekToBeginning:
            playback.seek (0.0, true);
            break;

        case C::seekToEnd:
            // The project's duration in blicks is converted to seconds through its time axis.
            playback.seek (project->getTimeAxis().getSecondsFromBlick (project->getDuration()), true);
            break;

        case C::rescanScripts:
            scripts->rescan();
            break;

        case C::openScriptsFolder:
            dialogs->revealToUser (ApplicationSettings::getScriptsFolder());
            break;

        case C::abortAllScripts:
            scripts->abortAllScripts();
            break;

        default:
            break;
    }
}
