/*
 * Drives playback on the message thread. play, pause, stop and seek set the transport's read
 * position and the remembered playhead. A 33 ms timer, started by setSource, calls tick to follow
 * the source's read position, to wrap or stop at the range end and to notice a transport that ran
 * out. Positions are kept in seconds and are turned into samples only at the transport's prepared
 * rate. Each status change and playhead move goes out as an event.
 */
#include "Application/PlaybackModel.h"

#include <cmath>

namespace
{
// Scripts and commands may hand in any number: below 0 and not-a-number mean
// the start, and so does an infinite value, which no source can reach.
double clampToStart (double seconds) noexcept
{
    return std::isfinite (seconds) && seconds > 0.0 ? seconds : 0.0;
}

// Truncates to a sample position, held far inside the 64-bit range so that
// the transport's own rescaling to the source's rate cannot overflow.
juce::int64 toSamplePosition (double seconds, double sampleRate) noexcept
{
    // Above 2^53 a double no longer holds every integer. For example, 2 s at 48000 Hz gives sample
    // 96000.
    constexpr double limit = 9007199254740992.0; // 2^53
    const auto samples = seconds * sampleRate;
    // The negated test also sends not-a-number to 0, since every comparison with it is false.
    if (! (samples > 0.0))
        return 0;
    return samples >= limit ? (juce::int64) limit : (juce::int64) samples;
}
} // namespace

PlaybackModel::PlaybackModel() = default;

PlaybackModel::~PlaybackModel()
{
    stopTimer();
    transport.setSource (nullptr);
}

void PlaybackModel::setSource (PlaybackSource* newSource)
{
    source = newSource;
    startTimer (33);
}

void PlaybackModel::play (int newStatus)
{
    if (source == nullptr || (newStatus != statusPlaying && newStatus != statusLooping))
        return;

    // From stopped, the source is attached at its own sample rate and the transport is placed at
    // the remembered playhead before it starts. While already playing, only the position jumps,
    // and the status may switch between playing and looping.
    if (status == statusStopped)
    {
        transport.setSource (source, 0, nullptr, (double) source->getSourceSampleRate());
        moveTransportTo (playhead);
        transport.start();
    }
    else
    {
        jumpTo (clampToStart (playRangeStart));
    }

    setStatus (newStatus);
}

void PlaybackModel::pause()
{
    if (status == statusStopped)
        return;

    // This is read while the status is still playing, so getPlayhead returns the live source
    // position rather than the stored playhead.
    playhead = getPlayhead();
    transport.stop();
    transport.setSource (nullptr);
    setStatus (statusStopped);
}

void PlaybackModel::stop()
{
    if (status == statusStopped)
        return;

    transport.stop();
    transport.setSource (nullptr);
    // The playhead keeps a negative range start, as scripts stored it; the
    // transport goes no further back than sample 0.
    moveTransportTo (playRangeStart);
    playhead = playRangeStart;
    setStatus (statusStopped);
    sendEvent (new EventPlayheadMoved (playhead, true));
}

void PlaybackModel::seek (double seconds, bool commit)
{
    const auto target = clampToStart (seconds);

    // An uncommitted seek leaves the transport alone. getPlayhead reports pendingSeek until a
    // committed seek or jumpTo resets it to -1.
    if (commit)
    {
        moveTransportTo (target);
        playhead = target;
        pendingSeek = -1.0;
    }
    else
    {
        pendingSeek = target;
    }

    sendEvent (new EventPlayheadMoved (target, commit));
}

void PlaybackModel::seekToBeginning()
{
    jumpTo (clampToStart (playRangeStart));
}

void PlaybackModel::seekToEnd()
{
    if (playRangeEnd > playRangeStart)
    {
        jumpTo (clampToStart (playRangeEnd));
        return;
    }

    if (source == nullptr)
        return;

    const auto sourceRate = source->getSourceSampleRate();
    if (sourceRate <= 0)
        return;

    jumpTo (clampToStart ((double) source->getTotalLength() / (double) sourceRate));
}

void PlaybackModel::setPlayRange (double start, double end)
{
    // A range that is not a number would reach the playhead and every event.
    if (! std::isfinite (start) || ! std::isfinite (end))
        return;

    playRangeStart = start;
    playRangeEnd = end;
}

double PlaybackModel::getPlayhead() const
{
    // Any value at or above 0 marks a pending seek; -1 marks none.
    if (pendingSeek >= 0.0)
        return pendingSeek;
    if (source == nullptr)
        return 0.0;
    if (status == statusStopped)
        return playhead;

    const auto sourceRate = source->getSourceSampleRate();
    if (sourceRate <= 0)
        return playhead;

    return (double) source->getNextReadPosition() / (double) sourceRate;
}

bool PlaybackModel::handleKeyPress (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::spaceKey)
        return false;

    if (status == statusStopped)
        play (statusPlaying);
    else if (key.getModifiers().isCommandDown())
        stop();
    else
        pause();

    return true;
}

void PlaybackModel::tick()
{
    const auto p = getPlayhead();

    if (p != playhead)
    {
        playhead = p;

        // Only a positive end counts. Example: with a range of 2 to 5 s, a tick at p = 5.03
        // commits the playhead back to 2. When looping, playback goes on; when playing, stop
        // follows.
        if (playRangeEnd > 0.0 && p >= playRangeEnd)
        {
            seek (playRangeStart, true);
            if (status != statusLooping)
                stop();
        }
        else
        {
            sendEvent (new EventPlayheadMoved (p, true));
        }
    }

    // A transport that stopped by itself, for instance at the end of the source, is noticed here
    // and handled as a pause.
    if (status != statusStopped && ! transport.isPlaying())
        pause();
}

void PlaybackModel::timerCallback()
{
    tick();
}

double PlaybackModel::getTransportSampleRate() const noexcept
{
    return transport.getPreparedSampleRate();
}

void PlaybackModel::moveTransportTo (double seconds)
{
    const auto sampleRate = getTransportSampleRate();
    // Before the first prepare the rate is 0 and the transport is not moved, while callers still
    // record the target as the playhead.
    if (sampleRate > 0.0)
        transport.setNextReadPosition (toSamplePosition (juce::jmax (seconds, 0.0), sampleRate));
}

void PlaybackModel::jumpTo (double seconds)
{
    moveTransportTo (seconds);
    playhead = seconds;
    pendingSeek = -1.0;
    sendEvent (new EventPlayheadMoved (seconds, true));
}

void PlaybackModel::setStatus (int newStatus)
{
    const auto previous = status;
    status = newStatus;
    // Only real changes are announced: switching from playing to looping sends one event, while a
    // repeated play (statusPlaying) sends none.
    if (status != previous)
        sendEvent (new EventStatusChanged (status));
}
