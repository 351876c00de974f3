/*
 * Exercises the object-path model from TestTree.h. Top-level objects get registry ids and are
 * found by id. Nested nodes build paths of kind and index steps, innermost first, ending in the
 * top-level id. findObject walks such a path back to its node, or yields null. Most tests build
 * the shared Fixture tree, take paths from its nodes and resolve them. Others check ObjectPath's
 * own step access, equality, copy and move rules, and NestedObject's ownership flag, index in
 * parent and tracker lifetimes. The only state the tests share is the id registry that findById
 * reads.
 */
#include "TestTree.h"

#include <gtest/gtest.h>

using namespace testtree;

namespace
{
// Builds a path straight from parallel index and kind lists, so tests can state paths getPath
// would never produce, such as lists of unequal length or a forged id; detached defaults to false.
ObjectPath makePath (std::vector<juce::int32> indices, std::vector<juce::int32> kinds, bool valid, bool detached = false)
{
    ObjectPath p;
    p.indices = std::move (indices);
    p.kinds = std::move (kinds);
    p.valid = valid;
    p.detached = detached;
    return p;
}

// root
//   kind 0: a0 (children a0c0, a0c1 (child a0c1c0)), a1
//   kind 1: b0 (child b0c0)
struct Fixture
{
    // Builds the tree in the comment above. add on a Root takes a kind and add on a Node does not;
    // each call keeps the returned raw pointer while root's subtree holds the node.
    Fixture()
    {
        a0 = root.add (0, std::make_unique<Node> ("a0"));
        a1 = root.add (0, std::make_unique<Node> ("a1"));
        b0 = root.add (1, std::make_unique<Node> ("b0"));
        a0c0 = a0->add (std::make_unique<Node> ("a0c0"));
        a0c1 = a0->add (std::make_unique<Node> ("a0c1"));
        a0c1c0 = a0c1->add (std::make_unique<Node> ("a0c1c0"));
        b0c0 = b0->add (std::make_unique<Node> ("b0c0"));
    }

    // Root comes first, cast to the common base so one loop can check all eight objects.
    std::vector<NestedObject*> allNodes() const { return { (NestedObject*) &root, a0, a1, b0, a0c0, a0c1, a0c1c0, b0c0 }; }

    Root root;
    // Non-owning pointers into root's subtree. After take, a node lives only as long as whoever
    // took it.
    Node *a0, *a1, *b0, *a0c0, *a0c1, *a0c1c0, *b0c0;
};
} // namespace

TEST (TopLevelObjectTest, IdsAreConsecutiveAndNeverReused)
{
    auto first = std::make_unique<Root>();
    auto second = std::make_unique<Root>();
    // The second Root created gets exactly one more than the first.
    EXPECT_EQ (second->id - first->id, 1);
    EXPECT_GE (first->id, 0);

    const auto secondId = second->id;
    // Destroying a Root removes its id from the registry, so findById on that id yields null while
    // the first Root is still found.
    second.reset();
    EXPECT_EQ (TopLevelObject::findById (secondId), nullptr);
    EXPECT_EQ (TopLevelObject::findById (first->id), first.get());

    // The next Root gets secondId + 1 rather than the freed id, so an id is not handed out twice.
    Root third;
    EXPECT_EQ (third.id, secondId + 1);
    EXPECT_EQ (TopLevelObject::findById (third.id), &third);
}

TEST (ObjectPathTest, TopLevelPathIsItsIdWithKindZero)
{
    Root root;
    const auto path = root.getPath();
    // A top-level object's path is a single step: its own id as the index, with kind 0.
    EXPECT_EQ (path.indices, std::vector<juce::int32> { root.id });
    EXPECT_EQ (path.kinds, std::vector<juce::int32> { 0 });
    EXPECT_TRUE (path.valid);
    EXPECT_FALSE (path.detached);
    EXPECT_EQ (TopLevelObject::findObject (path), &root);
}

TEST (ObjectPathTest, TopLevelObjectIsARootEvenWithAParent)
{
    Root outer;
    Root inner;
    // A parent does not make a top-level object nested; its path still holds only its id.
    inner.setParent (&outer);
    EXPECT_EQ (inner.getPath().indices, std::vector<juce::int32> { inner.id });
}

