/*
 * Checks how the note editor's and the arrangement's selection states select, sort, extend, drag
 * and clear notes, group references and curve points. The checks run against the fixture's verse:
 * notes at 0, 200, 300 and 500, pitchDelta points at 0, 100 and 400, and loudness points at 50 and
 * 300. A typical test selects something, opens an edit bracket and changes the model directly. It
 * then calls takeActionCount to start a fresh transaction before finishing or clearing. That way
 * the next count covers only the undo actions of that step, and the log shows the events it sent.
 */
#include "SelectionFixture.h"

#include <gtest/gtest.h>

#include <utility>

using namespace selectionfixture;
using Lines = std::vector<std::string>;

namespace
{
// Each test gets a fresh Document, Owner and SelectionLog, so selections and the undo history do
// not carry over between tests.
class SelectionStateTest : public ::testing::Test
{
protected:
    // The editor's point operations act on the curves of its current reference; without one they
    // do nothing (see PointOperationsWithoutACurrentReference), so every test starts with the
    // verse placed at 1000 on track 0.
    SelectionStateTest() { editor.currentReference = doc.firstVerse; }

    Document doc;
    Owner owner;
    // These references and the log bind to owner's members, so they must stay declared after
    // owner, which members initialise in declaration order.
    TrackInnerSelectionState& editor = owner.editor;
    ArrangementSelectionState& arrangement = owner.arrangement;
    SelectionLog log { owner.editor };

    // Reads getSelectedNotes, the onset-sorted view, not the raw selectedNotes list, which keeps
    // selection order.
    std::vector<juce::int64> selectedOnsets() const
    {
        std::vector<juce::int64> result;
        for (auto* n : editor.getSelectedNotes())
            result.push_back (n->getOnset());
        return result;
    }
};
} // namespace

// Expected order for a=960/10, b=0/5, c=960/5: b first by onset, then c before a because at equal
// onset the shorter duration comes first.
TEST_F (SelectionStateTest, SelectedNotesSortStablyByOnsetThenDuration)
{
    NoteGroup group;
    group.addNote (makeNote (960, 10), -1, false);
    group.addNote (makeNote (0, 5), -1, false);
    group.addNote (makeNote (960, 5), -1, false);

    auto* a = group.getNote (2); // 960/10
    auto* b = group.getNote (0); // 0/5
    auto* c = group.getNote (1); // 960/5
    editor.selectNote (a);
    editor.selectNote (b);
    editor.selectNote (c);

    const std::vector<Note*> expected { b, c, a };
    EXPECT_EQ (editor.getSelectedNotes(), expected);
    EXPECT_EQ (editor.selectedNotes, (std::vector<Note*> { a, b, c })); // selection order kept

    // Equal onset and duration keep selection order.
    editor.clearNotes (false);
    // A second 960/5 note makes two notes equal in both onset and duration; selecting them in one
    // order must come back in that same order, since the sort has nothing else to tell them apart.
    group.addNote (makeNote (960, 5), -1, false);
    auto* twinLater = group.getNote (2);
    auto* twinEarlier = group.getNote (1);
    editor.selectNote (twinLater);
    editor.selectNote (twinEarlier);
    EXPECT_EQ (editor.getSelectedNotes(), (std::vector<Note*> { twinLater, twinEarlier }));
}

