#pragma once

#include <juce_core/juce_core.h>

/** The program's log sink: one line per message on the standard error stream. */
class StderrLogger : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override;
};
