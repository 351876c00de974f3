#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's look-and-feel: the framework's own, with the window
    background colour. */
class ApplicationTheme : public juce::LookAndFeel_V4
{
public:
    static constexpr int windowBackgroundColourId = 0xFF10001;

    ApplicationTheme();
};
