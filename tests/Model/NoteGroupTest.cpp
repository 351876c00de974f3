/*
 * Tests NoteGroup and its note list. Notes stay sorted by onset, with shorter notes first on equal
 * onsets and insertion order after that. Adding, removing and finishing an edit announce index
 * changes and overlap spans. beginNoteEdit and finishNoteEdit bracket an edit: the note keeps its
 * list place and indexed range until the finish refiles it. The tests also cover rest and note
 * segments, cloning and copying, undo and redo of note and edit actions, and queries from another
 * thread while the list changes. GroupRoot supplies a group with an undo manager, and EventLog
 * collects announcements as text lines that take() returns and clears.
 */
#include "GroupFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace groupfixture;
using Lines = std::vector<std::string>;

namespace
{
// Collects the onsets in list order, so one comparison checks both the sorting and the values.
std::vector<juce::int64> onsets (const NoteGroup& g)
{
    std::vector<juce::int64> result;
    for (int i = 0; i < g.getNumNotes(); ++i)
        result.push_back (g.getNote (i)->onset);
    return result;
}

std::string describe (const NoteSegmentIterator& it)
{
    // An invalid iterator has no range to print, so only its mode and index are shown.
    if (! it.valid)
        return std::string ("invalid ") + (it.restMode ? "rest " : "note ") + std::to_string (it.index);

    return std::string (it.isRest ? "rest " : "note ") + std::to_string (it.index) + " " + str (it.range);
}
} // namespace

TEST (NoteGroupTest, NotesStaySortedAndTiesKeepInsertionOrder)
{
    GroupRoot root;
    auto& g = root.group;
    // Trace: 2q goes to 0, 0 pushes it to 1, 2q with pitch 62 files after the equal 2q note at 2,
    // and the shorter 2q note files before both at 1.
    EXPECT_EQ (g.addNote (makeNote (2 * q, q), -1, false), 0);
    EXPECT_EQ (g.addNote (makeNote (0, q), -1, false), 0);
    EXPECT_EQ (g.addNote (makeNote (2 * q, q, 62), -1, false), 2);
    EXPECT_EQ (g.addNote (makeNote (2 * q, q / 2), -1, false), 1); // shorter first
    EXPECT_EQ (g.addNote (makeNote (2 * q, q, 64), -1, false), 4);
    EXPECT_EQ (g.addNote (makeNote (9 * q, q), 99, false), 5); // past the end: appended
    // A null note is refused with -1.
    EXPECT_EQ (g.addNote (nullptr, -1, false), -1);

    EXPECT_EQ (g.getNote (2)->pitch, 60);
    EXPECT_EQ (g.getNote (3)->pitch, 62);
    EXPECT_EQ (g.getNote (4)->pitch, 64);

    for (int i = 0; i < g.getNumNotes(); ++i)
    {
        // indexOf must agree with each list position, and each note's path must lead back to that
        // note.
        EXPECT_EQ (g.getNoteList().indexOf (g.getNote (i)), i);
        EXPECT_EQ (TopLevelObject::findObject (g.getNote (i)->getPath()), g.getNote (i));
    }

    Note stranger;
    EXPECT_EQ (g.getNoteList().indexOf (&stranger), -1);
    EXPECT_EQ (g.getNote (6), nullptr);
    EXPECT_EQ (g.getNote (-1), nullptr);
    // An index past the end is rejected and removes nothing.
    EXPECT_FALSE (g.removeNote (6, true));
    EXPECT_EQ (g.finishNoteEdit (6, -1, true), -1);
    // A note that is not in edit gets its current index back and is not moved.
    EXPECT_EQ (g.finishNoteEdit (1, -1, true), 1); // not in edit: nothing
    g.beginNoteEdit (-3);
    EXPECT_FALSE (g.isEditingNotes());
    // Every addition above passed false, so nothing was recorded for undo.
    EXPECT_FALSE (root.manager.canUndo());
}

