/*
 * Registers the program's colours on the framework look-and-feel, one fixed ARGB colour per id.
 */
#include "UI/ApplicationTheme.h"

ApplicationTheme::ApplicationTheme()
{
    setColour (windowBackgroundColourId, juce::Colour (0xff202124));
    setColour (separatorColourId, juce::Colour (0xff3c4043));
    setColour (lastSeparatorColourId, juce::Colour (0xff5f6368));
    setColour (reinsertionHintColourId, juce::Colour (0x80237191));
}
