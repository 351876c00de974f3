/*
 * Tests a clipboard that copies notes, automation points and group references from a note editor's
 * selection or from an arrangement selection, and pastes them into a group reference, a track or a
 * project. Note-editor copies hold times in track time, taken through the editor's current
 * reference. Paste modes set the time shift: mode 0 keeps the copied track times, mode 1 moves the
 * anchor to the paste position, and mode 2 moves the content start there. Unknown modes, and mode
 * 1 without an anchor, act as mode 0. Paste returns false when some copied item could not be
 * placed, and tests also check the new selection and the undo history.
 */
#include "SelectionFixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace selectionfixture;
using Lines = std::vector<std::string>;
using Blicks = std::vector<juce::int64>;

namespace
{
// Fixture whose editor views the first verse through doc.firstVerse, so a copy adds that
// reference's 1000 offset: a group onset of 500 is copied as 1500.
class ClipboardTest : public ::testing::Test
{
protected:
    ClipboardTest() { editor.currentReference = doc.firstVerse; }

    /** Copies notes 1 and 3 and the selected points of the verse as seen
        through its reference at 1000. */
    void copyNotesAndPoints (std::optional<juce::int64> anchor = {})
    {
        // Selecting note 3 first makes it the first copied note, which mode 2 pastes rely on.
        editor.selectNote (doc.note (3));
        editor.selectNote (doc.note (1));
        editor.selectPoints (ParameterType::loudness, { 300 });
        editor.selectPoints (ParameterType::pitchDelta, { 100, 250 }); // no point at 250
        // The anchor is stored as given; when omitted it stays unset, which later makes mode 1
        // fall back to mode 0.
        clipboard.copyFromNoteEditor (editor, anchor);
        // The clipboard contents checked afterwards do not depend on the selection staying set.
        editor.clearAll (false);
    }

    Document doc;
    Owner owner;
    // Members initialize in declaration order: doc, then owner, then these references and the log,
    // which bind to parts of owner after it exists.
    TrackInnerSelectionState& editor = owner.editor;
    ArrangementSelectionState& arrangement = owner.arrangement;
    Clipboard& clipboard = owner.clipboard;
    // Records what the editor reports; take() hands over the lines gathered so far.
    SelectionLog log { owner.editor };
};
} // namespace

TEST_F (ClipboardTest, CopyFromTheNoteEditorIsInTrackTime)
{
    // The anchor is unrelated to the content; the test only checks that it is kept.
    copyNotesAndPoints (777);

    ASSERT_EQ (clipboard.getNotes().size(), 2u);
    EXPECT_EQ (clipboard.getNotes()[0]->onset, 1500); // copy order is selection order
    EXPECT_EQ (clipboard.getNotes()[1]->onset, 1200);
    // Only the pitch point at 100 existed, so it becomes 1100 and the empty position 250 adds
    // nothing.
    EXPECT_EQ (clipboard.getAutomation (ParameterType::pitchDelta).getCommittedPoints(), (Automation::PointMap { { 1100, 10.0f } }));
    // Loudness 300 in group time plus the 1000 offset.
    EXPECT_EQ (clipboard.getAutomation (ParameterType::loudness).getCommittedPoints(), (Automation::PointMap { { 1300, 2.0f } }));
    EXPECT_TRUE (clipboard.hasAutomationContent());
    EXPECT_TRUE (clipboard.hasAnchor);
    EXPECT_EQ (clipboard.anchor, 777);

    const auto lines = log.take();
    // The copy and the clear after it give one clipboard line in total.
    EXPECT_EQ (std::count (lines.begin(), lines.end(), "clipboard"), 1);

    // A new copy replaces everything.
    arrangement.selectGroup (doc.secondVerse);
    // Copying from the arrangement drops the notes, the points and the anchor of the note-editor
    // copy.
    clipboard.copyFromArrangement (arrangement);
    EXPECT_TRUE (clipboard.getNotes().empty());
    EXPECT_FALSE (clipboard.hasAutomationContent());
    EXPECT_FALSE (clipboard.hasAnchor);
    ASSERT_EQ (clipboard.getGroupReferences().size(), 1u);
    // The copied reference's track index is kept with it: the second verse sits on track 1.
    EXPECT_EQ (clipboard.getTrackIndices(), (std::vector<juce::int32> { 1 }));
}

