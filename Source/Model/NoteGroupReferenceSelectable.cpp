/*
 * Keeps the ordered list of selected note group references, with a parallel list of clones taken
 * when an edit of the selection begins, so that both lists share indices. Selecting, unselecting
 * and clearing send selection events. Edits are begun and finished through the owning track by the
 * reference's current track index. Loops that call into tracks walk a copy of the selection inside
 * an operating scope and check membership again, because event receivers may change the selection
 * meanwhile.
 */
#include "Model/NoteGroupReferenceSelectable.h"

#include "Model/Project.h"
#include "Model/Track.h"

#include <algorithm>
#include <climits>

NoteGroupReferenceSelectable::~NoteGroupReferenceSelectable() = default;

bool NoteGroupReferenceSelectable::finishEditOf (NoteGroupReference* reference)
{
    // A reference that is not being edited, or has no track, has nothing to finish. Every other
    // case counts as ended, and -1 lets the track choose the new index.
    if (reference == nullptr || ! reference->inEdit)
        return false;

    auto* track = reference->getTrack();

    if (track == nullptr)
        return false;

    // Looked up right before the call: finishing another reference may
    // have refiled this one.
    track->finishGroupReferenceEdit (reference->getIndexInTrack(), -1, true);
    return true;
}

bool NoteGroupReferenceSelectable::isGroupSelected (const NoteGroupReference* reference) const
{
    return std::find (selectedGroups.begin(), selectedGroups.end(), reference) != selectedGroups.end();
}

void NoteGroupReferenceSelectable::selectGroup (NoteGroupReference* reference)
{
    if (reference == nullptr || isGroupSelected (reference))
        return;

    selectedGroups.push_back (reference);
    sendSelectionEvent (new EventGroupSelection (reference, true, false));
}

bool NoteGroupReferenceSelectable::unselectGroup (NoteGroupReference* reference, bool byRemoval)
{
    bool found = false;

    // The loop walks backwards so that erasing does not shift indices it has yet to visit. Every
    // copy of the reference is removed, along with its snapshot at the same index, when there is
    // one.
    for (auto i = selectedGroups.size(); i-- > 0;)
    {
        if (selectedGroups[i] != reference)
            continue;

        found = true;
        selectedGroups.erase (selectedGroups.begin() + (std::ptrdiff_t) i);

        if (i < groupSnapshots.size())
            groupSnapshots.erase (groupSnapshots.begin() + (std::ptrdiff_t) i);
    }

    if (! found)
        return false;

    // A removed reference is already deleted: only its address is used.
    const bool ended = ! byRemoval && finishEditOf (reference);
    sendSelectionEvent (new EventGroupSelection (reference, false, byRemoval));
    return ended;
}

bool NoteGroupReferenceSelectable::clearGroups (bool finishEdits)
{
    bool ended = false;

    if (finishEdits)
    {
        const SelectionStateBase::OperatingScope scope (getSelectionState());
        const auto references = selectedGroups; // receivers may change the selection

        for (auto* reference : references)
            if (isGroupSelected (reference))
                ended = finishEditOf (reference) || ended;
    }

    selectedGroups.clear();
    groupSnapshots.clear();
    sendSelectionEvent (new EventClearGroups());
    return ended;
}

void NoteGroupReferenceSelectable::beginEditingSelectedGroups()
{
    if (selectedGroups.empty())
        return;

    // Snapshots are taken for every selected reference, including those already in edit, before
    // any begin call. This keeps them aligned by index and holding the pre-edit values.
    groupSnapshots.clear();

    for (auto* reference : selectedGroups)
        groupSnapshots.push_back (reference->clone());

    const SelectionStateBase::OperatingScope scope (getSelectionState());
    const auto references = selectedGroups;

    for (auto* reference : references)
    {
        // A second begin would replace the snapshot that undo returns to.
        if (! isGroupSelected (reference) || reference->inEdit)
            continue;

        if (auto* track = reference->getTrack())
            track->beginGroupReferenceEdit (reference->getIndexInTrack());
    }
}

