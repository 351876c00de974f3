#pragma once

#include "Model/SelectionStateBase.h"

#include <memory>
#include <vector>

class Note;

/** The note part of a selection: selected notes in selection order, with
    the copies taken when a drag of them begins. */
class NoteSelectable
{
public:
    /** A note entered or left the selection. With `byRemoval` set the note
        has already been deleted: its address is for comparison only. */
    class EventNoteSelection : public juce::Message
    {
    public:
        EventNoteSelection (Note* n, bool s, bool r)
            : note (n)
            , selected (s)
            , byRemoval (r)
        {
        }

        Note* const note;
        const bool selected;
        const bool byRemoval;
    };

    class EventClearNotes : public juce::Message
    {
    };

    NoteSelectable() = default;
    virtual ~NoteSelectable();

    /** Takes ownership of the event. */
    virtual void sendSelectionEvent (juce::Message* event) = 0;

    /** Appends the note; a note already selected is left alone (a second
        entry would begin its edit twice in every drag). */
    void selectNote (Note* note);

    /** Takes every entry of the note out. With `byRemoval` clear a note in
        edit has its edit ended; with it set the note is already deleted and
        is never read. Answers whether an edit was ended. */
    bool unselectNote (Note* note, bool byRemoval);

    /** Answers whether an edit was ended. Sends its event also when nothing
        was selected. */
    bool clearNotes (bool finishEdits);

    /** The selection sorted stably by onset, then duration. */
    std::vector<Note*> getSelectedNotes() const;

    void beginEditingSelectedNotes (bool startFromZeroLength);
    void finishEditingSelectedNotes();

    /** Moves a selection to the note after the latest (or before the
        earliest) selected note. */
    void selectAdjacentNote (bool next);

    /** Selects every note between the selection and the clicked note. */
    void extendSelectionTo (Note* note);

    bool isNoteSelected (const Note* note) const;

    std::vector<Note*> selectedNotes;
    std::vector<std::unique_ptr<Note>> noteSnapshots;

protected:
    /** The state this mix-in belongs to, for its operating scope. */
    virtual SelectionStateBase& getSelectionState() = 0;

    /** Ends the note's edit when it is in one; answers whether it was. */
    static bool finishEditOf (Note* note);

private:
    JUCE_DECLARE_NON_COPYABLE (NoteSelectable)
};