// Both states send their events under their own path, which findObject resolves back through
// Owner's getChild and getChildKind.
TEST_F (SelectionStateTest, EventsComeFromTheStatePathAndStopWhileNotAnnounced)
{
    std::vector<ObjectPath> paths;

    // A second listener that records only the paths of note and group selection events, so each
    // can be matched to the state that sent it.
    struct PathLog : TopLevelMessageListener
    {
        explicit PathLog (std::vector<ObjectPath>& p)
            : TopLevelMessageListener (0)
            , paths (p) {}
        void handleEvent (ObjectPath path, juce::Message* e) override
        {
            if (dynamic_cast<NoteSelectable::EventNoteSelection*> (e) != nullptr
                || dynamic_cast<NoteGroupReferenceSelectable::EventGroupSelection*> (e) != nullptr)
                paths.push_back (path);
        }
        std::vector<ObjectPath>& paths;
    } pathLog (paths);

    editor.selectNote (doc.note (1));
    arrangement.selectGroup (doc.secondVerse);
    ASSERT_EQ (paths.size(), 2u);
    EXPECT_EQ (TopLevelObject::findObject (paths[0]), &editor);
    EXPECT_EQ (TopLevelObject::findObject (paths[1]), &arrangement);
    // The log is bound to the editor, yet it also records the arrangement's group event, because
    // it handles events by type and not by sender.
    EXPECT_EQ (log.take(), (Lines { "note+ 200", "group+ 5000" }));

    // With announcements off, the state still changes (clearAll empties the notes) but sends no
    // events.
    editor.announceChanges = false;
    editor.selectNote (doc.note (2));
    editor.selectPoints (ParameterType::loudness, { 50 });
    editor.clearAll (false);
    EXPECT_TRUE (log.take().empty());
    EXPECT_TRUE (editor.selectedNotes.empty());
}

// The same dragged note is unselected in two ways. By the user, it finishes the note's edit: one
// undo action, and the event shows its new onset 200 + 10 = 210. By removal, nothing is recorded,
// the note stays in edit and the event carries no onset.
TEST_F (SelectionStateTest, UnselectingADraggedNote)
{
    struct Case
    {
        bool byRemoval;
        bool answer;
        int actions;
        bool stillInEdit;
        const char* event;
    };

    for (const auto& c : { Case { false, true, 1, false, "note- 210" }, Case { true, false, 0, true, "note- removed" } })
    {
        SCOPED_TRACE (c.byRemoval);
        auto* note = doc.note (1);
        editor.selectNote (note);
        editor.beginEditingSelectedNotes (false);
        note->onset += 10;
        // Starts a fresh transaction so the count below covers only what unselectNote records.
        doc.takeActionCount();
        log.take();

        EXPECT_EQ (editor.unselectNote (note, c.byRemoval), c.answer);
        EXPECT_EQ (doc.takeActionCount(), c.actions);
        EXPECT_EQ (note->inEdit, c.stillInEdit);
        EXPECT_TRUE (editor.selectedNotes.empty());
        EXPECT_EQ (log.take(), (Lines { c.event }));

        // Not selected any more: nothing happens.
        EXPECT_FALSE (editor.unselectNote (note, false));
        EXPECT_TRUE (log.take().empty());

        // The removal case leaves the note in edit, so it is finished here through the group,
        // outside the selection state.
        if (note->inEdit)
            doc.verse->finishNoteEdit (doc.verse->getNoteList().indexOf (note), -1, false);
    }
}

// Unselecting by removal must work from the address alone, because removeNote with true has
// already deleted the note.
TEST_F (SelectionStateTest, UnselectingByRemovalNeverReadsTheDeletedNote)
{
    auto* note = doc.note (2);
    editor.selectNote (doc.note (0));
    editor.selectNote (note);
    editor.beginEditingSelectedNotes (false);
    doc.verse->removeNote (2, true); // deletes the note; its address stays in the selection
    log.take();

    EXPECT_FALSE (editor.unselectNote (note, true));
    EXPECT_EQ (editor.selectedNotes, (std::vector<Note*> { doc.note (0) }));
    // The snapshot list shrinks in step with the selection, leaving only note 0's snapshot, onset
    // 0.
    ASSERT_EQ (editor.noteSnapshots.size(), 1u);
    EXPECT_EQ (editor.noteSnapshots[0]->onset, 0);
    EXPECT_EQ (log.take(), (Lines { "note- removed" }));
}

