#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The process's one tooltip window. */
class TooltipSingleton
{
public:
    /** A new tooltip window inside the component (hidden until a tip shows,
        always on top); the previous one is deleted. */
    static juce::TooltipWindow* create (juce::Component& parent);

    static juce::TooltipWindow* getInstance();

    /** Deletes the window, if any. Called while the framework still exists. */
    static void destroy();
};
