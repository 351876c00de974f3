#pragma once

#include "Model/NestedObject.h"

#include <juce_core/juce_core.h>

/** Gain, pan, mute, solo and display state of a track. A slider drag calls
    beginEdit once, sendChangeEvents on every move and finishEdit at the end. */
class TrackMixer : public NestedObject
{
public:
    class EventGainPanChange : public juce::Message
    {
    public:
        explicit EventGainPanChange (bool f)
            : final (f) {}
        const bool final; ///< clear during a drag, set when the edit finishes
    };

    class EventMuteSoloChange : public juce::Message
    {
    };

    class EventDisplayStatusChange : public juce::Message
    {
    };

    class ActionEditingFinalize;

    TrackMixer() = default;

    /** Copies the values; never the snapshot. */
    TrackMixer (const TrackMixer& other);
    TrackMixer& operator= (const TrackMixer& other);
    ~TrackMixer() override;

    std::unique_ptr<TrackMixer> clone() const { return std::make_unique<TrackMixer> (*this); }

    void beginEdit();

    /** Sends the events for what differs from the snapshot (nothing without one). */
    void sendChangeEvents();

    /** Sends the final events, records the edit when asked and drops the
        snapshot; nothing without a snapshot. */
    void finishEdit (bool undoable);

    double gain = 0.0; ///< dB
    double pan = 0.0;  ///< -1 left .. +1 right
    bool mute = false;
    bool solo = false;
    bool display = true;
    std::unique_ptr<TrackMixer> editSnapshot;

private:
    void sendDifferences (bool final);
};