// Notes at 0, 200 and 500 are dragged and the middle one leaves; its snapshot must go at the same
// index so that snapshot i still describes selected note i.
TEST_F (SelectionStateTest, SnapshotsStayParallelWhenANoteLeavesMidDrag)
{
    for (int i : { 0, 1, 3 })
        editor.selectNote (doc.note (i));

    editor.beginEditingSelectedNotes (false);
    editor.unselectNote (doc.note (1), false);

    ASSERT_EQ (editor.noteSnapshots.size(), editor.selectedNotes.size());
    for (size_t i = 0; i < editor.selectedNotes.size(); ++i)
        EXPECT_EQ (editor.noteSnapshots[i]->onset, editor.selectedNotes[i]->onset);

    // Closes the bracket so that no note is left in edit.
    editor.finishEditingSelectedNotes();
}

TEST_F (SelectionStateTest, ClearingNotesEndsEachDragOnlyWhenAsked)
{
    // Finishing the first selected note moves it behind the second, which
    // shifts the second one's index.
    auto* moved = doc.note (1);
    auto* shifted = doc.note (2);
    editor.selectNote (moved);
    editor.selectNote (shifted);
    editor.beginEditingSelectedNotes (false);
    // Note 1 goes from 200 to 400, past note 2 at 310, so finishing note 1 first changes note 2's
    // index before it is finished.
    moved->onset = 400;
    shifted->onset = 310;
    doc.takeActionCount();
    log.take();

    // clearNotes with false only drops the selection: both notes stay in edit and nothing is
    // recorded.
    EXPECT_FALSE (editor.clearNotes (false));
    EXPECT_TRUE (moved->inEdit && shifted->inEdit);
    EXPECT_EQ (doc.takeActionCount(), 0);
    EXPECT_EQ (log.take(), (Lines { "clear notes" }));

    // The notes are still in edit from the bracket above, so clearNotes with true finishes both:
    // two actions in one transaction, which a single undo reverts.
    editor.selectNote (moved);
    editor.selectNote (shifted);
    EXPECT_TRUE (editor.clearNotes (true));
    EXPECT_FALSE (moved->inEdit || shifted->inEdit);
    EXPECT_EQ (doc.takeActionCount(), 2);
    EXPECT_EQ (doc.onsets(), (std::vector<juce::int64> { 0, 310, 400, 500 }));

    doc.manager.undo();
    EXPECT_EQ (doc.onsets(), (std::vector<juce::int64> { 0, 200, 300, 500 }));
    doc.manager.redo();
    EXPECT_EQ (doc.onsets(), (std::vector<juce::int64> { 0, 310, 400, 500 }));
}

// A note that is already selected is not added again and sends no second event.
TEST_F (SelectionStateTest, SecondSelectionOfANoteIsIgnored)
{
    editor.selectNote (doc.note (0));
    editor.selectNote (doc.note (0));
    EXPECT_EQ (editor.selectedNotes.size(), 1u);
    EXPECT_EQ (log.take(), (Lines { "note+ 0" }));
}

// Each case picks its neighbour from the selected note at the far end in the direction of the
// step, then leaves only that neighbour selected.
TEST_F (SelectionStateTest, SelectAdjacentNote)
{
    struct Case
    {
        std::vector<int> selected;
        bool next;
        std::vector<juce::int64> expected;
    };

    const Case cases[] = {
        { { 3 }, true, { 500 } },    // the last note: nothing changes
        { { 0 }, false, { 0 } },     // the first note: nothing changes
        { { 2, 0 }, true, { 500 } }, // after the later one, both unselected
        { { 2, 1 }, false, { 0 } },  // before the earlier one
        { {}, true, {} },            // nothing selected
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c.selected) + (c.next ? " next" : " previous"));
        // The fixture lives across all cases, so each case starts from an empty note selection.
        editor.clearNotes (false);

        for (int i : c.selected)
            editor.selectNote (doc.note (i));

        editor.selectAdjacentNote (c.next);
        EXPECT_EQ (selectedOnsets(), c.expected);
    }
}

