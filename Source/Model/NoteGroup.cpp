/*
 * Holds a group's notes in onset order beside one automation curve per parameter type, and records
 * each change as an undoable action that finds the group again by its path. A note edit is a
 * bracket: beginNoteEdit saves onset, duration and a clone of the note, the caller changes fields,
 * and finishNoteEdit refiles the note, records an ActionEditingFinalize and sends overlap or
 * attribute events. notesInEdit and pendingEditRange are shared by all open brackets, the range
 * growing over the overlap span of every note begun since the count was last zero.
 * NoteSegmentIterator walks the group as rests and notes in turn.
 */
#include "Model/NoteGroup.h"

#include "Model/ActionBase.h"

namespace
{
// Compares the fields Note's copy constructor copies; parent and edit state play no part.
bool notesEqual (const Note& a, const Note& b)
{
    return a.lyrics == b.lyrics && a.phonemes == b.phonemes && a.pitch == b.pitch && a.onset == b.onset
           && a.duration == b.duration && a.attributes.equals (b.attributes);
}

// The comparison is strict, so touching ranges such as (0, 10) and (10, 20) are not disjoint and
// get one combined update.
bool rangesDisjoint (BlickRange a, BlickRange b) noexcept
{
    return a.end < b.start || b.end < a.start;
}
} // namespace

//==============================================================================
class NoteGroup::ActionAttributeChange : public NestedObject::ActionBase
{
public:
    ActionAttributeChange (const NoteGroup& target, const juce::String& before, const juce::String& after)
        : ActionBase (target)
        , nameBefore (before)
        , nameAfter (after) {}

    bool undo() override { return apply (nameBefore); }
    bool redo() override { return apply (nameAfter); }

    const juce::String nameBefore, nameAfter;

private:
    // setName runs with undoable false so that replaying the step records no new action; a target
    // that cannot be found fails the step.
    bool apply (const juce::String& n)
    {
        auto* group = findTarget<NoteGroup>();

        if (group == nullptr)
            return false;

        group->setName (n, false);
        return true;
    }
};

class NoteGroup::ActionAddRemoveNote : public AddRemoveActionBase
{
public:
    // The note is cloned here, from what sits at noteIndex now: removeNote builds this action
    // before taking the note out, addNote after putting it in. An empty index records a default
    // note.
    ActionAddRemoveNote (const NoteGroup& target, juce::int32 noteIndex, bool removal)
        : AddRemoveActionBase (target, noteIndex, removal)
        , note (target.getNote (noteIndex) != nullptr ? target.getNote (noteIndex)->clone() : std::make_unique<Note>())
    {
    }

    bool addItem() override
    {
        auto* group = findTarget<NoteGroup>();

        if (group == nullptr)
            return false;

        // Exactly at the recorded index, not at its onset-order place, so
        // ties come back in their old order.
        return group->addNote (note->clone(), index, false) >= 0;
    }

    bool removeItem() override
    {
        auto* group = findTarget<NoteGroup>();
        // Removes at the recorded index without recording again.
        return group != nullptr && group->removeNote (index, false);
    }

    const std::unique_ptr<Note> note;
};

class NoteGroup::ActionEditingFinalize : public NestedObject::ActionBase
{
public:
    ActionEditingFinalize (const NoteGroup& target, juce::int32 before, juce::int32 after, std::unique_ptr<Note> snapshot)
        : ActionBase (target)
        , indexBefore (before)
        , indexAfter (after)
        , noteAfter (target.getNote (after) != nullptr ? target.getNote (after)->clone() : std::make_unique<Note>())
    {
        // noteBefore is the clone made by beginNoteEdit; without one both states are the same, and
        // undo only moves the note back to indexBefore.
        noteBefore = snapshot != nullptr ? snapshot->clone() : noteAfter->clone();
    }

    bool undo() override { return apply (indexAfter, indexBefore, *noteBefore); }
    bool redo() override { return apply (indexBefore, indexAfter, *noteAfter); }

    bool isNoOp() const override
    {
        // A no-op is dropped by TopLevelObject::performAction, so a bracket that changed nothing
        // leaves no undo step.
        return indexBefore == indexAfter && notesEqual (*noteBefore, *noteAfter);
    }

