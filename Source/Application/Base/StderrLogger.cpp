#include "Application/Base/StderrLogger.h"

#include <cstdio>
#include <string>

void StderrLogger::logMessage (const juce::String& message)
{
    // One write per line, so lines from several threads never interleave.
    std::string line = message.toStdString();
    line += '\n';
    std::fwrite (line.data(), 1, line.size(), stderr);
    std::fflush (stderr);
}
