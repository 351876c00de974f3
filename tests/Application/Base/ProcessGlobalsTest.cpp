/*
 * Tests SingletonSlot, which creates its object on the first request and never again once
 * destroyed, and ProcessGlobals, which hands out singleton slots, three shared TimeSliceThreads, a
 * display job pool, two exit-time manager pointers and a logger. The helper types record what
 * happens to them: Dummy logs its name when deleted, so the log shows the order in which owners
 * delete; Reentrant asks its own slot for itself mid-construction; RecordingClient notes the
 * thread it runs on and how often. The teardown tests then check that threads stop, owned objects
 * go in a fixed order, and later requests give null.
 */
#include "Application/Base/ProcessGlobals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

// Records its deletion into a shared log.
struct Dummy
{
    // Holds a reference to the log, so the log must outlive every Dummy; the destructor is the
    // only place anything is recorded.
    Dummy (std::vector<std::string>& logToUse, std::string nameToUse)
        : log (logToUse)
        , name (std::move (nameToUse)) {}
    ~Dummy() { log.push_back (name); }

    std::vector<std::string>& log;
    std::string name;
};

// Asks its own slot for the instance while being constructed.
struct Reentrant
{
    explicit Reentrant (SingletonSlot& slotToUse)
        : slot (slotToUse)
    {
        // The slot is still building this object, so the nested request returns null and never
        // calls the inner factory, which keeps constructions at one.
        seenFromConstructor = slot.getOrCreate<Reentrant> ([this] { return new Reentrant (slot); });
        ++constructions;
    }

    SingletonSlot& slot;
    // Defaults to this, so a null here proves the nested call ran and returned null.
    Reentrant* seenFromConstructor = this;
    // Static and shared across tests, so any test that counts constructions resets it first.
    static inline int constructions = 0;
};

// Polls every millisecond and returns false once the limit (five seconds by default) passes, so a
// stuck thread fails the test instead of hanging it.
template <typename Predicate>
bool waitUntil (Predicate&& predicate, std::chrono::milliseconds limit = 5000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (! predicate())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (1ms);
    }
    return true;
}

// A client that records the thread it runs on and how often it ran.
struct RecordingClient : juce::TimeSliceClient
{
    // The id is written under the mutex and the count is atomic because the test reads both from
    // another thread. Returning 1 asks the thread to call again after about a millisecond.
    int useTimeSlice() override
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            threadId = juce::Thread::getCurrentThreadId();
        }
        ++calls;
        return 1;
    }

    juce::Thread::ThreadID getThreadId()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return threadId;
    }

    std::mutex lock;
    juce::Thread::ThreadID threadId = nullptr;
    std::atomic<int> calls { 0 };
};

} // namespace

TEST (SingletonSlot, CreatesOnceAndNeverAgainAfterDestroy)
{
    std::vector<std::string> log;
    SingletonSlot slot;
    int creations = 0;
    auto create = [&] { ++creations; return new Dummy (log, "dummy"); };

    EXPECT_EQ (slot.get<Dummy>(), nullptr);
    auto* first = slot.getOrCreate<Dummy> (create);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (slot.getOrCreate<Dummy> (create), first);
    EXPECT_EQ (slot.get<Dummy>(), first);
    EXPECT_EQ (creations, 1);

    // destroy deletes the object and closes the slot: after it, getOrCreate neither calls the
    // factory nor returns an object, and a second destroy returns false.
    EXPECT_TRUE (slot.destroy());
    EXPECT_THAT (log, ::testing::ElementsAre ("dummy"));
    EXPECT_EQ (slot.getOrCreate<Dummy> (create), nullptr);
    EXPECT_EQ (creations, 1);
    EXPECT_FALSE (slot.destroy());
}

TEST (SingletonSlot, AskingFromInsideTheConstructorGivesNull)
{
    SingletonSlot slot;
    Reentrant::constructions = 0;
    auto* object = slot.getOrCreate<Reentrant> ([&] { return new Reentrant (slot); });

    ASSERT_NE (object, nullptr);
    EXPECT_EQ (object->seenFromConstructor, nullptr);
    EXPECT_EQ (Reentrant::constructions, 1);
    slot.destroy();
}

TEST (SingletonSlot, ASlotNeverFilledIsClosedByDestroy)
{
    std::vector<std::string> log;
    SingletonSlot slot;
    // destroy on a never-filled slot returns false but still closes it, so the later factory never
    // runs.
    EXPECT_FALSE (slot.destroy());
    EXPECT_EQ (slot.getOrCreate<Dummy> ([&] { return new Dummy (log, "late"); }), nullptr);
    EXPECT_TRUE (log.empty());
}

