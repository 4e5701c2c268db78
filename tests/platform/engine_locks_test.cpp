/*
 * Checks that start-up gives every engine lock its own mutex, and that clearing empties the global
 * text buffers. The locks are global, so the fixture destroys their mutexes before and after a
 * test.
 */
#include "platform/engine_locks.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/rip_name_texts.h"

namespace {

std::vector<pthread_mutex_t*> CurrentMutexes()
{
  std::vector<pthread_mutex_t*> mutexes;
  for (MutexHandle* lock : EngineLocks()) mutexes.push_back(lock->mutex.load());
  return mutexes;
}

class EngineLocksTest : public ::testing::Test {
 protected:
  void SetUp() override { DestroyAll(); }
  void TearDown() override { DestroyAll(); }
  static void DestroyAll()
  {
    for (MutexHandle* lock : EngineLocks()) DestroyMutex(lock);
  }
};

TEST_F(EngineLocksTest, CreatesEveryLockOnceAndKeepsExistingSlots)
{
  // A lock that its user made on first use before the start-up stays.
  ASSERT_EQ(LockMutexTimed(&DocumentLock, 0), 0u);
  // Locking alone created the mutex, whose address must survive CreateEngineLocks.
  ASSERT_TRUE(UnlockMutex(&DocumentLock));
  pthread_mutex_t* early = DocumentLock.mutex.load();

  CreateEngineLocks();
  const std::vector<pthread_mutex_t*> first = CurrentMutexes();
  EXPECT_EQ(DocumentLock.mutex.load(), early);
  // The set drops duplicates, so a full count means distinct mutexes. One null would still count
  // as an entry, hence the next check.
  EXPECT_EQ(std::set<pthread_mutex_t*>(first.begin(), first.end()).size(), kEngineLockCount);
  EXPECT_EQ(std::set<pthread_mutex_t*>(first.begin(), first.end()).count(nullptr), 0u);

  CreateEngineLocks();
  // A second start-up must leave the same pointers in the same order.
  EXPECT_EQ(CurrentMutexes(), first);
}

TEST(RipNameTextsTest, ClearGlobalTextBuffersEmptiesEveryText)
{
  for (Text16* text : NewRipNameTexts) Text16Copy(text, kText16Large, u"Recorded audio");
  ClearGlobalTextBuffers();
  for (const Text16* text : NewRipNameTexts) EXPECT_EQ(Text16Length(text), 0u);
}

}  // namespace
