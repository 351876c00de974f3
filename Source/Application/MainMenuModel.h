#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ApplicationModel;
class CoordinateSystem;

/** The menu bar of the main window. Every menu is built afresh when it
    opens, from the command table and the current recent files, tracks,
    groups, voices and scripts. */
class MainMenuModel : public juce::MenuBarModel
{
public:
    MainMenuModel (ApplicationModel& model, juce::ApplicationCommandManager& commandManager);
    ~MainMenuModel() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int, int) override {}

    /** "Full Quarter", one "1/c Quarter" per other offered division, "Do
        Not Snap"; choosing sets the division. */
    static juce::PopupMenu createSnappingMenu (CoordinateSystem& coordinates);

    /** A recent path as the menu shows it: whole up to 85 characters, else
        its first and last 40 around " ... ". */
    static juce::String shortenPath (const juce::String& path);

    /** Opens the file, asking first when there are unsaved changes. */
    void openRecentFile (const juce::File& file);

private:
    ApplicationModel& model;
    juce::ApplicationCommandManager& commands;

    juce::PopupMenu createFileMenu();
    juce::PopupMenu createEditMenu();
    juce::PopupMenu createViewMenu();
    juce::PopupMenu createModifyMenu();
    juce::PopupMenu createProjectMenu();
    juce::PopupMenu createTransportMenu();
    juce::PopupMenu createScriptsMenu();
    juce::PopupMenu createMiscMenu();
    juce::PopupMenu createTrackMenu();

    void addCommands (juce::PopupMenu& menu, std::initializer_list<juce::CommandID> ids);

    JUCE_DECLARE_NON_COPYABLE (MainMenuModel)
};