// Stepping to the next note finishes the open drag of the note at 200 (one action, for its pitch
// change) before selecting the note at 300.
TEST_F (SelectionStateTest, SelectAdjacentNoteFinishesTheDragOfTheSelection)
{
    editor.selectNote (doc.note (1));
    editor.beginEditingSelectedNotes (false);
    doc.note (1)->pitch = 62;
    doc.takeActionCount();

    editor.selectAdjacentNote (true);
    EXPECT_EQ (doc.takeActionCount(), 1);
    EXPECT_EQ (selectedOnsets(), (std::vector<juce::int64> { 300 }));
    // The first line comes from the selectNote above, since the log was not emptied before.
    EXPECT_EQ (log.take(), (Lines { "note+ 200", "clear notes", "note+ 300" }));
}

// Shift-click adds the notes between the selection and the clicked note, appended after the
// existing entries in onset order.
TEST_F (SelectionStateTest, ShiftClickSelectsTheNotesBetween)
{
    // Notes at 0, 200, 300, 500 with rests between most of them.
    struct Case
    {
        std::vector<int> selected;
        int clicked;
        std::vector<juce::int64> expectedInSelectionOrder;
    };

    // In the third case the span reaches from 0 to 500, so 200 joins as well as 500, while 300 is
    // already selected and gets no second entry.
    const Case cases[] = {
        { { 0 }, 3, { 0, 200, 300, 500 } },
        { { 3 }, 1, { 500, 200, 300 } },
        { { 0, 2 }, 3, { 0, 300, 200, 500 } }, // no second entry for note 2
        { {}, 2, {} },                         // nothing selected: nothing happens
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c.selected));
        editor.clearNotes (false);

        for (int i : c.selected)
            editor.selectNote (doc.note (i));

        editor.extendSelectionTo (doc.note (c.clicked));

        std::vector<juce::int64> onsets;
        for (auto* n : editor.selectedNotes)
            onsets.push_back (n->onset);

        EXPECT_EQ (onsets, c.expectedInSelectionOrder);
    }
}

// The zero-length note at 700 is appended after 500, so it is note 4.
TEST_F (SelectionStateTest, ShiftClickFromAZeroLengthNoteDoesNothing)
{
    doc.verse->addNote (makeNote (700, 0), -1, false);
    editor.selectNote (doc.note (4));
    editor.extendSelectionTo (doc.note (0));
    EXPECT_EQ (editor.selectedNotes.size(), 1u);
}

// Beginning with true sets the working duration to 0 but leaves the note filed under its old
// length of 100 until the edit is finished.
TEST_F (SelectionStateTest, DrawingANoteStartsFromZeroLength)
{
    auto* note = doc.note (3);
    editor.selectNote (note);
    editor.beginEditingSelectedNotes (true);

    EXPECT_TRUE (note->inEdit);
    EXPECT_EQ (note->duration, 0);
    EXPECT_EQ (note->getDuration(), 100); // still filed under its old length
    ASSERT_EQ (editor.noteSnapshots.size(), 1u);
    EXPECT_EQ (editor.noteSnapshots[0]->duration, 0);

    note->duration = 40;
    editor.finishEditingSelectedNotes();
    EXPECT_FALSE (note->inEdit);
    EXPECT_EQ (note->getDuration(), 40);
    EXPECT_EQ (doc.takeActionCount(), 1);
}

