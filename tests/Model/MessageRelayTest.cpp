/*
 * Tests the relay that carries events tagged with an object path to listeners on the message
 * thread. Dispatching with the async flag wraps an event so that it arrives later, in posting
 * order, even when it was posted from another thread. A plain message posted straight to the relay
 * is dropped, a wrapper that is never delivered deletes its event, and a wrapper handled twice
 * deletes it once. The helpers pump the JUCE message loop inside the test. TestEvent::destroyed is
 * shared by every test, so each test compares it against a value read at its start.
 */
#include "Model/MessageRelaySingleton.h"
#include "TestTree.h"

#include <gtest/gtest.h>

#include <thread>

using namespace testtree;
using Log = std::vector<std::string>;

namespace
{
// Pumps the message loop until the condition holds or two seconds pass.
template <typename Condition>
bool pumpUntil (Condition condition)
{
    // The condition is checked before each pump, so one that already holds returns true without
    // running the loop; the 5 ms slices let the 2000 ms deadline be checked often, and false means
    // it timed out.
    auto* mm = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        mm->runDispatchLoopUntil (5);
    }

    return true;
}

// Lets already queued messages through.
void pumpBriefly()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}
} // namespace

TEST (MessageRelayTest, AsynchronousDispatchDeliversLaterInPostingOrderOnTheMessageThread)
{
    // Drains messages left by earlier tests so they don't land in this test's log or destruction
    // count.
    pumpBriefly();
    Root root;
    auto* node = root.add (0, std::make_unique<Node>());
    Log log;
    // The expected log puts the listener built with 2 ahead of the one built with 1 for every
    // event, though it was built later.
    RecordingListener ui (1, "ui", log);
    RecordingListener model (2, "model", log);
    const auto before = TestEvent::destroyed.load();

    TopLevelMessageListener::dispatch (node->getPath(), new TestEvent ("1"), true);
    // The second event is posted from another thread and joined before the third is posted, which
    // fixes the posting order as 1, 2, 3.
    std::thread ([path = node->getPath()] { TopLevelMessageListener::dispatch (path, new TestEvent ("2"), true); }).join();
    TopLevelMessageListener::dispatch (root.getPath(), new TestEvent ("3"), true);

    // Nothing is delivered or destroyed yet, because each wrapper holds its event until the
    // message loop runs.
    EXPECT_TRUE (log.empty());
    EXPECT_EQ (TestEvent::destroyed - before, 0);

    // Three events times two listeners gives six log entries.
    ASSERT_TRUE (pumpUntil ([&] { return log.size() >= 6; }));
    EXPECT_EQ (log, (Log { "model:1", "ui:1", "model:2", "ui:2", "model:3", "ui:3" }));
    EXPECT_EQ (TestEvent::destroyed - before, 3);

    for (bool onMessageThread : ui.onMessageThread)
        EXPECT_TRUE (onMessageThread);
    for (bool onMessageThread : model.onMessageThread)
        EXPECT_TRUE (onMessageThread);

    // The model listener records one path per delivered event, so entries 0 and 2 belong to events
    // 1 and 3.
    EXPECT_EQ (TopLevelObject::findObject (model.paths[0]), node);
    EXPECT_EQ (TopLevelObject::findObject (model.paths[2]), &root);
}

TEST (MessageRelayTest, NonPathMessagePostedToTheRelayIsIgnored)
{
    pumpBriefly();
    Log log;
    RecordingListener listener (2, "l", log);
    const auto before = TestEvent::destroyed.load();

    MessageRelaySingleton::getInstance().postMessage (new TestEvent ("plain"));
    // The wait ends when the plain event is destroyed; the extra pump gives any late delivery a
    // chance to show up in the log.
    ASSERT_TRUE (pumpUntil ([&] { return TestEvent::destroyed - before == 1; }));
    pumpBriefly();
    EXPECT_TRUE (log.empty());
}

TEST (MessageRelayTest, EventOfAnObjectDetachedBeforeDeliveryKeepsItsPostingPath)
{
    pumpBriefly();
    Root root;
    root.add (1, std::make_unique<Node>());
    auto* node = root.add (1, std::make_unique<Node>());
    Log log;
    RecordingListener listener (2, "l", log);
    // Captured before the node is taken out; the delivered path must equal this copy, still valid
    // and not marked detached.
    const auto path = node->getPath();

    TopLevelMessageListener::dispatch (path, new TestEvent ("e"), true);
    auto detached = root.take (1, 1);
    EXPECT_TRUE (detached->getPath().detached);

    ASSERT_TRUE (pumpUntil ([&] { return ! log.empty(); }));
    EXPECT_EQ (log, Log { "l:e" });
    EXPECT_EQ (listener.paths[0], path);
    EXPECT_TRUE (listener.paths[0].valid);
    EXPECT_FALSE (listener.paths[0].detached);
    // No object sits at that path any more, so the lookup yields null.
    EXPECT_EQ (TopLevelObject::findObject (listener.paths[0]), nullptr);
}

TEST (MessageRelayTest, UndeliveredWrapperDeletesItsEvent)
{
    const auto before = TestEvent::destroyed.load();
    ObjectPath path;
    path.indices = { 4, 2 };
    path.kinds = { 1, 0 };
    path.valid = true;

    {
        // The wrapper is never posted; when the last pointer to it goes at the end of the scope,
        // it deletes its event, giving one destruction.
        juce::Message::Ptr wrapper = new MessageRelaySingleton::MessageWithPath (path, new TestEvent ("never"));
        auto* withPath = static_cast<MessageRelaySingleton::MessageWithPath*> (wrapper.get());
        EXPECT_EQ (withPath->path, path);
        EXPECT_NE (withPath->getEvent(), nullptr);
    }

    EXPECT_EQ (TestEvent::destroyed - before, 1);
}

TEST (MessageRelayTest, RelayedEventIsDeletedExactlyOnce)
{
    pumpBriefly();
    Root root;
    Log log;
    RecordingListener listener (1, "l", log);
    const auto before = TestEvent::destroyed.load();

    juce::Message::Ptr wrapper = new MessageRelaySingleton::MessageWithPath (root.getPath(), new TestEvent ("direct"));
    // handleMessage delivers synchronously and deletes the event after the listener has run.
    MessageRelaySingleton::getInstance().handleMessage (*wrapper);
    EXPECT_EQ (log, Log { "l:direct" });
    EXPECT_EQ (TestEvent::destroyed - before, 1);

    // Handing the same wrapper over again finds no event left to deliver.
    MessageRelaySingleton::getInstance().handleMessage (*wrapper);
    // Releasing the wrapper after delivery must not delete the event a second time.
    wrapper = nullptr;
    EXPECT_EQ (TestEvent::destroyed - before, 1);
    EXPECT_EQ (log.size(), 1u);
}