    const juce::int32 indexBefore, indexAfter;
    std::unique_ptr<Note> noteAfter;
    std::unique_ptr<Note> noteBefore;

private:
    // Replays a bracket: opens one on the note at from, overwrites its content, then closes it
    // with forcedIndex to, so that ties end at their recorded index, and with undoable false.
    bool apply (int from, int to, const Note& state)
    {
        auto* group = findTarget<NoteGroup>();

        if (group == nullptr)
            return false;

        auto* note = group->getNote (from);

        // A note in the middle of a drag is left alone.
        if (note == nullptr || note->inEdit)
            return false;

        group->beginNoteEdit (from);
        note->assign (state);
        note->notifyReposition();

        // These tests compare the two recorded states rather than the note, so undo and redo send
        // the same events.
        if (noteBefore->lyrics != noteAfter->lyrics || noteBefore->phonemes != noteAfter->phonemes)
            note->notifyLyricsEdit();

        if (! noteBefore->attributes.equals (noteAfter->attributes))
            note->notifyAttributeEdit();

        group->finishNoteEdit (from, to, false);
        return true;
    }
};

//==============================================================================
NoteSegmentIterator::NoteSegmentIterator (const NoteGroup& g, int noteIndex, bool isRestMode)
    : index (noteIndex)
    , restMode (isRestMode)
    , group (&g)
{
    fetch();
}

// A position is (index, restMode): in rest mode it is the gap before note index, else the note.
// Any index outside [0, n) is invalid, so (n, rest) is the end.
void NoteSegmentIterator::fetch()
{
    const auto n = group->getNumNotes();
    valid = false;
    isRest = false;
    range = {};

    if (index < 0 || index >= n)
        return;

    const auto* note = group->getNote (index);

    if (! restMode)
    {
        range = note->getRange();
        valid = true;
        return;
    }

    // A first note at 480 gives the rest (0, 480); a first note at or before 0 leaves no rest of
    // positive length. Later rests start at the previous note's end, so back-to-back notes have
    // none.
    const auto start = index == 0 ? std::min<Blick::Time> (0, note->getOnset())
                                  : group->getNote (index - 1)->getRange().end;
    range = BlickRange (start, note->getOnset());
    valid = range.getLength() > 0;
    isRest = valid;
}

// From a rest, the note at the same index; from a note, the rest after it, or the next note when
// there is no gap. Past the last note this lands on (n, rest), the end.
bool NoteSegmentIterator::next()
{
    const auto n = group->getNumNotes();

    if (restMode)
    {
        if (index >= n)
            return false; // the end stays the end

        restMode = false;
        fetch();
        return valid;
    }

    ++index;
    restMode = true;
    fetch();

    if (! valid && index < n)
    {
        restMode = false;
        fetch();
    }

    return valid;
}

// From a note, the rest before it, or the previous note when there is no gap; from a rest, the
// note before it.
bool NoteSegmentIterator::previous()
{
    if (! restMode)
    {
        restMode = true;
        fetch();

        if (! valid && index > 0)
        {
            --index;
            restMode = false;
            fetch();
        }

        return valid;
    }

    if (index <= 0)
        return false; // the rest before note 0 is the first segment

    --index;
    restMode = false;
    fetch();
    return valid;
}

Note* NoteSegmentIterator::getNote() const
{
    return valid ? group->getNote (index) : nullptr;
}

//==============================================================================
NoteGroup::NoteGroup (const juce::String& groupName, NestedObject* parentToAttachTo)
    : name (groupName)
    , uuid (juce::Uuid().toDashedString())
{
    setParent (parentToAttachTo);

    // One curve per type, at the index equal to the type, so getParameter (type) and automation
    // paths use the type as index.
    for (int type = 0; type < ParameterType::count; ++type)
        automations.add (new Automation (type, this));
}

NoteGroup::~NoteGroup() = default;

std::unique_ptr<NoteGroup> NoteGroup::clone() const
{
    auto copy = std::make_unique<NoteGroup> (name);
    copy->copyFrom (*this);
    return copy;
}