// Both guard settings run, each with its own Document and Owner. With the guard off, the receiver
// clears the point selection during each curve commit. The selection must still end up with the
// lists collected from the drag.
TEST_F (SelectionStateTest, PointDragOverTwoCurvesKeepsBothSelections)
{
    // The receiver clears the point selection on every committed curve
    // change; with the guard ignored the collected lists must still win.
    for (bool respectGuard : { true, false })
    {
        SCOPED_TRACE (respectGuard);
        Document d;
        Owner o;
        auto& state = o.editor;
        state.currentReference = d.firstVerse;
        SelectionLog receiver (state);
        receiver.respectGuard = respectGuard;

        // selectPoints stores the positions sorted, so 400, 100 becomes 100, 400.
        state.selectPoints (ParameterType::pitchDelta, { 400, 100 });
        state.selectPoints (ParameterType::loudness, { 50 });
        state.selectNote (d.note (0));
        EXPECT_TRUE (state.hasSelectedContent());
        EXPECT_FALSE (state.hasUnfinishedEdits());

        // While the drag is open the selected positions are held elsewhere, so this curve's list
        // is empty.
        state.beginEditingSelection();
        EXPECT_TRUE (state.selectedPoints[ParameterType::pitchDelta].empty());
        EXPECT_TRUE (state.hasUnfinishedEdits());

        // Each move sets the offset from where the drag began rather than adding to it: after 5,
        // 10 and 20 the points end at 100+20, 400+20 and 50+20, and the note at 20.
        for (juce::int64 step : { 5, 10, 20 })
        {
            d.curve (ParameterType::pitchDelta).moveEditedPoints (0.0f, step);
            d.curve (ParameterType::loudness).moveEditedPoints (0.0f, step);
            d.note (0)->onset = step;
        }

        d.takeActionCount();
        receiver.take();
        state.finishEditingSelection();

        EXPECT_EQ (state.selectedPoints[ParameterType::pitchDelta], (std::vector<juce::int64> { 120, 420 }));
        EXPECT_EQ (state.selectedPoints[ParameterType::loudness], (std::vector<juce::int64> { 70 }));
        // There are two commits, one per moved curve; the unmoved loudness point at 300 remains.
        EXPECT_EQ (receiver.curveCommits, 2);
        EXPECT_EQ (d.takeActionCount(), 3); // one per curve and one for the note
        EXPECT_FALSE (state.hasUnfinishedEdits());
        EXPECT_EQ (d.positions (ParameterType::pitchDelta), (std::vector<juce::int64> { 0, 120, 420 }));

        // A single undo reverts both curves and the note, because the finish recorded them in one
        // transaction.
        d.manager.undo();
        EXPECT_EQ (d.positions (ParameterType::pitchDelta), (std::vector<juce::int64> { 0, 100, 400 }));
        EXPECT_EQ (d.positions (ParameterType::loudness), (std::vector<juce::int64> { 50, 300 }));
        EXPECT_EQ (d.note (0)->onset, 0);
        d.manager.redo();
        EXPECT_EQ (d.positions (ParameterType::loudness), (std::vector<juce::int64> { 70, 300 }));
        EXPECT_EQ (d.note (0)->onset, 20);
    }
}

TEST_F (SelectionStateTest, PointSelectionOrderAndSelectAll)
{
    // Repeated positions are kept: 30, 10, 30, 20 is stored as 10, 20, 30, 30.
    editor.selectPoints (ParameterType::tension, { 30, 10, 30, 20 });
    EXPECT_EQ (editor.selectedPoints[ParameterType::tension], (std::vector<juce::int64> { 10, 20, 30, 30 }));

    editor.selectAllPointsOfParameter (ParameterType::pitchDelta);
    EXPECT_EQ (editor.selectedPoints[ParameterType::pitchDelta], (std::vector<juce::int64> { 0, 100, 400 }));

    // An unknown type is ignored and sends no event, so the log holds only the two valid
    // selections.
    editor.selectPoints (99, { 1 }); // no such type
    EXPECT_EQ (log.take(), (Lines { "points+ 3", "points+ 0" }));

    // A curve drag ended by clearing records it.
    editor.beginEditingPoints();
    doc.curve (ParameterType::pitchDelta).moveEditedPoints (1.0f, 0);
    doc.takeActionCount();
    // Clearing with true finishes the open curve drag, which records one action. It also empties
    // the selection of every type, including tension.
    EXPECT_TRUE (editor.clearParameters (true));
    EXPECT_EQ (doc.takeActionCount(), 1);
    EXPECT_FALSE (doc.curve (ParameterType::pitchDelta).isEditing());
    EXPECT_TRUE (editor.selectedPoints[ParameterType::tension].empty());
}