TEST_F (ClipboardTest, CopyWithoutACurrentReferenceTakesNotesOnly)
{
    editor.selectNote (doc.note (0));
    editor.selectPoints (ParameterType::loudness, { 50 });
    // With no reference, the copy has no offset to convert times with: the note keeps its group
    // onset 0 and the loudness point is not taken.
    editor.currentReference = nullptr;
    clipboard.copyFromNoteEditor (editor);

    ASSERT_EQ (clipboard.getNotes().size(), 1u);
    EXPECT_EQ (clipboard.getNotes()[0]->onset, 0);
    EXPECT_FALSE (clipboard.hasAutomationContent());
}

TEST_F (ClipboardTest, PasteModesIntoTheSameReference)
{
    // One paste per row; positions are in track time, and the expected lists are in group time of
    // the first verse at offset 1000.
    struct Case
    {
        const char* name;
        juce::int32 mode;
        std::optional<juce::int64> anchor;
        juce::int64 position;
        Blicks onsets;   // of the pasted notes, group time
        Blicks loudness; // pasted points
        Blicks pitch;
    };

    // Copied (track time): notes 1500 (first copied) and 1200, points 1100 and 1300.
    const Case cases[] = {
        { "mode 0", 0, {}, 99999, { 200, 500 }, { 300 }, { 100 } },
        { "unknown mode", 7, 123, 99999, { 200, 500 }, { 300 }, { 100 } },
        { "mode 1 without anchor", 1, {}, 99999, { 200, 500 }, { 300 }, { 100 } },
        { "mode 1", 1, 1000, 1400, { 600, 900 }, { 700 }, { 500 } },
        // The earlier pitch point (1100) is the content start, not the first note.
        { "mode 2", 2, {}, 3000, { 2100, 2400 }, { 2200 }, { 2000 } },
    };

    // Mode 1 row: the shift is 1400 - 1000 = 400, so note 1200 lands at 1600 track (600 group) and
    // pitch 1100 lands at 1500 (500). Mode 2 row: the content start is 1100 and the shift is 3000
    // - 1100 = 1900, so note 1200 lands at 3100 (2100).
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh document and owner for each row keep one paste's results out of the next.
        Document d;
        Owner o;
        o.editor.currentReference = d.firstVerse;
        o.editor.selectNote (d.note (3));
        o.editor.selectNote (d.note (1));
        o.editor.selectPoints (ParameterType::loudness, { 300 });
        o.editor.selectPoints (ParameterType::pitchDelta, { 100 });
        o.clipboard.copyFromNoteEditor (o.editor, c.anchor);
        o.editor.clearAll (false);

        // Removing indices 3, 1, 0, 0 deletes all four notes, since indices shift down after each
        // removal. With both curves also cleared, the group holds only what the paste adds.
        d.verse->removeNote (3, false);
        d.verse->removeNote (1, false);
        d.verse->removeNote (0, false);
        d.verse->removeNote (0, false);
        for (auto type : { ParameterType::loudness, ParameterType::pitchDelta })
            d.curve (type).removeAll (false);

        // Every row returns true, because all notes and points land at or after the group's start.
        EXPECT_TRUE (o.clipboard.pasteIntoGroupReference (*d.firstVerse, c.mode, c.position, &o.editor));
        EXPECT_EQ (d.onsets(), c.onsets);
        EXPECT_EQ (d.positions (ParameterType::loudness), c.loudness);
        EXPECT_EQ (d.positions (ParameterType::pitchDelta), c.pitch);

        // The pasted content is the new selection.
        EXPECT_EQ (o.editor.selectedNotes.size(), 2u);
        // Selected points are in group time, the same as the pasted positions.
        EXPECT_EQ (o.editor.selectedPoints[ParameterType::loudness], c.loudness);
        EXPECT_EQ (o.editor.selectedPoints[ParameterType::pitchDelta], c.pitch);
    }
}

