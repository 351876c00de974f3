/*
 * Tests BlickBasedEditorModel, the note editor that the UI model creates in EditorModelFixture. It
 * covers the editor's starting view, how its children are found by kind and index, and switching
 * tracks and groups with the events that follow. It also covers the group and title menus, how the
 * selection reacts to undo, curve changes and removed references, and saving and restoring state.
 * Each test acts on the editor and then reads the Receiver's log, calling take() first where
 * earlier events would get in the way.
 */
#include "EditorModelFixture.h"

#include "Model/Automation.h"
#include "Model/Note.h"

namespace
{
using editorfixture::EditorModelTest;

// A note one quarter long at pitch 60 with lyrics "la", starting at onset.
std::unique_ptr<Note> makeNote (Blick::Time onset)
{
    auto note = std::make_unique<Note>();
    note->onset = onset;
    note->duration = Blick::perQuarter;
    note->pitch = 60;
    note->lyrics = "la";
    return note;
}

/** Texts, enabled and ticked flags of a menu's items, "-" for a separator. */
std::vector<std::string> listMenu (const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
            lines.push_back ("-");
        else
            lines.push_back (item.text.toStdString() + (item.isEnabled ? "" : " (disabled)") + (item.isTicked ? " (ticked)" : ""));
    }

    return lines;
}

// The pointer refers to an item inside menu and is only usable while that menu exists; null when
// no item has the text.
const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();

    return nullptr;
}

TEST_F (EditorModelTest, EditorStartsWithItsView)
{
    EXPECT_EQ (editor->getTitle(), "Piano Roll");
    EXPECT_EQ (editor->getTitleHeight(), 26);
    EXPECT_EQ (editor->getMinimumContentLength(), 300);
    EXPECT_FALSE (editor->showsTitleButton());
    EXPECT_EQ (editor->getStateKey(), "BlickBasedEditor");
    EXPECT_EQ (editor->getLeadingMargin(), 24);
    EXPECT_EQ (editor->getTrailingMargin(), 0);
    EXPECT_EQ (editor->getLayoutMode(), ResizableContainerModel::stacking);

    auto& view = editor->getCoordinates();
    // The zoom bounds are a tenth and five times the starting zoom: 1.417e-07 / 10 and 1.417e-07 *
    // 5.
    EXPECT_EQ (view.getTimeLimits(), juce::Range<double> (0, 10.0 * Blick::perQuarter));
    EXPECT_DOUBLE_EQ (view.getTimePxPerUnit(), 1.417233560090703e-07);
    EXPECT_DOUBLE_EQ (view.getValuePxPerUnit(), 24);
    EXPECT_EQ (view.getSnapDivision(), 4);
    EXPECT_DOUBLE_EQ (view.getMinTimePxPerUnit(), 1.4172335600907029e-08);
    EXPECT_DOUBLE_EQ (view.getMaxTimePxPerUnit(), 7.086167800453515e-07);
    EXPECT_DOUBLE_EQ (view.getMinValuePxPerUnit(), 10);
    EXPECT_DOUBLE_EQ (view.getMaxValuePxPerUnit(), 50);

    // No track is current until switchTrack, so the group index is -1.
    EXPECT_EQ (editor->getCurrentTrack(), nullptr);
    EXPECT_EQ (editor->getCurrentGroupIndex(), -1);
}

