/*
 * Implements the track: the main group with its main reference at track index 0, plus owned
 * references kept in onset order at track indices 1 and up. Mutators change state, send an event,
 * and when asked pass an undo action to performAction; actions hold copies and replay through the
 * same mutators with undoable false. Reference edits are bracketed: beginGroupReferenceEdit marks
 * the reference and snapshots it, and finishGroupReferenceEdit takes the snapshot, re-files the
 * reference, records the before and after states, then sends reposition and voice notifications.
 * Copies kept in actions drop their target pointer and are attached again by UUID through the
 * project.
 */
#include "Model/Track.h"

#include "Model/ActionBase.h"
#include "Model/Project.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// Kept copies never hold a pointer into the document; only the UUID.
std::unique_ptr<NoteGroupReference> keptCopy (const NoteGroupReference* reference)
{
    // A null reference still yields a default copy, so an action built for an index out of range
    // holds something to dereference.
    auto copy = reference != nullptr ? reference->clone() : std::make_unique<NoteGroupReference>();
    copy->clearTargetPointer();
    return copy;
}
} // namespace

//==============================================================================
class Track::ActionAttributeChange : public NestedObject::ActionBase
{
public:
    // Carries name and colour together; setName and setDisplayColor each pass the unchanged one
    // for both sides, so undo and redo always write both.
    ActionAttributeChange (const Track& target, juce::String nameB, juce::String nameA, juce::uint32 colourB, juce::uint32 colourA)
        : ActionBase (target)
        , nameBefore (std::move (nameB))
        , nameAfter (std::move (nameA))
        , colourBefore (colourB)
        , colourAfter (colourA)
    {
    }

    bool undo() override { return apply (nameBefore, colourBefore); }
    bool redo() override { return apply (nameAfter, colourAfter); }

    const juce::String nameBefore, nameAfter;
    const juce::uint32 colourBefore, colourAfter;

private:
    bool apply (const juce::String& n, juce::uint32 colour)
    {
        auto* track = findTarget<Track>();

        if (track == nullptr)
            return false;

        // Replayed with undoable false so that undo and redo record no new actions; each setter
        // still sends its own event.
        track->setDisplayColor (colour, false);
        track->setName (n, false);
        return true;
    }
};

class Track::ActionAddRemoveGroupReference : public AddRemoveActionBase
{
public:
    // The copy is taken here, from the reference at trackIndex, so the action must be built while
    // that reference is in the track: after insertion on add, before deletion on remove.
    ActionAddRemoveGroupReference (const Track& target, juce::int32 trackIndex, bool removal)
        : AddRemoveActionBase (target, trackIndex, removal)
        , reference (keptCopy (target.getGroupReference (trackIndex)))
    {
    }

    bool addItem() override
    {
        auto* track = findTarget<Track>();

        if (track == nullptr)
            return false;

        auto* project = track->getProject();

        if (project == nullptr)
            return false;

        // Attached again by UUID: the group may itself have been deleted and
        // brought back since. Without it the reference goes in untargeted.
        auto copy = reference->clone();
        auto* group = project->getNoteGroupByUUID (copy->targetUuid);

        if (group != nullptr)
            copy->setTarget (group);

        // Put back at the recorded track index, which is at least 1, so it goes into that slot
        // rather than into onset order.
        track->addGroupReference (std::move (copy), index, false);
        return true;
    }

    bool removeItem() override
    {
        auto* track = findTarget<Track>();
        return track != nullptr && track->removeGroupReference (index, false);
    }

    const std::unique_ptr<NoteGroupReference> reference;
};

class Track::ActionEditingFinalize : public NestedObject::ActionBase
{
public:
    // Built after the reference has been moved to `after`. Without a snapshot, both copies come
    // from the current reference, so isNoOp then only compares the indices.
    ActionEditingFinalize (const Track& target, juce::int32 before, juce::int32 after, std::unique_ptr<NoteGroupReference> snapshot)
        : ActionBase (target)
        , indexBefore (before)
        , indexAfter (after)
        , referenceBefore (keptCopy (snapshot != nullptr ? snapshot.get() : target.getGroupReference (after)))
        , referenceAfter (keptCopy (target.getGroupReference (after)))
    {
    }

    // Undo moves the reference from its new slot back to the old one with the old values; redo
    // does the reverse.
    bool undo() override { return apply (indexAfter, indexBefore, *referenceBefore); }
    bool redo() override { return apply (indexBefore, indexAfter, *referenceAfter); }

    bool isNoOp() const override
    {
        const auto& a = *referenceBefore;
        const auto& b = *referenceAfter;
        return indexBefore == indexAfter && a.targetUuid == b.targetUuid && a.timeOffset == b.timeOffset
               && a.pitchOffset == b.pitchOffset && a.database == b.database && a.voice.equals (b.voice);
    }

