/*
 * Keeps the note selection as a list in selection order, with a parallel list of drag snapshots
 * where snapshot i pairs with selected note i. Notes are located inside their parent NoteGroup by
 * a key-then-identity lookup, and edits are begun and finished through that group. Operations that
 * finish edits work on a copy of the selection inside the selection state's operating scope. They
 * skip notes no longer selected, since events and finished edits can change the selection. Each
 * selection change is announced with a newly allocated event handed to sendSelectionEvent.
 */
#include "Model/NoteSelectable.h"

#include "Model/NoteGroup.h"

#include <algorithm>
#include <set>

namespace
{
// Null for a null note or for a parent that is not a NoteGroup.
NoteGroup* groupOf (const Note* note)
{
    return note != nullptr ? dynamic_cast<NoteGroup*> (note->getParent()) : nullptr;
}

// -1 when the note has no group or the group's list does not hold it.
int indexInGroup (const Note* note)
{
    auto* group = groupOf (note);
    return group != nullptr ? group->getNoteList().indexOf (note) : -1;
}
} // namespace

NoteSelectable::~NoteSelectable() = default;

bool NoteSelectable::finishEditOf (Note* note)
{
    if (note == nullptr || ! note->inEdit)
        return false;

    auto* group = groupOf (note);

    if (group == nullptr)
        return false;

    // Looked up right before the call: finishing another note may have
    // moved this one.
    const auto index = group->getNoteList().indexOf (note);

    if (index < 0)
        return false;

    // Each earlier failure answers false without touching the group.
    group->finishNoteEdit (index, -1, true);
    return true;
}

bool NoteSelectable::isNoteSelected (const Note* note) const
{
    return std::find (selectedNotes.begin(), selectedNotes.end(), note) != selectedNotes.end();
}

void NoteSelectable::selectNote (Note* note)
{
    if (note == nullptr || isNoteSelected (note))
        return;

    selectedNotes.push_back (note);
    sendSelectionEvent (new EventNoteSelection (note, true, false));
}

bool NoteSelectable::unselectNote (Note* note, bool byRemoval)
{
    bool found = false;

    // Walks backwards so erasing entry i leaves the unvisited lower entries in place; every
    // duplicate entry of the note is removed.
    for (auto i = selectedNotes.size(); i-- > 0;)
    {
        if (selectedNotes[i] != note)
            continue;

        found = true;
        selectedNotes.erase (selectedNotes.begin() + (std::ptrdiff_t) i);

        // Entry i of the snapshots must keep belonging to note i.
        if (i < noteSnapshots.size())
            noteSnapshots.erase (noteSnapshots.begin() + (std::ptrdiff_t) i);
    }

    if (! found)
        return false;

    // A removed note is already deleted: only its address is used.
    const bool ended = ! byRemoval && finishEditOf (note);
    sendSelectionEvent (new EventNoteSelection (note, false, byRemoval));
    return ended;
}

bool NoteSelectable::clearNotes (bool finishEdits)
{
    bool ended = false;

    if (finishEdits)
    {
        const SelectionStateBase::OperatingScope scope (getSelectionState());
        const auto notes = selectedNotes; // receivers may change the selection

        // finishEditOf is evaluated before the ||, so every selected note has its edit ended
        // instead of stopping after the first success.
        for (auto* note : notes)
            if (isNoteSelected (note))
                ended = finishEditOf (note) || ended;
    }

    // Both lists are emptied and the event sent even when finishEdits is false or nothing was
    // selected.
    selectedNotes.clear();
    noteSnapshots.clear();
    sendSelectionEvent (new EventClearNotes());
    return ended;
}

std::vector<Note*> NoteSelectable::getSelectedNotes() const
{
    auto result = selectedNotes;
    // Stable, so notes with equal onset and duration keep their selection order.
    std::stable_sort (result.begin(), result.end(), [] (const Note* a, const Note* b) {
        if (a->getOnset() != b->getOnset())
            return a->getOnset() < b->getOnset();

        return a->getDuration() < b->getDuration(); });
    return result;
}