TEST_F (ClipboardTest, Mode2WithoutAnEarlierPointPutsTheFirstCopiedNoteAtThePosition)
{
    editor.selectNote (doc.note (3));
    editor.selectNote (doc.note (1));
    editor.selectPoints (ParameterType::loudness, { 300 });
    clipboard.copyFromNoteEditor (editor); // first copied note 1500, point 1300

    // An empty library group placed on track 1 at offset 10000, so track time 12000 is group time
    // 2000.
    auto group = std::make_unique<NoteGroup> ("empty");
    auto* target = group.get();
    doc.project.addNoteGroup (std::move (group), -1, false);
    auto reference = NoteGroupReference::createForTarget (target, false);
    reference->timeOffset = 10000;
    // The reference is fetched by the index that addGroupReference returns.
    auto* placed = doc.second->getGroupReference (doc.second->addGroupReference (std::move (reference), 0, false));

    // The point lies earlier: it lands at 12000 and the rest keeps its distance.
    EXPECT_TRUE (clipboard.pasteIntoGroupReference (*placed, 2, 12000));
    // The content start is the earlier of the first copied note (1500) and the point (1300), so
    // the shift is 12000 - 1300 = 10700. The point lands at 2000 group time, note 1200 at 1900 and
    // note 1500 at 2200.
    EXPECT_EQ (target->getParameter (ParameterType::loudness)->getCommittedPoints().begin()->first, 2000);
    EXPECT_EQ (target->getNote (0)->onset, 1900);
    EXPECT_EQ (target->getNote (1)->onset, 2200);

    // Without points the first copied note lands there, though it is the later one.
    editor.clearAll (false);
    editor.selectNote (doc.note (3));
    editor.selectNote (doc.note (1));
    // This copy replaces the earlier one and holds no points.
    clipboard.copyFromNoteEditor (editor);
    // The shift is 12000 - 1500 = 10500, so note 1500 lands at 2000 and note 1200 at 1700, beside
    // the notes of the first paste.
    EXPECT_TRUE (clipboard.pasteIntoGroupReference (*placed, 2, 12000));
    std::vector<juce::int64> onsets;
    for (int i = 0; i < target->getNumNotes(); ++i)
        onsets.push_back (target->getNote (i)->onset);
    EXPECT_EQ (onsets, (Blicks { 1700, 1900, 2000, 2200 }));
}

TEST_F (ClipboardTest, PointsLandingBeforeZeroAreDropped)
{
    // Group times 0 and 400 in the first verse are copied as 1000 and 1400.
    editor.selectPoints (ParameterType::pitchDelta, { 0, 400 });
    clipboard.copyFromNoteEditor (editor); // 1000 and 1400 in track time
    doc.curve (ParameterType::pitchDelta).removeAll (false);

    // Into the reference at 5000: 1000 - 5000 is before the group's start.
    EXPECT_TRUE (clipboard.pasteIntoGroupReference (*doc.secondVerse, 0, 0, &editor));
    // Both points would fall at -4000 and -3600 group time and are dropped, yet the paste still
    // returns true.
    EXPECT_TRUE (doc.positions (ParameterType::pitchDelta).empty());
    // Nothing was placed, so no undo action was recorded.
    EXPECT_EQ (doc.takeActionCount(), 0);

    EXPECT_TRUE (clipboard.pasteIntoGroupReference (*doc.secondVerse, 1, 0)); // no anchor: mode 0
    EXPECT_TRUE (doc.positions (ParameterType::pitchDelta).empty());
}

TEST_F (ClipboardTest, PasteIntoAGroupSkipsReferences)
{
    editor.selectNote (doc.note (0));
    editor.selectGroup (doc.secondVerse);
    editor.selectPoints (ParameterType::loudness, { 50 });
    // The copy mixes a note at 1000, a group reference and a loudness point at 1050, all in track
    // time.
    clipboard.copyFromNoteEditor (editor);
    const auto notesBefore = doc.verse->getNumNotes();
    const auto referencesBefore = doc.second->getNumReferences();

    // Content start 1000 lands at 1100 of track time: 100 of group time.
    EXPECT_FALSE (clipboard.pasteIntoGroupReference (*doc.firstVerse, 2, 1100));
    EXPECT_EQ (doc.verse->getNumNotes(), notesBefore + 1);
    EXPECT_EQ (doc.onsets(), (Blicks { 0, 100, 200, 300, 500 }));
    // The point at 1050 lands at 1150 track time (150 group time), between the existing 50 and
    // 300.
    EXPECT_EQ (doc.positions (ParameterType::loudness), (Blicks { 50, 150, 300 }));
    EXPECT_EQ (doc.second->getNumReferences(), referencesBefore);
}

