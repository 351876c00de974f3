/*
 * Supplies the main menu bar: eight named menus, each built fresh by its own method when the bar
 * asks for it. Most items are command ids, so the command manager supplies their names, state and
 * shortcuts. Some menus add items from the model's current state (recent files, tracks, groups,
 * voices, script categories and snap divisions) whose actions call back into the model or a
 * coordinate system when chosen.
 */
#include "Application/MainMenuModel.h"

#include "Application/ApplicationModel.h"
#include "Application/BlickBasedEditorModel.h"
#include "Application/UIModel.h"
#include "Editors/ArrangementViewModel.h"

#include <algorithm>

namespace
{
using C = ApplicationCommands;

// The order must match the builders array in getMenuForIndex. The names are translated both when
// shown and when matched.
const char* const menuNames[] = { "File", "Edit", "View", "Modify", "Project", "Transport", "Scripts", "Misc" };
} // namespace

MainMenuModel::MainMenuModel (ApplicationModel& m, juce::ApplicationCommandManager& c)
    : model (m)
    , commands (c)
{
    // Keeps the bar following the manager's commands; the destructor stops this.
    setApplicationCommandManagerToWatch (&commands);
}

MainMenuModel::~MainMenuModel()
{
    setApplicationCommandManagerToWatch (nullptr);
}

juce::StringArray MainMenuModel::getMenuBarNames()
{
    juce::StringArray names;
    for (auto* name : menuNames)
        names.add (TRANS (name));
    return names;
}

juce::PopupMenu MainMenuModel::getMenuForIndex (int, const juce::String& menuName)
{
    using Builder = juce::PopupMenu (MainMenuModel::*)();
    // Indexed like menuNames. A menu is found by comparing translated names, so the index argument
    // is not used.
    const Builder builders[] = { &MainMenuModel::createFileMenu, &MainMenuModel::createEditMenu, &MainMenuModel::createViewMenu,
                                 &MainMenuModel::createModifyMenu, &MainMenuModel::createProjectMenu,
                                 &MainMenuModel::createTransportMenu, &MainMenuModel::createScriptsMenu,
                                 &MainMenuModel::createMiscMenu };

    for (size_t i = 0; i < std::size (menuNames); ++i)
        if (menuName == TRANS (menuNames[i]))
            return (this->*builders[i])();

    // An unknown name gets an empty menu.
    return {};
}

void MainMenuModel::addCommands (juce::PopupMenu& menu, std::initializer_list<juce::CommandID> ids)
{
    for (auto id : ids)
        menu.addCommandItem (&commands, id);
}

juce::String MainMenuModel::shortenPath (const juce::String& path)
{
    // E.g. a 120-character path becomes its first 40 characters, " ... " and its last 40, 85
    // characters in all. Paths of 85 or fewer characters are kept whole.
    if (path.length() <= 85)
        return path;
    return path.substring (0, 40) + " ... " + path.substring (path.length() - 40);
}

//==============================================================================
juce::PopupMenu MainMenuModel::createFileMenu()
{
    juce::PopupMenu menu;
    addCommands (menu, { C::newProject, C::open });

    juce::PopupMenu recent;
    // Each item holds its own copy of the file, so it stays valid even if the list changes before
    // the item is chosen.
    for (auto& file : model.getSettings().getRecentlyOpenedFiles())
        recent.addItem (shortenPath (file.getFullPathName()), [this, file] { openRecentFile (file); });
    menu.addSubMenu (TRANS ("Open Recent..."), recent);

    addCommands (menu, { C::save, C::saveAs });
    menu.addSeparator();
    addCommands (menu, { C::import, C::importAsTracks });

    juce::PopupMenu exports;
    addCommands (exports, { C::exportMidi, C::exportUst });
    menu.addSubMenu (TRANS ("Export"), exports);
    return menu;
}

