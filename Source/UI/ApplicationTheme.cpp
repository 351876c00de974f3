#include "UI/ApplicationTheme.h"

ApplicationTheme::ApplicationTheme()
{
    setColour (windowBackgroundColourId, juce::Colour (0xff202124));
}
