/*
 * Holds copied notes, automation points, note group references and an optional anchor, and pastes
 * them into a group reference, a track or the whole project. Both copy methods first clear the old
 * content, then store the new items and send EventContentChanged. Note onsets and point positions
 * are stored in track time. Each paste clears the target selection inside an operating scope and
 * works out one blick offset from the paste mode. It then inserts undoably through a PasteStep,
 * selecting each pasted item when a selection state is given.
 */
#include "Model/Clipboard.h"

#include "Model/ArrangementSelectionState.h"
#include "Model/Project.h"
#include "Model/Track.h"
#include "Model/TrackInnerSelectionState.h"

#include <algorithm>

/** Begins the paste's undo step right before its first insertion, unless
    clearing the selection already recorded an action that the paste joins. */
class Clipboard::PasteStep
{
public:
    // begun starts as joinCurrentStep: when clearing the selection already recorded an action, no
    // transaction is opened and the insertions land in that same undo step.
    PasteStep (NestedObject& pastedInto, bool joinCurrentStep)
        : target (pastedInto)
        , begun (joinCurrentStep)
    {
    }

    // Called before every insertion, but only the first call can begin a transaction, so a paste
    // that inserts nothing leaves the undo history untouched.
    void beforeInsertion()
    {
        if (! begun)
            target.beginNewTransaction();

        begun = true;
    }

private:
    NestedObject& target;
    bool begun;
};

namespace
{
/** Clears the selection (finishing edits) and marks the paste as the
    state's own operation while it runs. */
class SelectionDuringPaste
{
public:
    explicit SelectionDuringPaste (SelectionStateBase* s)
        : state (s)
    {
        // A null state gets no scope, and clear() then reports false, so the paste opens its own
        // transaction.
        if (state != nullptr)
            scope.emplace (*state);
    }

    /** Answers whether clearing ended an edit. */
    bool clear() { return state != nullptr && state->clearAll (true); }

private:
    SelectionStateBase* state;
    std::optional<SelectionStateBase::OperatingScope> scope;
};
} // namespace

Clipboard::Clipboard()
{
    // Parentless: changes apply at once, unrecorded, and send nothing.
    for (juce::int32 type = 0; type < ParameterType::count; ++type)
        automations[(size_t) type] = std::make_unique<Automation> (type);
}

Clipboard::~Clipboard() = default;

bool Clipboard::hasAutomationContent() const
{
    // Only automation counts here; stored notes and references are not looked at.
    return std::any_of (automations.begin(), automations.end(), [] (const auto& a) { return ! a->getCommittedPoints().empty(); });
}

void Clipboard::clearContent()
{
    notes.clear();

    // Only curves that hold points are cleared, without recording.
    for (auto& curve : automations)
        if (! curve->getCommittedPoints().empty())
            curve->removeAll (false);
}

void Clipboard::copyReferences (const std::vector<NoteGroupReference*>& selected)
{
    // trackIndices is kept parallel to groupReferences: entry i is the source track of reference
    // i.
    groupReferences.clear();
    trackIndices.clear();

    for (auto* reference : selected)
    {
        auto copy = reference->clone();

        // The copy may outlive the project: it names its target by UUID only.
        copy->clearTargetPointer();
        groupReferences.push_back (std::move (copy));

        auto* track = reference->getTrack();
        // -1 marks a reference with no track or whose track has no parent; pasteIntoProject skips
        // those entries.
        trackIndices.push_back (track != nullptr && track->getParent() != nullptr ? track->getIndexInParent() : -1);
    }
}

void Clipboard::storeAnchor (std::optional<Blick::Time> anchorPosition)
{
    // Without an anchor, anchor is 0 and relativeToAnchor pastes get offset 0.
    hasAnchor = anchorPosition.has_value();
    anchor = anchorPosition.value_or (0);
}

void Clipboard::copyFromArrangement (const ArrangementSelectionState& selection, std::optional<Blick::Time> anchorPosition)
{
    clearContent();
    copyReferences (selection.selectedGroups);
    storeAnchor (anchorPosition);
    sendEvent (new EventContentChanged());
}

void Clipboard::copyFromNoteEditor (const TrackInnerSelectionState& selection, std::optional<Blick::Time> anchorPosition)
{
    clearContent();

    const auto* reference = selection.currentReference;
    // Shifting by the reference onset stores track time: with onset 480, a note at group onset 100
    // is kept at 580.
    const auto referenceOnset = reference != nullptr ? reference->getOnset() : 0;

    for (const auto* note : selection.selectedNotes)
    {
        auto copy = note->clone();
        copy->onset += referenceOnset;
        notes.push_back (std::move (copy));
    }

    copyReferences (selection.selectedGroups);

    if (auto* group = selection.getCurrentGroup())
    {
        for (juce::int32 type = 0; type < ParameterType::count; ++type)
        {
            const auto* curve = group->getParameter (type);

            if (curve == nullptr)
                continue;

            for (auto position : selection.selectedPoints[(size_t) type])
            {
                // Exactly at the selected blick; a position without a point is skipped.
                const auto found = curve->getPoints (position, position);

                if (! found.empty())
                    automations[(size_t) type]->add (position + referenceOnset, found.front().second, false);
            }
        }
    }

    storeAnchor (anchorPosition);
    sendEvent (new EventContentChanged());
}