juce::PopupMenu MainMenuModel::createEditMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader (TRANS ("History"));
    addCommands (menu, { C::undo, C::redo });
    menu.addSeparator();
    menu.addSectionHeader (TRANS ("Selection"));
    addCommands (menu, { C::selectAll, C::selectAllParameters, C::unselect, C::deleteSelection });
    menu.addSeparator();
    menu.addSectionHeader (TRANS ("Clipboard"));
    addCommands (menu, { C::copy, C::cut, C::paste });
    return menu;
}

juce::PopupMenu MainMenuModel::createViewMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader (TRANS ("Arrangement"));
    // Without an arrangement or editor model, the Snapping submenu is shown empty and disabled.
    if (auto* arrangement = model.getArrangementViewModel())
        menu.addSubMenu (TRANS ("Snapping"), createSnappingMenu (arrangement->getCoordinates()));
    else
        menu.addSubMenu (TRANS ("Snapping"), {}, false);
    menu.addSeparator();
    menu.addSectionHeader (TRANS ("Piano Roll"));
    if (auto* editor = model.getEditorModel())
        menu.addSubMenu (TRANS ("Snapping"), createSnappingMenu (editor->getCoordinates()));
    else
        menu.addSubMenu (TRANS ("Snapping"), {}, false);
    menu.addSeparator();
    addCommands (menu, { C::multiEditTool, C::pencilTool, C::lineTool, C::directPitchEditing, C::showMelodyOutline });
    menu.addSeparator();
    menu.addSectionHeader (TRANS ("Side Panels"));
    addCommands (menu, { C::notePropertiesPanel, C::voicePanel, C::libraryPanel, C::dictionaryPanel, C::renderPanel, C::settingsPanel });
    return menu;
}

juce::PopupMenu MainMenuModel::createModifyMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader (TRANS ("Notes"));
    addCommands (menu, { C::insertLyrics });
    menu.addSeparator();
    addCommands (menu, { C::resetPhonemes, C::resetPitchProperties, C::resetTimingProperties });
    menu.addSeparator();
    menu.addSectionHeader (TRANS ("Parameters"));
    addCommands (menu, { C::simplifyParameters, C::createAnchorPoints, C::autoPitchTuning });
    menu.addSeparator();
    menu.addSectionHeader (TRANS ("Score Making"));
    addCommands (menu, { C::snapToGrid });
    menu.addSeparator();
    addCommands (menu, { C::transpose, C::shiftUpOctave, C::shiftDownOctave });
    menu.addSeparator();
    addCommands (menu, { C::mergeIntoGroup, C::disbandGroup });
    return menu;
}

juce::PopupMenu MainMenuModel::createTrackMenu()
{
    juce::PopupMenu menu;
    addCommands (menu, { C::previousTrack, C::nextTrack });
    menu.addSeparator();

    if (auto* project = model.getProject())
        for (auto* track : project->getTracksInDisplayOrder())
        {
            // Instrumental tracks are left out, and the editor's current track is ticked.
            if (track->isInstrumental())
                continue;

            const bool current = track == model.getEditorTrack();
            menu.addItem (track->name, true, current, [this, track] {
                // The track may have gone while the menu was open.
                if (auto* p = model.getProject(); p != nullptr && p->getTracksInDisplayOrder().contains (track))
                    model.setEditorTrack (track, false);
            });
        }

    return menu;
}

juce::PopupMenu MainMenuModel::createProjectMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader (TRANS ("Tracks"));
    addCommands (menu, { C::trackMute, C::trackSolo, C::trackResetMixer });
    menu.addSeparator();
    addCommands (menu, { C::newTrack, C::newInstrumentalTrack });
    // Built now from the project's current tracks.
    menu.addSubMenu (TRANS ("Go to Track"), createTrackMenu());
    menu.addSeparator();
    menu.addSectionHeader (TRANS ("Groups"));

    auto* editor = model.getEditorModel();
    auto* reference = editor != nullptr ? editor->getCurrentReference() : nullptr;

    // The voice menu acts on the editor's current group reference; without one it is disabled.
    if (reference != nullptr)
        menu.addSubMenu (TRANS ("Set Voice"), model.createDatabaseMenu (*reference));
    else
        menu.addSubMenu (TRANS ("Set Voice"), {}, false);

    // Passing the command manager lets the group menu's first items show the manager's shortcuts.
    if (editor != nullptr)
        menu.addSubMenu (TRANS ("Go to Group"), editor->createGroupMenu (&commands));
    else
        menu.addSubMenu (TRANS ("Go to Group"), {}, false);

    return menu;
}

