/*
 * Tests TTryCriticalSection as a lock the holding thread may enter again: other threads' TryEnter
 * fails until every Enter has been matched by a Leave, and a Leave from a thread that does not
 * hold the lock, or an extra Leave, changes nothing. It also checks that TThreadSync's WaitLock
 * blocks another thread while Lock is held.
 */
#include "core/ThreadSyncObj.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// TryEnter has to run on another thread, because the holder itself may always enter again. Joining
// before the return makes got safe to read.
bool OtherThreadGetsIn(TTryCriticalSection& lock)
{
    bool got = false;
    // When it does get in, the other thread leaves at once so the lock's state is as before.
    std::thread other([&] {
        got = lock.TryEnter();
        if (got)
            lock.Leave();
    });
    other.join();
    return got;
}

} // namespace

TEST(ThreadSyncObj, HolderMayEnterAgainAndOthersWaitForTheLastLeave)
{
    TTryCriticalSection lock;
    lock.Enter();
    lock.Enter();
    EXPECT_FALSE(OtherThreadGetsIn(lock));
    lock.Leave();
    EXPECT_FALSE(OtherThreadGetsIn(lock)) << "one Enter is still open";
    lock.Leave();
    EXPECT_TRUE(OtherThreadGetsIn(lock));
}

TEST(ThreadSyncObj, EnterBlocksUntilTheHolderLeaves)
{
    TThreadSync sync;
    sync.Lock();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        sync.WaitLock.Enter();
        entered = true;
        sync.WaitLock.Leave();
    });
    // This can only see that the other thread has not entered yet. The check that counts is the
    // one after Unlock and join.
    EXPECT_FALSE(entered.load());
    sync.Unlock();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(ThreadSyncObj, LeaveFromAThreadThatDoesNotHoldTheLockReleasesNothing)
{
    TTryCriticalSection lock;
    lock.Enter();
    // This Leave comes from a thread that never entered, so the holder's count must stay as it is.
    std::thread stranger([&] { lock.Leave(); });
    stranger.join();
    EXPECT_FALSE(OtherThreadGetsIn(lock));
    lock.Leave();
    lock.Leave(); // one too many: ignored
    EXPECT_TRUE(OtherThreadGetsIn(lock));
    EXPECT_TRUE(lock.TryEnter());
    lock.Leave();
}
