/*
 * Exercises the undo protocol between model objects and a juce::UndoManager. Edits go through
 * performAction on a NestedObject, which finds the manager through its TopLevelObject root. The
 * tests show that such an action is recorded, applied at once when there is no manager, or dropped
 * unperformed when isNoOp answers true. CountingAction tallies perform, undo, redo and destruction
 * in a shared Counts, and it finds its target again through findTarget, so undo fails once that
 * target is gone. The tests also cover transaction ids, trimming of history by size, transaction
 * requests from children and edits made from inside an undo.
 */
#include "Model/ActionBase.h"
#include "Model/TimeAxis.h"
#include "TestTree.h"

#include <gtest/gtest.h>

using namespace testtree;

namespace
{
/** A root owning an undo manager, with a time axis as child kind 0 and a
    plain node as child kind 1. */
class AxisRoot : public TopLevelObject
{
public:
    // Both children are attached here so they can reach this root and its manager.
    AxisRoot()
    {
        axis.setParent (this);
        node.setParent (this);
        undoManager = &manager;
    }

    // Both children sit at index 0, so only the kind tells them apart.
    juce::int32 getIndexOfChild (const NestedObject* c) const override { return (c == &axis || c == &node) ? 0 : -1; }
    juce::int32 getChildKind (const NestedObject* c) const override { return c == &axis ? 0 : (c == &node ? 1 : -1); }

    NestedObject* getChild (juce::int32 index, juce::int32 kind) const override
    {
        if (index != 0)
            return nullptr;

        // Kind 0 is the axis and kind 1 the node; any other kind, or any index but 0, gives
        // nullptr.
        return kind == 0 ? (NestedObject*) &axis : (kind == 1 ? (NestedObject*) &node : nullptr);
    }

    juce::UndoManager manager;
    TimeAxis axis;
    Node node;
};

struct Counts
{
    int performs = 0, undos = 0, redos = 0, destroyed = 0;
};

/** Counts its calls; undo and redo announce themselves from the target. */
class CountingAction : public NestedObject::ActionBase
{
public:
    CountingAction (const NestedObject& target, Counts& c, bool noOp = false)
        : ActionBase (target)
        , counts (c)
        , noOpAnswer (noOp) {}

    ~CountingAction() override { ++counts.destroyed; }

    // The count comes before the base perform, so every call to perform is counted.
    bool perform() override
    {
        ++counts.performs;
        return ActionBase::perform();
    }

    bool undo() override
    {
        // The target is looked up again instead of being held as a pointer. nullptr means it no
        // longer exists, and then nothing is counted.
        auto* target = findTarget<Node>();

        if (target == nullptr)
            return false;

        ++counts.undos;
        // The event is sent from the target, so listeners see the node's path.
        target->sendEvent (new TestEvent ("undo"));
        return true;
    }

    bool redo() override
    {
        auto* target = findTarget<Node>();

        if (target == nullptr)
            return false;

        ++counts.redos;
        target->sendEvent (new TestEvent ("redo"));
        return true;
    }

    // Answered from the constructor flag; the tests show that a no-op action is destroyed without
    // perform being called.
    bool isNoOp() const override { return noOpAnswer; }

    Counts& counts;
    bool noOpAnswer;
};

// Undoes everything left, leaving the history fully undone, and returns the number of steps; the
// cap ends the loop even if canUndo kept answering true.
int countUndoSteps (juce::UndoManager& manager)
{
    int steps = 0;

    while (manager.canUndo() && steps < 100000)
    {
        manager.undo();
        ++steps;
    }

    return steps;
}
} // namespace

TEST (UndoProtocolTest, RecordedEditIsLeftAsTheEditMadeIt)
{
    AxisRoot root;
    std::vector<std::string> log;
    RecordingListener listener (2, "l", log);

    root.beginNewTransaction();
    EXPECT_EQ (root.axis.addTempoMark (true, { 0, 90.0 }), 0);

    // The first perform changed nothing: one mark, one event.
    ASSERT_EQ (root.axis.getNumTempoMarks(), 1);
    EXPECT_EQ (root.axis.getTempoMark (0)->bpm, 90.0);
    // One event from the add itself; recording the action sends none.
    EXPECT_EQ (log.size(), 1u);
    EXPECT_TRUE (root.manager.canUndo());
    EXPECT_EQ (root.manager.getNumActionsInCurrentTransaction(), 1);
}

