#pragma once

#include "Model/Automation.h"
#include "Model/Blick.h"
#include "Model/NoteList.h"

#include <array>

class NoteGroup;

/** Walks a group as alternating rests and notes: the rest before note i,
    then note i, then the rest before note i + 1. A rest is valid only when
    it has a positive length. The end iterator is the rest at the note count. */
class NoteSegmentIterator
{
public:
    NoteSegmentIterator (const NoteGroup& group, int noteIndex, bool isRestMode);

    /** Loads the segment at the current index and mode. */
    void fetch();

    /** One step on, skipping an empty rest; answers `valid`, false at the end. */
    bool next();

    /** One step back, skipping an empty rest but not past the rest before
        note 0; answers `valid`, false when there is no step back. */
    bool previous();

    /** The note of a valid segment (for a rest, the note after it), else null. */
    Note* getNote() const;

    NoteSegmentIterator clone() const { return *this; }

    bool operator== (const NoteSegmentIterator& other) const noexcept
    {
        return group == other.group && index == other.index && restMode == other.restMode;
    }

    bool operator!= (const NoteSegmentIterator& other) const noexcept { return ! operator== (other); }

    int index;
    bool restMode;
    bool valid = false;
    BlickRange range;
    bool isRest = false;
    const NoteGroup* group;
};

/** A named, identified sequence of notes with its seven automation curves.

    Child kinds: 0 automation (index = parameter type), 1 note (index in the list).
*/
class NoteGroup : public NestedObject
{
public:
    /** Member kinds of a group's children in object paths. */
    struct ChildKind
    {
        enum : juce::int32
        {
            automation = 0, ///< index = parameter type
            note = 1        ///< index in the note list
        };
    };

    class EventAddRemoveNote : public juce::Message
    {
    public:
        EventAddRemoveNote (juce::int32 i, bool r, const void* n)
            : index (i)
            , removed (r)
            , note (n) {}

        const juce::int32 index;
        const bool removed;
        const void* const note; ///< the removed note, already deleted: compare only; null on addition
    };

    class EventNoteIndexChange : public juce::Message
    {
    public:
        EventNoteIndexChange (juce::int32 o, juce::int32 n)
            : oldIndex (o)
            , newIndex (n) {}
        const juce::int32 oldIndex, newIndex;
    };

    class EventOverlapStatusUpdate : public juce::Message
    {
    public:
        EventOverlapStatusUpdate (juce::int32 first, juce::int32 last, BlickRange r)
            : firstIndex (first)
            , lastIndex (last)
            , range (r) {}

        const juce::int32 firstIndex, lastIndex;
        const BlickRange range;
    };

    /** An edit ended without moving the note in time or pitch. */
    class EventNoteAttributeFinalize : public juce::Message
    {
    public:
        explicit EventNoteAttributeFinalize (juce::int32 i)
            : index (i) {}
        const juce::int32 index;
    };

    /** The name changed. */
    class EventAttributeChange : public juce::Message
    {
    };

    class ActionAttributeChange;
    class ActionAddRemoveNote;
    class ActionEditingFinalize;

    explicit NoteGroup (const juce::String& groupName = {}, NestedObject* parentToAttachTo = nullptr);
    ~NoteGroup() override;

    /** A copy with a fresh UUID and no parent. */
    std::unique_ptr<NoteGroup> clone() const;

    /** Replaces name, curves and notes; the UUID stays. */
    void copyFrom (const NoteGroup& other);

    const juce::String& getName() const noexcept { return name; }
    const juce::String& getUUID() const noexcept { return uuid; }
    void setUUID (const juce::String& newUuid) { uuid = newUuid; }

    int getNumNotes() const noexcept { return notes.size(); }
    Note* getNote (int index) const noexcept { return notes.getNote (index); }
    Automation* getParameter (int type) const noexcept;

    NoteList& getNoteList() noexcept { return notes; }
    const NoteList& getNoteList() const noexcept { return notes; }

    juce::int32 getIndexOfChild (const NestedObject* child) const override;
    juce::int32 getChildKind (const NestedObject* child) const override;
    NestedObject* getChild (juce::int32 index, juce::int32 kind) const override;

    //==============================================================================
    void setName (const juce::String& newName, bool undoable);

    /** Takes ownership; inserts in order (index < 0) or at the index (past
        the end: appended). Answers the note's index, -1 for no note. */
    int addNote (std::unique_ptr<Note> note, int index, bool undoable);

    /** Takes ownership and appends notes given in onset order, under one
        lock of the list, with no undo record and no events: the bulk path
        of readers filling a group. A note out of order still goes to its
        sorted place. Null entries are skipped. */
    void appendNotes (std::vector<std::unique_ptr<Note>> newNotes);

    /** Deletes the note; a note in edit has its edit ended first. False for
        an index out of range. */
    bool removeNote (int index, bool undoable);

    /** Starts the edit of note i: the list keeps its pre-edit placement. */
    void beginNoteEdit (int index);
    bool isEditingNotes() const noexcept { return notesInEdit > 0; }

    /** Ends the edit of note i, files it again (at `forcedIndex` when that is
        0 or more) and records one action. Answers the new index; -1 for an
        index out of range, the index itself for a note not in edit. */
    int finishNoteEdit (int index, int forcedIndex, bool undoable);

    //==============================================================================
    NoteSegmentIterator getFirstSegment() const;
    NoteSegmentIterator getEndSegment() const;
    NoteSegmentIterator findSegmentByOnset (Blick::Time t) const;
    NoteSegmentIterator findSegmentAt (Blick::Time t) const;

    BlickRange pendingEditRange;
    juce::int32 notesInEdit = 0;

private:
    juce::String name;
    juce::String uuid;
    juce::OwnedArray<Automation> automations;
    NoteList notes;

    void sendOverlapUpdate (BlickRange span);

    JUCE_DECLARE_NON_COPYABLE (NoteGroup)
};
