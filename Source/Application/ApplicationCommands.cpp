#include "Application/ApplicationCommands.h"

ApplicationCommands::ApplicationCommands (ApplicationModel& m)
    : model (m)
{
    juce::ignoreUnused (model);
}

ApplicationCommands::~ApplicationCommands() = default;

void ApplicationCommands::fireCommand (juce::CommandID commandId)
{
    sendEvent (new EventCommandFired (commandId));
}

bool ApplicationCommands::perform (const InvocationInfo& info)
{
    fireCommand (info.commandID);
    return true;
}