// With no current reference, selecting all points and beginning or finishing a point drag change
// nothing.
TEST_F (SelectionStateTest, PointOperationsWithoutACurrentReference)
{
    editor.selectPoints (ParameterType::loudness, { 50 });
    editor.currentReference = nullptr;
    log.take();

    editor.selectAllPointsOfParameter (ParameterType::pitchDelta);
    editor.beginEditingPoints();
    editor.finishEditingPoints();
    EXPECT_EQ (editor.selectedPoints[ParameterType::loudness], (std::vector<juce::int64> { 50 }));
    EXPECT_TRUE (editor.selectedPoints[ParameterType::pitchDelta].empty());

    editor.selectNote (doc.note (0));
    // clearAll with true returns false and keeps the note, because it needs the reference.
    EXPECT_FALSE (editor.clearAll (true));
    EXPECT_EQ (editor.selectedNotes.size(), 1u); // clearAll changed nothing

    // clearParameters also returns false, but it still empties the point lists and sends its
    // event.
    EXPECT_FALSE (editor.clearParameters (true));
    EXPECT_TRUE (editor.selectedPoints[ParameterType::loudness].empty());
    EXPECT_EQ (log.take(), (Lines { "note+ 0", "clear points" }));
}

// One bracket covers notes, groups and points at once, so clearing them all records three actions.
// The events come in the order notes, groups, points.
TEST_F (SelectionStateTest, ClearAllEndsEveryKindOfDrag)
{
    editor.selectNote (doc.note (0));
    editor.selectGroup (doc.firstVerse);
    editor.selectPoints (ParameterType::loudness, { 300 });
    editor.beginEditingSelection();
    doc.note (0)->pitch = 70;
    doc.firstVerse->timeOffset = 1500;
    doc.curve (ParameterType::loudness).moveEditedPoints (0.0f, 10);
    doc.takeActionCount();
    log.take();

    EXPECT_TRUE (editor.clearAll (true));
    EXPECT_EQ (doc.takeActionCount(), 3);
    EXPECT_FALSE (editor.hasSelectedContent());
    EXPECT_FALSE (editor.hasUnfinishedEdits());
    EXPECT_EQ (log.take(), (Lines { "clear notes", "clear groups", "clear points" }));
    // Nothing is left to clear, so a second clearAll returns false.
    EXPECT_FALSE (editor.clearAll (true));
}

TEST_F (SelectionStateTest, GroupSelectionAndDrag)
{
    arrangement.selectGroup (doc.secondVerse);
    arrangement.selectGroup (doc.secondVerse);
    EXPECT_EQ (arrangement.selectedGroups.size(), 1u);
    EXPECT_EQ (log.take(), (Lines { "group+ 5000" }));

    arrangement.selectGroup (doc.firstVerse);
    arrangement.beginEditingSelectedGroups();
    // Snapshots follow selection order, so index 0 is the verse selected first, at 5000.
    ASSERT_EQ (arrangement.groupSnapshots.size(), 2u);
    EXPECT_EQ (arrangement.groupSnapshots[0]->timeOffset, 5000);
    EXPECT_TRUE (arrangement.hasUnfinishedEdits());

    doc.secondVerse->timeOffset = 6000;
    doc.firstVerse->timeOffset = 2000;
    doc.takeActionCount();
    log.take();

    // Unselecting a dragged reference ends its edit; by removal it would not.
    EXPECT_TRUE (arrangement.unselectGroup (doc.secondVerse, false));
    EXPECT_FALSE (doc.secondVerse->inEdit);
    EXPECT_EQ (doc.takeActionCount(), 1);
    ASSERT_EQ (arrangement.groupSnapshots.size(), 1u);
    EXPECT_EQ (arrangement.groupSnapshots[0]->timeOffset, 1000);

    // Unselecting by removal leaves the reference in edit; reselecting it and clearing with true
    // then finishes it.
    EXPECT_FALSE (arrangement.unselectGroup (doc.firstVerse, true));
    EXPECT_TRUE (doc.firstVerse->inEdit);
    EXPECT_EQ (log.take(), (Lines { "group- 6000", "group- removed" }));

    arrangement.selectGroup (doc.firstVerse);
    EXPECT_TRUE (arrangement.clearAll (true));
    EXPECT_FALSE (doc.firstVerse->inEdit);
    EXPECT_EQ (doc.takeActionCount(), 1);
    EXPECT_FALSE (arrangement.hasSelectedContent());
}

