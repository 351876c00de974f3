#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's look-and-feel: the framework's own, with the window
    background and overlay colours. */
class ApplicationTheme : public juce::LookAndFeel_V4
{
public:
    static constexpr int windowBackgroundColourId = 0xFF10001;

    /** The main window's overlays: separators, the last separator and the
        drop hint of a dragged layout item. */
    static constexpr int separatorColourId = 0x0FF40001;
    static constexpr int lastSeparatorColourId = 0x0FF20002;
    static constexpr int reinsertionHintColourId = 0x0FF0B002;

    ApplicationTheme();
};
