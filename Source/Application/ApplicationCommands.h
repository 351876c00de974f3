#pragma once

#include "Model/NestedObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ApplicationModel;

/** The command target of the main window: the command table (names, keys,
    enabled and ticked states) and the one entry of every invocation, which
    it turns into an EventCommandFired sent from here. The application model
    receives it first, then the main component. */
class ApplicationCommands : public juce::ApplicationCommandTarget, public NestedObject
{
public:
    class EventCommandFired : public juce::Message
    {
    public:
        explicit EventCommandFired (const juce::ApplicationCommandTarget::InvocationInfo& invocation)
            : info (invocation)
            , commandId (invocation.commandID)
        {
        }

        const juce::ApplicationCommandTarget::InvocationInfo info;
        const juce::CommandID commandId;
    };

    /** Command ids: category × 4096 + number. */
    enum CommandIds : juce::CommandID
    {
        newProject = 0x0001,
        open = 0x0002,
        save = 0x0003,
        saveAs = 0x0004,
        import = 0x0005,
        importAsTracks = 0x0006,
        exportMidi = 0x0007,
        exportUst = 0x0008,

        undo = 0x1001,
        redo = 0x1002,
        copy = 0x1003,
        cut = 0x1004,
        paste = 0x1005,
        deleteSelection = 0x1006,
        selectAll = 0x1007,
        selectAllParameters = 0x1008,
        unselect = 0x1009,

        multiEditTool = 0x2001,
        pencilTool = 0x2002,
        lineTool = 0x2003,
        directPitchEditing = 0x2004,
        showMelodyOutline = 0x2005,
        notePropertiesPanel = 0x2006,
        voicePanel = 0x2007,
        libraryPanel = 0x2008,
        dictionaryPanel = 0x2009,
        renderPanel = 0x200A,
        settingsPanel = 0x200C,

        insertLyrics = 0x3001,
        resetPhonemes = 0x3002,
        resetPitchProperties = 0x3003,
        resetTimingProperties = 0x3004,
        simplifyParameters = 0x3005,
        createAnchorPoints = 0x3006,
        autoPitchTuning = 0x3007,
        snapToGrid = 0x3008,
        transpose = 0x3009,
        shiftUpOctave = 0x300A,
        shiftDownOctave = 0x300B,
        mergeIntoGroup = 0x300C,
        disbandGroup = 0x300D,

        trackMute = 0x4001,
        trackSolo = 0x4002,
        trackResetMixer = 0x4003,
        newTrack = 0x4004,
        newInstrumentalTrack = 0x4005,
        previousTrack = 0x4006,
        nextTrack = 0x4007,
        previousGroup = 0x4008,
        nextGroup = 0x4009,
        mainGroup = 0x400A,

        play = 0x5001,
        pause = 0x5002,
        stop = 0x5003,
        seekToBeginning = 0x5004,
        seekToEnd = 0x5005,
        seekToMeasure = 0x5006,

        rescanScripts = 0x6001,
        openScriptsFolder = 0x6002,
        abortAllScripts = 0x6003,

        showHelp = 0x7001,
        about = 0x7002
    };

    /** The state key each side-panel command's panel saves under. */
    static juce::String getPanelStateKey (juce::CommandID id);

    explicit ApplicationCommands (ApplicationModel& model);
    ~ApplicationCommands() override;

    /** Sends EventCommandFired for an invocation of the command. */
    void fireCommand (juce::CommandID commandId);

    /** The script commands, when scripting exists; none until then. */
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandId, juce::ApplicationCommandInfo& info) override;

    /** Always handled, also when nobody acts on it. */
    bool perform (const InvocationInfo& info) override;

private:
    ApplicationModel& model;

    bool isEnabled (juce::CommandID id) const;
    bool isTicked (juce::CommandID id) const;
};
