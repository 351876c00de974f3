#pragma once

#include "Model/BlickGrid.h"
#include "Model/SelectionStateBase.h"

#include <memory>
#include <vector>

class Note;
class NoteGroupReference;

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

    //==============================================================================
    // Edits of the selected notes. The gesture operations run inside a
    // selection edit and change values unrecorded; the commands bracket each
    // note's change and record it.

    /** Moves the left or right edge by a pixel distance (gesture). Never
        shorter than one grid step (1/32 quarter without snapping) before
        snapping; with a reference the edge snaps on the track's timeline. */
    void resizeSelectedNotes (bool leftEdge, int pixelDelta, const BlickGrid& grid, const NoteGroupReference* reference);

    /** Shifts pitches, clamped to low..high (low wins when high < low). */
    void transposeSelectedNotes (double semitones, double low, double high);

    /** Snaps both ends on the track's timeline; nothing without a grid. */
    void snapSelectedNotesToGrid (const BlickGrid& grid, const NoteGroupReference* reference);

    void resetTimingOfSelectedNotes();
    void resetPitchPropertiesOfSelectedNotes();
    void resetPhonemesOfSelectedNotes();

    /** Spreads the text's tokens over the selected notes in note order. One
        selected note takes in the following notes the tokens need. */
    void insertLyrics (const juce::String& text, bool patternFill, bool separateIntoCharacters);

    /** The lyric tokens of a text: U+0020 and U+3000 separate (two in a row
        give an empty token), text between two slashes stays one token with
        its slashes; or one token per character, spaces dropped. */
    static juce::StringArray tokenizeLyrics (const juce::String& text, bool separateIntoCharacters);

    /** Removes each note from its group, recorded. */
    static void deleteNotes (const std::vector<Note*>& notes);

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