void NoteSelectable::beginEditingSelectedNotes (bool startFromZeroLength)
{
    {
        const SelectionStateBase::OperatingScope scope (getSelectionState());
        const auto notes = selectedNotes;

        for (auto* note : notes)
        {
            // A note that left the selection meanwhile may have been deleted.
            if (! isNoteSelected (note))
                continue;

            auto* group = groupOf (note);
            const auto index = indexInGroup (note);

            // A note already in edit is skipped so its edit is not begun twice; the zero length is
            // applied only to notes begun here, after beginNoteEdit.
            if (group == nullptr || index < 0 || note->inEdit)
                continue;

            group->beginNoteEdit (index);

            if (startFromZeroLength)
                note->duration = 0;
        }
    }

    // Snapshots are taken after every edit has begun, so with startFromZeroLength they hold
    // duration 0; existing copies are reused through assign and missing ones cloned, keeping
    // snapshot i paired with note i.
    noteSnapshots.resize (selectedNotes.size());

    for (size_t i = 0; i < selectedNotes.size(); ++i)
    {
        if (noteSnapshots[i] == nullptr)
            noteSnapshots[i] = selectedNotes[i]->clone();
        else
            noteSnapshots[i]->assign (*selectedNotes[i]);
    }
}

void NoteSelectable::finishEditingSelectedNotes()
{
    const SelectionStateBase::OperatingScope scope (getSelectionState());
    const auto notes = selectedNotes;

    for (auto* note : notes)
        if (isNoteSelected (note))
            finishEditOf (note);
}

void NoteSelectable::selectAdjacentNote (bool next)
{
    if (selectedNotes.empty())
        return;

    Note* earliest = selectedNotes.front();
    Note* latest = selectedNotes.front();

    // Strict comparisons, so among notes sharing the earliest or latest onset the one selected
    // first wins.
    for (auto* note : selectedNotes)
    {
        if (note->getOnset() < earliest->getOnset())
            earliest = note;

        if (note->getOnset() > latest->getOnset())
            latest = note;
    }

    auto* pivot = next ? latest : earliest;
    auto* group = groupOf (pivot);
    const auto index = indexInGroup (pivot);

    if (group == nullptr || index < 0)
        return;

    // The latest selected note at index 5 with next set targets index 6; when 6 is not below
    // getNumNotes nothing changes.
    const auto targetIndex = next ? index + 1 : index - 1;

    if (targetIndex < 0 || targetIndex >= group->getNumNotes())
        return;

    // Taken before the clear: finishing edits may refile notes, but never deletes them.
    auto* target = group->getNote (targetIndex);
    clearNotes (true);
    selectNote (target);
}

void NoteSelectable::extendSelectionTo (Note* clicked)
{
    auto* group = groupOf (clicked);

    if (group == nullptr)
        return;

    BlickRange range;
    std::set<int> selectedIndices;

    for (auto* note : selectedNotes)
    {
        const auto noteRange = note->getRange();
        // A zero-length range stands for no range yet; the union grows over every selected note of
        // any group, while only same-group notes count as already selected.
        range = range.getLength() == 0 ? noteRange : range.getUnionWith (noteRange);

        if (groupOf (note) == group)
            selectedIndices.insert (indexInGroup (note));
    }

    // Nothing happens without a selection to extend from.
    if (range.getLength() == 0)
        return;

    range = range.getUnionWith (clicked->getRange());

    // Segments in walking order: the rest before note i is 2i, note i is 2i + 1.
    const auto orderOf = [] (const NoteSegmentIterator& s) { return s.index * 2 + (s.restMode ? 0 : 1); };
    // The walk runs from the segment at range.start through the segment holding range.end - 1,
    // compared by orderOf: the rest before note 3 orders as 6 and note 3 as 7.
    const auto last = group->findSegmentByOnset (range.end - 1);
    std::vector<Note*> toSelect;

    for (auto it = group->findSegmentAt (range.start); it.valid && orderOf (it) <= orderOf (last); it.next())
        if (! it.isRest && selectedIndices.count (it.index) == 0)
            toSelect.push_back (it.getNote());

    // Selection happens after the walk ends, in walking order.
    for (auto* note : toSelect)
        selectNote (note);
}
