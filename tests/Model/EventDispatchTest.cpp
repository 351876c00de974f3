/*
 * Tests how events sent by tree nodes and top-level objects reach registered message listeners.
 * Listeners with a higher first constructor argument are served first, and within one value they
 * are served in registration order. Each listener gets its own copy of the object path, and the
 * event is deleted once, after every listener has seen it. Delivery is reentrant on the sending
 * thread, so a nested send finishes before the outer one goes on. Listeners made or destroyed
 * during a delivery only affect later events, and another thread that registers waits until the
 * delivery ends.
 */
#include "TestTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

using namespace testtree;
using Log = std::vector<std::string>;

namespace
{
// A root with one node below it and one leaf below that node, so events can come from several
// depths.
struct Tree
{
    Tree()
    {
        node = root.add (1, std::make_unique<Node> ("n"));
        leaf = node->add (std::make_unique<Node> ("leaf"));
    }

    Root root;
    Node* node;
    Node* leaf;
};

// Runs a scenario that must return; a hang would leave the registry locked
// for every later test, so it ends the test program instead.
void runWithoutHanging (std::function<void()> scenario)
{
    // The promise is shared with the detached thread so it stays alive for set_value whichever
    // side finishes last.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread ([scenario = std::move (scenario), done] {
                     scenario();
                     done->set_value(); })
        .detach();

    if (finished.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
    {
        std::fprintf (stderr, "event delivery hung\n");
        std::abort();
    }
}
} // namespace

TEST (EventDispatchTest, ModelSideFirstThenInterfaceThenTheRestInRegistrationOrder)
{
    Tree t;
    Log log;
    // Listeners with value 2 are served first, then 1, then 0, each group in the order
    // constructed.
    RecordingListener ui (1, "ui", log);
    RecordingListener model (2, "model", log);
    RecordingListener rest (0, "rest", log);
    RecordingListener ui2 (1, "ui2", log);
    RecordingListener model2 (2, "model2", log);

    t.leaf->sendEvent (new TestEvent ("e"));
    EXPECT_EQ (log, (Log { "model:e", "model2:e", "ui:e", "ui2:e", "rest:e" }));
}

TEST (EventDispatchTest, EachListenerGetsItsOwnCopyOfThePath)
{
    Tree t;
    Log log;
    RecordingListener stripper (2, "stripper", log);
    RecordingListener next (1, "next", log);
    // Removing parts of its own path here must not change what the next listener receives.
    stripper.handler = [] (ObjectPath& p, juce::Message*) {
        p.removeOutermost();
        p.removeOutermost();
    };

    t.leaf->sendEvent (new TestEvent ("e"));
    ASSERT_EQ (next.paths.size(), 1u);
    EXPECT_EQ (next.paths[0], t.leaf->getPath());
    EXPECT_TRUE (next.paths[0].valid);
    EXPECT_EQ (TopLevelObject::findObject (next.paths[0]), t.leaf);
}

TEST (EventDispatchTest, EventIsDeletedOnceAfterEveryListenerSawIt)
{
    Tree t;
    Log log;
    RecordingListener first (2, "first", log);
    RecordingListener second (1, "second", log);
    int destroyedDuringDelivery = -1;
    const auto before = TestEvent::destroyed.load();
    // Sampled in the last listener, when the event must still exist.
    second.handler = [&] (ObjectPath&, juce::Message*) { destroyedDuringDelivery = TestEvent::destroyed - before; };

    t.node->sendEvent (new TestEvent ("e"));
    EXPECT_EQ (destroyedDuringDelivery, 0);
    EXPECT_EQ (TestEvent::destroyed - before, 1);
    EXPECT_EQ (log.size(), 2u);

    // Top-level objects send too, and null events are ignored.
    t.root.sendEvent (new TestEvent ("top"));
    // A null event reaches no listener and deletes nothing.
    t.root.sendEvent (nullptr);
    EXPECT_EQ (log.back(), "second:top");
    EXPECT_EQ (TestEvent::destroyed - before, 2);
}

TEST (EventDispatchTest, EventOfADetachedSubtreeReachesNoListenerAndIsDeleted)
{
    Log log;
    RecordingListener listener (2, "l", log);
    Node loose;
    // The loose node has no top-level root, so its events reach no listener, though they are still
    // deleted.
    auto* child = loose.add (std::make_unique<Node>());
    const auto before = TestEvent::destroyed.load();

    child->sendEvent (new TestEvent ("child"));
    loose.sendEvent (new TestEvent ("root"));
    EXPECT_TRUE (log.empty());
    EXPECT_EQ (TestEvent::destroyed - before, 2);
}

TEST (EventDispatchTest, EventOfAnUnservedTopLevelObjectIsStillDelivered)
{
    Log log;
    RecordingListener listener (2, "l", log);
    auto root = std::make_unique<Root>();
    // The path outlives its root: dispatch still serves listeners, which then cannot resolve the
    // path.
    const auto path = root->getPath();
    root.reset();

    TopLevelMessageListener::dispatch (path, new TestEvent ("gone"));
    EXPECT_EQ (log, Log { "l:gone" });
    EXPECT_EQ (TopLevelObject::findObject (listener.paths[0]), nullptr);
}

