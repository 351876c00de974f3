/*
 * Gives each editor view a named, focusable component that paints its name centred on a dark fill.
 * It records what it is given: a count for each of project, layout and playback events, and every
 * edit command id in order. BlickBasedEditor and ArrangementView differ only in their name, and
 * the note editor counts automation events as project events.
 */
#include "Editors/EditorViews.h"

EditorViewPlaceholder::EditorViewPlaceholder (const juce::String& viewName)
{
    setName (viewName);
    setWantsKeyboardFocus (true);
}

void EditorViewPlaceholder::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff202428));
    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.setFont (16.0f);
    g.drawText (getName(), getLocalBounds(), juce::Justification::centred, false);
}

void EditorViewPlaceholder::handleProjectEvent (const ObjectPath&, juce::Message*)
{
    ++projectEvents;
}

void EditorViewPlaceholder::handleLayoutEvent (const ObjectPath&, juce::Message*)
{
    ++layoutEvents;
}

void EditorViewPlaceholder::handlePlaybackEvent (const ObjectPath&, juce::Message*)
{
    ++playbackEvents;
}

bool EditorViewPlaceholder::performEditCommand (juce::CommandID id)
{
    // Every command is recorded and reported as known.
    editCommands.push_back (id);
    return true;
}
