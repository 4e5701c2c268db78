/*
 * Exercises timed recursive locking and the stash that lets the main task hand back its locks for
 * a while. A recursive lock is granted again to the thread that already holds it, so whether a
 * lock is held can only be told from another thread: LockElsewhere probes with a short-lived one
 * and HeldElsewhere keeps a hold on a longer-lived one. Each test gets a fresh handle_, whereas
 * DocumentLock, RipListStateLock and RipListLock are globals that outlive a test, so a test must
 * release its holds on them before it ends.
 */
#include "platform/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/scripting_hooks.h"
#include "platform/tasks.h"

namespace {

// LockMutexTimed on a thread of its own; releases the lock again when had.
uint32_t LockElsewhere(MutexHandle* handle, int32_t timeoutMs) {
  uint32_t result = 0;
  std::thread([&] {
    // The join below keeps the captured locals alive for the whole run and orders this write
    // before the return reads it.
    result = LockMutexTimed(handle, timeoutMs);
    if (result == 0) UnlockMutex(handle);
  }).join();
  return result;
}

// Holds a handle on another thread until Release().
class HeldElsewhere {
 public:
  explicit HeldElsewhere(MutexHandle* handle) : handle_(handle) {
    // Started in the constructor's body, when both flags are initialised, since the thread reads
    // them at once. The constructor returns only after held_ is set, so a caller can count on the
    // lock being held.
    thread_ = std::thread([this] {
      LockMutexTimed(handle_, kWaitForever);
      held_ = true;
      while (!release_) SleepMilliseconds(1);
      // The unlock must run on this thread, which owns the hold; Release() only raises the flag
      // and waits.
      UnlockMutex(handle_);
    });
    while (!held_) SleepMilliseconds(1);
  }
  ~HeldElsewhere() { Release(); }
  void Release() {
    release_ = true;
    // A second call, such as the destructor's after a test released early, finds nothing to join
    // and does nothing.
    if (thread_.joinable()) thread_.join();
  }

 private:
  MutexHandle* handle_;
  std::atomic<bool> held_{false};
  std::atomic<bool> release_{false};
  std::thread thread_;
};

class LocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Created only when absent, so the mutexes made for an earlier test are kept.
    for (MutexHandle* handle : {&DocumentLock, &RipListStateLock, &RipListLock}) {
      if (handle->mutex.load() == nullptr) CreateRecursiveMutex(handle);
    }
  }
  void TearDown() override {
    // A hook left behind by one test would change what stashing does in the next.
    platform::scriptingHooks() = platform::ScriptingHooks{};
    // Holders are locals of the test bodies, so their threads are joined before the mutex is
    // destroyed here.
    DestroyMutex(&handle_);
  }
  MutexHandle handle_;
};

TEST_F(LocksTest, TimedLockAnswers258OnlyAfterItsTimeOut) {
  HeldElsewhere holder(&handle_);
  // A negative time-out other than kWaitForever counts as zero: -5 answers at once, where an
  // endless wait would hang the test.
  for (const int32_t timeoutMs : {0, -5, 100}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LockMutexTimed(&handle_, timeoutMs), kLockTimedOut);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Only the lower bound is checked, as a busy machine may take longer. For -5 the bound is
    // max(-5, 0) = 0.
    EXPECT_GE(waited, std::chrono::milliseconds(std::max(timeoutMs, 0))) << timeoutMs;
  }
}

TEST_F(LocksTest, TimedLockIsHadWhenTheHolderLetsGoInTime) {
  HeldElsewhere holder(&handle_);
  std::thread releaser([&] {
    SleepMilliseconds(30);
    holder.Release();
  });
  // The 60000 ms are a limit, not a delay: the call returns once the releaser lets go, after about
  // 30 ms.
  EXPECT_EQ(LockMutexTimed(&handle_, 60000), 0u);
  EXPECT_TRUE(UnlockMutex(&handle_));
  // Joined before holder goes out of scope, because its destructor calls Release() too and both
  // threads would otherwise work on thread_ at once.
  releaser.join();
}

TEST_F(LocksTest, RecursiveHoldsNeedAsManyUnlocks) {
  EXPECT_FALSE(UnlockMutex(&handle_)) << "an empty handle";
  ASSERT_EQ(LockMutexTimed(&handle_, 0), 0u) << "the first lock creates the mutex";
  ASSERT_EQ(LockMutexTimed(&handle_, kWaitForever), 0u);
  EXPECT_TRUE(UnlockMutex(&handle_));
  // Two holds less one unlock leave one, so another thread is still kept out. The second unlock
  // frees the mutex and a third is refused.
  EXPECT_EQ(LockElsewhere(&handle_, 0), kLockTimedOut);
  EXPECT_TRUE(UnlockMutex(&handle_));
  EXPECT_FALSE(UnlockMutex(&handle_)) << "no hold is left";
  EXPECT_EQ(LockElsewhere(&handle_, 0), 0u);
}

