/*
 * Declares the arrangement view's selection state. It combines the generic selection base with
 * group-reference selection, sends events through sendOrDrop, and clears everything by clearing
 * the selected groups.
 */
#pragma once

#include "Model/NoteGroupReferenceSelectable.h"

/** The arrangement view's selection of group references. */
class ArrangementSelectionState : public SelectionStateBase, public NoteGroupReferenceSelectable
{
public:
    ArrangementSelectionState() = default;
    ~ArrangementSelectionState() override;

    void sendSelectionEvent (juce::Message* event) override { sendOrDrop (event); }

    bool hasSelectedContent() const override { return ! selectedGroups.empty(); }
    bool hasUnfinishedEdits() const override;
    bool clearAll (bool finishEdits) override { return clearGroups (finishEdits); }

protected:
    /* The group-selection mixin works on this same object. */
    SelectionStateBase& getSelectionState() override { return *this; }
};
