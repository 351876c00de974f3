/*
 * Keeps a group's notes in an owned array sorted by onset, then duration. A parallel table holds
 * each note's range, and an interval index holds those ranges. The array, table and index change
 * together under the write lock. Insertions find their place by an upper-bound binary search on
 * the key, so notes with equal keys keep insertion order, and refiling is a removal followed by
 * that same search. Lookups by time take the shared lock and ask the interval index against the
 * table, while indexOf searches by key and then scans by pointer identity.
 */
#include "Model/NoteList.h"

#include <algorithm>

namespace
{
// Orders by onset, then by duration, so (0, 4) sorts before (0, 8) and both before (4, 2).
bool keyLess (Blick::Time onsetA, Blick::Time durationA, Blick::Time onsetB, Blick::Time durationB) noexcept
{
    return onsetA != onsetB ? onsetA < onsetB : durationA < durationB;
}
} // namespace

NoteList::~NoteList() = default;

// An index outside the table yields an empty BlickRange, which getOverlapSpanOfNote passes
// straight on to the interval index.
BlickRange NoteList::entryLocked (int i) const noexcept
{
    return (i >= 0 && (size_t) i < table.size()) ? table[(size_t) i] : BlickRange();
}

int NoteList::sortedPositionLocked (const Note& note) const
{
    // After every note with an equal key.
    const auto onset = note.getOnset(), duration = note.getDuration();
    int lo = 0, hi = notes.size();

    // Upper-bound search: with keys (0,4), (0,8), (4,4) and a new (0,8), mid 1 is not greater so
    // lo becomes 2, then mid 2 is greater so hi becomes 2, giving position 2, after the existing
    // (0,8).
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        const auto* other = notes.getUnchecked (mid);

        if (keyLess (onset, duration, other->getOnset(), other->getDuration()))
            hi = mid;
        else
            lo = mid + 1;
    }

    return lo;
}

void NoteList::insertLocked (Note* note, int position)
{
    // The table stores this range by value, so later changes to the note's placement reach the
    // table only when the note is refiled.
    const auto range = note->getRange();
    notes.insert (position, note);
    index.insert (range.start, range.end);
    table.insert (table.begin() + position, range);
}

Note* NoteList::removeLocked (int position)
{
    // The range comes from the table, not the note, so the index entry removed is the one inserted
    // even if the note has since changed.
    const auto range = table[(size_t) position];
    index.remove (range.start, range.end);
    table.erase (table.begin() + position);
    return notes.removeAndReturn (position);
}

int NoteList::insertNote (Note* note)
{
    if (note == nullptr)
        return -1;

    const ReadWriteSpinLock::ScopedWriteLock sl (lock);
    const auto position = sortedPositionLocked (*note);
    insertLocked (note, position);
    return position;
}

void NoteList::insertNotes (std::vector<std::unique_ptr<Note>> newNotes)
{
    const ReadWriteSpinLock::ScopedWriteLock sl (lock);
    // Reserves room for every new note at once; null entries are counted too but skipped below.
    notes.ensureStorageAllocated (notes.size() + (int) newNotes.size());

    for (auto& note : newNotes)
    {
        if (note == nullptr)
            continue;

        const auto position = sortedPositionLocked (*note);
        insertLocked (note.release(), position);
    }
}

int NoteList::insertNoteAt (Note* note, int position)
{
    if (note == nullptr)
        return -1;

    const ReadWriteSpinLock::ScopedWriteLock sl (lock);
    // Clamped, so 10 in a list of three becomes 3; the note's key is not consulted for the place.
    position = juce::jlimit (0, notes.size(), position);
    insertLocked (note, position);
    return position;
}

std::unique_ptr<Note> NoteList::removeNoteAt (int position, bool deleteNote)
{
    std::unique_ptr<Note> note;

    {
        const ReadWriteSpinLock::ScopedWriteLock sl (lock);

        if (position < 0 || position >= notes.size())
            return {};

        note.reset (removeLocked (position));
    }

    // Deletion happens after the lock is released; by then the note is already out of the array,
    // table and index.
    if (deleteNote)
        note.reset();

    return note;
}