    const juce::int32 indexBefore, indexAfter;
    const std::unique_ptr<NoteGroupReference> referenceBefore, referenceAfter;

private:
    bool apply (int from, int to, const NoteGroupReference& state)
    {
        auto* track = findTarget<Track>();

        if (track == nullptr)
            return false;

        auto* reference = track->getGroupReference (from);

        // A reference already in an edit is left alone, since beginGroupReferenceEdit would
        // replace that edit's snapshot.
        if (reference == nullptr || reference->inEdit)
            return false;

        // The same begin and finish pair as a user edit, with `to` as the forced index, so the
        // re-sort, the index event and the notifications all happen again. A `to` of 0 is not
        // forced, and the main reference (`from` 0) is never moved.
        track->beginGroupReferenceEdit (from);
        reference->assign (state);
        track->finishGroupReferenceEdit (from, to, false);
        return true;
    }
};

// The main reference is marked main and points at this track's own main group; every fixed child
// gets this track as parent.
Track::Track()
{
    mixer.setParent (this);
    mainGroup.setParent (this);
    mainReference.setParent (this);
    mainReference.isMain = true;
    mainReference.setTarget (&mainGroup);
}

Track::~Track() = default;

std::unique_ptr<Track> Track::createInProject (Project& project)
{
    auto track = std::make_unique<Track>();
    track->setParent (&project);
    return track;
}

std::unique_ptr<Track> Track::clone() const
{
    auto copy = std::make_unique<Track>();
    copy->copyFrom (*this);
    return copy;
}

void Track::copyFrom (const Track& other)
{
    if (this == &other)
        return;

    name = other.name;
    displayColor = other.displayColor;
    displayOrder = other.displayOrder;
    renderEnabled = other.renderEnabled;
    mixer = other.mixer;
    // assign copies the other's main reference values, so its target is set back to this track's
    // own group afterwards.
    mainGroup.copyFrom (other.mainGroup);
    mainReference.assign (other.mainReference);
    mainReference.setTarget (&mainGroup);

    references.clear();

    for (auto* reference : other.references)
    {
        auto* copy = references.add (reference->clone().release());
        copy->setParent (this);
    }
}

void Track::setParent (NestedObject* newParent)
{
    // Only a Project parent triggers the lookup; a reference whose UUID is not found has its
    // pointer cleared rather than kept.
    if (auto* project = dynamic_cast<Project*> (newParent))
    {
        for (auto* reference : references)
        {
            if (auto* group = project->getNoteGroupByUUID (reference->targetUuid))
                reference->setTarget (group);
            else
                reference->clearTargetPointer();
        }
    }

    NestedObject::setParent (newParent);
}

juce::int32 Track::getIndexOfChild (const NestedObject* child) const
{
    // Fixed children answer 0; a reference answers its position in references (track index minus
    // 1), matching the index getChild takes for ChildKind::reference.
    if (child == &mainGroup || child == &mainReference || child == &mixer)
        return 0;

    for (int i = 0; i < references.size(); ++i)
        if (references.getUnchecked (i) == child)
            return i;

    return -1;
}

juce::int32 Track::getChildKind (const NestedObject* child) const
{
    // Checked in this order so that the main reference is told apart from other references before
    // the general NoteGroupReference test.
    if (dynamic_cast<const NoteGroup*> (child) != nullptr)
        return ChildKind::mainGroup;

    if (child == &mainReference)
        return ChildKind::mainReference;

    if (dynamic_cast<const NoteGroupReference*> (child) != nullptr)
        return ChildKind::reference;

    if (dynamic_cast<const TrackMixer*> (child) != nullptr)
        return ChildKind::mixer;

    return -1;
}

NestedObject* Track::getChild (juce::int32 index, juce::int32 kind) const
{
    switch (kind)
    {
        case ChildKind::mainGroup:
            return const_cast<NoteGroup*> (&mainGroup);
        case ChildKind::mainReference:
            return const_cast<NoteGroupReference*> (&mainReference);
        case ChildKind::reference:
            return references[index];
        case ChildKind::mixer:
            return const_cast<TrackMixer*> (&mixer);
        default:
            return nullptr;
    }
}

Project* Track::getProject() const noexcept
{
    return dynamic_cast<Project*> (getParent());
}

void Track::setName (const juce::String& newName, bool undoable)
{
    // The action is built before the assignment so it captures the old name; it is recorded even
    // when the name does not change.
    auto* action = undoable ? new ActionAttributeChange (*this, name, newName, displayColor, displayColor) : nullptr;
    name = newName;
    sendEvent (new EventAttributeChange());

    if (action != nullptr)
        performAction (action);
}

void Track::setDisplayColor (juce::uint32 argb, bool undoable)
{
    auto* action = undoable ? new ActionAttributeChange (*this, name, name, displayColor, argb) : nullptr;
    displayColor = argb;
    sendEvent (new EventAttributeChange());

    if (action != nullptr)
        performAction (action);
}

void Track::setRenderEnabled (bool shouldRender)
{
    if (renderEnabled == shouldRender)
        return;

    renderEnabled = shouldRender;

    // Not recorded as an action, so the project is told of the change directly; an unchanged value
    // returns early and sends nothing.
    if (auto* project = getProject())
        project->markUnrecordedChange();

    sendEvent (new EventAttributeChange());
}