TEST_F (ClipboardTest, PasteIntoAReferenceWithoutTargetDoesNothing)
{
    editor.selectNote (doc.note (0));
    clipboard.copyFromNoteEditor (editor);
    // A reference whose target is null and whose target UUID matches nothing, so there is no group
    // to write into.
    auto orphan = NoteGroupReference::createForTarget (nullptr, false);
    orphan->targetUuid = "gone";
    const auto before = TopLevelObject::getUndoTransactionId (doc.manager);

    // Fails before touching the undo manager or the editor selection.
    EXPECT_FALSE (clipboard.pasteIntoGroupReference (*orphan, 0, 0, &editor));
    EXPECT_EQ (TopLevelObject::getUndoTransactionId (doc.manager), before);
    EXPECT_EQ (editor.selectedNotes.size(), 1u); // the selection was not cleared either
}

TEST_F (ClipboardTest, EmptyClipboardBeginsNoTransaction)
{
    editor.selectPoints (ParameterType::loudness, { 51 }); // no point there
    clipboard.copyFromNoteEditor (editor);
    EXPECT_FALSE (clipboard.hasAutomationContent());

    // Renaming with undo opens a transaction holding one action; the pastes below must leave it as
    // it is.
    doc.verse->setName ("chorus", true);
    const auto before = TopLevelObject::getUndoTransactionId (doc.manager);
    ASSERT_NE (before, 0);

    // Each kind of paste with nothing to paste returns true, starts no transaction and adds no
    // action to the current one.
    EXPECT_TRUE (clipboard.pasteIntoGroupReference (*doc.firstVerse, 2, 500, &editor));
    EXPECT_TRUE (clipboard.pasteIntoTrack (*doc.first, 0, 0, &editor));
    EXPECT_TRUE (clipboard.pasteIntoProject (doc.project, &arrangement, 0, 0));
    EXPECT_EQ (TopLevelObject::getUndoTransactionId (doc.manager), before);
    EXPECT_EQ (doc.manager.getNumActionsInCurrentTransaction(), 1);
}

TEST_F (ClipboardTest, OneUndoRemovesTheWholePasteIntoATrack)
{
    editor.selectNote (doc.note (0));
    editor.selectNote (doc.note (2));
    editor.selectGroup (doc.secondVerse);
    editor.selectPoints (ParameterType::pitchDelta, { 0, 400 });
    editor.selectPoints (ParameterType::loudness, { 50 });
    // Copied in track time: notes at 1000 and 1300, the second verse reference at 5000, pitch
    // points at 1000 and 1400, and a loudness point at 1050.
    clipboard.copyFromNoteEditor (editor);

    // The editor now shows track 1's main group; a finished drag there is
    // the undo step before the paste.
    auto& main = doc.second->mainReference;
    editor.clearAll (false);
    editor.currentReference = &main;
    // The rename is the last undo step before the paste, so one undo must stop right after it.
    doc.second->mainGroup.setName ("renamed", true);
    const auto stepBefore = TopLevelObject::getUndoTransactionId (doc.manager);
    log.take();

    // Mode 0 at position 0 keeps the track times, and they come out as the same group times in the
    // main group.
    EXPECT_TRUE (clipboard.pasteIntoTrack (*doc.second, 0, 0, &editor));

    auto& group = doc.second->mainGroup;
    ASSERT_EQ (group.getNumNotes(), 2);
    EXPECT_EQ (group.getNote (0)->onset, 1000);
    EXPECT_EQ (group.getNote (1)->onset, 1300);
    EXPECT_EQ (group.getParameter (ParameterType::pitchDelta)->getCommittedPoints().size(), 2u);
    ASSERT_EQ (doc.second->getNumReferences(), 2);
    // The existing second verse and its pasted copy both start at 5000.
    EXPECT_EQ (doc.second->getGroupReference (1)->getOnset(), 5000);
    EXPECT_EQ (doc.second->getGroupReference (2)->getOnset(), 5000);
    EXPECT_NE (TopLevelObject::getUndoTransactionId (doc.manager), stepBefore);

    // Everything pasted is selected, both curves' points included.
    EXPECT_EQ (editor.selectedNotes.size(), 2u);
    EXPECT_EQ (editor.selectedGroups.size(), 1u);
    EXPECT_EQ (editor.selectedPoints[ParameterType::pitchDelta], (Blicks { 1000, 1400 }));
    EXPECT_EQ (editor.selectedPoints[ParameterType::loudness], (Blicks { 1050 }));
    EXPECT_EQ (log.curveCommits, 3); // one per pasted point; none cleared the selection

    // One undo removes the notes, the points and the new reference together, and restores the
    // transaction id from before the paste while keeping the rename.
    doc.manager.undo();
    EXPECT_EQ (group.getNumNotes(), 0);
    EXPECT_TRUE (group.getParameter (ParameterType::pitchDelta)->getCommittedPoints().empty());
    EXPECT_TRUE (group.getParameter (ParameterType::loudness)->getCommittedPoints().empty());
    EXPECT_EQ (doc.second->getNumReferences(), 1);
    EXPECT_EQ (group.getName(), "renamed");
    EXPECT_EQ (TopLevelObject::getUndoTransactionId (doc.manager), stepBefore);

    // The selection is cleared first, so the redo restores the content by itself.
    editor.clearAll (false);
    doc.manager.redo();
    EXPECT_EQ (group.getNumNotes(), 2);
    EXPECT_EQ (doc.second->getNumReferences(), 2);
}