TEST (ObjectPathTest, EveryNodeResolvesBackToItself)
{
    Fixture f;

    for (auto* node : f.allNodes())
    {
        const auto path = node->getPath();
        EXPECT_TRUE (path.valid);
        EXPECT_FALSE (path.detached);
        EXPECT_EQ (TopLevelObject::findObject (path), node);
    }

    // Steps innermost first, the top-level id last.
    const auto deep = f.a0c1c0->getPath();
    // a0c1c0 is child 0 of a0c1, which is child 1 of a0, which is index 0 of kind 0 under root; so
    // the indices read 0, 1, 0 and then root's id.
    EXPECT_EQ (deep.indices, (std::vector<juce::int32> { 0, 1, 0, f.root.id }));
    EXPECT_EQ (deep.kinds, (std::vector<juce::int32> { 0, 0, 0, 0 }));
    // b0 sits under root with kind 1, so its step carries 1, while the step below it carries 0.
    EXPECT_EQ (f.b0c0->getPath().kinds, (std::vector<juce::int32> { 0, 1, 0 }));

    // A relative path walks down from the node it is given to.
    EXPECT_EQ (f.a0->resolvePath (makePath ({ 0, 1 }, { 0, 0 }, false)), f.a0c1c0);
    // An empty path resolves to the node itself. In the path above, the outermost step 1 leads
    // from a0 to a0c1 and then step 0 to a0c1c0; valid is false because the path does not start at
    // a top-level id.
    EXPECT_EQ (f.a0->resolvePath (ObjectPath()), f.a0);
}

