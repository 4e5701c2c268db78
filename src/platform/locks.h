// Recursive locks with a time-out, the playback-callback rule on the document
// lock, and the stash that lets the main task hand back its document and
// RipList holds while it takes the RipList locks.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "platform/tasks.h"

// A slot that is empty until a recursive mutex is created into it, either by
// CreateRecursiveMutex or by the first LockMutexTimed. Handles live in
// globals of the code that owns the guarded data.
struct MutexHandle {
  std::atomic<pthread_mutex_t*> mutex{nullptr};
};

// LockMutexTimed's answer when the lock was not had.
inline constexpr uint32_t kLockTimedOut = 258;

// The document's tables and the RipList's state and array. The engine
// start-up creates them; the playback rule and the thread-lock stash below
// work on them.
extern MutexHandle DocumentLock;
extern MutexHandle RipListStateLock;
extern MutexHandle RipListLock;

// Set by the playback layer on the audio queue's thread while it runs the
// playback-finished handler, cleared when the handler returns. It concerns
// only the thread that sets it: while it is set there, that thread's requests
// for the DocumentLock answer kLockTimedOut at once and its unlocks of the
// DocumentLock do nothing, so the handler never waits for a document lock the
// main task may hold while it stops playback. The main task is never refused.
extern thread_local bool PlaybackCallbackFlag;

// Creates a recursive mutex into the slot, whatever it held before.
void CreateRecursiveMutex(MutexHandle* handle);

// Destroys the slot's mutex, if any, and empties the slot. No task may hold
// or wait for it.
void DestroyMutex(MutexHandle* handle);

// Locks the handle, creating its mutex when the slot is empty. Answers 0 when
// locked and kLockTimedOut when not: the time-out ran out or the playback
// rule refused. kWaitForever (0x7fffffff) waits without limit; any other
// time-out tries at once and then again every 10 ms until timeoutMs have
// passed, so 0 or less is exactly one try.
uint32_t LockMutexTimed(MutexHandle* handle, int32_t timeoutMs);

// Releases one hold of the calling thread. False when the slot is empty, the
// playback rule refuses, or the calling thread holds no lock on it.
bool UnlockMutex(MutexHandle* handle);

// LockMutexTimed that, when it must wait, first gives up the calling
// thread's interpreter lock (platform::ScriptingHooks) and takes it back
// once the wait is over, so that a thread whose holder needs the
// interpreter lock can finish.
uint32_t LockMutexWithoutInterpreter(MutexHandle* handle, int32_t timeoutMs);

// Holds a lock for a scope, waiting without limit.
class MutexHold {
 public:
  explicit MutexHold(MutexHandle* handle) : handle_(handle) { LockMutexTimed(handle_, kWaitForever); }
  ~MutexHold() { UnlockMutex(handle_); }
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  MutexHandle* handle_;
};

// On the main task, while the document access is held (see
// platform::ScriptingHooks::DocumentAccessHeld): gives up its interpreter
// lock and releases every hold it has on the DocumentLock, the
// RipListStateLock and the RipListLock, remembering them on a stack of 8
// levels. Nothing otherwise; a stash that finds the stack full keeps
// everything and is only counted, so that its restore does nothing too.
void StashThreadLocks();

// Undoes the latest StashThreadLocks: takes the counted holds back, without
// limit, in the lock order RipListStateLock, DocumentLock, RipListLock, and
// then the interpreter lock. Nothing when the stack is empty, off the main
// task or when the access is not held.
void RestoreThreadLocks();