Blick::Time Clipboard::getOffset (juce::int32 mode, Blick::Time position, std::optional<Blick::Time> suppliedStart) const
{
    if (mode == relativeToAnchor)
        return hasAnchor ? position - anchor : 0;

    if (mode != startAtPosition)
        return 0;

    // startAtPosition moves the earliest start to the paste position: supplied start 960, first
    // clipboard point 480, position 2000 gives start 480 and offset 1520.
    auto start = suppliedStart;

    for (const auto& curve : automations)
    {
        const auto& points = curve->getCommittedPoints();

        if (! points.empty())
            start = start.has_value() ? std::min (*start, points.begin()->first) : points.begin()->first;
    }

    return start.has_value() ? position - *start : 0;
}

void Clipboard::pasteNotesAndAutomation (NoteGroup& group, Blick::Time offset, TrackInnerSelectionState* selection, PasteStep& step) const
{
    for (const auto& note : notes)
    {
        auto copy = note->clone();
        copy->onset += offset;
        step.beforeInsertion();
        // A negative returned index leaves nothing to select.
        const auto index = group.addNote (std::move (copy), -1, true);

        if (selection != nullptr && index >= 0)
            selection->selectNote (group.getNote (index));
    }

    for (juce::int32 type = 0; type < ParameterType::count; ++type)
    {
        auto* curve = group.getParameter (type);

        if (curve == nullptr)
            continue;

        std::vector<Blick::Time> added;

        for (const auto& [position, value] : automations[(size_t) type]->getCommittedPoints())
        {
            const auto q = position + offset;

            // Points that would land before 0 are dropped; notes are not checked this way.
            if (q < 0)
                continue;

            step.beforeInsertion();
            // One undoable call per point; its position is selected even when a point already
            // stood there.
            curve->addPoints ({ { q, value } }, true);
            added.push_back (q);
        }

        if (selection != nullptr && ! added.empty())
            selection->selectPoints (type, added);
    }
}

bool Clipboard::pasteIntoGroupReference (NoteGroupReference& reference, juce::int32 mode, Blick::Time position,
                                         TrackInnerSelectionState* selection)
{
    auto* group = reference.getTarget();

    // A reference whose library group is gone has nowhere to paste into.
    if (group == nullptr)
        return false;

    SelectionDuringPaste guard (selection);
    PasteStep step (*group, guard.clear());

    std::optional<Blick::Time> start;

    if (! notes.empty())
        start = notes.front()->onset;

    // Copied positions are in track time, the group's in group time.
    const auto offset = getOffset (mode, position, start) - reference.getOnset();
    // Example: position 1000 and start 400 give 600; minus reference onset 300 gives 300, so a
    // note stored at 400 lands at group time 700, which is 1000 on the track.
    pasteNotesAndAutomation (*group, offset, selection, step);
    // Copied references are never pasted into a group, so false tells the caller that some content
    // was left out.
    return groupReferences.empty();
}

void Clipboard::placeReference (const NoteGroupReference& copied, Track& track, NoteGroup& target, Blick::Time offset,
                                NoteGroupReferenceSelectable* selection, PasteStep& step)
{
    auto copy = copied.clone();
    copy->setTarget (&target);
    // The copy points at the resolved group and moves by the same offset as the notes.
    copy->timeOffset += offset;
    step.beforeInsertion();
    const auto trackIndex = track.addGroupReference (std::move (copy), 0, true);

    if (selection != nullptr)
        selection->selectGroup (track.getGroupReference (trackIndex));
}

bool Clipboard::pasteIntoTrack (Track& track, juce::int32 mode, Blick::Time position, TrackInnerSelectionState* selection)
{
    SelectionDuringPaste guard (selection);
    PasteStep step (track, guard.clear());

    std::optional<Blick::Time> start;

    if (! notes.empty())
        start = notes.front()->onset;

    if (! groupReferences.empty())
        start = start.has_value() ? std::min (*start, groupReferences.front()->getOnset()) : groupReferences.front()->getOnset();

    const auto offset = getOffset (mode, position, start);
    pasteNotesAndAutomation (track.mainGroup, offset, selection, step);

    auto* project = track.getProject();
    bool allPlaced = true;

    for (const auto& copied : groupReferences)
    {
        // References are resolved by UUID in the track's project; a track outside a project places
        // none.
        auto* target = project != nullptr ? project->getNoteGroupByUUID (copied->targetUuid) : nullptr;

        if (target == nullptr)
        {
            allPlaced = false;
            continue;
        }

        placeReference (*copied, track, *target, offset, selection, step);
    }

    return allPlaced;
}

bool Clipboard::pasteIntoProject (Project& project, ArrangementSelectionState* selection, juce::int32 mode, Blick::Time position)
{
    SelectionDuringPaste guard (selection);
    PasteStep step (project, guard.clear());

    std::optional<Blick::Time> start;

    if (! groupReferences.empty())
        start = groupReferences.front()->getOnset();

    const auto offset = getOffset (mode, position, start);
    bool allPlaced = true;

    for (size_t i = 0; i < groupReferences.size(); ++i)
    {
        const auto& copied = groupReferences[i];
        const auto trackIndex = trackIndices[i];
        auto* track = trackIndex >= 0 && trackIndex < project.getNumTracks() ? project.getTrack (trackIndex) : nullptr;
        // Each reference goes back to the track it was copied from, by index. An index out of
        // range, an instrumental track or a group no longer found skips it and makes the result
        // false.
        auto* target = track != nullptr && ! track->isInstrumental() ? project.getNoteGroupByUUID (copied->targetUuid) : nullptr;

        if (target == nullptr)
        {
            allPlaced = false;
            continue;
        }

        placeReference (*copied, *track, *target, offset, selection, step);
    }

    return allPlaced;
}