// handle_ starts without a mutex, so the first calls of the eight threads race to create it. Had
// two of them each made their own, both could be inside the guarded part together.
TEST_F(LocksTest, LazyCreationByRacingTasksMakesOneMutex) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        ASSERT_EQ(LockMutexTimed(&handle_, kWaitForever), 0u);
        // fetch_add answers the count before the addition, so anything but 0 means that another
        // thread is inside.
        if (inside.fetch_add(1) != 0) overlapped = true;
        inside.fetch_sub(1);
        UnlockMutex(&handle_);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(overlapped);
}

TEST_F(LocksTest, PlaybackFlagRefusesOnlyItsOwnThreadsDocumentLock) {
  // A worker took the document lock before playback finished.
  std::atomic<bool> workerLocked{false}, playbackChecked{false}, workerDone{false};
  bool workerUnlocked = false;
  std::thread worker([&] {
    LockMutexTimed(&DocumentLock, kWaitForever);
    workerLocked = true;
    while (!playbackChecked) SleepMilliseconds(1);
    workerUnlocked = UnlockMutex(&DocumentLock);
    workerDone = true;
  });
  while (!workerLocked) SleepMilliseconds(1);

  std::thread playback([&] {
    PlaybackCallbackFlag = true;
    // The worker keeps the lock until playbackChecked is set below, so a call that really waited
    // here would never return. The refusal has to come without waiting, even for kWaitForever.
    EXPECT_EQ(LockMutexTimed(&DocumentLock, kWaitForever), kLockTimedOut);
    EXPECT_FALSE(UnlockMutex(&DocumentLock));
    EXPECT_EQ(LockMutexTimed(&handle_, 0), 0u) << "other handles are unaffected";
    EXPECT_TRUE(UnlockMutex(&handle_));
    playbackChecked = true;
    while (!workerDone) SleepMilliseconds(1);  // the flag stays set meanwhile
    PlaybackCallbackFlag = false;
  });
  playback.join();
  worker.join();
  EXPECT_TRUE(workerUnlocked) << "another thread's unlock is not refused";
  EXPECT_EQ(LockElsewhere(&DocumentLock, 0), 0u);

  // The worker has let go by now, so a time-out of 0 is enough.
  PlaybackCallbackFlag = true;  // the main task is never refused
  EXPECT_EQ(LockMutexTimed(&DocumentLock, 0), 0u);
  EXPECT_TRUE(UnlockMutex(&DocumentLock));
  PlaybackCallbackFlag = false;
}

TEST_F(LocksTest, StashHandsBackTheMainTasksHoldsAndRestoreTakesThemAgain) {
  // Stashing acts only while this hook answers true.
  platform::scriptingHooks().DocumentAccessHeld = [] { return true; };
  // In the lock order: the RipList state lock before the DocumentLock.
  LockMutexTimed(&RipListStateLock, kWaitForever);
  LockMutexTimed(&DocumentLock, kWaitForever);
  LockMutexTimed(&DocumentLock, kWaitForever);

  // The first level takes one hold on the state lock and two on the DocumentLock.
  StashThreadLocks();
  EXPECT_EQ(LockElsewhere(&DocumentLock, 0), 0u);
  EXPECT_EQ(LockElsewhere(&RipListStateLock, 0), 0u);
  // Taken between the two stashes, this hold belongs to the second level alone. The first restore
  // therefore brings back RipListLock and leaves the DocumentLock free.
  LockMutexTimed(&RipListLock, kWaitForever);
  StashThreadLocks();  // a second level
  EXPECT_EQ(LockElsewhere(&RipListLock, 0), 0u);
  RestoreThreadLocks();
  EXPECT_EQ(LockElsewhere(&RipListLock, 0), kLockTimedOut);
  EXPECT_EQ(LockElsewhere(&DocumentLock, 0), 0u);
  EXPECT_TRUE(UnlockMutex(&RipListLock));
  RestoreThreadLocks();

  EXPECT_EQ(LockElsewhere(&DocumentLock, 0), kLockTimedOut);
  EXPECT_EQ(LockElsewhere(&RipListStateLock, 0), kLockTimedOut);
  // One unlock for the state lock and two for the DocumentLock use up the first level, so the next
  // one is refused.
  EXPECT_TRUE(UnlockMutex(&RipListStateLock));
  EXPECT_TRUE(UnlockMutex(&DocumentLock));
  EXPECT_TRUE(UnlockMutex(&DocumentLock));
  EXPECT_FALSE(UnlockMutex(&DocumentLock)) << "exactly the stashed holds came back";
  RestoreThreadLocks();  // the stack is empty: nothing
  EXPECT_FALSE(UnlockMutex(&DocumentLock));
}

TEST_F(LocksTest, RestoreTakesTheHoldsBackInTheLockOrder) {
  // Taken back in another order, the main task could wait for the state lock
  // while holding the RipListLock that a thread holding the state lock waits
  // for; the ThreadSanitizer build reports the inversion.
  platform::scriptingHooks().DocumentAccessHeld = [] { return true; };
  LockMutexTimed(&RipListStateLock, kWaitForever);
  LockMutexTimed(&DocumentLock, kWaitForever);
  LockMutexTimed(&RipListLock, kWaitForever);
  StashThreadLocks();
  RestoreThreadLocks();
  EXPECT_TRUE(UnlockMutex(&RipListLock));
  EXPECT_TRUE(UnlockMutex(&DocumentLock));
  EXPECT_TRUE(UnlockMutex(&RipListStateLock));
}