TEST (NoteGroupTest, AppendingInBulkKeepsTheOrderAndRecordsNothing)
{
    GroupRoot root;
    auto& g = root.group;
    EventLog log;
    g.addNote (makeNote (q, q), -1, false);
    log.take();

    std::vector<std::unique_ptr<Note>> batch;
    batch.push_back (makeNote (2 * q, q, 62));
    // Null entries in the batch are skipped.
    batch.push_back (nullptr);
    batch.push_back (makeNote (3 * q, q, 64));
    batch.push_back (makeNote (0, q / 2, 66)); // out of order: still filed in place
    batch.push_back (makeNote (3 * q, q, 65)); // equal key: after the earlier one
    g.appendNotes (std::move (batch));

    // The batch is merged into the one note already present and sorted, not appended in batch
    // order.
    EXPECT_EQ (onsets (g), (std::vector<juce::int64> { 0, q, 2 * q, 3 * q, 3 * q }));
    EXPECT_EQ (g.getNote (3)->pitch, 64);
    EXPECT_EQ (g.getNote (4)->pitch, 65);
    // A bulk append sends no announcements.
    EXPECT_TRUE (log.take().empty());
    EXPECT_FALSE (root.manager.canUndo());

    for (int i = 0; i < g.getNumNotes(); ++i)
    {
        EXPECT_EQ (g.getNote (i)->getParent(), &g);
        EXPECT_EQ (g.getNoteList().indexOf (g.getNote (i)), i);
    }

    // The interval index learnt every range.
    EXPECT_EQ (g.getNoteList().getNoteIndexAt (3 * q + 1), 3);
    // At 3q+1 both 3q notes cover the time, so the first and last covering indices differ.
    EXPECT_EQ (g.getNoteList().getLastNoteIndexAt (3 * q + 1), 4);
    EXPECT_TRUE (g.getNoteList().isNoteOverlapping (4));
}

TEST (NoteGroupTest, AddingAndRemovingAnnounceOverlaps)
{
    GroupRoot root;
    auto& g = root.group;
    EventLog log;

    g.addNote (makeNote (0, q), -1, false);
    // A lone note still announces an overlap span, covering only itself.
    EXPECT_EQ (log.take(), (Lines { "add 0", "overlap 0..0 (0," + str (q) + ")" }));

    g.addNote (makeNote (q / 2, q), -1, false);
    // The second note starts inside the first, so the announced group grows to indices 0..1 and
    // spans 0 to 3q/2.
    EXPECT_EQ (log.take(), (Lines { "add 1", "overlap 0..1 (0," + str (3 * q / 2) + ")" }));

    EXPECT_TRUE (g.getNoteList().isNoteOverlapping (0));
    EXPECT_TRUE (g.getNoteList().isNoteOverlapping (1));
    EXPECT_FALSE (g.getNoteList().isNoteOverlapping (2));
    // Out-of-range indices answer false instead of failing.
    EXPECT_FALSE (g.getNoteList().isNoteOverlapping (-1));

    g.removeNote (0, false);
    // The span still reaches back to 0, where the removed note began, while the index range holds
    // only the remaining note.
    EXPECT_EQ (log.take(), (Lines { "remove 0", "overlap 0..0 (0," + str (3 * q / 2) + ")" }));
    EXPECT_FALSE (g.getNoteList().isNoteOverlapping (0));

    // The last note goes without an overlap update.
    g.removeNote (0, false);
    EXPECT_EQ (log.take(), Lines { "remove 0" });
}

