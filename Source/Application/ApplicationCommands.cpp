/*
 * Defines the main window's commands from one static table of id, English name and default keys.
 * JUCE's command manager reads ids, names, categories and keys from that table, and each query
 * computes the enabled and ticked states live from the application model's editor, arrangement
 * view, clipboard, playback and script catalogue. Every invocation, whether from a menu, a key or
 * fireCommand, ends in perform, which only posts an EventCommandFired and reports the command as
 * handled.
 */
#include "Application/ApplicationCommands.h"

#include "Application/ApplicationModel.h"
#include "Application/BlickBasedEditorModel.h"
#include "Application/ScriptCatalogue.h"
#include "Application/UIModel.h"
#include "Editors/ArrangementViewModel.h"
#include "Model/NoteGroupReference.h"

namespace
{
using juce::KeyPress;
using juce::ModifierKeys;

// One row of the command table: an id, an untranslated name that is passed through TRANS when
// queried, and zero or more default key presses.
struct CommandEntry
{
    juce::CommandID id;
    const char* name;
    std::vector<KeyPress> keys;
};

// commandModifier is Ctrl on Windows and Linux and Cmd on macOS, so the same table serves every
// platform.
constexpr auto ctrl = ModifierKeys::commandModifier;
constexpr auto alt = ModifierKeys::altModifier;
constexpr auto shift = ModifierKeys::shiftModifier;

// Builds a key press that has no text character, so matching depends only on the key code and
// modifiers.
KeyPress key (int code, int modifiers = 0)
{
    return KeyPress (code, ModifierKeys (modifiers), 0);
}

// The static table is built once on first use. Play and Pause share the space key, but their
// enabled states exclude each other, so one key toggles playback. Redo is bound to two presses.
const std::vector<CommandEntry>& getTable()
{
    using C = ApplicationCommands;
    static const std::vector<CommandEntry> table {
        { C::newProject, "New", { key ('n', ctrl) } },
        { C::open, "Open...", { key ('o', ctrl) } },
        { C::save, "Save...", { key ('s', ctrl) } },
        { C::saveAs, "Save As...", { key ('s', ctrl | shift) } },
        { C::import, "Import...", { key ('i', ctrl | shift) } },
        { C::importAsTracks, "Import as Tracks...", {} },
        { C::exportMidi, "Export as Midi...", {} },
        { C::exportUst, "Export current group as UST...", {} },

        { C::undo, "Undo", { key ('z', ctrl) } },
        { C::redo, "Redo", { key ('y', ctrl), key ('z', ctrl | shift) } },
        { C::copy, "Copy", { key ('c', ctrl) } },
        { C::cut, "Cut", { key ('x', ctrl) } },
        { C::paste, "Paste", { key ('v', ctrl) } },
        { C::deleteSelection, "Delete Selection", { key (KeyPress::deleteKey) } },
        { C::selectAll, "Select All", { key ('a', ctrl) } },
        { C::selectAllParameters, "Select All Parameters", { key ('a', ctrl | shift) } },
        { C::unselect, "Unselect", { key (KeyPress::escapeKey) } },

        { C::multiEditTool, "Multi-edit Tool", { key ('1', alt) } },
        { C::pencilTool, "Pencil Tool", { key ('2', alt) } },
        { C::lineTool, "Line Tool (Parameters)", { key ('3', alt) } },
        { C::directPitchEditing, "Direct Pitch Editing", {} },
        { C::showMelodyOutline, "Show Melody from Other Tracks", {} },
        { C::notePropertiesPanel, "Note Properties Panel", { key ('b', ctrl) } },
        { C::voicePanel, "Voice Panel", {} },
        { C::libraryPanel, "Library Panel", {} },
        { C::dictionaryPanel, "Dictionary Panel", {} },
        { C::renderPanel, "Render Panel", {} },
        { C::settingsPanel, "Settings Panel", {} },

        { C::insertLyrics, "Insert Lyrics...", { key ('l', ctrl) } },
        { C::resetPhonemes, "Reset Phonemes", {} },
        { C::resetPitchProperties, "Reset Pitch Properties", {} },
        { C::resetTimingProperties, "Reset Timing Properties", {} },
        { C::simplifyParameters, "Simplify Parameters", { key ('s', alt) } },
        { C::createAnchorPoints, "Create Anchor Points", { key ('a', alt) } },
        { C::autoPitchTuning, "Auto Pitch Tuning", {} },
        { C::snapToGrid, "Snap to Grid", { key ('g', ctrl) } },
        { C::transpose, "Transpose...", { key ('t', ctrl) } },
        { C::shiftUpOctave, "Shift Up by an Octave", { key ('u', ctrl) } },
        { C::shiftDownOctave, "Shift Down by an Octave", { key ('d', ctrl) } },
        { C::mergeIntoGroup, "Merge into Group", { key ('g', alt) } },
        { C::disbandGroup, "Disband Group", { key ('d', alt) } },

        { C::trackMute, "Current Track: Mute", {} },
        { C::trackSolo, "Current Track: Solo", {} },
        { C::trackResetMixer, "Current Track: Reset Mixer", {} },
        { C::newTrack, "Create a New Track", {} },
        { C::newInstrumentalTrack, "Create a New Instrumental Track", {} },
        { C::previousTrack, "Go to the Previous Track", {} },
        { C::nextTrack, "Go to the Next Track", {} },
        { C::previousGroup, "Go to the Previous Group", {} },
        { C::nextGroup, "Go to the Next Group", {} },
        { C::mainGroup, "Main Group", {} },

        { C::play, "Play", { key (KeyPress::spaceKey) } },
        { C::pause, "Pause", { key (KeyPress::spaceKey) } },
        { C::stop, "Stop", { key (KeyPress::spaceKey, ctrl) } },
        { C::seekToBeginning, "Seek to the Beginning", {} },
        { C::seekToEnd, "Seek to the End", { key (KeyPress::endKey, ctrl) } },
        { C::seekToMeasure, "Seek to Measure...", {} },

        { C::rescanScripts, "Rescan", {} },
        { C::openScriptsFolder, "Open Scripts Folder", {} },
        { C::abortAllScripts, "Abort All Running Scripts", {} },

        { C::showHelp, "Show Help (Online)", {} },
        { C::about, "About", {} },
    };
    return table;
}

// Indexed by id / 4096, so its order must match the high part of each id in CommandIds.
const char* const categoryNames[] = { "File", "Edit", "View", "Modify", "Project", "Transport", "Scripts", "Misc" };

// Searches the three item lists of the container for an item whose state key matches, and skips
// null items.
bool containsPanel (const ResizableContainerModel& container, const juce::String& stateKey)
{
    for (int list = 0; list < 3; ++list)
        for (int i = 0; i < container.getNumItems (list); ++i)
            if (auto* item = container.getItem (list, i); item != nullptr && item->getStateKey() == stateKey)
                return true;
    return false;
}
} // namespace

