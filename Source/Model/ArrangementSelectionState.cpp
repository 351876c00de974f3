/*
 * The selection counts as having unfinished edits as soon as any selected group reference is still
 * marked as being edited.
 */
#include "Model/ArrangementSelectionState.h"

#include "Model/Track.h"

#include <algorithm>

ArrangementSelectionState::~ArrangementSelectionState() = default;

bool ArrangementSelectionState::hasUnfinishedEdits() const
{
    return std::any_of (selectedGroups.begin(), selectedGroups.end(), [] (const NoteGroupReference* r) { return r->inEdit; });
}