juce::PopupMenu MainMenuModel::createTransportMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader (TRANS ("Playback"));
    addCommands (menu, { C::play, C::pause, C::stop });
    menu.addSeparator();
    menu.addSectionHeader (TRANS ("Position"));
    addCommands (menu, { C::seekToBeginning, C::seekToEnd, C::seekToMeasure });
    return menu;
}

juce::PopupMenu MainMenuModel::createScriptsMenu()
{
    juce::PopupMenu menu;
    addCommands (menu, { C::rescanScripts, C::openScriptsFolder, C::abortAllScripts });
    menu.addSeparator();
    menu.addSectionHeader (TRANS ("Launch Scripts"));

    auto& scripts = model.getScriptCatalogue();
    auto categories = scripts.getCategories();
    // Categories are sorted in natural order ignoring case, e.g. "Tools 2" before "Tools 10". The
    // sort is stable, so ties keep the catalogue's order.
    std::stable_sort (categories.begin(), categories.end(),
                      [] (const juce::String& a, const juce::String& b) { return a.compareNatural (b, false) < 0; });

    for (auto& category : categories)
    {
        // Scripts with no category are listed after the submenus at the top level, not in a
        // submenu.
        if (category.isEmpty())
            continue;

        juce::PopupMenu sub;
        for (auto id : scripts.getCommandsInCategory (category))
            sub.addCommandItem (&commands, id);
        menu.addSubMenu (category, sub);
    }

    for (auto id : scripts.getCommandsInCategory ({}))
        menu.addCommandItem (&commands, id);

    return menu;
}

juce::PopupMenu MainMenuModel::createMiscMenu()
{
    juce::PopupMenu menu;
    addCommands (menu, { C::showHelp });
    menu.addSeparator();
    addCommands (menu, { C::about });
    return menu;
}

//==============================================================================
juce::PopupMenu MainMenuModel::createSnappingMenu (CoordinateSystem& coordinates)
{
    juce::PopupMenu menu;
    // The division in force gets the tick. 1 is a full quarter and 0 turns snapping off.
    const int current = coordinates.getSnapDivision();
    // Items keep a pointer to the coordinate system and set it only when chosen, so it must still
    // exist at that point.
    auto* target = &coordinates;

    menu.addItem (TRANS ("Full Quarter"), true, current == 1, [target] { target->setSnapDivision (1); });

    for (auto choice : CoordinateSystem::snapChoices)
    {
        // 1 is already listed as Full Quarter.
        if (choice == 1)
            continue;

        // E.g. choice 8 gives "1/8 Quarter", and the filled-in text is looked up in the
        // translations again.
        const auto text = TRANS ("_/_ Quarter").replaceFirstOccurrenceOf ("_", "1").replaceFirstOccurrenceOf ("_", juce::String (choice));
        menu.addItem (TRANS (text), true, current == choice, [target, choice] { target->setSnapDivision (choice); });
    }

    menu.addItem (TRANS ("Do Not Snap"), true, current == 0, [target] { target->setSnapDivision (0); });
    return menu;
}

void MainMenuModel::openRecentFile (const juce::File& file)
{
    const auto path = file.getFullPathName();

    // With unsaved changes, the project opens only after the user agrees to discard them. The path
    // is captured by value for that deferred call.
    if (model.hasUnsavedChanges())
        model.getDialogs().confirmDiscardUnsavedChanges ("Open Recent", [this, path] { model.openProject (path); });
    else
        model.openProject (path);
}
