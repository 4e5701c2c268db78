#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../support/lock_probe.h"
#include "platform/locks.h"
#include "platform/scripting_hooks.h"
#include "platform/tasks.h"
#include "view/frame_pacing.h"
#include "view/panes_hooks.h"

namespace {

// The drawing mutex against other holders: another thread, and the main
// task's own document and RipList holds.
class DrawingMutexTest : public ::testing::Test {
protected:
    void SetUp() override { ViewReadyFlag = true; }
    void TearDown() override
    {
        ViewReadyFlag = false;
        view::panesHooks() = {};
        platform::scriptingHooks() = {};
    }
};

TEST_F(DrawingMutexTest, ATimerFrameSkipsADrawingMutexHeldElsewhereWithoutWaiting)
{
    std::atomic<bool> held{false};
    std::atomic<bool> checked{false};
    std::thread holder([&] {
        LockMutexTimed(&RipListStateLock, kWaitForever);
        held = true;
        while (!checked) std::this_thread::yield();
        UnlockMutex(&RipListStateLock);
    });
    while (!held) std::this_thread::yield();
    EXPECT_FALSE(RedrawView(false));
    checked = true;
    holder.join();
    EXPECT_TRUE(RedrawView(false));
}

// Releases every hold the calling thread has on a lock and answers how many
// there were.
int ReleaseAllHolds(MutexHandle* lock)
{
    int count = 0;
    while (UnlockMutex(lock)) ++count;
    return count;
}

TEST_F(DrawingMutexTest, AForcedFrameHandsTheThreadsHoldsBackAndTakesThemAgain)
{
    ASSERT_TRUE(IsMainTask());
    platform::scriptingHooks().DocumentAccessHeld = [] { return true; };
    // The quit flag is read inside the frame, under the drawing mutex.
    static bool documentFreeInFrame = false;
    view::panesHooks().QuitFlag = [] {
        documentFreeInFrame = FreeForOthers(&DocumentLock) && FreeForOthers(&RipListLock);
        return false;
    };
    LockMutexTimed(&RipListStateLock, kWaitForever);
    LockMutexTimed(&DocumentLock, kWaitForever);
    LockMutexTimed(&DocumentLock, kWaitForever);
    LockMutexTimed(&RipListLock, kWaitForever);

    EXPECT_TRUE(RedrawView(true));
    EXPECT_TRUE(documentFreeInFrame);
    EXPECT_EQ(ReleaseAllHolds(&RipListLock), 1);
    EXPECT_EQ(ReleaseAllHolds(&DocumentLock), 2);
    EXPECT_EQ(ReleaseAllHolds(&RipListStateLock), 1);
}

}  // namespace