TEST_F (EditorModelTest, ChildKindsAndPathsOfTheEditor)
{
    // A detached panel gives kind 5 a child to check; take() drops the add event it causes.
    auto panel = std::make_unique<ParameterPanelModel>();
    panel->setAttachment (ResizableItemModel::detached, false);
    auto* floating = panel.get();
    editor->addItem (std::move (panel));
    receiver.take();

    struct KindCase
    {
        const char* name;
        NestedObject* child;
        int kind;
    };

    // Each child is the only one of its kind, so its index is 0, and findObject on its path must
    // lead back to it.
    const KindCase cases[] = {
        { "coordinates", &editor->getCoordinates(), 2 },
        { "selection", &editor->getSelection(), 3 },
        { "piano roll", &editor->getPianoRoll(), 4 },
        { "detached panel", floating, 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (editor->getChildKind (c.child), c.kind);
        EXPECT_EQ (editor->getIndexOfChild (c.child), 0);
        EXPECT_EQ (editor->getChild (0, c.kind), c.child);
        EXPECT_EQ (TopLevelObject::findObject (c.child->getPath()), c.child);
    }

    // Kind 2 is always the coordinate system.
    EXPECT_EQ (editor->getChild (7, 2), &editor->getCoordinates());

    // Events come back to their senders.
    editor->getCoordinates().sendUpdate();
    floating->setContentLength (90, true);
    // Two events arrive, first the coordinates update and then the panel resize, and the panel's
    // path begins with kind 5.
    ASSERT_EQ (receiver.paths.size(), 2u);
    EXPECT_EQ (TopLevelObject::findObject (receiver.paths[0]), &editor->getCoordinates());
    EXPECT_EQ (TopLevelObject::findObject (receiver.paths[1]), floating);
    EXPECT_EQ (receiver.paths[1].kinds[0], 5);
}

TEST_F (EditorModelTest, SwitchingToAnEmptyTrack)
{
    // Switching to a track sends track switched and group switched first and a coordinates update
    // last, and makes the main reference current at index 0.
    editor->switchTrack (empty, false);

    const auto events = receiver.take();
    ASSERT_GE (events.size(), 3u);
    EXPECT_EQ (events[0], "track switched");
    EXPECT_EQ (events[1], "group switched");
    EXPECT_EQ (events.back(), "coordinates");

    EXPECT_EQ (editor->getCoordinates().getTimeLimits(), juce::Range<double> (0, 40.0 * Blick::perQuarter));
    EXPECT_EQ (editor->getCoordinates().getValueLimits(), juce::Range<double> (12, 112));
    // The selection follows the editor's current reference.
    EXPECT_EQ (editor->getCurrentReference(), &empty->mainReference);
    EXPECT_EQ (editor->getSelection().currentReference, &empty->mainReference);
    EXPECT_EQ (editor->getCurrentGroupIndex(), 0);
}

TEST_F (EditorModelTest, TimeLimitsFollowALongTrack)
{
    // Another reference offset by 100 quarters, whose group gets a note, makes the track long
    // enough that the time limit becomes its duration plus 20 quarters.
    auto reference = NoteGroupReference::createForTarget (project.getNoteGroup (0), false);
    reference->timeOffset = 100 * Blick::perQuarter;
    project.getNoteGroup (0)->addNote (makeNote (0), -1, false);
    full->addGroupReference (std::move (reference), 0, false);

    editor->switchTrack (full, false);

    EXPECT_EQ (editor->getCoordinates().getTimeLimits(), juce::Range<double> (0, (double) full->getDuration() + 20.0 * Blick::perQuarter));
}

TEST_F (EditorModelTest, SwitchingGroups)
{
    editor->switchTrack (full, false);

    struct GroupCase
    {
        int index;
        NoteGroupReference* expected;
        int expectedIndex;
    };

    // Indices 1 to 3 are the fixture's references and 0 is the main reference. Indices 5 and -1
    // leave no current reference and index -1. Every switch, even one out of range, ends with
    // group switched.
    const GroupCase cases[] = {
        { 2, full->getGroupReference (2), 2 },
        { 0, &full->mainReference, 0 },
        { 3, full->getGroupReference (3), 3 },
        { 5, nullptr, -1 },
        { -1, nullptr, -1 },
        { 1, full->getGroupReference (1), 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        receiver.take();
        editor->switchGroup (c.index, false);

        EXPECT_EQ (editor->getCurrentReference(), c.expected);
        EXPECT_EQ (editor->getSelection().currentReference, c.expected);
        EXPECT_EQ (editor->getCurrentGroupIndex(), c.expectedIndex);

        const auto events = receiver.take();
        ASSERT_FALSE (events.empty());
        EXPECT_EQ (events.back(), "group switched");
    }
}

TEST_F (EditorModelTest, SwitchingGroupsWithoutATrack)
{
    // Without a track, no index can be current, yet group switched is still sent, and only that
    // event.
    editor->switchGroup (0, false);

    EXPECT_EQ (editor->getCurrentReference(), nullptr);
    EXPECT_EQ (editor->getCurrentGroupIndex(), -1);
    EXPECT_EQ (receiver.take(), (std::vector<std::string> { "group switched" }));
}

TEST_F (EditorModelTest, GroupMenuListsTheReferencesOfTheTrack)
{
    // Without a track, the menu still has the navigation items and Main Group.
    EXPECT_EQ (listMenu (editor->createGroupMenu()), (std::vector<std::string> { "Go to the Previous Group", "Go to the Next Group", "-", "Main Group" }));

    editor->switchTrack (full, false);
    editor->switchGroup (3, false);

    const auto menu = editor->createGroupMenu();
    // Each reference entry shows its group's name and its index, and the current one is ticked.
    EXPECT_EQ (listMenu (menu), (std::vector<std::string> { "Go to the Previous Group", "Go to the Next Group", "-", "Main Group", "verse 1", "bridge 2", "chorus 3 (ticked)" }));

    juce::PopupMenu::MenuItemIterator it (menu);
    std::vector<int> ids;

    while (it.next())
        ids.push_back (it.getItem().itemID);

    // The third item, ids[2], is the separator and is not checked.
    EXPECT_EQ (ids[0], 0x4008);
    EXPECT_EQ (ids[1], 0x4009);
    EXPECT_EQ (ids[3], 0x400A);

    // Choosing an item switches to that group.
    const auto* bridge = findItem (menu, "bridge 2");
    ASSERT_NE (bridge, nullptr);
    ASSERT_TRUE (bridge->action != nullptr);
    // Running the item's action does what choosing it would: it switches to index 2.
    bridge->action();
    EXPECT_EQ (editor->getCurrentGroupIndex(), 2);
}

TEST_F (EditorModelTest, AddParameterPanelFromTheTitleMenu)
{
    struct MenuCase
    {
        const char* name;
        std::vector<int> attachments;
        bool enabled;
    };

    // In the second case all three panels are attached and the item is disabled. In the third case
    // one panel has attachment 2 and the item stays enabled.
    const MenuCase cases[] = {
        { "none", {}, true },
        { "three attached", { 1, 1, 0 }, false },
        { "two attached, one detached", { 1, 0, 2 }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor->clearItems();

        for (int attachment : c.attachments)
        {
            auto panel = std::make_unique<ParameterPanelModel>();
            panel->setAttachment (attachment, false);
            editor->addItem (std::move (panel));
        }

        const auto menu = editor->getTitleMenu();
        EXPECT_EQ (listMenu (menu), (std::vector<std::string> { std::string ("Add Parameter Panel") + (c.enabled ? "" : " (disabled)") }));
    }

    editor->clearItems();
    auto existing = std::make_unique<ParameterPanelModel>();
    existing->setCollapsed (true);
    editor->addItem (std::move (existing));
    receiver.take();

    // Id 1 adds an uncollapsed attached panel with content length 100 after the collapsed one, at
    // list 1 index 1, and reports "add 1,1".
    editor->titleMenuItemChosen (1);

    ASSERT_EQ (editor->getNumItems (1), 2);
    auto* added = editor->getItem (1, 1);
    EXPECT_NE (dynamic_cast<ParameterPanelModel*> (added), nullptr);
    EXPECT_EQ (added->getAttachment(), 1);
    EXPECT_FALSE (added->isCollapsed());
    EXPECT_EQ (added->getContentLength(), 100);
    EXPECT_EQ (receiver.take().front(), "add 1,1");

    // Other ids do nothing.
    editor->titleMenuItemChosen (2);
    EXPECT_EQ (editor->getNumItems (1), 2);
    EXPECT_TRUE (receiver.take().empty());
}

//==============================================================================
TEST_F (EditorModelTest, RemovingASelectedNoteInEditThroughUndo)
{
    editor->switchTrack (full, false);
    auto& group = full->mainGroup;
    // The first note is added without undo. Then a new transaction records the second, so undo
    // removes only the note that will be selected and in edit.
    group.addNote (makeNote (0), -1, false);
    manager.beginNewTransaction();
    group.addNote (makeNote (Blick::perQuarter), -1, true);
    auto* note = group.getNote (1);

    auto& selection = editor->getSelection();
    selection.selectNote (note);
    selection.beginEditingSelectedNotes (false);
    ASSERT_TRUE (note->inEdit);
    receiver.take();

    ASSERT_TRUE (manager.undo());

    EXPECT_TRUE (selection.getSelectedNotes().empty());
    EXPECT_EQ (group.getNumNotes(), 1);

    // Nothing recorded on the way: the addition can still be redone.
    EXPECT_TRUE (manager.canRedo());
    // The first note was added with undo off, so the undone addition was the only transaction.
    EXPECT_FALSE (manager.canUndo());

    const auto events = receiver.take();
    ASSERT_FALSE (events.empty());
    EXPECT_EQ (events.front(), "note unselected by removal");
}

TEST_F (EditorModelTest, FlaggedCurveChangeClearsThePointsUnlessTheSelectionIsOperating)
{
    editor->switchTrack (full, false);
    auto& selection = editor->getSelection();
    auto& curve = *full->mainGroup.getParameter (ParameterType::loudness);
    curve.addPoints ({ { 0, 1.0f }, { 100, 2.0f } }, false);
    // The flag given to the event decides what happens to selected points. Unflagged changes keep
    // them, and flagged ones clear them unless an OperatingScope is alive on the selection.
    const Automation::EventDataModified flagged (true, {}, {});
    const Automation::EventDataModified unflagged (false, {}, {});

    selection.selectPoints (ParameterType::loudness, { 100 });
    editor->handleGroupEvent ({}, const_cast<Automation::EventDataModified*> (&unflagged));
    EXPECT_EQ (selection.selectedPoints[ParameterType::loudness].size(), 1u);

    {
        // While the scope lives, the selection counts as operating, and a flagged change keeps its
        // points.
        const SelectionStateBase::OperatingScope scope (selection);
        editor->handleGroupEvent ({}, const_cast<Automation::EventDataModified*> (&flagged));
        EXPECT_EQ (selection.selectedPoints[ParameterType::loudness].size(), 1u);
    }

    editor->handleGroupEvent ({}, const_cast<Automation::EventDataModified*> (&flagged));
    EXPECT_TRUE (selection.selectedPoints[ParameterType::loudness].empty());

    // Without a current reference the same path clears and finishes nothing.
    editor->switchGroup (5, false);
    ASSERT_EQ (editor->getCurrentReference(), nullptr);
    selection.selectPoints (ParameterType::loudness, { 100 });
    editor->handleGroupEvent ({}, const_cast<Automation::EventDataModified*> (&flagged));
    EXPECT_TRUE (selection.selectedPoints[ParameterType::loudness].empty());
}

TEST_F (EditorModelTest, RemovingTheCurrentReferenceGoesBackToTheMainGroup)
{
    editor->switchTrack (full, false);
    // Group 2 is current and reference 1 is selected. Removing reference 2 makes the main
    // reference current and leaves reference 1 unselected.
    editor->switchGroup (2, false);
    auto* other = full->getGroupReference (1);
    editor->getSelection().selectGroup (other);
    receiver.take();

    ASSERT_TRUE (full->removeGroupReference (2, true));

    EXPECT_EQ (editor->getCurrentReference(), &full->mainReference);
    EXPECT_EQ (editor->getCurrentGroupIndex(), 0);
    EXPECT_FALSE (editor->getSelection().isGroupSelected (other));
    const auto events = receiver.take();
    ASSERT_FALSE (events.empty());
    EXPECT_EQ (events.back(), "group switched");

    // A selected reference that is not the current one leaves the selection
    // and the current group alone.
    editor->switchGroup (2, false);
    auto* current = editor->getCurrentReference();
    editor->getSelection().selectGroup (full->getGroupReference (1));
    receiver.take();

    ASSERT_TRUE (full->removeGroupReference (1, true));

    EXPECT_EQ (editor->getCurrentReference(), current);
    EXPECT_FALSE (editor->getSelection().hasSelectedContent());
    // The removed reference leaves the selection with a by-removal event, while the current
    // reference stays.
    EXPECT_EQ (receiver.take().front(), "group unselected by removal");
}

//==============================================================================
TEST_F (EditorModelTest, SavedSnappingIsCheckedOnRestore)
{
    struct SnapCase
    {
        const char* name;
        juce::var saved;
        int expected;
    };

    // A saved value is used only when it is 0 (off) or a division the editor offers, and a numeric
    // string counts as its number. Missing, negative, very large or unoffered values give the
    // default 4. Each case first sets 8, so a value left unchanged would not match any
    // expectation.
    const SnapCase cases[] = {
        { "missing", juce::var(), 4 },
        { "negative", -3, 4 },
        { "too fine", 999999999, 4 },
        { "not offered", 5, 4 },
        { "off", 0, 0 },
        { "offered", 12, 12 },
        { "offered as text", "32", 32 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor->getCoordinates().setSnapDivision (8);

        juce::ValueTree state ("BlickBasedEditor");

        if (! c.saved.isVoid())
            state.setProperty ("snapping", c.saved, nullptr);

        editor->restoreState (state);
        EXPECT_EQ (editor->getCoordinates().getSnapDivision(), c.expected);
    }
}

TEST_F (EditorModelTest, EditorStateRoundTrip)
{
    editor->clearItems();
    // The state holds one attached panel from the title menu, one detached tension panel at
    // magnification 4, phonemes shown and snapping 16.
    editor->titleMenuItemChosen (1);
    auto floating = std::make_unique<ParameterPanelModel>();
    floating->setAttachment (ResizableItemModel::detached, false);
    floating->editType = ParameterType::tension;
    floating->setMagnification (4);
    editor->addItem (std::move (floating));
    editor->getPianoRoll().showPhonemes = true;
    editor->getCoordinates().setSnapDivision (16);

    const auto saved = editor->saveState();
    // Snapping is the fourth property. The children come in order: the attached panel, the
    // detached panel, then the piano roll.
    EXPECT_EQ (saved.getPropertyName (3).toString(), "snapping");
    ASSERT_EQ (saved.getNumChildren(), 3);
    EXPECT_EQ (saved.getChild (0).getType().toString(), "ParameterPanel");
    EXPECT_EQ (saved.getChild (1).getProperty ("editType").toString(), "tension");
    EXPECT_EQ (saved.getChild (2).getType().toString(), "PianoRoll");

    BlickBasedEditorModel restored;
    restored.restoreState (saved);

    // Lists 1 and 2 each get their one panel back, and saving the restored editor must give a tree
    // equivalent to the original.
    EXPECT_EQ (restored.getNumItems (1), 1);
    EXPECT_EQ (restored.getNumItems (2), 1);
    EXPECT_TRUE (restored.getPianoRoll().showPhonemes);
    EXPECT_EQ (restored.getCoordinates().getSnapDivision(), 16);
    EXPECT_TRUE (restored.saveState().isEquivalentTo (saved)) << restored.saveState().toXmlString() << saved.toXmlString();
}
} // namespace