TEST (ObjectPathTest, PathsThatNameNothingResolveToNull)
{
    Fixture f;
    const auto id = f.root.id;
    // Assigned inside the inner scope, so the id belongs to a Root that no longer exists.
    juce::int32 goneId;
    {
        Root gone;
        goneId = gone.id;
    }

    struct Case
    {
        const char* what;
        ObjectPath path;
    };

    // Each case breaks one condition: a live top-level id, an index in range and not negative, a
    // kind the parent has, valid set, a non-empty path, and lists of equal length. In the second
    // range case, kind 1 index 0 reaches b0, and index 1 is past b0's single child.
    const Case cases[] = {
        { "unregistered id", makePath ({ goneId }, { 0 }, true) },
        { "unregistered id with steps", makePath ({ 0, 0, goneId }, { 0, 0, 0 }, true) },
        { "index past the end", makePath ({ 2, id }, { 0, 0 }, true) },
        { "index past the end one level down", makePath ({ 1, 0, id }, { 0, 1, 0 }, true) },
        { "negative index", makePath ({ -1, id }, { 0, 0 }, true) },
        { "unknown kind", makePath ({ 0, id }, { 2, 0 }, true) },
        { "unknown kind one level down", makePath ({ 0, 0, id }, { 5, 0, 0 }, true) },
        { "not valid", makePath ({ 0, id }, { 0, 0 }, false) },
        { "empty and valid", makePath ({}, {}, true) },
        { "lists of different lengths", makePath ({ 0, id }, { 0 }, true) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TopLevelObject::findObject (c.path), nullptr) << c.what;
}

TEST (ObjectPathTest, DetachedSubtreeGetsStepsBelowItsRootAndNeverResolves)
{
    Fixture f;
    // A node built outside any Root, so its subtree has no top-level id to end with.
    Node loose ("loose");
    auto* child = loose.add (std::make_unique<Node>());
    auto* grandChild = child->add (std::make_unique<Node>());
    child->add (std::make_unique<Node>());
    // The second child is reached through children, because the result of that add was not kept.
    auto* second = child->children[1].get();

    const auto rootPath = loose.getPath();
    // The loose root has no steps of its own; its path is flagged detached and not valid.
    EXPECT_TRUE (rootPath.indices.empty());
    EXPECT_TRUE (rootPath.detached);
    EXPECT_FALSE (rootPath.valid);

    const auto path = second->getPath();
    // second is index 1 under child, which is index 0 under loose, and the steps stop at loose.
    EXPECT_EQ (path.indices, (std::vector<juce::int32> { 1, 0 }));
    EXPECT_TRUE (path.detached);
    EXPECT_FALSE (path.valid);
    EXPECT_EQ (TopLevelObject::findObject (path), nullptr);

    // Even with the root's id appended by hand the path stays unresolvable.
    auto forged = grandChild->getPath();
    // The forged path keeps getPath's flags, so findObject must fail even though its outermost
    // index names a live Root.
    forged.indices.push_back (f.root.id);
    forged.kinds.push_back (0);
    EXPECT_EQ (TopLevelObject::findObject (forged), nullptr);

    // A node taken out of a registered tree is detached from then on.
    auto taken = f.a0->take (1);
    EXPECT_TRUE (f.a0c1c0->getPath().detached);
    EXPECT_EQ (taken->getIndexInParent(), -1);
}

TEST (ObjectPathTest, OutermostStepAccessAndRemoval)
{
    ObjectPath empty;
    // An empty path reads -1 for both the index and the kind instead of failing.
    EXPECT_EQ (empty.getOutermostIndex(), -1);
    EXPECT_EQ (empty.getOutermostKind(), -1);

    struct Case
    {
        ObjectPath path;
        juce::int32 outerIndex, outerKind, nextIndex, nextKind;
    };

    // The cases are one step, three steps, and a detached path of two steps. The next values are
    // those of the step just inside the outermost, or -1 when none remains.
    const Case cases[] = {
        { makePath ({ 7 }, { 0 }, true), 7, 0, -1, -1 },
        { makePath ({ 3, 1, 7 }, { 1, 2, 0 }, true), 7, 0, 1, 2 },
        { makePath ({ 3, 1 }, { 1, 2 }, false, true), 1, 2, 3, 1 },
    };

    for (const auto& c : cases)
    {
        auto p = c.path;
        EXPECT_EQ (p.getOutermostIndex(), c.outerIndex);
        EXPECT_EQ (p.getOutermostKind(), c.outerKind);
        // The test expects valid to be cleared in every case, including the paths that started
        // valid.
        p.removeOutermost();
        EXPECT_FALSE (p.valid);
        EXPECT_EQ (p.getOutermostIndex(), c.nextIndex);
        EXPECT_EQ (p.getOutermostKind(), c.nextKind);
        EXPECT_EQ (p.indices.size(), c.path.indices.size() - 1);

        // Taking a step answers what the two reads answered, then drops it.
        auto q = c.path;
        // A Step lists the kind first and then the index, the reverse of the Case field order.
        EXPECT_EQ (q.takeOutermost(), (ObjectPath::Step { c.outerKind, c.outerIndex }));
        EXPECT_FALSE (q.valid);
        EXPECT_EQ (q.getOutermostStep(), (ObjectPath::Step { c.nextKind, c.nextIndex }));
    }

    // Steps run out as an empty path reads: { -1, -1 }, and taking more changes nothing.
    auto p = makePath ({ 4 }, { 2 }, false);
    EXPECT_FALSE (p.isEmpty());
    EXPECT_EQ (p.takeOutermost(), (ObjectPath::Step { 2, 4 }));
    EXPECT_TRUE (p.isEmpty());
    EXPECT_EQ (p.takeOutermost(), ObjectPath::Step {});
    EXPECT_TRUE (p.isEmpty());
}

TEST (ObjectPathTest, EqualityIgnoresOnlyTheDetachedFlag)
{
    // Every case is compared with this path in both operand orders.
    const auto base = makePath ({ 1, 2 }, { 0, 1 }, true, false);

    struct Case
    {
        const char* what;
        ObjectPath other;
        bool equal;
    };

    // Only the detached flag may differ. valid, each index, each kind and the length of either
    // list all count.
    const Case cases[] = {
        { "same", makePath ({ 1, 2 }, { 0, 1 }, true, false), true },
        { "detached set", makePath ({ 1, 2 }, { 0, 1 }, true, true), true },
        { "valid differs", makePath ({ 1, 2 }, { 0, 1 }, false, false), false },
        { "an index differs", makePath ({ 1, 3 }, { 0, 1 }, true), false },
        { "a kind differs", makePath ({ 1, 2 }, { 0, 0 }, true), false },
        { "shorter", makePath ({ 1 }, { 0 }, true), false },
        { "kinds shorter", makePath ({ 1, 2 }, { 0 }, true), false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (base == c.other, c.equal) << c.what;
        // Both operand orders and != are checked, so the comparison must be symmetric and != must
        // be its exact negation.
        EXPECT_EQ (c.other == base, c.equal) << c.what;
        EXPECT_EQ (base != c.other, ! c.equal) << c.what;
    }
}

TEST (ObjectPathTest, CopyKeepsTheSourceAndMoveEmptiesItsLists)
{
    const auto original = makePath ({ 1, 2 }, { 3, 0 }, false, true);

    auto source = original;
    // Copying leaves the source's lists intact and carries detached, even though == ignores that
    // flag.
    const ObjectPath copy (source);
    EXPECT_EQ (copy, original);
    EXPECT_TRUE (copy.detached);
    EXPECT_EQ (source.indices, original.indices);

    const ObjectPath moved (std::move (source));
    EXPECT_EQ (moved.indices, original.indices);
    EXPECT_EQ (moved.kinds, original.kinds);
    EXPECT_TRUE (moved.detached);
    // Moving empties both of the source's lists. detached and valid keep the values original had.
    EXPECT_TRUE (source.indices.empty());
    EXPECT_TRUE (source.kinds.empty());
    EXPECT_TRUE (source.detached);
    EXPECT_FALSE (source.valid);

    auto validSource = makePath ({ 4 }, { 0 }, true);
    ObjectPath assigned;
    assigned = std::move (validSource);
    EXPECT_TRUE (assigned.valid);
    // A valid source stays valid after move assignment, so moving takes only the lists.
    EXPECT_TRUE (validSource.valid);
    EXPECT_TRUE (validSource.indices.empty());
}

TEST (NestedObjectTest, MemoryManagedWhenNothingOwnsTheObject)
{
    Root owner;
    Node withParent;
    withParent.setParent (&owner);
    Node withoutParent;
    Root topManaged;
    topManaged.memoryManaged = true;
    Root topWithParent;
    topWithParent.setParent (&owner);

    struct Case
    {
        const char* what;
        const NestedObject* object;
        bool managed;
    };

    // A Node is managed exactly when it has no parent. A Root with the flag clear stays unmanaged
    // with or without a parent, and one with the flag set is managed.
    const Case cases[] = {
        { "node with a parent", &withParent, false },
        { "node without a parent", &withoutParent, true },
        { "top-level, flag clear", &owner, false },
        { "top-level, flag set", &topManaged, true },
        { "top-level with a parent, flag clear", &topWithParent, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.object->isMemoryManaged(), c.managed) << c.what;
}

TEST (NestedObjectTest, IndexInParent)
{
    Fixture f;
    // The root is in no parent's list, so it reports -1.
    EXPECT_EQ (f.root.getIndexInParent(), -1);
    EXPECT_EQ (f.a1->getIndexInParent(), 1);
    // Indices count within one kind: b0 is first of kind 1, although two kind-0 nodes come before
    // it.
    EXPECT_EQ (f.b0->getIndexInParent(), 0);
    EXPECT_EQ (f.a0c1->getIndexInParent(), 1);
}

TEST (NestedObjectTest, CopyStartsOutsideTheTreeWithoutTrackers)
{
    // A minimal subclass with one payload field, used to see which base state a copy carries.
    struct Leaf : NestedObject
    {
        int value = 0;
    };

    Root root;
    Leaf original;
    original.value = 5;
    original.setParent (&root);
    original.referenceTracker = std::make_shared<PartiallyManagedObject::OwnershipTracker>();

    // Copy construction keeps the payload but starts with no parent and no reference tracker.
    Leaf copy (original);
    EXPECT_EQ (copy.value, 5);
    EXPECT_EQ (copy.getParent(), nullptr);
    EXPECT_EQ (copy.referenceTracker, nullptr);

    Leaf placed;
    placed.setParent (&root);
    // Copy assignment takes the payload, keeps placed's own parent and drops the tracker.
    placed = original;
    EXPECT_EQ (placed.value, 5);
    EXPECT_EQ (placed.getParent(), &root);
    EXPECT_EQ (placed.referenceTracker, nullptr);
}

TEST (NestedObjectTest, ExistenceTrackerExpiresWithTheObject)
{
    std::weak_ptr<PartiallyManagedObject::OwnershipTracker> existence, reference;
    {
        Node node;
        // Both trackers point back at node.
        node.existenceTracker = std::make_shared<PartiallyManagedObject::OwnershipTracker> (PartiallyManagedObject::OwnershipTracker { &node });
        node.referenceTracker = std::make_shared<PartiallyManagedObject::OwnershipTracker> (PartiallyManagedObject::OwnershipTracker { &node });
        existence = node.existenceTracker;
        reference = node.referenceTracker;
        EXPECT_FALSE (existence.expired());
    }
    // Once node leaves scope, neither weak_ptr can lock, so node held the only owners of both
    // trackers.
    EXPECT_TRUE (existence.expired());
    EXPECT_TRUE (reference.expired());
}