int NoteList::refileNote (int position)
{
    const ReadWriteSpinLock::ScopedWriteLock sl (lock);

    if (position < 0 || position >= notes.size())
        return -1;

    // Removal uses the filed range and re-insertion the note's current key; a note whose onset
    // moved from 0 to 8 lands after every note keyed at or below its new key.
    auto* note = removeLocked (position);
    const auto newPosition = sortedPositionLocked (*note);
    insertLocked (note, newPosition);
    return newPosition;
}

void NoteList::moveNote (int from, int to)
{
    const ReadWriteSpinLock::ScopedWriteLock sl (lock);
    const auto n = notes.size();

    // from equal to to returns before clamping; a to of 99 among five notes becomes 4, and only
    // the array and table are reordered.
    if (from < 0 || from >= n || from == to)
        return;

    to = juce::jlimit (0, n - 1, to);
    const auto range = table[(size_t) from];
    table.erase (table.begin() + from);
    table.insert (table.begin() + to, range);
    notes.move (from, to);
}

void NoteList::clear()
{
    const ReadWriteSpinLock::ScopedWriteLock sl (lock);
    // OwnedArray::clear deletes the notes as well as dropping them.
    notes.clear();
    index.clear();
    table.clear();
}

int NoteList::indexOf (const Note* note) const
{
    if (note == nullptr)
        return -1;

    const ReadWriteSpinLock::ScopedReadLock sl (lock);
    const auto n = notes.size();
    const auto onset = note->getOnset(), duration = note->getDuration();

    // The first note with the same key, then outwards by identity.
    int lo = 0, hi = n;

    // Lower-bound search for the first note whose key is not below the given note's key.
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        const auto* other = notes.getUnchecked (mid);

        if (keyLess (other->getOnset(), other->getDuration(), onset, duration))
            lo = mid + 1;
        else
            hi = mid;
    }

    // Scanning by pointer from there to the end, then backwards from just before it, finds the
    // note even when its current key no longer matches where it is filed.
    for (int i = lo; i < n; ++i)
        if (notes.getUnchecked (i) == note)
            return i;

    for (int i = std::min (lo, n) - 1; i >= 0; --i)
        if (notes.getUnchecked (i) == note)
            return i;

    return -1;
}

int NoteList::noteIndexAtLocked (Blick::Time t) const
{
    const auto containing = index.getIndicesAt (table, t);

    if (! containing.empty())
        return containing.front();

    auto p = IntervalIndex::findEntryAt (table, t);

    // With no note containing t, the entry findEntryAt returns is stepped back one place when it
    // starts after t; position 0 is kept as is.
    if (p > 0 && (size_t) p < table.size() && table[(size_t) p].start > t)
        --p;

    return p;
}

int NoteList::getNoteIndexAt (Blick::Time t) const
{
    const ReadWriteSpinLock::ScopedReadLock sl (lock);
    return noteIndexAtLocked (t);
}

int NoteList::getLastNoteIndexAt (Blick::Time t) const
{
    const ReadWriteSpinLock::ScopedReadLock sl (lock);
    auto last = IntervalIndex::findEntryAt (table, t);

    // The answer is the largest of findEntryAt's entry and every note containing t.
    for (auto i : index.getIndicesAt (table, t))
        last = std::max (last, i);

    return last;
}

bool NoteList::isNoteOverlapping (int i) const
{
    const ReadWriteSpinLock::ScopedReadLock sl (lock);

    if (i < 0 || (size_t) i >= table.size())
        return false;

    const auto entry = table[(size_t) i];
    // A count of exactly one, the note itself, means no other note overlaps it.
    return index.findOverlapping (entry.start, entry.end).size() != 1;
}

BlickRange NoteList::getOverlapSpanOfNote (int i) const
{
    const ReadWriteSpinLock::ScopedReadLock sl (lock);
    return index.getOverlapSpan (entryLocked (i));
}