TEST (NoteGroupTest, EditBracketsRefileAndAnnounce)
{
    GroupRoot root;
    auto& g = root.group;
    for (auto onset : { (juce::int64) 0, q, 2 * q, 10 * q })
        g.addNote (makeNote (onset, q), -1, false);
    auto* dragged = g.getNote (0);
    EventLog log;

    // Past a neighbour: the list keeps the old place until the finish.
    g.beginNoteEdit (0);
    EXPECT_TRUE (g.isEditingNotes());
    // The onset is written directly while the note is in edit; notifyReposition alone does not
    // move it in the list.
    dragged->onset = q + q / 2;
    dragged->notifyReposition();
    EXPECT_EQ (g.getNote (0), dragged);
    // The interval index still holds the old range 0..q, so q/2 finds the dragged note.
    EXPECT_EQ (g.getNoteList().getNoteIndexAt (q / 2), 0);
    log.take();
    EXPECT_EQ (g.finishNoteEdit (0, -1, true), 1);
    EXPECT_FALSE (g.isEditingNotes());
    EXPECT_EQ (g.getNote (1), dragged);
    // The new place is index 1, behind the note at q, and the span starts at 0 to include where
    // the note came from; the note at 2q ends at 3q.
    EXPECT_EQ (log.take(), (Lines { "index 0->1", "overlap 0..2 (0," + str (3 * q) + ")" }));

    // Lyrics only: a finalize, no overlap update.
    g.beginNoteEdit (2);
    g.getNote (2)->lyrics = "lu";
    EXPECT_EQ (g.finishNoteEdit (2, -1, true), 2);
    EXPECT_EQ (log.take(), Lines { "finalize 2" });

    // Pitch only counts as a move.
    g.beginNoteEdit (2);
    g.getNote (2)->pitch = 70;
    // Passing false for the third argument records no undo step here.
    g.finishNoteEdit (2, -1, false);
    EXPECT_EQ (log.take().size(), 1u);
    // take() has already emptied the log.
    EXPECT_EQ (log.lines.size(), 0u);

    // Far away: the old surroundings first, then the new.
    g.beginNoteEdit (0);
    g.getNote (0)->onset = 20 * q;
    EXPECT_EQ (g.finishNoteEdit (0, -1, true), 3);
    // Removing the note from q..2q leaves 3q/2 and 2q at indices 0..1, announced with the old
    // onset q as the span start; then the new place 20q..21q at index 3 is announced.
    EXPECT_EQ (log.take(), (Lines { "index 0->3",
                                    "overlap 0..1 (" + str (q) + "," + str (5 * q / 2) + ")",
                                    "overlap 3..3 (" + str (20 * q) + "," + str (21 * q) + ")" }));
    EXPECT_EQ (onsets (g), (std::vector<juce::int64> { 3 * q / 2, 2 * q, 10 * q, 20 * q }));

    // A forced index wins over the sorted place.
    g.beginNoteEdit (3);
    // The requested index 0 puts the 20q note first, against its sorted place.
    EXPECT_EQ (g.finishNoteEdit (3, 0, false), 0);
    EXPECT_EQ (g.getNote (0)->onset, 20 * q);
}

TEST (NoteGroupTest, SegmentsAlternateRestsAndNotes)
{
    GroupRoot root;
    auto& g = root.group;
    // An empty group has one invalid rest segment, which is also the end.
    EXPECT_EQ (describe (g.getFirstSegment()), "invalid rest 0");
    EXPECT_EQ (g.getFirstSegment(), g.getEndSegment());
    EXPECT_EQ (describe (g.findSegmentAt (5)), "invalid rest 0");

    g.addNote (makeNote (q, q), -1, false);     // note 0: q..2q
    g.addNote (makeNote (2 * q, q), -1, false); // note 1 touches it
    g.addNote (makeNote (4 * q, q), -1, false); // note 2 after a rest

    std::vector<std::string> walk;
    for (auto it = g.getFirstSegment(); it != g.getEndSegment(); it.next())
        walk.push_back (describe (it));

    // A rest carries the index of the note after it; touching notes have no rest between them, and
    // no rest follows the last note.
    EXPECT_EQ (walk, (Lines { "rest 0 (0," + str (q) + ")", "note 0 (" + str (q) + "," + str (2 * q) + ")",
                              "note 1 (" + str (2 * q) + "," + str (3 * q) + ")", "rest 2 (" + str (3 * q) + "," + str (4 * q) + ")",
                              "note 2 (" + str (4 * q) + "," + str (5 * q) + ")" }));

    auto back = g.getEndSegment();
    std::vector<std::string> reverse;
    // previous() moves back from the end and returns false once there is no earlier segment, so
    // the walk comes out reversed.
    while (back.previous())
        reverse.push_back (describe (back));
    EXPECT_EQ (reverse, (Lines { walk[4], walk[3], walk[2], walk[1], walk[0] }));

    struct Case
    {
        juce::int64 t;
        std::string at, byOnset;
    };

    const Case cases[] = {
        { 2 * q, walk[2], walk[2] }, // between touching notes: the later note
        { q / 2, walk[0], walk[0] },
        { 3 * q + 5, walk[3], walk[3] },
        { 9 * q, walk[3], walk[4] }, // beyond the last note
        { q + 1, walk[1], walk[1] },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (describe (g.findSegmentAt (c.t)), c.at) << c.t;
        EXPECT_EQ (describe (g.findSegmentByOnset (c.t)), c.byOnset) << c.t;
    }

    EXPECT_EQ (g.findSegmentAt (2 * q).getNote(), g.getNote (1));
    EXPECT_EQ (g.findSegmentAt (3 * q + 5).getNote(), g.getNote (2)); // a rest's note is the one after it
    EXPECT_EQ (g.getEndSegment().getNote(), nullptr);
}