// Two more references to the verse are added on track 0.
TEST_F (SelectionStateTest, AdjacentAndShiftClickedReferences)
{
    // Track 0: the verse at 1000 plus references at 3000 and 8000;
    // track 1: the verse at 5000. The verse spans 0..600 of group time.
    for (juce::int64 onset : { 3000, 8000 })
    {
        auto r = NoteGroupReference::createForTarget (doc.verse, false);
        r->timeOffset = onset;
        doc.first->addGroupReference (std::move (r), 0, false);
    }

    // The ASSERT confirms that the index lookup found the reference at 3000 before the test relies
    // on it.
    auto* at3000 = doc.first->getGroupReference (2);
    auto* at8000 = doc.first->getGroupReference (3);
    ASSERT_EQ (at3000->timeOffset, 3000);

    arrangement.selectGroup (at3000);
    // Stepping moves along one track's references by time; at either end, or from a track's main
    // reference, the selection stays.
    arrangement.selectAdjacentGroup (true);
    EXPECT_EQ (arrangement.selectedGroups, (std::vector<NoteGroupReference*> { at8000 }));
    arrangement.selectAdjacentGroup (true); // the last one
    EXPECT_EQ (arrangement.selectedGroups, (std::vector<NoteGroupReference*> { at8000 }));

    arrangement.selectAdjacentGroup (false);
    EXPECT_EQ (arrangement.selectedGroups, (std::vector<NoteGroupReference*> { at3000 }));

    arrangement.clearGroups (false);
    arrangement.selectGroup (doc.firstVerse);
    arrangement.selectAdjacentGroup (false); // the first one
    EXPECT_EQ (arrangement.selectedGroups, (std::vector<NoteGroupReference*> { doc.firstVerse }));

    arrangement.clearGroups (false);
    arrangement.selectGroup (&doc.first->mainReference);
    arrangement.selectAdjacentGroup (true); // a main reference never moves
    EXPECT_EQ (arrangement.selectedGroups, (std::vector<NoteGroupReference*> { &doc.first->mainReference }));

    // Shift-click from the verse on track 0 to the verse on track 1 spans
    // 1000..5600 over both tracks: the reference at 3000 joins, 8000 does not.
    arrangement.clearGroups (false);
    arrangement.selectGroup (doc.firstVerse);
    arrangement.extendSelectionTo (doc.secondVerse);
    EXPECT_EQ (arrangement.selectedGroups, (std::vector<NoteGroupReference*> { doc.firstVerse, at3000, doc.secondVerse }));

    // An instrumental track's main reference joins when it overlaps; a
    // reference on a track outside the display-order span does not.
    doc.project.addTrack (Track::createInProject (doc.project), -1, false);
    auto* third = doc.project.getTrack (2);
    auto far = NoteGroupReference::createForTarget (doc.verse, false);
    far->timeOffset = 2000;
    third->addGroupReference (std::move (far), 0, false);
    // With an audio length set, the instrumental main reference of track 1 counts as overlapping
    // the span.
    doc.second->mainReference.isInstrumental = true;
    doc.second->mainReference.audioDuration = 1.0;

    arrangement.clearGroups (false);
    arrangement.selectGroup (doc.firstVerse);
    arrangement.extendSelectionTo (doc.secondVerse);
    EXPECT_EQ (arrangement.selectedGroups,
               (std::vector<NoteGroupReference*> { doc.firstVerse, at3000, &doc.second->mainReference, doc.secondVerse }));
}