TEST (SingletonSlot, ConcurrentFirstUseCreatesExactlyOneObject)
{
    std::vector<std::string> log;
    SingletonSlot slot;
    std::atomic<int> creations { 0 };
    std::atomic<bool> go { false };
    std::vector<Dummy*> seen (8, nullptr);
    std::vector<std::thread> threads;

    // All eight threads spin until go is set so that their first calls overlap; exactly one
    // factory call must win, and every thread must get its pointer.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&, i] {
            while (! go.load())
                std::this_thread::yield();
            seen[i] = slot.getOrCreate<Dummy> ([&] { ++creations; return new Dummy (log, "one"); });
        });

    go = true;
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (creations.load(), 1);
    for (auto* p : seen)
        EXPECT_EQ (p, seen.front());
    EXPECT_NE (seen.front(), nullptr);
    slot.destroy();
}

TEST (ProcessGlobals, DeletesTheSingletonsInTheShutdownOrderSkippingEmptySlots)
{
    std::vector<std::string> log;
    ProcessGlobals globals;
    using S = ProcessGlobals::Singleton;

    // Slots are filled in an order unlike the expected one, so the log shows that deleteSingletons
    // applies its own order; the voice runtime slot, never filled, is skipped.
    const std::vector<std::pair<S, std::string>> filled {
        { S::updateManager, "update" },
        { S::applicationModel, "model" },
        { S::dragImageCache, "drag" },
        { S::databaseManager, "databases" },
        { S::scriptManager, "scripts" },
    };
    for (const auto& [which, name] : filled)
        globals.getSingletonSlot (which).getOrCreate<Dummy> ([&log, n = name] { return new Dummy (log, n); });

    // The voice runtime never ran: its slot stays empty and is skipped.
    globals.deleteSingletons();
    EXPECT_THAT (log, ::testing::ElementsAre ("scripts", "model", "drag", "databases", "update"));

    // Every slot is closed afterwards, filled or not: databaseRuntimeManager was never used, yet
    // it too refuses, and the log stays at five.
    for (auto which : { S::applicationModel, S::databaseRuntimeManager, S::scriptManager })
        EXPECT_EQ (globals.getSingletonSlot (which).getOrCreate<Dummy> ([&] { return new Dummy (log, "again"); }), nullptr);
    EXPECT_EQ (log.size(), 5u);
}

TEST (ProcessGlobals, SharedThreadsCarryTheirNamesAndStartStopped)
{
    ProcessGlobals globals;
    // The threads exist as soon as the globals do, but they start stopped and without clients, and
    // repeated getter calls give the same pointer.
    const std::vector<std::pair<juce::TimeSliceThread*, const char*>> threads {
        { globals.getSharedAudioLoaderThread(), "SharedAudioLoaderThread" },
        { globals.getSharedLoaderThread(), "SharedLoaderThread" },
        { globals.getSharedBouncerThread(), "SharedBouncerThread" },
    };

    for (const auto& [thread, name] : threads)
    {
        ASSERT_NE (thread, nullptr) << name;
        EXPECT_EQ (thread->getThreadName(), name);
        EXPECT_FALSE (thread->isThreadRunning()) << name;
        EXPECT_EQ (thread->getNumClients(), 0) << name;
    }

    EXPECT_EQ (globals.getSharedLoaderThread(), globals.getSharedLoaderThread());
    // get() returns one process-wide instance, separate from the local globals above.
    EXPECT_EQ (&ProcessGlobals::get(), &ProcessGlobals::get());
    EXPECT_EQ (ProcessGlobals::get().getSharedBouncerThread()->getThreadName(), "SharedBouncerThread");
}

TEST (ProcessGlobals, ClientsOfOneSharedThreadRunOnTheSameThread)
{
    ProcessGlobals globals;
    auto* thread = globals.getSharedLoaderThread();
    ASSERT_NE (thread, nullptr);

    RecordingClient first, second;
    thread->startThread();
    thread->addTimeSliceClient (&first);
    // A second client starts the running thread again: nothing happens.
    thread->startThread();
    thread->addTimeSliceClient (&second);

    ASSERT_TRUE (waitUntil ([&] { return first.calls > 0 && second.calls > 0; }));
    EXPECT_NE (first.getThreadId(), nullptr);
    EXPECT_EQ (first.getThreadId(), second.getThreadId());
    // Both clients and the shared thread itself report the same id, so clients of one shared
    // thread never get a thread of their own.
    EXPECT_EQ (first.getThreadId(), thread->getThreadId());

    // Clients are removed before teardown, so the thread holds no pointer to these locals when
    // they go out of scope.
    thread->removeTimeSliceClient (&first);
    thread->removeTimeSliceClient (&second);
    globals.teardown();
}