TEST (NoteGroupTest, CloneAndCopy)
{
    GroupRoot root;
    auto& g = root.group;
    g.setName ("verse", false);
    g.addNote (makeNote (0, q, 62, "a"), -1, false);
    g.addNote (makeNote (0, q, 64, "b"), -1, false);
    g.getParameter (ParameterType::loudness)->add (q, -3.0f, false);

    const auto copy = g.clone();
    EXPECT_NE (copy->getUUID(), g.getUUID());
    // The clone's UUID is fresh and in dashed form.
    EXPECT_EQ (juce::Uuid (copy->getUUID()).toDashedString(), copy->getUUID());
    EXPECT_EQ (copy->getName(), "verse");
    EXPECT_EQ (copy->getParent(), nullptr);
    ASSERT_EQ (copy->getNumNotes(), 2);
    EXPECT_EQ (copy->getNote (0)->lyrics, "a");
    EXPECT_EQ (copy->getNote (1)->lyrics, "b");
    EXPECT_EQ (copy->getNote (1)->getParent(), copy.get());
    // The loudness points are copied and reparented to the clone.
    EXPECT_EQ (copy->getParameter (ParameterType::loudness)->getAllPoints(), g.getParameter (ParameterType::loudness)->getAllPoints());
    EXPECT_EQ (copy->getParameter (ParameterType::loudness)->getParent(), copy.get());

    NoteGroup target ("other");
    const auto keptUuid = target.getUUID();
    target.addNote (makeNote (5 * q, q), -1, false);
    // copyFrom takes the name, notes and rebuilt index from the source but keeps the target's own
    // UUID.
    target.copyFrom (g);
    EXPECT_EQ (target.getUUID(), keptUuid);
    EXPECT_EQ (target.getName(), "verse");
    // The note at 5q that the target held before is gone.
    EXPECT_EQ (target.getNumNotes(), 2);
    EXPECT_EQ (target.getNoteList().getNoteIndexAt (5 * q + 1), 1);
    EXPECT_TRUE (target.getNoteList().isNoteOverlapping (0));
}

TEST (NoteGroupTest, NoteActionsUndoAndRedo)
{
    GroupRoot root;
    auto& g = root.group;
    g.addNote (makeNote (0, q, 60, "a"), -1, false);
    g.addNote (makeNote (0, q, 62, "b"), -1, false);
    g.addNote (makeNote (0, q, 64, "c"), -1, false);
    EventLog log;

    // A removal undone comes back at its index among equal notes.
    root.beginNewTransaction();
    // The three notes are equal in onset and duration, so only the restored index puts b back
    // between a and c.
    ASSERT_TRUE (g.removeNote (1, true));
    root.manager.undo();
    ASSERT_EQ (g.getNumNotes(), 3);
    EXPECT_EQ (g.getNote (1)->lyrics, "b");
    EXPECT_EQ (g.getNote (1)->pitch, 62);
    root.manager.redo();
    EXPECT_EQ (g.getNote (1)->lyrics, "c");

    // An addition undone.
    root.beginNewTransaction();
    // True records the addition, so undo removes it and redo restores it at index 2, after the two
    // notes at 0.
    g.addNote (makeNote (q, q, 66, "d"), -1, true);
    root.manager.undo();
    EXPECT_EQ (g.getNumNotes(), 2);
    root.manager.redo();
    EXPECT_EQ (g.getNote (2)->lyrics, "d");
}