TEST (UndoProtocolTest, UndoThenRedoCallEachOnceAndAnnounce)
{
    AxisRoot root;
    Counts counts;
    std::vector<std::string> log;
    RecordingListener listener (2, "l", log);

    root.beginNewTransaction();
    // Performing sends no event, so the log stays empty until the undo.
    root.node.performAction (new CountingAction (root.node, counts));
    EXPECT_EQ (counts.performs, 1);
    EXPECT_EQ (counts.redos, 0);
    EXPECT_TRUE (log.empty());

    ASSERT_TRUE (root.manager.undo());
    EXPECT_EQ (counts.undos, 1);
    EXPECT_EQ (counts.redos, 0);
    // Redo calls redo and not perform again, so performs stays at 1.
    ASSERT_TRUE (root.manager.redo());
    EXPECT_EQ (counts.undos, 1);
    EXPECT_EQ (counts.redos, 1);
    EXPECT_EQ (log, (std::vector<std::string> { "l:undo", "l:redo" }));
    EXPECT_EQ (listener.paths[0], root.node.getPath());
}

TEST (UndoProtocolTest, EditsWithoutAnUndoManagerApplyAtOnceWithoutHistory)
{
    struct Case
    {
        const char* what;
        bool detached;
    };

    for (const auto& c : { Case { "detached node", true }, Case { "root without manager", false } })
    {
        AxisRoot root;
        // With no manager the edit applies at once, nothing is kept, and the action is destroyed
        // right away.
        root.undoManager = nullptr;
        Node loose;
        NestedObject& target = c.detached ? (NestedObject&) loose : (NestedObject&) root.node;
        Counts counts;

        target.beginNewTransaction();
        target.performAction (new CountingAction (target, counts));
        EXPECT_EQ (counts.performs, 1) << c.what;
        EXPECT_EQ (counts.redos, 0) << c.what;
        EXPECT_EQ (counts.destroyed, 1) << c.what;
        EXPECT_FALSE (root.manager.canUndo()) << c.what;

        // An edit of a detached time axis applies without recording.
        TimeAxis axis;
        EXPECT_EQ (axis.addTempoMark (true, { 0, 100.0 }), 0) << c.what;
        EXPECT_EQ (axis.getNumTempoMarks(), 1) << c.what;
    }
}

TEST (UndoProtocolTest, NoOpActionLeavesNoUndoStep)
{
    AxisRoot root;
    Counts counts;

    root.beginNewTransaction();
    // The no-op is discarded before perform: no step is kept and no perform is counted.
    root.node.performAction (new CountingAction (root.node, counts, true));
    EXPECT_FALSE (root.manager.canUndo());
    EXPECT_EQ (counts.performs, 0);
    EXPECT_EQ (counts.destroyed, 1);

    // Unrecorded too: a no-op is never performed.
    Node loose;
    loose.performAction (new CountingAction (loose, counts, true));
    EXPECT_EQ (counts.performs, 0);
    EXPECT_EQ (counts.destroyed, 2);
}

TEST (UndoProtocolTest, UndoOfADestroyedTargetFailsAndClearsTheHistory)
{
    juce::UndoManager manager;
    Counts counts;
    auto root = std::make_unique<AxisRoot>();
    root->undoManager = &manager;
    root->beginNewTransaction();
    // Two separate transactions; once root is destroyed, their target can no longer be resolved.
    root->node.performAction (new CountingAction (root->node, counts));
    root->beginNewTransaction();
    root->node.performAction (new CountingAction (root->node, counts));

    // The same path under a new root still names nothing: ids are not reused.
    root.reset();
    AxisRoot other;

    ASSERT_TRUE (manager.canUndo());
    // The failed undo counts nothing and leaves neither undo nor redo behind.
    manager.undo();
    EXPECT_EQ (counts.undos, 0);
    EXPECT_FALSE (manager.canUndo());
    EXPECT_FALSE (manager.canRedo());
}

