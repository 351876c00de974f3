/*
 * Tests ReadWriteSpinLock with real threads. A table of probes checks which try-enter calls
 * succeed for each kind of current hold. Another test shows a reader can take a nested shared hold
 * while a writer waits. A third checks that readers never see a pair of counters mid-update, and a
 * fourth checks that writers never overlap on a plain counter. Each test releases every hold it
 * takes before its final checks, so a hold left behind shows up as a failed tryEnterWrite or a
 * join that never returns.
 */
#include "Model/ReadWriteSpinLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

TEST (ReadWriteSpinLockTest, TryEnterAnswersByWhoHoldsTheLock)
{
    // What the main thread holds before the probe; sharedTwice covers stacked shared holds, where
    // the lock must stay shared until both are released.
    enum class Held
    {
        nothing,
        shared,
        sharedTwice,
        exclusive
    };

    struct Case
    {
        const char* what;
        Held held;
        bool readAdmitted, writeAdmitted;
    };

    const Case cases[] = {
        { "free", Held::nothing, true, true },
        { "held shared", Held::shared, true, false },
        { "held shared twice", Held::sharedTwice, true, false },
        { "held exclusively", Held::exclusive, false, false },
    };

    for (const auto& c : cases)
    {
        ReadWriteSpinLock lock;
        // Counts the shared holds taken, so the release loop below undoes exactly that many.
        int sharedHolds = 0;

        // The comma operator pairs each enterRead with its count; sharedTwice passes both ifs and
        // so takes two holds.
        if (c.held == Held::shared || c.held == Held::sharedTwice)
            lock.enterRead(), ++sharedHolds;
        if (c.held == Held::sharedTwice)
            lock.enterRead(), ++sharedHolds;
        if (c.held == Held::exclusive)
            lock.enterWrite();

        // Probe from another thread, as a real contender would.
        bool readAdmitted = false, writeAdmitted = false;
        // The probe runs on its own thread and is joined before the checks, so the captured bools
        // are written before they are read. A successful try is released at once, so the write
        // probe sees the same held state as the read probe.
        std::thread ([&] {
                         readAdmitted = lock.tryEnterRead();
                         if (readAdmitted)
                             lock.exitRead();
                         writeAdmitted = lock.tryEnterWrite();
                         if (writeAdmitted)
                             lock.exitWrite(); })
            .join();

        EXPECT_EQ (readAdmitted, c.readAdmitted) << c.what;
        EXPECT_EQ (writeAdmitted, c.writeAdmitted) << c.what;

        // Undo exactly the holds taken above; the final tryEnterWrite expects a fully released
        // lock.
        if (c.held == Held::exclusive)
            lock.exitWrite();
        while (sharedHolds-- > 0)
            lock.exitRead();

        // Every hold released: the lock is free again.
        EXPECT_TRUE (lock.tryEnterWrite()) << c.what;
        lock.exitWrite();
    }
}

TEST (ReadWriteSpinLockTest, NestedReadSucceedsWhileAWriterWaits)
{
    ReadWriteSpinLock lock;
    std::atomic<bool> writerIn { false };
    // writerStarted only shows the thread has begun, not that it is already waiting in enterWrite;
    // the sleep below gives it time to reach that wait.
    std::atomic<bool> writerStarted { false };

    lock.enterRead();
    std::thread writer ([&] {
                            writerStarted = true;
                            lock.enterWrite();
                            writerIn = true;
                            lock.exitWrite(); });

    while (! writerStarted)
        std::this_thread::yield();
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    // The main thread still holds one shared lock, so the writer must be blocked.
    EXPECT_FALSE (writerIn);

    // A writer-preferring lock would hang here.
    lock.enterRead();
    EXPECT_FALSE (writerIn);
    lock.exitRead();
    // After the nested hold is dropped, the outer shared hold remains, so the writer must still
    // wait.
    std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_FALSE (writerIn);
    // Releasing the last shared hold lets the writer in; the join then guarantees writerIn has
    // been set.
    lock.exitRead();

    writer.join();
    EXPECT_TRUE (writerIn);
}

TEST (ReadWriteSpinLockTest, ReadersNeverSeeAHalfDoneWrite)
{
    ReadWriteSpinLock lock;
    long first = 0, second = 0; // always equal outside a write
    // Tells readers to quit once the writer has finished all its writes.
    std::atomic<bool> stop { false };
    // mismatches counts torn reads; reads shows that readers actually got in.
    std::atomic<long> mismatches { 0 }, reads { 0 };

    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back ([&, r] {
                                  while (! stop)
                                  {
                                      // Readers pause between holds; overlapping
                                      // readers without pause would starve the writer.
                                      std::this_thread::sleep_for (std::chrono::microseconds (20));
                                      const ReadWriteSpinLock::ScopedReadLock sl (lock);
                                      // A write increments first, yields, then increments second,
                                      // so a reader admitted mid-write would see first one ahead
                                      // of second.
                                      if (first != second)
                                          ++mismatches;
                                      // Even-numbered readers also take a nested shared hold and
                                      // check again inside it.
                                      if (r % 2 == 0)
                                      {
                                          // Nested shared holds are allowed.
                                          const ReadWriteSpinLock::ScopedReadLock inner (lock);
                                          if (first != second)
                                              ++mismatches;
                                      }
                                      ++reads;
                                  } });

    constexpr long numWrites = 2000;
    std::thread writer ([&] {
                            for (long i = 0; i < numWrites; ++i)
                            {
                                {
                                    const ReadWriteSpinLock::ScopedWriteLock sl (lock);
                                    ++first;
                                    // The yield widens the gap between the two increments, making
                                    // a torn read likelier if readers were not excluded.
                                    std::this_thread::yield();
                                    ++second;
                                }
                                // Let readers in between writes.
                                std::this_thread::sleep_for (std::chrono::microseconds (10));
                            } });

    writer.join();
    // stop is set only after the writer is joined, so both counters end at exactly numWrites.
    stop = true;
    for (auto& t : readers)
        t.join();

    EXPECT_EQ (mismatches, 0);
    EXPECT_EQ (first, numWrites);
    EXPECT_EQ (second, numWrites);
    // Without at least one read, a zero mismatch count would prove nothing.
    EXPECT_GT (reads, 0);
}

TEST (ReadWriteSpinLockTest, WritersExcludeEachOther)
{
    ReadWriteSpinLock lock;
    // counter is a plain long, not atomic, so the exact total holds only if writers never overlap.
    long counter = 0;
    constexpr int perThread = 5000;
    std::vector<std::thread> writers;

    for (int w = 0; w < 3; ++w)
        writers.emplace_back ([&] {
                                  for (int i = 0; i < perThread; ++i)
                                  {
                                      // Even iterations use the blocking scoped lock and odd ones
                                      // a tryEnterWrite retry loop, so both entry paths must
                                      // exclude each other.
                                      if (i % 2 == 0)
                                      {
                                          const ReadWriteSpinLock::ScopedWriteLock sl (lock);
                                          ++counter;
                                      }
                                      else
                                      {
                                          while (! lock.tryEnterWrite())
                                              std::this_thread::yield();
                                          ++counter;
                                          lock.exitWrite();
                                      }
                                  } });

    for (auto& t : writers)
        t.join();

    // Three writers times 5000 increments gives 15000; any lost update from overlapping writers
    // leaves it short.
    EXPECT_EQ (counter, 3L * perThread);
}