TEST_F(LocksTest, StashDoesNothingWithoutTheAccessOrOffTheMainTask) {
  LockMutexTimed(&DocumentLock, kWaitForever);
  // The hooks are at their defaults here, so the hold stays and the restore that pairs with this
  // stash has nothing to take back.
  StashThreadLocks();  // nobody holds the document access
  EXPECT_EQ(LockElsewhere(&DocumentLock, 0), kLockTimedOut);
  RestoreThreadLocks();

  platform::scriptingHooks().DocumentAccessHeld = [] { return true; };
  // The hook now answers true, so it is the thread alone that keeps the stash from acting.
  std::thread([] {
    LockMutexTimed(&RipListLock, kWaitForever);
    StashThreadLocks();
    EXPECT_TRUE(UnlockMutex(&RipListLock)) << "the worker's hold stayed";
  }).join();
  EXPECT_TRUE(UnlockMutex(&DocumentLock));
}

TEST_F(LocksTest, StashKeepsAtMostEightLevelsAndPairsEveryRestoreWithItsStash) {
  platform::scriptingHooks().DocumentAccessHeld = [] { return true; };
  // Each of the first eight rounds locks once and stashes that hold. The ninth hold finds no level
  // left and stays with the main task.
  for (int level = 0; level < 9; ++level) {
    LockMutexTimed(&DocumentLock, kWaitForever);
    StashThreadLocks();
  }
  EXPECT_EQ(LockElsewhere(&DocumentLock, 0), kLockTimedOut) << "the ninth stash released nothing";
  // Each restore undoes its own stash: the ninth's restores nothing, so the
  // ninth hold is the only one until the eighth level comes back.
  for (int level = 9; level > 0; --level) {
    RestoreThreadLocks();
    EXPECT_TRUE(UnlockMutex(&DocumentLock)) << level;
    EXPECT_EQ(LockElsewhere(&DocumentLock, 0), 0u) << "no hold is left over at level " << level;
  }
  // Nine locks were taken and nine unlocks made, so a tenth is refused.
  EXPECT_FALSE(UnlockMutex(&DocumentLock));
}

TEST_F(LocksTest, StashGivesUpTheInterpreterLockUntilTheHoldsAreBack) {
  // Static, so that the hooks' lambdas reach them without captures. They also outlive the test,
  // hence the clear() below.
  static std::vector<std::string> steps;
  static std::atomic<bool> gaveUp{false};
  steps.clear();
  platform::scriptingHooks().DocumentAccessHeld = [] { return true; };
  platform::scriptingHooks().GiveUpInterpreterLock = []() -> void* {
    steps.push_back("give up");
    gaveUp = true;
    // The address serves as a token: the take-back hook must be given the very pointer that was
    // returned here.
    return &steps;
  };
  platform::scriptingHooks().TakeBackInterpreterLock = [](void* held) {
    steps.push_back(held == &steps ? "take back" : "take back nothing");
    // Probes at the moment the interpreter lock returns. "document held" shows that the stashed
    // holds are taken first and the interpreter lock last.
    steps.push_back(LockElsewhere(&DocumentLock, 0) == kLockTimedOut ? "document held" : "document free");
  };
  LockMutexTimed(&DocumentLock, kWaitForever);
  StashThreadLocks();
  EXPECT_EQ(steps, std::vector<std::string>{"give up"});
  RestoreThreadLocks();
  EXPECT_EQ(steps, (std::vector<std::string>{"give up", "take back", "document held"}));
  EXPECT_TRUE(UnlockMutex(&DocumentLock));

  // A lock that must be waited for is waited for without the interpreter
  // lock; one that is free at once keeps it.
  steps.clear();
  EXPECT_EQ(LockMutexWithoutInterpreter(&RipListLock, kWaitForever), 0u);
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(UnlockMutex(&RipListLock));
  std::atomic<bool> held{false};
  // The stash above left this true, which would let the holder go before anyone waits.
  gaveUp = false;
  // The holder lets go only once the waiter has given up the interpreter
  // lock, so a slow machine cannot let the waiter find the lock free.
  std::thread holder([&] {
    LockMutexTimed(&RipListLock, kWaitForever);
    held = true;
    while (!gaveUp) SleepMilliseconds(1);
    UnlockMutex(&RipListLock);
  });
  while (!held) SleepMilliseconds(1);
  EXPECT_EQ(LockMutexWithoutInterpreter(&RipListLock, kWaitForever), 0u);
  holder.join();
  // The third step is the DocumentLock probe, which has no bearing on a wait for RipListLock and
  // is not compared.
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0], "give up");
  EXPECT_EQ(steps[1], "take back");
  EXPECT_TRUE(UnlockMutex(&RipListLock));
}

}  // namespace