void NoteGroup::copyFrom (const NoteGroup& other)
{
    if (this == &other)
        return;

    name = other.name;

    // Both groups made ParameterType::count curves in their constructors, so the lists are the
    // same length.
    for (int i = 0; i < automations.size(); ++i)
        *automations.getUnchecked (i) = *other.automations.getUnchecked (i);

    notes.clear();

    // Copies go in at the same index, keeping the order of ties; they are not in edit, so the
    // count and range restart.
    for (int i = 0; i < other.getNumNotes(); ++i)
    {
        auto copy = other.getNote (i)->clone();
        copy->setParent (this);
        notes.insertNoteAt (copy.release(), i);
    }

    notesInEdit = 0;
    pendingEditRange = {};
}

Automation* NoteGroup::getParameter (int type) const noexcept
{
    return automations[type];
}

// An index alone is ambiguous (note 0 and curve 0 are both 0); getChildKind tells the lists apart.
juce::int32 NoteGroup::getIndexOfChild (const NestedObject* child) const
{
    if (auto* curve = dynamic_cast<const Automation*> (child))
        return automations.indexOf (curve);

    if (auto* note = dynamic_cast<const Note*> (child))
        return notes.indexOf (note);

    return -1;
}

juce::int32 NoteGroup::getChildKind (const NestedObject* child) const
{
    if (dynamic_cast<const Automation*> (child) != nullptr)
        return ChildKind::automation;

    if (dynamic_cast<const Note*> (child) != nullptr)
        return ChildKind::note;

    return -1;
}

NestedObject* NoteGroup::getChild (juce::int32 index, juce::int32 kind) const
{
    if (kind == ChildKind::automation)
        return automations[index];

    if (kind == ChildKind::note)
        return notes.getNote (index);

    return nullptr;
}

//==============================================================================
void NoteGroup::setName (const juce::String& newName, bool undoable)
{
    const auto before = name;
    name = newName;
    sendEvent (new EventAttributeChange());

    if (undoable)
        performAction (new ActionAttributeChange (*this, before, newName));
}

void NoteGroup::sendOverlapUpdate (BlickRange span)
{
    // span.end - 1 is the last blick inside the span, whose end is exclusive.
    sendEvent (new EventOverlapStatusUpdate (notes.getNoteIndexAt (span.start), notes.getLastNoteIndexAt (span.end - 1), span));
}

int NoteGroup::addNote (std::unique_ptr<Note> note, int index, bool undoable)
{
    if (note == nullptr)
        return -1;

    note->setParent (this);
    auto* raw = note.release();
    // A negative index files the note by onset; any other index places it exactly there, as undo
    // needs.
    const auto position = index < 0 ? notes.insertNote (raw) : notes.insertNoteAt (raw, index);

    sendEvent (new EventAddRemoveNote (position, false, nullptr));
    sendOverlapUpdate (notes.getOverlapSpanOfNote (position));

    // Recorded after insertion, so the action clones the note at its final position.
    if (undoable)
        performAction (new ActionAddRemoveNote (*this, position, false));

    return position;
}

// Appends without events or undo actions.
void NoteGroup::appendNotes (std::vector<std::unique_ptr<Note>> newNotes)
{
    for (auto& note : newNotes)
        if (note != nullptr)
            note->setParent (this);

    notes.insertNotes (std::move (newNotes));
}

bool NoteGroup::removeNote (int index, bool undoable)
{
    auto* note = notes.getNote (index);

    if (note == nullptr)
        return false;

    // A note still in edit would keep the edit count up for good; end its
    // bracket first, which also files it where its removal can be undone.
    if (note->inEdit)
        index = finishNoteEdit (index, -1, false);

    // Recorded first, because the action clones the note still at index.
    if (undoable)
        performAction (new ActionAddRemoveNote (*this, index, true));

    const auto span = notes.getOverlapSpanOfNote (index);
    const void* address = notes.getNote (index);
    notes.removeNoteAt (index, true);
    sendEvent (new EventAddRemoveNote (index, true, address));

    // An emptied group sends no overlap update.
    if (notes.size() > 0)
        sendOverlapUpdate (span);

    return true;
}

