/*
 * Keeps the note editor's selected control points as one sorted list of positions per parameter
 * type, and moves them into and out of the drag state of the current group's curves.
 * beginEditingPoints hands each non-empty list to its curve's beginEdit and empties it.
 * finishEditingPoints reads back the positions still in flight, commits every curve and makes
 * those positions the new lists. The combined begin, finish and clear calls forward to the point,
 * note and reference versions. Each selection change is announced through sendSelectionEvent.
 */
#include "Model/TrackInnerSelectionState.h"

#include "Model/Track.h"

#include <algorithm>

namespace
{
bool isValidType (juce::int32 type) noexcept
{
    // Rejects negative types and types at or past count, so the later (size_t) type index into
    // selectedPoints stays inside the array.
    return type >= 0 && type < ParameterType::count;
}

/** The positions of the points a drag holds, sorted. */
std::vector<Blick::Time> inEditPositions (const Automation& curve)
{
    std::vector<Blick::Time> result;

    // A curve with no drag has no points in flight, so the result is empty.
    if (! curve.isEditing())
        return result;

    const auto& committed = curve.getCommittedPoints();

    // A point counts as in flight when its position is not a key of the committed points.
    for (const auto& point : curve.getAllPoints())
        if (committed.count (point.first) == 0)
            result.push_back (point.first);

    return result;
}
} // namespace

TrackInnerSelectionState::~TrackInnerSelectionState() = default;

NoteGroup* TrackInnerSelectionState::getCurrentGroup() const noexcept
{
    return currentReference != nullptr ? currentReference->getTarget() : nullptr;
}

void TrackInnerSelectionState::selectPoints (juce::int32 type, const std::vector<Blick::Time>& blicks)
{
    if (! isValidType (type))
        return;

    auto& list = selectedPoints[(size_t) type];

    // upper_bound places a value after any equal ones, so duplicates are kept: with {10, 20},
    // inserting 20 puts it at index 2. Each insert shifts the tail of the vector.
    for (auto blick : blicks)
        list.insert (std::upper_bound (list.begin(), list.end(), blick), blick);

    // One event per call, sent even when blicks is empty.
    sendSelectionEvent (new EventParameterSelection (type, true));
}

void TrackInnerSelectionState::selectAllPointsOfParameter (juce::int32 type)
{
    auto* group = getCurrentGroup();

    if (group == nullptr || ! isValidType (type))
        return;

    auto& list = selectedPoints[(size_t) type];

    // Positions are appended in the curve's order without merging, so a point that is already
    // selected is listed a second time.
    for (const auto& point : group->getParameter (type)->getCommittedPoints())
        list.push_back (point.first);

    sendSelectionEvent (new EventParameterSelection (type, true));
}

bool TrackInnerSelectionState::clearParameters (bool finishEdits)
{
    bool ended = false;

    // Drags are committed only when finishEdits is set and there is a current group; the lists are
    // emptied in every case.
    if (auto* group = getCurrentGroup(); finishEdits && group != nullptr)
    {
        const OperatingScope scope (*this);

        for (juce::int32 type = 0; type < ParameterType::count; ++type)
        {
            if (auto* curve = group->getParameter (type); curve != nullptr && curve->isEditing())
            {
                curve->finishEdit();
                ended = true;
            }
        }
    }

    for (auto& list : selectedPoints)
        list.clear();

    // Sent even when every list was already empty.
    sendSelectionEvent (new EventClearParameters());
    return ended;
}

void TrackInnerSelectionState::beginEditingPoints()
{
    auto* group = getCurrentGroup();

    if (group == nullptr)
        return;

    const OperatingScope scope (*this);

    for (juce::int32 type = 0; type < ParameterType::count; ++type)
    {
        // list refers to the stored vector, so the copy below must be taken before it is cleared.
        auto& list = selectedPoints[(size_t) type];
        auto* curve = group->getParameter (type);

        // A curve already being dragged keeps its drag: beginning again
        // would drop the points in flight.
        if (list.empty() || curve == nullptr || curve->isEditing())
            continue;

        const auto positions = list;
        // While the drag lasts, this type's selection lives only in the curve's in-edit points.
        list.clear();
        curve->beginEdit (positions);
    }
}

void TrackInnerSelectionState::finishEditingPoints()
{
    auto* group = getCurrentGroup();

    if (group == nullptr)
        return;

    const OperatingScope scope (*this);

    // Collected before any curve is committed: committing one curve sends a
    // change that its receivers may answer by clearing the point selection,
    // which would finish and forget the others.
    std::array<std::vector<Blick::Time>, ParameterType::count> moved;

    // Types without a curve, or whose curve has no drag, get an empty list here.
    for (juce::int32 type = 0; type < ParameterType::count; ++type)
        if (auto* curve = group->getParameter (type))
            moved[(size_t) type] = inEditPositions (*curve);

    for (juce::int32 type = 0; type < ParameterType::count; ++type)
        if (auto* curve = group->getParameter (type); curve != nullptr && curve->isEditing())
            curve->finishEdit();

    // Replaces every list, so a type whose curve was not being dragged loses any positions it
    // held.
    selectedPoints = std::move (moved);
}

void TrackInnerSelectionState::beginEditingSelection()
{
    // Points first, then notes, then references.
    beginEditingPoints();
    beginEditingSelectedNotes (false);
    beginEditingSelectedGroups();
}

void TrackInnerSelectionState::finishEditingSelection()
{
    // One scope spans all three finishes.
    const OperatingScope scope (*this);
    finishEditingPoints();
    finishEditingSelectedNotes();
    finishEditingSelectedGroups();
}

bool TrackInnerSelectionState::hasSelectedContent() const
{
    // During a point drag the dragged types' lists are empty, so points alone count as content
    // only outside a drag.
    return ! selectedNotes.empty() || ! selectedGroups.empty() || std::any_of (selectedPoints.begin(), selectedPoints.end(), [] (const auto& list) { return ! list.empty(); });
}

bool TrackInnerSelectionState::hasUnfinishedEdits() const
{
    // A selected note or reference marked inEdit, or any curve of the current group with a drag
    // (selected or not), counts as unfinished.
    if (std::any_of (selectedNotes.begin(), selectedNotes.end(), [] (const Note* n) { return n->inEdit; }))
        return true;

    if (std::any_of (selectedGroups.begin(), selectedGroups.end(), [] (const NoteGroupReference* r) { return r->inEdit; }))
        return true;

    if (auto* group = getCurrentGroup())
        for (juce::int32 type = 0; type < ParameterType::count; ++type)
            if (auto* curve = group->getParameter (type); curve != nullptr && curve->isEditing())
                return true;

    return false;
}

bool TrackInnerSelectionState::clearAll (bool finishEdits)
{
    // Without a current reference nothing is cleared.
    if (currentReference == nullptr)
        return false;

    const OperatingScope scope (*this);
    // Each result is stored before they are combined, so all three clears run even when an earlier
    // one returns true.
    const bool notesEnded = clearNotes (finishEdits);
    const bool groupsEnded = clearGroups (finishEdits);
    const bool pointsEnded = clearParameters (finishEdits);
    return notesEnded || groupsEnded || pointsEnded;
}
