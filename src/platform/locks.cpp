#include "platform/locks.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "platform/scripting_hooks.h"

MutexHandle DocumentLock;
MutexHandle RipListStateLock;
MutexHandle RipListLock;

thread_local bool PlaybackCallbackFlag = false;

namespace {

constexpr uint32_t kRetryMilliseconds = 10;

pthread_mutex_t* NewRecursiveMutex() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  auto* mutex = new pthread_mutex_t;
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  return mutex;
}

void DeleteMutex(pthread_mutex_t* mutex) {
  pthread_mutex_destroy(mutex);
  delete mutex;
}

// The slot's mutex, created on first use. When two tasks race to create it,
// one publishes its mutex and the other discards its own and uses that one.
pthread_mutex_t* MutexOf(MutexHandle* handle) {
  pthread_mutex_t* mutex = handle->mutex.load(std::memory_order_acquire);
  if (mutex != nullptr) return mutex;
  pthread_mutex_t* created = NewRecursiveMutex();
  if (handle->mutex.compare_exchange_strong(mutex, created, std::memory_order_acq_rel))
    return created;
  DeleteMutex(created);
  return mutex;
}

// The playback-finished handler's thread may neither wait for nor release the
// DocumentLock; see PlaybackCallbackFlag.
bool RefusedByPlaybackRule(const MutexHandle* handle) {
  if (!PlaybackCallbackFlag || IsMainTask()) return false;
  const pthread_mutex_t* mutex = handle->mutex.load(std::memory_order_acquire);
  return mutex != nullptr && mutex == DocumentLock.mutex.load(std::memory_order_acquire);
}

// The locks the stash hands back, in the lock order (platform/engine_locks.h),
// which is also the order they are taken back in.
constexpr size_t kStashedLockCount = 3;
const std::array<MutexHandle*, kStashedLockCount> kStashedLocks = {&RipListStateLock, &DocumentLock,
                                                                   &RipListLock};
constexpr size_t kStashLevels = 8;

// Only the main task uses the stash, so it needs no lock of its own.
struct ThreadLockStash {
  std::array<std::array<int16_t, kStashedLockCount>, kStashLevels> released{};
  std::array<void*, kStashLevels> interpreter{};  // what takes the interpreter lock back
  size_t depth = 0;
  size_t overflow = 0;  // stashes that found the stack full, each with nothing to restore
};
ThreadLockStash gStash;

bool StashUsable() { return IsMainTask() && platform::scriptingHooks().DocumentAccessHeld(); }

}  // namespace

void CreateRecursiveMutex(MutexHandle* handle) {
  handle->mutex.store(NewRecursiveMutex(), std::memory_order_release);
}

void DestroyMutex(MutexHandle* handle) {
  if (pthread_mutex_t* mutex = handle->mutex.exchange(nullptr, std::memory_order_acq_rel))
    DeleteMutex(mutex);
}

uint32_t LockMutexTimed(MutexHandle* handle, int32_t timeoutMs) {
  if (RefusedByPlaybackRule(handle)) return kLockTimedOut;
  pthread_mutex_t* mutex = MutexOf(handle);
  if (timeoutMs == kWaitForever) return static_cast<uint32_t>(pthread_mutex_lock(mutex));

  // Measured finer than whole milliseconds, so the answer never comes early.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  if (pthread_mutex_trylock(mutex) == 0) return 0;
  while (std::chrono::steady_clock::now() < deadline) {
    SleepMilliseconds(kRetryMilliseconds);
    if (pthread_mutex_trylock(mutex) == 0) return 0;
  }
  return kLockTimedOut;
}

bool UnlockMutex(MutexHandle* handle) {
  if (RefusedByPlaybackRule(handle)) return false;
  pthread_mutex_t* mutex = handle->mutex.load(std::memory_order_acquire);
  return mutex != nullptr && pthread_mutex_unlock(mutex) == 0;
}

uint32_t LockMutexWithoutInterpreter(MutexHandle* handle, int32_t timeoutMs) {
  if (LockMutexTimed(handle, 0) == 0) return 0;
  const platform::ScriptingHooks& hooks = platform::scriptingHooks();
  void* interpreter = hooks.GiveUpInterpreterLock();
  const uint32_t result = LockMutexTimed(handle, timeoutMs);
  hooks.TakeBackInterpreterLock(interpreter);
  return result;
}

void StashThreadLocks() {
  if (!StashUsable()) return;
  if (gStash.depth == kStashLevels) {
    ++gStash.overflow;
    return;
  }
  gStash.interpreter[gStash.depth] = platform::scriptingHooks().GiveUpInterpreterLock();
  auto& released = gStash.released[gStash.depth];
  released.fill(0);
  for (bool releasedAny = true; releasedAny;) {
    releasedAny = false;
    for (size_t i = 0; i < kStashedLockCount; ++i) {
      if (UnlockMutex(kStashedLocks[i])) {
        ++released[i];
        releasedAny = true;
      }
    }
  }
  ++gStash.depth;
}

void RestoreThreadLocks() {
  if (!StashUsable()) return;
  if (gStash.overflow > 0) {
    --gStash.overflow;
    return;
  }
  if (gStash.depth == 0) return;
  auto& released = gStash.released[--gStash.depth];
  for (bool takenAny = true; takenAny;) {
    takenAny = false;
    for (size_t i = 0; i < kStashedLockCount; ++i) {
      if (released[i] > 0) {
        LockMutexTimed(kStashedLocks[i], kWaitForever);
        --released[i];
        takenAny = true;
      }
    }
  }
  // After the document holds: the interpreter lock comes after them.
  platform::scriptingHooks().TakeBackInterpreterLock(gStash.interpreter[gStash.depth]);
}