TEST_F (ClipboardTest, PasteJoinsTheStepOfAnEditItsClearingFinished)
{
    editor.selectNote (doc.note (0));
    clipboard.copyFromNoteEditor (editor);

    // The drag is still open when the paste begins.
    editor.beginEditingSelection();
    doc.note (0)->pitch = 72;
    doc.takeActionCount();

    // Clearing the selection for the pasted note ends the drag, so its action and the paste share
    // one transaction. A shift of 1800 - 1000 = 800 puts the note at 800.
    EXPECT_TRUE (clipboard.pasteIntoGroupReference (*doc.firstVerse, 2, 1800, &editor));
    EXPECT_EQ (doc.manager.getNumActionsInCurrentTransaction(), 2); // the finished drag and the note
    EXPECT_EQ (doc.onsets(), (Blicks { 0, 200, 300, 500, 800 }));

    // One undo reverts both the pitch change to 72 and the pasted note.
    doc.manager.undo();
    EXPECT_EQ (doc.onsets(), (Blicks { 0, 200, 300, 500 }));
    EXPECT_EQ (doc.note (0)->pitch, 60);
}

TEST_F (ClipboardTest, PasteIntoProjectByTrackIndexAndUuid)
{
    // A third track holds a reference to a second library group.
    doc.project.addTrack (Track::createInProject (doc.project), -1, false);
    auto* third = doc.project.getTrack (2);
    doc.project.addNoteGroup (std::make_unique<NoteGroup> ("bridge"), -1, false);
    auto* bridge = doc.project.getNoteGroup (1);
    bridge->addNote (makeNote (0, 50), -1, false);
    auto bridgeReference = NoteGroupReference::createForTarget (bridge, false);
    bridgeReference->timeOffset = 9000;
    // Track 2 now holds a reference to the bridge group at 9000.
    third->addGroupReference (std::move (bridgeReference), 0, false);

    arrangement.selectGroup (doc.secondVerse);
    arrangement.selectGroup (third->getGroupReference (1));
    arrangement.selectGroup (doc.firstVerse);
    // Anchor 4000. References are copied in selection order, and their track indices with them.
    clipboard.copyFromArrangement (arrangement, 4000);
    EXPECT_EQ (clipboard.getTrackIndices(), (std::vector<juce::int32> { 1, 2, 0 }));

    // The library loses the bridge: that reference is skipped, the others pasted.
    doc.project.removeNoteGroup (1, false);
    // With the history cleared, the next undo can only be the paste.
    doc.manager.clearUndoHistory();
    arrangement.clearGroups (false);

    // Mode 1 shifts by 6000 - 4000 = 2000: the second verse moves from 5000 to 7000 on track 1 and
    // the first verse from 1000 to 3000 on track 0. The bridge copy finds no group with its UUID,
    // so nothing lands on track 2 and the result is false.
    EXPECT_FALSE (clipboard.pasteIntoProject (doc.project, &arrangement, 1, 6000)); // offset 2000
    EXPECT_EQ (doc.second->getNumReferences(), 2);
    EXPECT_EQ (doc.second->getGroupReference (2)->getOnset(), 7000);
    EXPECT_EQ (doc.first->getGroupReference (2)->getOnset(), 3000);
    EXPECT_EQ (doc.first->getGroupReference (2)->getTarget(), doc.verse);
    EXPECT_EQ (third->getNumReferences(), 0);
    // The arrangement selection becomes the pasted references, in copy order.
    EXPECT_EQ (arrangement.selectedGroups,
               (std::vector<NoteGroupReference*> { doc.second->getGroupReference (2), doc.first->getGroupReference (2) }));

    // A single undo removes both pasted references.
    doc.manager.undo();
    EXPECT_EQ (doc.second->getNumReferences(), 1);
    EXPECT_EQ (doc.first->getNumReferences(), 1);
}