TEST (NoteGroupTest, EditActionsUndoAndRedo)
{
    GroupRoot root;
    auto& g = root.group;
    g.addNote (makeNote (0, q, 60, "a"), -1, false);
    g.addNote (makeNote (q, q, 62, "b"), -1, false);
    g.addNote (makeNote (2 * q, q, 64, "c"), -1, false);
    EventLog log;

    // A drop at the starting place records nothing.
    root.beginNewTransaction();
    g.beginNoteEdit (0);
    g.getNote (0)->onset = 5 * q;
    g.getNote (0)->onset = 0;
    g.finishNoteEdit (0, -1, true);
    // Moving to 5q and back to 0 before the finish leaves nothing to record.
    EXPECT_FALSE (root.manager.canUndo());

    // A lyrics-only edit: its undo sends reposition and lyrics, no attributes.
    root.beginNewTransaction();
    g.beginNoteEdit (0);
    g.getNote (0)->lyrics = "o";
    g.finishNoteEdit (0, -1, true);
    log.take();
    root.manager.undo();
    EXPECT_EQ (g.getNote (0)->lyrics, "a");
    // Undo reports the reposition and the lyrics change, then the finalize, with no attributes
    // line.
    EXPECT_EQ (log.take(), (Lines { "note reposition", "note lyrics", "finalize 0" }));
    root.manager.redo();
    EXPECT_EQ (g.getNote (0)->lyrics, "o");

    // A drag undone while the same note is being dragged again fails.
    root.beginNewTransaction();
    g.beginNoteEdit (1);
    g.getNote (1)->onset = 3 * q;
    g.getNote (1)->attributes.dF0Vbr = 2.0f;
    // Moving to 3q places the note after c at 2q, at index 2.
    EXPECT_EQ (g.finishNoteEdit (1, -1, true), 2);
    g.beginNoteEdit (2);
    g.getNote (2)->onset = 4 * q;
    // Undo fails here because the note it would restore is in edit again.
    root.manager.undo();
    EXPECT_EQ (g.getNote (2)->onset, 4 * q);
    EXPECT_EQ (g.getNote (2)->attributes.dF0Vbr, 2.0f);
    // The failed undo changes nothing: the new onset, the attribute and the edit state remain.
    EXPECT_TRUE (g.getNote (2)->inEdit);
    EXPECT_FALSE (root.manager.canUndo()); // the failed step clears the history
    // Ends the open edit so that the group is not left editing.
    g.finishNoteEdit (2, -1, false);
}

TEST (NoteGroupTest, DragUndoRestoresPlaceAndValues)
{
    GroupRoot root;
    auto& g = root.group;
    g.addNote (makeNote (0, q, 60, "a"), -1, false);
    g.addNote (makeNote (0, q, 62, "b"), -1, false);
    g.addNote (makeNote (2 * q, q, 64, "c"), -1, false);
    EventLog log;

    root.beginNewTransaction();
    g.beginNoteEdit (0);
    g.getNote (0)->onset = 5 * q;
    g.getNote (0)->attributes.tF0Left = 0.1f;
    // Moving to 5q refiles a to index 2, after c.
    g.finishNoteEdit (0, -1, true);
    EXPECT_EQ (g.getNote (2)->lyrics, "a");
    log.take();

    root.manager.undo();
    // The undo restores a before b, which has the same onset and duration, so the recorded index
    // is used, not insertion order.
    EXPECT_EQ (g.getNote (0)->lyrics, "a"); // back before its tie partner
    EXPECT_EQ (g.getNote (0)->onset, 0);
    EXPECT_FALSE (NoteAttributes::isSet (g.getNote (0)->attributes.tF0Left));
    const auto undone = log.take();
    EXPECT_EQ (undone[0], "note reposition");
    EXPECT_EQ (undone[1], "note attributes");
    // Undo announces the reposition, then the attributes, then the index change.
    EXPECT_EQ (undone[2], "index 2->0");

    root.manager.redo();
    EXPECT_EQ (g.getNote (2)->lyrics, "a");
    EXPECT_EQ (g.getNote (2)->attributes.tF0Left, 0.1f);
}

