/*
 * Tests selection edits made through the track editor's selection and the arrangement selection:
 * moving, resizing, transposing, snapping, lyric entry, anchor points, deletion, simplification,
 * merging and disbanding groups, and moving references between tracks. Each test builds a
 * selection on the fixture Document, performs the edit, and checks onsets, point positions,
 * pitches or lyrics. Most tests then undo through doc.manager to confirm the edit was recorded as
 * one transaction. The fixture points the project's undoManager at that manager, so every edit
 * lands there.
 */
#include "Model/BlickGrid.h"
#include "SelectionFixture.h"

#include <gtest/gtest.h>

using namespace selectionfixture;

namespace
{
constexpr Blick::Time quarter = Blick::perQuarter;

class SelectionEditsTest : public ::testing::Test
{
protected:
    // log is built from owner.editor, so owner must be declared before log; members are
    // initialised in declaration order.
    SelectionEditsTest()
        : log (owner.editor)
    {
        // Lets the undo, redo and action-count checks see the edits the tests make.
        doc.project.undoManager = &doc.manager;
    }

    /** Notes of the first track's main group, shown in the editor. */
    Note* addMainNote (Blick::Time onset, Blick::Time duration, int pitch = 60, const char* lyric = "la")
    {
        // Hands the note to the group and looks it up again by the index addNote returns, so the
        // caller gets the pointer the group holds.
        auto n = makeNote (onset, duration, pitch);
        n->lyrics = lyric;
        auto& group = doc.first->mainGroup;
        return group.getNote (group.addNote (std::move (n), -1, false));
    }

    // Editor edits act in the reference set here; each test picks the main group or the verse
    // before selecting anything.
    void showMainGroup() { editor().currentReference = &doc.first->mainReference; }
    void showVerse() { editor().currentReference = doc.firstVerse; }
    TrackInnerSelectionState& editor() { return owner.editor; }

    // Lyrics in the group's note order, so a whole group can be compared in one expectation.
    std::vector<std::string> lyricsOf (const NoteGroup& group) const
    {
        std::vector<std::string> result;
        for (int i = 0; i < group.getNumNotes(); ++i)
            result.push_back (group.getNote (i)->lyrics.toStdString());
        return result;
    }

