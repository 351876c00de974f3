/*
 * Runs edit sessions on a track's mixer values. beginEdit stores a clone as the snapshot;
 * sendChangeEvents and finishEdit compare the live values with it and send one event for each
 * changed group (gain and pan, mute and solo, display). finishEdit can also record an undo action
 * that holds the values from before and after, then drops the snapshot.
 */
#include "Model/TrackMixer.h"

#include "Model/ActionBase.h"

class TrackMixer::ActionEditingFinalize : public NestedObject::ActionBase
{
public:
    explicit ActionEditingFinalize (const TrackMixer& target)
        : ActionBase (target)
        , mixerAfter (target)
        , mixerBefore (target.editSnapshot != nullptr ? *target.editSnapshot : target)
    {
    }

    bool undo() override { return apply (mixerBefore); }
    bool redo() override { return apply (mixerAfter); }

    const TrackMixer mixerAfter, mixerBefore;

private:
    bool apply (const TrackMixer& values)
    {
        // Looks the live mixer up again, so undo fails harmlessly once it is gone.
        auto* mixer = findTarget<TrackMixer>();

        if (mixer == nullptr)
            return false;

        mixer->beginEdit();
        *mixer = values;
        // Going through an edit sends the change events to listeners, and passing false keeps undo
        // and redo from recording a new action.
        mixer->finishEdit (false);
        return true;
    }
};

TrackMixer::TrackMixer (const TrackMixer& other)
    : NestedObject (other)
{
    *this = other;
}

TrackMixer& TrackMixer::operator= (const TrackMixer& other)
{
    // Only the values are copied; the snapshot of either object is left alone.
    if (this != &other)
    {
        gain = other.gain;
        pan = other.pan;
        mute = other.mute;
        solo = other.solo;
        display = other.display;
    }

    return *this;
}

TrackMixer::~TrackMixer() = default;

void TrackMixer::beginEdit()
{
    // A second beginEdit replaces the snapshot with the current values.
    editSnapshot = clone();
}

void TrackMixer::sendDifferences (bool final)
{
    // Requires a snapshot; both callers check for one first.
    const auto& s = *editSnapshot;

    if (gain != s.gain || pan != s.pan)
        sendEvent (new EventGainPanChange (final));

    if (mute != s.mute || solo != s.solo)
        sendEvent (new EventMuteSoloChange());

    if (display != s.display)
        sendEvent (new EventDisplayStatusChange());
}

void TrackMixer::sendChangeEvents()
{
    if (editSnapshot != nullptr)
        sendDifferences (false);
}

void TrackMixer::finishEdit (bool undoable)
{
    if (editSnapshot == nullptr)
        return;

    sendDifferences (true);

    // Recorded after the final events and before the snapshot is dropped, which the action's
    // constructor still reads.
    if (undoable)
        performAction (new ActionEditingFinalize (*this));

    editSnapshot.reset();
}