void NoteGroupReferenceSelectable::finishEditingSelectedGroups()
{
    const SelectionStateBase::OperatingScope scope (getSelectionState());
    const auto references = selectedGroups;

    for (auto* reference : references)
        if (isGroupSelected (reference))
            finishEditOf (reference);
}

void NoteGroupReferenceSelectable::selectAdjacentGroup (bool next)
{
    if (selectedGroups.empty())
        return;

    // Comparisons are strict, so on equal onsets the reference selected earliest wins.
    auto* earliest = selectedGroups.front();
    auto* latest = selectedGroups.front();

    for (auto* reference : selectedGroups)
    {
        if (reference->getOnset() < earliest->getOnset())
            earliest = reference;

        if (reference->getOnset() > latest->getOnset())
            latest = reference;
    }

    auto* pivot = next ? latest : earliest;
    auto* track = pivot->getTrack();

    // The main reference sits outside the positional order, so it has no neighbour.
    if (track == nullptr || pivot->isMain)
        return;

    // Track indices: 0 is the main reference, position p is p + 1.
    const auto trackIndex = pivot->getIndexInTrack();
    const auto targetIndex = next ? trackIndex + 1 : trackIndex - 1;

    // For example, with the pivot at index 3 of a track with 3 references, "next" asks for 4 and
    // nothing happens.
    if (targetIndex < 1 || targetIndex > track->getNumReferences())
        return;

    // Taken before the clear: finishing edits may refile references, but never deletes them.
    auto* target = track->getGroupReference (targetIndex);
    clearGroups (true);
    selectGroup (target);
}

void NoteGroupReferenceSelectable::extendSelectionTo (NoteGroupReference* clicked)
{
    auto* clickedTrack = clicked != nullptr ? clicked->getTrack() : nullptr;
    auto* project = clickedTrack != nullptr ? clickedTrack->getProject() : nullptr;

    if (project == nullptr)
        return;

    BlickRange range;
    int lowestOrder = INT_MAX, highestOrder = INT_MIN;

    for (auto* reference : selectedGroups)
    {
        const auto referenceRange = reference->getRange();
        // A zero length stands for "no range yet", so the first reference sets the range and later
        // ones widen it.
        range = range.getLength() == 0 ? referenceRange : range.getUnionWith (referenceRange);

        if (auto* track = reference->getTrack())
        {
            lowestOrder = std::min (lowestOrder, (int) track->displayOrder);
            highestOrder = std::max (highestOrder, (int) track->displayOrder);
        }
    }

    // An empty selection ends here, so a shift-click with nothing selected selects nothing.
    if (range.getLength() == 0)
        return;

    range = range.getUnionWith (clicked->getRange());
    lowestOrder = std::min (lowestOrder, (int) clickedTrack->displayOrder);
    highestOrder = std::max (highestOrder, (int) clickedTrack->displayOrder);

    const auto overlaps = [range] (const NoteGroupReference* r) {
        // Edges that only touch do not count. With selected [100, 200) and a clicked [400, 500),
        // the range is [100, 500). A reference at [200, 300) is taken, but one ending at 100 is
        // not.
        return r->getOnset() < range.end && r->getEnd() > range.start;
    };

    std::vector<NoteGroupReference*> toSelect;

    for (int t = 0; t < project->getNumTracks(); ++t)
    {
        auto* track = project->getTrack (t);

        if (track == nullptr || track->displayOrder < lowestOrder || track->displayOrder > highestOrder)
            continue;

        // Main references are taken only when they are instrumental. Tracks are matched by display
        // order, within the band of every selected and clicked track.
        if (track->mainReference.isInstrumental && overlaps (&track->mainReference))
            toSelect.push_back (&track->mainReference);

        for (int i = 1; i <= track->getNumReferences(); ++i)
            if (auto* reference = track->getGroupReference (i); reference != nullptr && overlaps (reference))
                toSelect.push_back (reference);
    }

    for (auto* reference : toSelect)
        selectGroup (reference);
}