TEST (UndoProtocolTest, OldestTransactionsAreDroppedBySize)
{
    AxisRoot root;
    Counts counts;

    // 3001 transactions at 10 units each make 30010 units, over the 30000 limit, so exactly the
    // oldest one is dropped.
    for (int i = 0; i < 3001; ++i)
    {
        root.beginNewTransaction();
        root.node.performAction (new CountingAction (root.node, counts));
    }

    // 10 units per action: the oldest step goes once 30,000 units are exceeded.
    EXPECT_EQ (root.manager.getNumberOfUnitsTakenUpByStoredCommands(), 30000);
    EXPECT_EQ (counts.destroyed, 1);
    EXPECT_EQ (countUndoSteps (root.manager), 3000);
}

TEST (UndoProtocolTest, ActionRecordedDuringAnUndoIsAppliedUnrecorded)
{
    AxisRoot root;
    std::vector<std::string> log;
    RecordingListener reactor (2, "reactor", log);
    bool reacted = false;
    // The flag lets the reaction run only once; it adds a mark while the manager is in the middle
    // of an undo.
    reactor.handler = [&] (ObjectPath&, juce::Message* e) {
        auto* update = dynamic_cast<TimeAxis::EventTempoUpdate*> (e);

        if (update != nullptr && update->type == ChangeType::removed && ! reacted)
        {
            reacted = true;
            // This add is recorded during an undo, so it is applied but not stored: afterwards the
            // only mark is at 7, there is nothing to undo, and the undone add can still be redone.
            root.axis.addTempoMark (true, { 7, 60.0 });
        }
    };

    root.beginNewTransaction();
    root.axis.addTempoMark (true, { 0, 90.0 });
    root.manager.undo();

    EXPECT_TRUE (reacted);
    ASSERT_EQ (root.axis.getNumTempoMarks(), 1);
    EXPECT_EQ (root.axis.getTempoMark (0)->position, 7);
    EXPECT_FALSE (root.manager.canUndo());
    EXPECT_TRUE (root.manager.canRedo());
}

TEST (UndoProtocolTest, TransactionRequestsTravelUpTheTree)
{
    AxisRoot root;
    Counts counts;

    // beginNewTransaction from either child reaches the root's manager, so the axis's request
    // opens the second transaction, which the node's next two actions fill.
    root.node.beginNewTransaction();
    root.node.performAction (new CountingAction (root.node, counts));
    root.axis.beginNewTransaction();
    root.node.performAction (new CountingAction (root.node, counts));
    root.node.performAction (new CountingAction (root.node, counts));

    EXPECT_EQ (root.manager.getNumActionsInCurrentTransaction(), 2);
    EXPECT_EQ (countUndoSteps (root.manager), 2);
}

TEST (UndoProtocolTest, EveryTransactionHasItsOwnId)
{
    AxisRoot root;
    Counts counts;
    auto& manager = root.manager;
    auto record = [&] { root.node.performAction (new CountingAction (root.node, counts)); };

    // With no history the id is 0.
    EXPECT_EQ (TopLevelObject::getUndoTransactionId (manager), 0);

    // A first action without a request still gets an id.
    record();
    const auto first = TopLevelObject::getUndoTransactionId (manager);
    EXPECT_NE (first, 0);

    // Begun within the same millisecond, and still told apart.
    root.beginNewTransaction();
    record();
    const auto second = TopLevelObject::getUndoTransactionId (manager);
    root.beginNewTransaction();
    record();
    const auto third = TopLevelObject::getUndoTransactionId (manager);
    EXPECT_NE (second, first);
    EXPECT_NE (third, second);

    // More actions in one transaction keep its id.
    record();
    EXPECT_EQ (TopLevelObject::getUndoTransactionId (manager), third);

    // Undo moves the current id back to that of the previous transaction.
    manager.undo();
    EXPECT_EQ (TopLevelObject::getUndoTransactionId (manager), second);
    manager.undo();
    EXPECT_EQ (TopLevelObject::getUndoTransactionId (manager), first);

    // The manager opens a transaction of its own after an undo.
    record();
    const auto opened = TopLevelObject::getUndoTransactionId (manager);
    EXPECT_NE (opened, 0);
    EXPECT_NE (opened, first);
    EXPECT_NE (opened, second);
    EXPECT_NE (opened, third);

    manager.clearUndoHistory();
    // Clearing the history resets the id to 0.
    EXPECT_EQ (TopLevelObject::getUndoTransactionId (manager), 0);
}
