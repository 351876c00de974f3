#pragma once

#include "Model/BlickGrid.h"
#include "Model/SelectionStateBase.h"

#include <memory>
#include <optional>
#include <vector>

class NoteGroupReference;
class Track;

/** The group-reference part of a selection: selected references in
    selection order without duplicates, with the copies taken when a drag of
    them begins. */
class NoteGroupReferenceSelectable
{
public:
    /** A reference entered or left the selection. With `byRemoval` set the
        reference has already been deleted: its address is for comparison only. */
    class EventGroupSelection : public juce::Message
    {
    public:
        EventGroupSelection (NoteGroupReference* g, bool s, bool r)
            : reference (g)
            , selected (s)
            , byRemoval (r)
        {
        }

        NoteGroupReference* const reference;
        const bool selected;
        const bool byRemoval;
    };

    class EventClearGroups : public juce::Message
    {
    };

    NoteGroupReferenceSelectable() = default;
    virtual ~NoteGroupReferenceSelectable();

    /** Takes ownership of the event. */
    virtual void sendSelectionEvent (juce::Message* event) = 0;

    /** Appends the reference unless it is already selected. */
    void selectGroup (NoteGroupReference* reference);

    /** Like NoteSelectable::unselectNote, for a reference. */
    bool unselectGroup (NoteGroupReference* reference, bool byRemoval);

    bool clearGroups (bool finishEdits);

    void beginEditingSelectedGroups();
    void finishEditingSelectedGroups();

    /** Moves the selection along the track's other references. A main
        group's reference never moves it. */
    void selectAdjacentGroup (bool next);

    /** Selects every reference that overlaps the span from the selection to
        the clicked one, over the tracks between them in display order. */
    void extendSelectionTo (NoteGroupReference* reference);

    bool isGroupSelected (const NoteGroupReference* reference) const;

    //==============================================================================
    /** Moves the selected references from their snapshots (gesture); the
        offset snaps when a grid is given. */
    void offsetSelectedGroups (Blick::Time blickDelta, juce::int32 pitchDelta, std::optional<BlickGrid> grid);

    /** Shifts pitch offsets, keeping each group's notes within low..high
        (the lower limit wins). References without a group are skipped. */
    void transposeSelectedGroups (double semitones, double low, double high);

    /** Snaps the time offsets; nothing without a grid. */
    void snapSelectedGroupsToGrid (const BlickGrid& grid);

    /** Unselects and removes the selected references; never a main one. */
    void deleteSelectedGroups();

    /** Moves the selected references onto another singing track, each at its
        onset-order place, and selects them again. */
    void moveSelectedGroupsToTrack (Track& destination);

    /** Removes each reference that is not a main one from its track, recorded. */
    static void deleteGroupReferences (const std::vector<NoteGroupReference*>& references);

    std::vector<NoteGroupReference*> selectedGroups;
    std::vector<std::unique_ptr<NoteGroupReference>> groupSnapshots;

protected:
    virtual SelectionStateBase& getSelectionState() = 0;

    /** Ends the reference's edit when it is in one; answers whether it was. */
    static bool finishEditOf (NoteGroupReference* reference);

private:
    JUCE_DECLARE_NON_COPYABLE (NoteGroupReferenceSelectable)
};