juce::String ApplicationCommands::getPanelStateKey (juce::CommandID id)
{
    // Commands that are not side-panel commands get an empty key.
    switch (id)
    {
        case notePropertiesPanel:
            return "NotePropertiesPanel";
        case voicePanel:
            return "VoicePanel";
        case libraryPanel:
            return "LibraryPanel";
        case dictionaryPanel:
            return "DictionaryPanel";
        case renderPanel:
            return "RenderPanel";
        case settingsPanel:
            return "SettingsPanel";
        default:
            return {};
    }
}

ApplicationCommands::ApplicationCommands (ApplicationModel& m)
    : model (m)
{
}

ApplicationCommands::~ApplicationCommands() = default;

void ApplicationCommands::fireCommand (juce::CommandID commandId)
{
    // Builds an invocation from the id alone and sends it through perform, so it goes the same way
    // as a menu or key invocation.
    perform (InvocationInfo (commandId));
}

void ApplicationCommands::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    // The table is already in category order, ids ascending within each.
    for (auto& entry : getTable())
        commands.add (entry.id);
}

void ApplicationCommands::getCommandInfo (juce::CommandID commandId, juce::ApplicationCommandInfo& info)
{
    // An id that is not in the table leaves info unchanged.
    for (auto& entry : getTable())
    {
        if (entry.id != commandId)
            continue;

        // Integer division gives the category. For example, transpose is 0x3009 (12297), and 12297
        // / 4096 = 3, which selects "Modify". jlimit keeps any other id within the eight names.
        const auto category = (int) (commandId / 4096);
        info.setInfo (TRANS (entry.name), {}, TRANS (categoryNames[juce::jlimit (0, 7, category)]), 0);

        // Every key in the entry becomes a default, so Redo gets both Ctrl+Y and Ctrl+Shift+Z.
        for (auto& k : entry.keys)
            info.addDefaultKeypress (k.getKeyCode(), k.getModifiers());

        info.setActive (isEnabled (commandId));
        info.setTicked (isTicked (commandId));
        return;
    }
}

bool ApplicationCommands::perform (const InvocationInfo& info)
{
    // Every command is reported as handled, whether or not anything acts on the posted event.
    sendEvent (new EventCommandFired (info));
    return true;
}