TEST (ProcessGlobals, DisplayPoolHasOneThreadAndRunsJobs)
{
    ProcessGlobals globals;
    auto* pool = globals.getDisplayJobPool();
    ASSERT_NE (pool, nullptr);
    // The display pool runs jobs one at a time on a single thread, and the getter returns the same
    // pool each time.
    EXPECT_EQ (pool->getNumThreads(), 1);
    EXPECT_EQ (globals.getDisplayJobPool(), pool);

    std::atomic<int> ran { 0 };
    for (int i = 0; i < 3; ++i)
        pool->addJob ([&]() -> void { ++ran; });
    EXPECT_TRUE (waitUntil ([&] { return ran == 3; }));
}

TEST (ProcessGlobals, TeardownStopsEveryThreadAndDeletesTheExitManagers)
{
    std::vector<std::string> log;
    ProcessGlobals globals;

    // The two exit managers are set through reset while the model goes through a slot; teardown
    // must delete the model first, then dictionaries, then presets.
    globals.getVoicePresetManagerPointer().reset (new Dummy (log, "presets"));
    globals.getDictionaryManagerPointer().reset (new Dummy (log, "dictionaries"));
    globals.getSingletonSlot (ProcessGlobals::Singleton::applicationModel)
        .getOrCreate<Dummy> ([&] { return new Dummy (log, "model"); });

    RecordingClient clients[3];
    juce::TimeSliceThread* threads[] = { globals.getSharedAudioLoaderThread(), globals.getSharedLoaderThread(),
                                         globals.getSharedBouncerThread() };
    for (int i = 0; i < 3; ++i)
    {
        threads[i]->startThread();
        threads[i]->addTimeSliceClient (&clients[i]);
    }

    // A long display job that ends when asked to.
    std::atomic<bool> jobStarted { false }, jobEnded { false };
    // Runs until the pool asks it to exit, so jobEnded being true after teardown shows that
    // teardown waited for the job to finish.
    struct LongJob : juce::ThreadPoolJob
    {
        LongJob (std::atomic<bool>& s, std::atomic<bool>& e)
            : juce::ThreadPoolJob ("long")
            , started (s)
            , ended (e) {}
        JobStatus runJob() override
        {
            started = true;
            while (! shouldExit())
                juce::Thread::sleep (1);
            ended = true;
            return jobHasFinished;
        }
        std::atomic<bool>& started;
        std::atomic<bool>& ended;
    };
    // Passing true makes the pool delete the job once it finishes.
    globals.getDisplayJobPool()->addJob (new LongJob (jobStarted, jobEnded), true);

    // Waits until the job has started and every thread has served its client, so teardown has real
    // running work to stop.
    ASSERT_TRUE (waitUntil ([&] { return jobStarted.load() && clients[0].calls > 0 && clients[1].calls > 0 && clients[2].calls > 0; }));

    globals.teardown();

    EXPECT_TRUE (jobEnded.load());
    // After teardown every thread getter and the pool getter return null rather than stopped
    // objects.
    EXPECT_EQ (globals.getSharedAudioLoaderThread(), nullptr);
    EXPECT_EQ (globals.getSharedLoaderThread(), nullptr);
    EXPECT_EQ (globals.getSharedBouncerThread(), nullptr);
    EXPECT_EQ (globals.getDisplayJobPool(), nullptr);

    // No client runs any more once teardown has returned.
    int before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = clients[i].calls;
    // Call counts taken before and after a 50 ms pause must match for each client.
    std::this_thread::sleep_for (50ms);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (clients[i].calls.load(), before[i]) << i;

    EXPECT_THAT (log, ::testing::ElementsAre ("model", "dictionaries", "presets"));
    // The presets pointer is emptied as well, not only its object deleted.
    EXPECT_EQ (globals.getVoicePresetManagerPointer().get<Dummy>(), nullptr);

    // A second teardown finds nothing to do.
    globals.teardown();
    EXPECT_EQ (log.size(), 3u);
}

TEST (ProcessGlobals, TeardownDetachesItsLoggerFromTheFramework)
{
    ProcessGlobals globals;
    // With the globals' own logger installed, teardown leaves the framework with no current
    // logger, so it keeps no pointer into the torn-down object.
    juce::Logger::setCurrentLogger (&globals.getLogger());
    globals.teardown();
    EXPECT_EQ (juce::Logger::getCurrentLogger(), nullptr);
}