TEST (NoteGroupTest, RemovingANoteInEditEndsItsEdit)
{
    GroupRoot root;
    auto& g = root.group;
    g.addNote (makeNote (0, q, 60, "a"), -1, false);
    g.addNote (makeNote (2 * q, q, 62, "b"), -1, false);

    root.beginNewTransaction();
    g.beginNoteEdit (0);
    g.getNote (0)->onset = 4 * q;
    // Removing the note in edit also ends the group's edit.
    ASSERT_TRUE (g.removeNote (0, true));
    EXPECT_FALSE (g.isEditingNotes());
    ASSERT_EQ (g.getNumNotes(), 1);

    root.manager.undo();
    ASSERT_EQ (g.getNumNotes(), 2);
    // Undo brings back the note with its edited onset 4q, filed after 2q, not in edit, and with
    // its list position matching indexOf.
    EXPECT_EQ (onsets (g), (std::vector<juce::int64> { 2 * q, 4 * q }));
    EXPECT_FALSE (g.getNote (1)->inEdit);
    EXPECT_EQ (g.getNoteList().indexOf (g.getNote (1)), 1);
}

TEST (NoteGroupTest, NameChange)
{
    GroupRoot root;
    EventLog log;
    // Recorded before the transaction, so undo reverts only the change to b; all three changes
    // announce a name line.
    root.group.setName ("a", true);
    root.beginNewTransaction();
    root.group.setName ("b", true);
    root.manager.undo();
    EXPECT_EQ (root.group.getName(), "a");
    EXPECT_EQ (log.take(), (Lines { "name", "name", "name" }));
}

TEST (NoteListTest, QueriesOnAnotherThreadWhileTheListChanges)
{
    GroupRoot root;
    auto& g = root.group;
    for (int i = 0; i < 20; ++i)
        g.addNote (makeNote (i * q, q), -1, false);

    std::atomic<bool> stop { false };
    std::atomic<long> queries { 0 };
    std::thread reader ([&] {
                            const auto& list = g.getNoteList();
                            while (! stop)
                            {
                                const auto n = list.size();
                                // Query times step by q/2 through 0..19.5q.
                                const auto t = (juce::int64) (queries % 40) * q / 2;
                                const auto i = list.getNoteIndexAt (t);
                                const auto last = list.getLastNoteIndexAt (t);
                                // Each answer is taken under its own hold, so only its own bounds hold.
                                EXPECT_GE (i, 0);
                                EXPECT_LE (last, 400);
                                // The index runs from -1 to n, so out-of-range queries are mixed
                                // in.
                                list.isNoteOverlapping ((int) (queries % (n + 2)) - 1);
                                list.getOverlapSpanOfNote (i);
                                ++queries;
                            } });

    for (int round = 0; round < 300; ++round)
    {
        // Offsetting by q/3 puts each new note between grid onsets, so it overlaps existing notes.
        g.addNote (makeNote ((round % 25) * q + q / 3, q), -1, round % 2 == 0);
        g.beginNoteEdit (round % g.getNumNotes());
        // Moved in edit and refiled by the finish below, with every third round recorded.
        g.getNote (round % g.getNumNotes())->onset += q / 4;
        g.finishNoteEdit (round % g.getNumNotes(), -1, round % 3 == 0);
        g.removeNote ((round * 7) % g.getNumNotes(), round % 2 == 1);
        if (round % 50 == 0)
            root.manager.undo();
    }

    // Waits until the reader has made at least 100 queries before stopping it.
    while (queries < 100)
        std::this_thread::yield();

    stop = true;
    reader.join();
    EXPECT_GT (queries, 0);
    // Each edit begun in a round is finished in the same round, so none is left open.
    EXPECT_FALSE (g.isEditingNotes());
}