//==============================================================================
bool ApplicationCommands::isEnabled (juce::CommandID id) const
{
    auto* editor = model.getEditorModel();
    auto* arrangement = model.getArrangementViewModel();
    // The selection pointers are null when the note editor or arrangement view does not exist, and
    // every test below treats null as "nothing selected".
    TrackInnerSelectionState* editorSelection = editor != nullptr ? &editor->getSelection() : nullptr;
    ArrangementSelectionState* arrangementSelection = arrangement != nullptr ? &arrangement->getSelection() : nullptr;

    // A selection in either view enables Copy, Cut, Delete and Unselect.
    const bool anySelection = (editorSelection != nullptr && editorSelection->hasSelectedContent())
                              || (arrangementSelection != nullptr && arrangementSelection->hasSelectedContent());
    const bool notesSelected = editorSelection != nullptr && ! editorSelection->selectedNotes.empty();
    const bool groupsSelected = (editorSelection != nullptr && ! editorSelection->selectedGroups.empty())
                                || (arrangementSelection != nullptr && ! arrangementSelection->selectedGroups.empty());

    // selectedPoints holds one list per parameter, and any non-empty list counts.
    auto pointsSelected = [&] {
        if (editorSelection != nullptr)
            for (auto& points : editorSelection->selectedPoints)
                if (! points.empty())
                    return true;
        return false;
    };

    // Paste is enabled by notes, group references or automation on the clipboard.
    auto clipboardFilled = [&] {
        auto& clipboard = model.getClipboard();
        return ! clipboard.getNotes().empty() || ! clipboard.getGroupReferences().empty() || clipboard.hasAutomationContent();
    };

    const auto status = model.getPlayback().getStatus();
    // Only status values 0 and 1 count as playing; every other value enables Play and disables
    // Pause and Stop.
    const bool playing = status == 0 || status == 1;

    // A voice counts as available when the current group reference resolves to a database with a
    // non-empty name.
    auto voiceAvailable = [&] {
        auto* reference = editor != nullptr ? editor->getCurrentReference() : nullptr;
        return reference != nullptr && reference->getEffectiveDatabase().name.isNotEmpty();
    };

    switch (id)
    {
        case exportUst:
            // Exports the group open in the note editor.
            return editor != nullptr && editor->getCurrentReference() != nullptr;
        case undo:
            return model.hasUndoableEdits();
        case redo:
            return model.hasRedoableEdits();
        case copy:
        case cut:
        case deleteSelection:
        case unselect:
            return anySelection;
        case paste:
            return clipboardFilled();
        case insertLyrics:
        case resetPhonemes:
        case resetPitchProperties:
        case resetTimingProperties:
        case createAnchorPoints:
        case mergeIntoGroup:
            return notesSelected;
        case simplifyParameters:
            return pointsSelected();
        case autoPitchTuning:
            return notesSelected && voiceAvailable();
        case snapToGrid:
        case transpose:
        case shiftUpOctave:
        case shiftDownOctave:
            return notesSelected || groupsSelected;
        case disbandGroup:
            return groupsSelected;
        case previousGroup:
            // Group index 0 is the one ticked as Main Group, so Previous is disabled there.
            return editor != nullptr && editor->getCurrentGroupIndex() != 0;
        case nextGroup:
        {
            if (editor == nullptr)
                return false;
            auto* track = editor->getCurrentTrack();
            // Indices run from 0 to the track's reference count. For example, with 3 references
            // Next is disabled at index 3. Without a track the limit is 0.
            const int further = track != nullptr ? track->getNumReferences() : 0;
            return editor->getCurrentGroupIndex() != further;
        }
        case play:
            return ! playing;
        case pause:
        case stop:
            return playing;
        case abortAllScripts:
            return model.getScriptCatalogue().hasRunningScripts();
        // Commands not listed here, such as New, Open and the panel toggles, are always enabled.
        default:
            return true;
    }
}

bool ApplicationCommands::isTicked (juce::CommandID id) const
{
    auto* editor = model.getEditorModel();

    switch (id)
    {
        case multiEditTool:
            // Both tools read the same freehand flag, so exactly one of them is ticked when an
            // editor exists.
            return editor != nullptr && ! editor->getPianoRoll().modeFreehand;
        case pencilTool:
            return editor != nullptr && editor->getPianoRoll().modeFreehand;
        case directPitchEditing:
            return editor != nullptr && editor->getPianoRoll().modeDirectPitchEditing;
        case showMelodyOutline:
            return editor != nullptr && editor->getPianoRoll().showMelodyOutline;
        case notePropertiesPanel:
        case voicePanel:
        case libraryPanel:
        case dictionaryPanel:
        case renderPanel:
        case settingsPanel:
            // A panel command is ticked while a side panel with that command's state key is in any
            // of the side-panel lists.
            return containsPanel (model.getUIModel().getSidePanels(), getPanelStateKey (id));
        case trackMute:
        case trackSolo:
        {
            auto* track = editor != nullptr ? editor->getCurrentTrack() : nullptr;
            if (track == nullptr)
                return false;
            // Mute and Solo read the current track's mixer flags, and both are unticked when no
            // track is open.
            return id == trackMute ? track->mixer.mute : track->mixer.solo;
        }
        case mainGroup:
            return editor != nullptr && editor->getCurrentGroupIndex() == 0;
        default:
            return false;
    }
}
