#pragma once

#include "Model/NestedObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ApplicationModel;

/** The command target of the application. Knows no commands yet: a fired
    command travels to the application model as an event. */
class ApplicationCommands : public NestedObject, public juce::ApplicationCommandTarget
{
public:
    class EventCommandFired : public juce::Message
    {
    public:
        explicit EventCommandFired (juce::CommandID id)
            : commandId (id) {}
        const juce::CommandID commandId;
    };

    explicit ApplicationCommands (ApplicationModel& model);
    ~ApplicationCommands() override;

    /** Sends EventCommandFired from this object. */
    void fireCommand (juce::CommandID commandId);

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>&) override {}
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override {}
    bool perform (const InvocationInfo& info) override;

private:
    ApplicationModel& model;
};
