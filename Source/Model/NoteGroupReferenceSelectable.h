#pragma once

#include "Model/SelectionStateBase.h"

#include <memory>
#include <vector>

class NoteGroupReference;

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

    std::vector<NoteGroupReference*> selectedGroups;
    std::vector<std::unique_ptr<NoteGroupReference>> groupSnapshots;

protected:
    virtual SelectionStateBase& getSelectionState() = 0;

    /** Ends the reference's edit when it is in one; answers whether it was. */
    static bool finishEditOf (NoteGroupReference* reference);

private:
    JUCE_DECLARE_NON_COPYABLE (NoteGroupReferenceSelectable)
};
