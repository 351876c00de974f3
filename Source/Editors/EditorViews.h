#pragma once

#include "Model/ObjectPath.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Stand-ins for the note editor and arrangement views until the real views
    arrive: they take the same calls, paint their name and record what they
    were given. */
class EditorViewPlaceholder : public juce::Component
{
public:
    explicit EditorViewPlaceholder (const juce::String& viewName);

    void paint (juce::Graphics& g) override;

    void handleProjectEvent (const ObjectPath& path, juce::Message* event);
    void handleLayoutEvent (const ObjectPath& path, juce::Message* event);
    void handlePlaybackEvent (const ObjectPath& path, juce::Message* event);

    /** Answers whether the view knew the command. */
    bool performEditCommand (juce::CommandID id);

    std::vector<juce::CommandID> editCommands;
    int projectEvents = 0, layoutEvents = 0, playbackEvents = 0;
};

class BlickBasedEditor : public EditorViewPlaceholder
{
public:
    BlickBasedEditor()
        : EditorViewPlaceholder ("Note Editor") {}

    void handleAutomationEvent (const ObjectPath& path, juce::Message* event) { handleProjectEvent (path, event); }
};

class ArrangementView : public EditorViewPlaceholder
{
public:
    ArrangementView()
        : EditorViewPlaceholder ("Arrangement") {}
};