    Owner owner;
    Document doc;
    SelectionLog log;
};

//==============================================================================
TEST_F (SelectionEditsTest, DraggedPointsFollowTheFirstNotesSnappedMove)
{
    showVerse(); // time offset 1000
    for (int i : { 0, 1, 2 })
        editor().selectNote (doc.note (i));
    editor().selectPoints (ParameterType::pitchDelta, { 100, 400 });

    const BlickGrid grid { 4, 1.0 };
    const auto step = grid.getStep();
    editor().beginEditingSelection();
    // Two moves inside one begin/finish pair; the expected onsets follow from the last one,
    // snapped, and one undo below reverts both.
    editor().moveSelection (step / 3, 0, grid);
    editor().moveSelection (step + 37, 2, grid);
    editor().finishEditingSelection();

    // Each note snaps on the track's timeline (offset 1000): all three land
    // on the line at one step, the first having moved by step - 1000.
    const auto moved = step - 1000;
    // The note at 500 was not selected and stays put.
    EXPECT_EQ (doc.onsets(), (std::vector<juce::int64> { 500, moved, moved, moved }));
    EXPECT_EQ (doc.note (1)->pitch, 62);
    // Selected points shift by the first note's move rather than snapping on their own; the
    // unselected point at 0 stays.
    EXPECT_EQ (doc.positions (ParameterType::pitchDelta), (std::vector<juce::int64> { 0, 100 + moved, 400 + moved }));

    doc.manager.undo();
    EXPECT_EQ (doc.onsets(), (std::vector<juce::int64> { 0, 200, 300, 500 }));
    EXPECT_EQ (doc.positions (ParameterType::pitchDelta), (std::vector<juce::int64> { 0, 100, 400 }));
}

TEST_F (SelectionEditsTest, ResizingKeepsAMinimumLengthBeforeSnapping)
{
    showMainGroup();
    auto* note = addMainNote (0, quarter);
    editor().selectNote (note);

    // leftEdge picks which edge is dragged; pixels combined with the grid give the time change.
    struct Case
    {
        bool leftEdge;
        int pixels;
        BlickGrid grid;
        Blick::Time onset, duration;
    };

    const std::vector<Case> cases {
        { true, 2000000000, { 0, 1.0e-3 }, quarter - quarter / 32, quarter / 32 }, // far past the end: 1/32 quarter left
        { false, -2000000000, { 0, 1.0e-3 }, 0, quarter / 32 },                    // the end past the start
        { false, 100, { 4, 1.0e-6 }, 0, quarter + quarter / 4 },                   // +100,000,000 snaps to the next line
        { true, -50, { 4, 1.0e-6 }, 0, quarter },                                  // -50,000,000 snaps back to 0
    };

    for (auto& c : cases)
    {
        // A new transaction per case, so the undo at the end of the loop reverts only that case's
        // resize.
        doc.manager.beginNewTransaction();
        editor().beginEditingSelection();
        editor().resizeSelectedNotes (c.leftEdge, c.pixels, c.grid, editor().currentReference);
        editor().finishEditingSelection();
        EXPECT_EQ (note->onset, c.onset) << c.pixels;
        EXPECT_EQ (note->duration, c.duration) << c.pixels;
        doc.manager.undo();
        // ASSERT rather than EXPECT: if the undo failed, every later case would start from the
        // wrong note.
        ASSERT_EQ (note->onset, 0);
        ASSERT_EQ (note->duration, quarter);
    }
}

TEST_F (SelectionEditsTest, TranspositionKeepsNotesInRangeTheLowerLimitWinning)
{
    showMainGroup();
    auto* top = addMainNote (0, 100, 127);
    editor().selectNote (top);
    // 127 + 12 is clamped to the upper limit of 127.
    editor().transposeSelectedNotes (12, 0, 127);
    EXPECT_EQ (top->pitch, 127);
    editor().transposeSelectedNotes (-200, 0, 127);
    EXPECT_EQ (top->pitch, 0);
    editor().transposeSelectedNotes (5, 40, 30); // high below low: low
    EXPECT_EQ (top->pitch, 40);
    editor().clearAll (true);

    // A group spanning 60..72 moved up 60 within 0..127 stops at +55.
    doc.verse->getNote (0)->pitch = 60;
    doc.verse->getNote (3)->pitch = 72;
    // The group is transposed through secondVerse's pitchOffset, recorded as a single action.
    owner.arrangement.selectGroup (doc.secondVerse);
    doc.manager.beginNewTransaction();
    owner.arrangement.transposeSelectedGroups (60, 0, 127);
    EXPECT_EQ (doc.secondVerse->pitchOffset, 55);
    EXPECT_EQ (doc.takeActionCount(), 1);
    doc.manager.undo();
    EXPECT_EQ (doc.secondVerse->pitchOffset, 0);
}

TEST_F (SelectionEditsTest, SnapToGridNeedsAGrid)
{
    showMainGroup();
    auto* note = addMainNote (100000000, 200000000);
    editor().selectNote (note);

    doc.manager.beginNewTransaction();
    // A grid whose first value is 0 makes both snaps do nothing: the note keeps its place and no
    // action is recorded.
    editor().snapSelectedNotesToGrid ({ 0, 1.0 }, editor().currentReference);
    editor().snapSelectedGroupsToGrid ({ 0, 1.0 });
    EXPECT_EQ (note->onset, 100000000);
    EXPECT_EQ (note->duration, 200000000);
    EXPECT_EQ (doc.takeActionCount(), 0);

    // With a non-zero grid, both the start and the end move, recorded as one action.
    editor().snapSelectedNotesToGrid ({ 4, 1.0 }, editor().currentReference);
    EXPECT_EQ (note->onset, 176400000);
    EXPECT_EQ (note->getEnd(), 352800000);
    EXPECT_EQ (doc.takeActionCount(), 1);
}

TEST_F (SelectionEditsTest, LyricTokens)
{
    struct Case
    {
        const char* text;
        bool separate;
        std::vector<std::string> tokens;
    };

    // A slash-quoted span stays one token, slashes included; CR LF yields an empty token between
    // the lines; surrounding spaces are dropped; empty text gives no tokens.
    const std::vector<Case> cases {
        { "la la la", false, { "la", "la", "la" } },
        { "/ka na/ ta", false, { "/ka na/", "ta" } },
        { "a\r\nb", false, { "a", "", "b" } },
        { "  a  ", false, { "a" } },
        { "a\xe3\x80\x80"
          "b",
          false,
          { "a", "b" } }, // ideographic space
        { "\xe3\x81\x82\xe3\x81\x84 \xe3\x81\x86", true, { "\xe3\x81\x82", "\xe3\x81\x84", "\xe3\x81\x86" } },
        { "", false, {} },
    };

    for (auto& c : cases)
    {
        // fromUTF8 makes the multibyte cases reach the tokenizer as characters rather than raw
        // bytes.
        const auto tokens = NoteSelectable::tokenizeLyrics (juce::String::fromUTF8 (c.text), c.separate);
        std::vector<std::string> got;
        for (auto& t : tokens)
            got.push_back (t.toStdString());
        EXPECT_EQ (got, c.tokens) << c.text;
    }
}

TEST_F (SelectionEditsTest, InsertingLyrics)
{
    showMainGroup();
    for (int i = 0; i < 5; ++i)
        addMainNote (i * 100, 100, 60, "x");
    auto& group = doc.first->mainGroup;

    // Two selected notes take the first two tokens.
    editor().selectNote (group.getNote (1));
    editor().selectNote (group.getNote (0));
    editor().insertLyrics ("la li lu", false, false);
    EXPECT_EQ (lyricsOf (group), (std::vector<std::string> { "la", "li", "x", "x", "x" }));

    // One selected note takes in the following ones.
    editor().clearAll (true);
    editor().selectNote (group.getNote (2));
    // One selected note takes in the following notes, one per token, and grows the selection to
    // three. The quoted token is stored without its slashes, as "ka na".
    editor().insertLyrics ("/ka na/ ta to", false, false);
    EXPECT_EQ (lyricsOf (group), (std::vector<std::string> { "la", "li", "ka na", "ta", "to" }));
    EXPECT_EQ (editor().selectedNotes.size(), 3u);

    // Pattern fill over all five.
    editor().clearAll (true);
    for (int i = 0; i < 5; ++i)
        editor().selectNote (group.getNote (i));
    // With pattern fill on, the two tokens repeat over the five notes: a b a b a.
    editor().insertLyrics ("a b", true, false);
    EXPECT_EQ (lyricsOf (group), (std::vector<std::string> { "a", "b", "a", "b", "a" }));
}

TEST_F (SelectionEditsTest, AnchorPointsAtTheEdgesOrTheMiddle)
{
    showMainGroup();
    const Blick::Time s = 88200000;
    // This length, 2*s - 2, is under 2*s, so the note gets one point in its middle: 3*quarter + s
    // - 1. The long note gets one point s after its start and one s before its end: quarter + s
    // and 2*quarter - s.
    auto* shortNote = addMainNote (3 * quarter, 2 * s - 2);
    auto* longNote = addMainNote (quarter, quarter);
    editor().selectNote (shortNote);
    editor().selectNote (longNote);
    editor().selectPoints (ParameterType::loudness, { 7 });

    auto& curve = *doc.first->mainGroup.getParameter (ParameterType::loudness);
    // A ramp from 0 to 10 gives distinct values at each anchor position, so a wrong value would
    // show.
    curve.addPoints ({ { 0, 0.0f }, { 4 * quarter, 10.0f } }, false);
    const std::vector<Blick::Time> created { quarter + s, 2 * quarter - s, 3 * quarter + s - 1 };
    std::vector<float> before;
    for (auto x : created)
        before.push_back (curve.get (x));

    editor().createAnchorPoints (ParameterType::loudness, s);

    // The new points are the whole selection; a note's two points hold the
    // values read before either was added.
    EXPECT_EQ (editor().selectedPoints[ParameterType::loudness], created);
    for (size_t i = 0; i < created.size(); ++i)
        ASSERT_EQ (curve.getCommittedPoints().count (created[i]), 1u) << created[i];
    // Only the long note's two points are compared with the values read before.
    EXPECT_FLOAT_EQ (curve.getCommittedPoints().at (created[0]), before[0]);
    EXPECT_FLOAT_EQ (curve.getCommittedPoints().at (created[1]), before[1]);
}

TEST_F (SelectionEditsTest, DeletingNotesAndPointsIsOneUndoStep)
{
    showVerse();
    editor().selectNote (doc.note (1));
    editor().selectNote (doc.note (3));
    editor().selectPoints (ParameterType::pitchDelta, { 100, 400 });
    editor().selectPoints (ParameterType::loudness, { 300 });

    doc.manager.beginNewTransaction();
    editor().deleteSelectedContent();

    // Notes 1 and 3 are removed, and the selected points at 100, 400 and 300 go with them; the
    // unselected points at 0 and 50 stay.
    EXPECT_EQ (doc.onsets(), (std::vector<juce::int64> { 0, 300 }));
    EXPECT_EQ (doc.positions (ParameterType::pitchDelta), (std::vector<juce::int64> { 0 }));
    EXPECT_EQ (doc.positions (ParameterType::loudness), (std::vector<juce::int64> { 50 }));
    EXPECT_FALSE (editor().hasSelectedContent());
    // Two note removals and one action per touched curve.
    EXPECT_EQ (doc.manager.getNumActionsInCurrentTransaction(), 4);

    doc.manager.undo();
    EXPECT_EQ (doc.onsets(), (std::vector<juce::int64> { 0, 200, 300, 500 }));
    EXPECT_EQ (doc.positions (ParameterType::pitchDelta), (std::vector<juce::int64> { 0, 100, 400 }));
    EXPECT_EQ (doc.positions (ParameterType::loudness), (std::vector<juce::int64> { 50, 300 }));
}

TEST_F (SelectionEditsTest, DeletingDuringADragEndsTheEdits)
{
    showVerse();
    editor().selectNote (doc.note (0));
    editor().selectNote (doc.note (2));
    editor().beginEditingSelection();
    // Leaves the verse mid-edit, so the delete below must end that edit before removing notes.
    editor().moveSelection (10, 0, std::nullopt);
    ASSERT_TRUE (doc.verse->isEditingNotes());

    doc.manager.beginNewTransaction();
    editor().deleteSelectedContent();
    EXPECT_FALSE (doc.verse->isEditingNotes());
    EXPECT_EQ (doc.onsets(), (std::vector<juce::int64> { 200, 500 }));

    doc.manager.undo();
    EXPECT_EQ (doc.verse->getNumNotes(), 4);
    // Undo brings back all four notes at their original onsets, not the dragged ones.
    EXPECT_EQ (doc.onsets(), (std::vector<juce::int64> { 0, 200, 300, 500 }));
}

TEST_F (SelectionEditsTest, SimplifyCoversEverySelectedCurve)
{
    showMainGroup();
    auto& group = doc.first->mainGroup;
    std::vector<Automation::Point> line;
    // Twenty-one collinear points at value 0, so interior points are redundant on both curves.
    for (int i = 0; i <= 20; ++i)
        line.emplace_back (i * 1000, 0.0f);
    std::vector<Blick::Time> positions;
    for (auto& p : line)
        positions.push_back (p.first);
    group.getParameter (ParameterType::loudness)->addPoints (line, false);
    group.getParameter (ParameterType::tension)->addPoints (line, false);
    editor().selectPoints (ParameterType::loudness, positions);
    editor().selectPoints (ParameterType::tension, positions);

    // One call must thin both selected curves, not only the first.
    EXPECT_TRUE (editor().simplifySelectedParameters());
    EXPECT_LT (group.getParameter (ParameterType::loudness)->getCommittedPoints().size(), line.size());
    EXPECT_LT (group.getParameter (ParameterType::tension)->getCommittedPoints().size(), line.size());
}

TEST_F (SelectionEditsTest, MergeThenDisbandRestoresThePositions)
{
    showMainGroup();
    auto& main = doc.first->mainGroup;
    const auto origin = 2 * quarter;
    auto* a = addMainNote (origin, quarter, 60, "ka");
    auto* b = addMainNote (origin + quarter, quarter, 62, "na");
    addMainNote (0, quarter, 64, "stay");
    main.getParameter (ParameterType::loudness)->addPoints ({ { origin + 10, 3.0f } }, false);
    editor().selectNote (a);
    editor().selectNote (b);
    editor().selectPoints (ParameterType::loudness, { origin + 10 });

    const int referencesBefore = doc.first->getNumReferences();
    doc.manager.beginNewTransaction();
    // The callback names the new group from the selected notes' lyrics, joined here as "ka+na".
    editor().mergeSelectionIntoGroup ([] (const DatabaseInfo&, const juce::StringArray& lyrics) -> std::optional<juce::String> {
        return lyrics.joinIntoString ("+");
    });

    ASSERT_EQ (doc.project.getNumNoteGroupsInLibrary(), 2);
    auto* merged = doc.project.getNoteGroup (1);
    EXPECT_EQ (merged->getName(), "ka+na");
    ASSERT_EQ (merged->getNumNotes(), 2);
    // Notes are rebased to the group's start: origin becomes 0 and origin + quarter becomes
    // quarter; the point at origin + 10 becomes 10.
    EXPECT_EQ (merged->getNote (0)->onset, 0);
    EXPECT_EQ (merged->getNote (1)->onset, quarter);
    EXPECT_EQ (merged->getParameter (ParameterType::loudness)->getCommittedPoints().count (10), 1u);
    EXPECT_EQ (lyricsOf (main), std::vector<std::string> { "stay" });
    EXPECT_TRUE (main.getParameter (ParameterType::loudness)->getCommittedPoints().empty());
    ASSERT_EQ (doc.first->getNumReferences(), referencesBefore + 1);

    NoteGroupReference* placed = nullptr;
    // Finds the new reference by its target; this loop runs from 1 to getNumReferences()
    // inclusive.
    for (int i = 1; i <= doc.first->getNumReferences(); ++i)
        if (doc.first->getGroupReference (i)->getTarget() == merged)
            placed = doc.first->getGroupReference (i);
    ASSERT_NE (placed, nullptr);
    EXPECT_EQ (placed->timeOffset, 1411200000);

    // One undo reverts all of it.
    doc.manager.undo();
    EXPECT_EQ (doc.project.getNumNoteGroupsInLibrary(), 1);
    EXPECT_EQ (doc.first->getNumReferences(), referencesBefore);
    EXPECT_EQ (lyricsOf (main), (std::vector<std::string> { "stay", "ka", "na" }));
    doc.manager.redo();
    // Redo recreates the group, so the group and its reference are looked up again rather than
    // reused.
    merged = doc.project.getNoteGroup (1);
    placed = nullptr;
    for (int i = 1; i <= doc.first->getNumReferences(); ++i)
        if (doc.first->getGroupReference (i)->getTarget() == merged)
            placed = doc.first->getGroupReference (i);
    ASSERT_NE (placed, nullptr);

    // Disband it again: the notes return to their absolute places.
    editor().clearAll (true);
    editor().selectGroup (placed);
    doc.manager.beginNewTransaction();
    // Disbanding adds the reference's offset back, so the notes land at origin and origin +
    // quarter and the point at origin + 10.
    editor().disbandSelectedGroups();
    EXPECT_EQ (doc.first->getNumReferences(), referencesBefore);
    EXPECT_EQ (lyricsOf (main), (std::vector<std::string> { "stay", "ka", "na" }));
    EXPECT_EQ (main.getNote (1)->onset, origin);
    EXPECT_EQ (main.getNote (2)->onset, origin + quarter);
    EXPECT_EQ (main.getNote (2)->pitch, 62);
    EXPECT_EQ (main.getParameter (ParameterType::loudness)->getCommittedPoints().count (origin + 10), 1u);
}

TEST_F (SelectionEditsTest, MovingReferencesToAnotherTrack)
{
    // One reference from each track is selected; after the move, the first track has none and the
    // second has both.
    owner.arrangement.selectGroup (doc.firstVerse);
    owner.arrangement.selectGroup (&doc.second->mainReference);
    doc.manager.beginNewTransaction();
    owner.arrangement.moveSelectedGroupsToTrack (*doc.second);

    EXPECT_EQ (doc.first->getNumReferences(), 0);
    EXPECT_EQ (doc.second->getNumReferences(), 2);
    EXPECT_TRUE (owner.arrangement.isGroupSelected (doc.firstVerse));
    // The moved reference stays selected and now reports the second track as its own.
    EXPECT_EQ (doc.firstVerse->getTrack(), doc.second);

    // One undo puts each reference back on its own track.
    doc.manager.undo();
    EXPECT_EQ (doc.first->getNumReferences(), 1);
    EXPECT_EQ (doc.second->getNumReferences(), 1);
}
} // namespace
