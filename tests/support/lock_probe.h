// Whether a lock is free as another thread sees it: for tests that check
// which locks a call holds at a given moment.
#pragma once

#include <thread>

#include "platform/locks.h"

// True when another thread can take the lock at once.
inline bool FreeForOthers(MutexHandle* lock)
{
  bool free = false;
  std::thread([&] {
    free = LockMutexTimed(lock, 0) == 0;
    if (free) UnlockMutex(lock);
  }).join();
  return free;
}