TEST (EventDispatchTest, EventSentInsideAHandlerReachesEveryoneBeforeTheOuterGoesOn)
{
    Tree t;
    Log log;
    RecordingListener a (2, "a", log);
    RecordingListener b (1, "b", log);
    RecordingListener c (1, "c", log);
    a.handler = [&] (ObjectPath&, juce::Message* e) {
        if (static_cast<TestEvent*> (e)->label == "outer")
            t.leaf->sendEvent (new TestEvent ("inner"));
    };
    b.handler = [&] (ObjectPath&, juce::Message* e) {
        if (static_cast<TestEvent*> (e)->label == "inner")
            t.node->sendEvent (new TestEvent ("innermost"));
    };
    const auto before = TestEvent::destroyed.load();

    // Each nested send runs through its whole listener list before the handler that sent it
    // returns. All three events are deleted once.
    t.node->sendEvent (new TestEvent ("outer"));
    EXPECT_EQ (log, (Log { "a:outer",
                           "a:inner", "b:inner",
                           "a:innermost", "b:innermost", "c:innermost",
                           "c:inner",
                           "b:outer", "c:outer" }));
    EXPECT_EQ (TestEvent::destroyed - before, 3);
}

TEST (EventDispatchTest, DestroyedListenerReceivesNothing)
{
    Tree t;
    Log log;
    RecordingListener kept (1, "kept", log);
    {
        // Destroying a listener removes it from delivery.
        RecordingListener gone (1, "gone", log);
        t.leaf->sendEvent (new TestEvent ("1"));
    }
    t.leaf->sendEvent (new TestEvent ("2"));
    EXPECT_EQ (log, (Log { "kept:1", "gone:1", "kept:2" }));
}

TEST (EventDispatchTest, ListenersMadeAndDestroyedInsideAHandler)
{
    // Commands run inside event delivery and build or tear down receivers
    // (a new project and its views); that must neither hang nor call a
    // destroyed receiver.
    runWithoutHanging ([] {
        Tree t;
        Log log;
        auto victim = std::make_unique<RecordingListener> (1, "victim", log);
        auto victimLater = std::make_unique<RecordingListener> (0, "victimLater", log);
        std::unique_ptr<RecordingListener> made, madeAndDropped;
        RecordingListener trigger (2, "trigger", log);
        // On event 1 this makes two listeners, drops one of them, and destroys victimLater before
        // it was served. The nested send then reaches only the listeners that existed when event 1
        // began and are still alive.
        trigger.handler = [&] (ObjectPath&, juce::Message* e) {
            if (static_cast<TestEvent*> (e)->label != "1")
                return;

            made = std::make_unique<RecordingListener> (2, "made", log);
            madeAndDropped = std::make_unique<RecordingListener> (1, "dropped", log);
            madeAndDropped.reset();
            victimLater.reset(); // not yet served for this event
            // An event sent from here still reaches the old set only.
            t.leaf->sendEvent (new TestEvent ("nested"));
        };
        RecordingListener killer (1, "killer", log);
        // Destroying victim after it received event 1 must not disturb the delivery still in
        // progress.
        killer.handler = [&] (ObjectPath&, juce::Message* e) {
            if (static_cast<TestEvent*> (e)->label == "1")
                victim.reset(); // already served for this event
        };

        // Event 2 reaches made, registered during event 1, right after trigger, since both have
        // value 2.
        t.leaf->sendEvent (new TestEvent ("1"));
        t.leaf->sendEvent (new TestEvent ("2"));

        EXPECT_EQ (log, (Log { "trigger:1",
                               "trigger:nested", "victim:nested", "killer:nested",
                               "victim:1", "killer:1",
                               "trigger:2", "made:2", "killer:2" }));
        EXPECT_EQ (made->paths.size(), 1u);

        // Once delivery is over the registry takes changes directly again.
        made.reset();
        RecordingListener late (0, "late", log);
        // late, with value 0, is served after killer, with value 1.
        t.leaf->sendEvent (new TestEvent ("3"));
        EXPECT_EQ (log.back(), "late:3");
        EXPECT_EQ (log[log.size() - 2], "killer:3");
    });
}

TEST (EventDispatchTest, ListenerOnAnotherThreadWaitsForTheDeliveryToEnd)
{
    Tree t;
    Log log;
    std::unique_ptr<RecordingListener> other;
    std::thread worker;
    RecordingListener trigger (2, "trigger", log);
    // The worker's constructor blocks on the registry until this delivery ends, so other is still
    // null after the wait.
    trigger.handler = [&] (ObjectPath&, juce::Message* e) {
        if (static_cast<TestEvent*> (e)->label != "1")
            return;

        worker = std::thread ([&] { other = std::make_unique<RecordingListener> (1, "other", log); });
        // The worker cannot register while this delivery holds the registry.
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        EXPECT_EQ (other, nullptr);
    };

    t.leaf->sendEvent (new TestEvent ("1"));
    worker.join();
    t.leaf->sendEvent (new TestEvent ("2"));
    // other registered only after event 1 finished, so only event 2 reaches it.
    EXPECT_EQ (log, (Log { "trigger:1", "trigger:2", "other:2" }));
    other.reset();
}