// A second begin while a drag is open must neither reset the moved positions nor take new
// snapshots.
TEST_F (SelectionStateTest, BeginningAgainMidDragKeepsTheDrag)
{
    editor.selectPoints (ParameterType::loudness, { 50 });
    arrangement.selectGroup (doc.secondVerse);
    editor.beginEditingSelection();
    arrangement.beginEditingSelectedGroups();
    doc.curve (ParameterType::loudness).moveEditedPoints (0.0f, 100);
    doc.secondVerse->timeOffset = 7000;

    // A point selected mid-drag, and both brackets begun once more.
    editor.selectPoints (ParameterType::loudness, { 300 });
    editor.beginEditingSelection();
    arrangement.beginEditingSelectedGroups();
    // The loudness point has moved from 50 to 150 and stays there. The reference keeps reporting
    // its old onset of 5000 while it is in edit, even though its offset is now 7000.
    EXPECT_EQ (doc.positions (ParameterType::loudness), (std::vector<juce::int64> { 150, 300 }));
    EXPECT_EQ (doc.secondVerse->getOnset(), 5000);

    doc.takeActionCount();
    editor.finishEditingSelection();
    arrangement.finishEditingSelectedGroups();
    EXPECT_EQ (doc.takeActionCount(), 2);
    // After finishing, the selection holds only the list collected from the drag. The point at
    // 300, picked mid-drag, is not in it.
    EXPECT_EQ (editor.selectedPoints[ParameterType::loudness], (std::vector<juce::int64> { 150 }));

    // One undo reverts both the curve and the group drag.
    doc.manager.undo();
    EXPECT_EQ (doc.positions (ParameterType::loudness), (std::vector<juce::int64> { 50, 300 }));
    EXPECT_EQ (doc.secondVerse->timeOffset, 5000);
}

TEST_F (SelectionStateTest, NoteDeletedWhileClearingIsNotTouched)
{
    // A receiver that answers the first finished edit by deleting the other
    // selected note and unselecting it by removal, as the editor's model does.
    struct Deleter : TopLevelMessageListener
    {
        Deleter (Document& d, TrackInnerSelectionState& s)
            : TopLevelMessageListener (2)
            , doc (d)
            , state (s) {}

        void handleEvent (ObjectPath, juce::Message* e) override
        {
            if (victim == nullptr || dynamic_cast<NoteGroup::EventOverlapStatusUpdate*> (e) == nullptr)
                return;

            auto* note = std::exchange (victim, nullptr);
            doc.verse->removeNote (doc.verse->getNoteList().indexOf (note), true);
            state.unselectNote (note, true);
        }

        Document& doc;
        TrackInnerSelectionState& state;
        Note* victim = nullptr;
    } deleter (doc, editor);

    editor.selectNote (doc.note (0));
    editor.selectNote (doc.note (3));
    editor.beginEditingSelectedNotes (false);
    doc.note (0)->onset = 10;
    deleter.victim = doc.note (3);

    // Finishing note 0 triggers the listener, which deletes note 3 mid-clear. clearNotes must then
    // skip note 3 rather than finish it.
    editor.clearNotes (true);
    EXPECT_EQ (deleter.victim, nullptr);
    EXPECT_EQ (doc.onsets(), (std::vector<juce::int64> { 10, 200, 300 }));
    EXPECT_TRUE (editor.selectedNotes.empty());
}
