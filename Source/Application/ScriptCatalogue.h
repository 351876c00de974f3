#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the menus and commands need of the user scripts: their categories
    and command ids, and the three script commands. Empty until the
    scripting subsystem supplies its own. */
class ScriptCatalogue
{
public:
    virtual ~ScriptCatalogue() = default;

    /** Category names as the scripts declare them, unsorted; "" holds the
        scripts without a category. */
    virtual juce::StringArray getCategories() const { return {}; }
    virtual juce::Array<juce::CommandID> getCommandsInCategory (const juce::String&) const { return {}; }
    virtual bool hasRunningScripts() const { return false; }
    virtual void rescan() {}
    virtual void abortAllScripts() {}
};
