#pragma once
// Holds the DocumentLock for a scope, waiting without limit.

#include "platform/locks.h"
#include "platform/tasks.h"

class DocumentLockHold {
 public:
  DocumentLockHold() { LockMutexTimed(&DocumentLock, kWaitForever); }
  ~DocumentLockHold() { UnlockMutex(&DocumentLock); }
  DocumentLockHold(const DocumentLockHold&) = delete;
  DocumentLockHold& operator=(const DocumentLockHold&) = delete;
};