TEST_F (ClipboardTest, PasteIntoProjectSkipsMissingAndInstrumentalTracks)
{
    arrangement.selectGroup (doc.secondVerse);
    arrangement.selectGroup (doc.firstVerse);
    clipboard.copyFromArrangement (arrangement);

    struct Case
    {
        const char* name;
        std::function<void (Document&)> change;
        int firstTrackReferences;
    };

    const Case cases[] = {
        { "track 1 gone", [] (Document& d) { d.project.removeTrack (1, false); }, 2 },
        { "track 0 instrumental", [] (Document& d) { d.first->mainReference.isInstrumental = true; }, 1 },
    };

    // Each case gets a new document whose verse takes the copied UUID, so both references can
    // resolve there.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Document d;
        d.verse->setUUID (doc.verse->getUUID());
        c.change (d);
        // A null arrangement is accepted. Each case skips one of the two references, so the paste
        // reports false. With track 1 removed, track 0 holds its own reference plus the pasted
        // first verse; with track 0's main reference instrumental, track 0 stays at one.
        EXPECT_FALSE (clipboard.pasteIntoProject (d.project, nullptr, 0, 0));
        EXPECT_EQ (d.first->getNumReferences(), c.firstTrackReferences);
    }
}

TEST_F (ClipboardTest, CopiedReferencesOutliveTheirProject)
{
    std::vector<juce::String> uuids;

    {
        // The source document is destroyed at the end of this block, while the clipboard lives on.
        Document source;
        Owner sourceOwner;
        sourceOwner.arrangement.selectGroup (source.firstVerse);
        sourceOwner.arrangement.selectGroup (source.secondVerse);
        clipboard.copyFromArrangement (sourceOwner.arrangement);
        uuids.push_back (source.verse->getUUID());
    }

    ASSERT_EQ (clipboard.getGroupReferences().size(), 2u);

    for (const auto& copied : clipboard.getGroupReferences())
    {
        // The copies keep the target's UUID but no pointer into the destroyed project.
        EXPECT_EQ (copied->getTarget(), nullptr);
        EXPECT_EQ (copied->targetUuid, uuids[0]);
        EXPECT_EQ (copied->getDuration(), 0); // reads no deleted group
    }

    // A second project whose library holds the same UUID takes them.
    doc.verse->setUUID (uuids[0]);
    EXPECT_TRUE (clipboard.pasteIntoTrack (*doc.second, 0, 0));
    // One existing reference plus the two pasted ones.
    EXPECT_EQ (doc.second->getNumReferences(), 3);
    EXPECT_EQ (doc.second->getGroupReference (1)->getTarget(), doc.verse);
    EXPECT_EQ (doc.second->getGroupReference (1)->getOnset(), 1000);

    // A track outside any project places no reference.
    Track loose;
    EXPECT_FALSE (clipboard.pasteIntoTrack (loose, 0, 0));
    EXPECT_EQ (loose.getNumReferences(), 0);
}