Blick::Time Track::getDuration() const
{
    // Starts from the main reference, so a track with no other references reports its end.
    auto latest = mainReference.getEnd();

    for (auto* reference : references)
        latest = std::max (latest, reference->getEnd());

    return latest;
}

NoteGroupReference* Track::getGroupReference (int trackIndex) const noexcept
{
    if (trackIndex == 0)
        return const_cast<NoteGroupReference*> (&mainReference);

    return references[trackIndex - 1];
}

// Relies on references already being sorted. Example: onset and duration pairs (0,10), (100,20),
// (100,50), (200,10); a new (100,50) passes the first three, since 50 is not below 20 or 50, and
// stops at onset 200, giving position 3, track index 4.
int Track::sortedReferencePosition (const NoteGroupReference& reference) const
{
    // After every reference with an equal key.
    const auto onset = reference.getOnset(), duration = reference.getDuration();
    int position = 0;

    for (auto* other : references)
    {
        const auto otherOnset = other->getOnset();

        if (onset < otherOnset || (onset == otherOnset && duration < other->getDuration()))
            break;

        ++position;
    }

    return position;
}

int Track::addGroupReference (std::unique_ptr<NoteGroupReference> reference, int trackIndex, bool undoable)
{
    if (reference == nullptr)
        return -1;

    reference->isMain = false;
    reference->setParent (this);
    // An explicit index is clamped, not sorted: index 10 with 3 references gives min(9, 3) = 3, an
    // append at track index 4.
    const auto position = trackIndex < 1 ? sortedReferencePosition (*reference)
                                         : std::min (trackIndex - 1, references.size());
    references.insert (position, reference.release());
    const auto newIndex = position + 1;

    sendEvent (new EventAddRemoveGroupReference (newIndex, false, nullptr));

    // Recorded after insertion because the action copies the reference at newIndex.
    if (undoable)
        performAction (new ActionAddRemoveGroupReference (*this, newIndex, false));

    return newIndex;
}

bool Track::removeGroupReference (int trackIndex, bool undoable)
{
    if (trackIndex < 1 || trackIndex > references.size())
        return false;

    // Recorded before removal so the action can still copy the reference.
    if (undoable)
        performAction (new ActionAddRemoveGroupReference (*this, trackIndex, true));

    // The address is taken before remove deletes the reference; the event passes it for comparison
    // only.
    const void* address = references.getUnchecked (trackIndex - 1);
    references.remove (trackIndex - 1);
    sendEvent (new EventAddRemoveGroupReference (trackIndex, true, address));
    return true;
}

std::unique_ptr<NoteGroupReference> Track::releaseGroupReference (int trackIndex)
{
    if (trackIndex < 1 || trackIndex > references.size())
        return {};

    // Always recorded, unlike removeGroupReference. removeAndReturn hands the reference out
    // undeleted, and its parent is cleared.
    performAction (new ActionAddRemoveGroupReference (*this, trackIndex, true));

    std::unique_ptr<NoteGroupReference> reference (references.removeAndReturn (trackIndex - 1));
    reference->setParent (nullptr);
    sendEvent (new EventAddRemoveGroupReference (trackIndex, true, reference.get()));
    return reference;
}

void Track::beginGroupReferenceEdit (int trackIndex)
{
    auto* reference = getGroupReference (trackIndex);

    if (reference == nullptr)
        return;

    reference->inEdit = true;
    reference->makeSnapshot();
}

int Track::finishGroupReferenceEdit (int trackIndex, int forcedTrackIndex, bool undoable)
{
    auto* reference = getGroupReference (trackIndex);

    if (reference == nullptr)
        return -1;

    // The snapshot comes out first, so the reference reports its new placement.
    auto snapshot = reference->takeSnapshot();
    reference->inEdit = false;

    // Without a matching begin there is no snapshot: nothing is moved or recorded, and inEdit is
    // still cleared.
    if (snapshot == nullptr)
        return trackIndex;

    auto newIndex = trackIndex;

    if (trackIndex >= 1)
    {
        // Taken out first so its own position does not count while the sorted slot is found among
        // the others.
        auto* owned = references.removeAndReturn (trackIndex - 1);
        const auto position = sortedReferencePosition (*owned);
        references.insert (position, owned);
        newIndex = position + 1;

        if (forcedTrackIndex > 0)
        {
            // Clamped to 1..size: with 3 references a forced index of 7 gives 3.
            const auto forced = juce::jlimit (1, references.size(), forcedTrackIndex);
            references.move (newIndex - 1, forced - 1);
            newIndex = forced;
        }

        if (newIndex != trackIndex)
            sendEvent (new EventGroupReferenceIndexChange (trackIndex, newIndex));
    }

    // Both comparisons run before the snapshot is moved into the action.
    const bool repositioned = reference->isRepositionedFrom (snapshot.get());
    const bool voiceChanged = reference->isVoiceChangedFrom (snapshot.get());

    if (undoable)
        performAction (new ActionEditingFinalize (*this, trackIndex, newIndex, std::move (snapshot)));

    if (repositioned)
        reference->notifyReposition (true);

    if (voiceChanged)
        reference->notifyVoiceChange (true);

    return newIndex;
}
