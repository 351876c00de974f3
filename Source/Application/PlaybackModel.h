#pragma once

#include "Application/Base/PlaybackSource.h"
#include "Application/PlaybackTransport.h"
#include "Model/NestedObject.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The program's transport: which source plays, whether it plays, where the
    playhead is, a pending seek and an optional play range, all in seconds.

    Every change is announced as an event of this object. Used on the message
    thread only; the audio thread only pulls blocks through the transport.
*/
class PlaybackModel : public NestedObject,
                      public juce::Timer
{
public:
    enum Status
    {
        statusPlaying = 0,
        statusLooping = 1,
        statusStopped = 2
    };

    /** The playhead moved. `committed` is false only for a seek that merely
        recorded a pending target. */
    class EventPlayheadMoved : public juce::Message
    {
    public:
        EventPlayheadMoved (double p, bool c)
            : position (p)
            , committed (c) {}

        const double position;
        const bool committed;
    };

    /** The status changed to `status` (0 playing, 1 looping, 2 stopped). */
    class EventStatusChanged : public juce::Message
    {
    public:
        explicit EventStatusChanged (int s)
            : status (s) {}

        const int status;
    };

    PlaybackModel();
    ~PlaybackModel() override;

    /** Sets the source to play (not owned, may be null) and (re)starts the
        33 ms timer. Playback is neither stopped nor started. */
    void setSource (PlaybackSource* newSource);

    /** Starts playing (0) or looping (1); while already playing, jumps back
        to the range start. Nothing happens without a source. */
    void play (int newStatus);

    /** Stops where playback is. Only while playing or looping. */
    void pause();

    /** Stops and returns to the range start. Only while playing or looping. */
    void stop();

    /** Moves the playhead to `seconds` (at least 0). Without `commit` the
        target is only recorded as pending; the transport stays. */
    void seek (double seconds, bool commit);

    void seekToBeginning();

    /** To the range end when the range has one beyond its start, otherwise to
        the end of the source. */
    void seekToEnd();

    /** Stores the range; an end of 0 or less means no end. No event. A
        value that is not finite leaves the range as it was. */
    void setPlayRange (double start, double end);

    double getPlayRangeStart() const noexcept { return playRangeStart; }
    double getPlayRangeEnd() const noexcept { return playRangeEnd; }

    /** The pending seek when there is one, else the position of playback. */
    double getPlayhead() const;

    int getStatus() const noexcept { return status; }

    /** The space bar plays, pauses, or with the command key stops. Answers
        whether the key was used. */
    bool handleKeyPress (const juce::KeyPress& key);

    /** The transport, for the application's audio player. */
    PlaybackTransport& getTransport() noexcept { return transport; }

    /** One step of the timer: follows the source's position, handles the
        range end and a transport that ran out. */
    void tick();

    void timerCallback() override;

private:
    double getTransportSampleRate() const noexcept;

    /** Moves the transport when it knows its rate; never before sample 0. */
    void moveTransportTo (double seconds);

    /** Moves transport and playhead to `seconds`, clears the pending seek
        and announces the move. */
    void jumpTo (double seconds);

    void setStatus (int newStatus);

    double playRangeStart = 0.0;
    double playRangeEnd = 0.0;
    double playhead = 0.0;
    double pendingSeek = -1.0;
    int status = statusStopped;
    PlaybackSource* source = nullptr;
    PlaybackTransport transport;

    JUCE_DECLARE_NON_COPYABLE (PlaybackModel)
};