void NoteGroup::beginNoteEdit (int index)
{
    auto* note = notes.getNote (index);

    // Out of range, or already in edit (a second begin would lose the
    // placement the list still files it under).
    if (note == nullptr || note->inEdit)
        return;

    const auto span = notes.getOverlapSpanOfNote (index);
    // The first open bracket starts the range afresh; others widen it, so spans (0, 480) and (960,
    // 1440) give (0, 1440).
    pendingEditRange = notesInEdit == 0 ? span : pendingEditRange.getUnionWith (span);

    note->preEditOnset = note->onset;
    note->preEditDuration = note->duration;
    // The clone supplies the pitch test in finishNoteEdit and the undo state.
    note->editSnapshot = note->clone();
    note->inEdit = true;
    ++notesInEdit;
}

int NoteGroup::finishNoteEdit (int index, int forcedIndex, bool undoable)
{
    auto* note = notes.getNote (index);

    if (note == nullptr)
        return -1;

    // A note not in edit is left where it is.
    if (! note->inEdit)
        return index;

    // Only a change of onset, duration or pitch sends overlap updates; other edits send a single
    // attribute event.
    const bool moved = note->preEditOnset != note->onset || note->preEditDuration != note->duration
                       || (note->editSnapshot != nullptr && note->editSnapshot->pitch != note->pitch);
    // Cleared first, so getOnset and getDuration report the new values rather than the pre-edit
    // ones.
    note->inEdit = false;

    auto newIndex = notes.refileNote (index);

    if (forcedIndex >= 0)
    {
        // The forced index is clamped: with 7 notes, 10 becomes 6.
        forcedIndex = juce::jlimit (0, notes.size() - 1, forcedIndex);
        notes.moveNote (newIndex, forcedIndex);
        newIndex = forcedIndex;
    }

    if (newIndex != index)
        sendEvent (new EventNoteIndexChange (index, newIndex));

    // The snapshot moves into the action, leaving the note without one.
    if (undoable)
        performAction (new ActionEditingFinalize (*this, index, newIndex, std::move (note->editSnapshot)));

    if (moved)
    {
        const auto newSpan = notes.getOverlapSpanOfNote (newIndex);

        // Separate spans are updated apart; touching or overlapping ones are updated once as their
        // union.
        if (rangesDisjoint (pendingEditRange, newSpan))
        {
            sendOverlapUpdate (pendingEditRange);
            sendOverlapUpdate (newSpan);
        }
        else
        {
            sendOverlapUpdate (pendingEditRange.getUnionWith (newSpan));
        }
    }
    else
    {
        sendEvent (new EventNoteAttributeFinalize (newIndex));
    }

    // The range is kept, but the next beginNoteEdit at count zero replaces it.
    --notesInEdit;
    return newIndex;
}

//==============================================================================
NoteSegmentIterator NoteGroup::getFirstSegment() const
{
    // The rest before note 0, or note 0 itself when there is none; an empty group gives the
    // invalid end position.
    NoteSegmentIterator it (*this, 0, true);

    if (! it.valid && getNumNotes() > 0)
    {
        it.restMode = false;
        it.fetch();
    }

    return it;
}

NoteSegmentIterator NoteGroup::getEndSegment() const
{
    return NoteSegmentIterator (*this, getNumNotes(), true);
}

NoteSegmentIterator NoteGroup::findSegmentByOnset (Blick::Time t) const
{
    if (getNumNotes() == 0)
        return NoteSegmentIterator (*this, 0, true);

    const auto c = notes.getLastNoteIndexAt (t);
    const auto* note = getNote (c);
    // The note that covers t by onset, or the rest before it when that note starts after t.
    return NoteSegmentIterator (*this, c, ! (note != nullptr && note->getOnset() <= t));
}

NoteSegmentIterator NoteGroup::findSegmentAt (Blick::Time t) const
{
    const auto n = getNumNotes();

    if (n == 0)
        return getFirstSegment();

    // Clamped, since the index lookup may return a position outside the list.
    auto c = juce::jlimit (0, n - 1, notes.getNoteIndexAt (t));
    const auto range = getNote (c)->getRange();

    // Ranges are half-open: t equal to the note's end is after the note.
    if (range.start <= t && t < range.end)
        return NoteSegmentIterator (*this, c, false);

    // Past the note, the position moves to the rest before the following note; if there is no
    // rest, next() moves on to that note.
    if (t >= range.end && c + 1 < n)
        ++c;

    NoteSegmentIterator it (*this, c, true);

    if (! it.valid)
        it.next();

    return it;
}
