// Track removal takes the document lock before the track-structure lock, as
// every other task does, and removes the track only while holding both.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../support/note_track_fixture.h"
#include "editing/track_commands.h"
#include "platform/engine_locks.h"
#include "platform/locks.h"

namespace {

using RemoveTrackLockTest = NoteTrackTest;

// True once another thread holds the document lock; false after the time-out.
bool DocumentLockTakenElsewhere(std::chrono::seconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (LockMutexTimed(&DocumentLock, 0) != 0) return true;
    UnlockMutex(&DocumentLock);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST_F(RemoveTrackLockTest, TakesTheDocumentLockThenTheImageLock)
{
  std::atomic<bool> imageLockHeld{false};
  bool documentHeldWhileWaiting = false;
  int32_t countWhileWaiting = -1;
  // Holds the image lock until the removal is seen waiting for it with the
  // document lock already taken; had it taken the image lock first, the
  // document lock would stay free and the wait would run out.
  std::thread holder([&] {
    LockMutexTimed(&NoteImageLock, kWaitForever);
    imageLockHeld = true;
    documentHeldWhileWaiting = DocumentLockTakenElsewhere(std::chrono::seconds(5));
    countWhileWaiting = trackStore().count;
    UnlockMutex(&NoteImageLock);
  });
  while (!imageLockHeld) std::this_thread::yield();
  EXPECT_TRUE(RemoveTrack(1, false, 1, true));
  holder.join();
  EXPECT_TRUE(documentHeldWhileWaiting);
  EXPECT_EQ(countWhileWaiting, 2);  // nothing removed before both locks were had
  EXPECT_EQ(trackStore().count, 1);
  bool bothFree = false;
  std::thread([&] {
    bothFree = LockMutexTimed(&DocumentLock, 0) == 0 && LockMutexTimed(&NoteImageLock, 0) == 0;
    UnlockMutex(&NoteImageLock);
    UnlockMutex(&DocumentLock);
  }).join();
  EXPECT_TRUE(bothFree);
}

}  // namespace
