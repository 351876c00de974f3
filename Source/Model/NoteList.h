#pragma once

#include "Model/Blick.h"
#include "Model/IntervalIndex.h"
#include "Model/Note.h"
#include "Model/ReadWriteSpinLock.h"

#include <memory>
#include <vector>

/** The notes of a group, sorted by onset, ties by duration (shorter first);
    a note inserted among equal keys goes after them. A note in edit reports
    its pre-edit placement, so the list keeps describing that until the
    group files the note again.

    Threads: the message thread makes every change. Only the structure is
    guarded (the array, the interval index and the range table): the lock
    exclusively for changes, shared for lookups, and the array's critical
    section for each single read or write of it. Note fields are written on
    the message thread without any lock. Off the message thread, call only
    size(), getNoteIndexAt, getLastNoteIndexAt, isNoteOverlapping and
    getOverlapSpanOfNote; indexOf, getNote and every note field belong to
    the message thread, so other threads copy what they need there.
*/
class NoteList
{
public:
    NoteList() = default;
    ~NoteList();

    /** Safe on any thread (the array's own size read is not locked by the framework). */
    int size() const noexcept
    {
        const juce::ScopedLock sl (notes.getLock());
        return notes.size();
    }

    /** Null for an index out of range. */
    Note* getNote (int index) const noexcept { return notes[index]; }

    /** The note's position, found by its key then by identity; -1 when absent. */
    int indexOf (const Note* note) const;

    /** The first note containing t; otherwise the note at or before t (0 at the start). */
    int getNoteIndexAt (Blick::Time t) const;

    /** The last note containing t or at or before it. */
    int getLastNoteIndexAt (Blick::Time t) const;

    /** Whether note i overlaps another note; false for an index out of range. */
    bool isNoteOverlapping (int index) const;

    /** The union of note i's range with every range overlapping it. */
    BlickRange getOverlapSpanOfNote (int index) const;

    /** Takes ownership; inserts in order. Answers the position. */
    int insertNote (Note* note);

    /** Takes ownership of every note and files each in order under one
        exclusive lock. Notes given in order each go after the last, without
        shifting anything. Null entries are skipped. */
    void insertNotes (std::vector<std::unique_ptr<Note>> newNotes);

    /** Takes ownership; inserts at the position (clamped into the list). */
    int insertNoteAt (Note* note, int index);

    /** Takes the note out; deletes it when asked, else hands it back. */
    std::unique_ptr<Note> removeNoteAt (int index, bool deleteNote);

    /** Files note i again under its current placement; answers its new position. */
    int refileNote (int index);

    /** Moves a note to another position, keeping the index in step. */
    void moveNote (int from, int to);

    void clear();

    ReadWriteSpinLock& getLock() const noexcept { return lock; }

private:
    juce::OwnedArray<Note, juce::CriticalSection> notes;
    mutable ReadWriteSpinLock lock;
    IntervalIndex index;
    IntervalIndex::RangeTable table;

    /** These need the exclusive lock held by the caller. */
    int sortedPositionLocked (const Note& note) const;
    void insertLocked (Note* note, int position);
    Note* removeLocked (int position);

    /** These need the shared (or exclusive) lock held by the caller. */
    BlickRange entryLocked (int i) const noexcept;
    int noteIndexAtLocked (Blick::Time t) const;
};
