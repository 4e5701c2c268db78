/*
 * Defines most of the engine's shared locks and lists them all in one table, whose order is the
 * order of creation. Mutexes are made by walking that table once, before other tasks start.
 */
#include "platform/engine_locks.h"

MutexHandle NoteBuildLock;
MutexHandle WaveReaderLock;
MutexHandle AudioFileLock;
MutexHandle PlaybackObjectLock;
MutexHandle PlaybackLock;
MutexHandle PlaybackRenderLock;
MutexHandle NoteImageLock;
MutexHandle TimelinePositionLock;
MutexHandle TimelineLock;
MutexHandle ProgressLock;
MutexHandle MainPassLock;
MutexHandle WorkerSlotLock;
MutexHandle HandOverListLock;
MutexHandle SectionLock;

const std::array<MutexHandle*, kEngineLockCount>& EngineLocks()
{
  // Keep the entries equal to kEngineLockCount: one too many fails to compile, one too few leaves
  // a null pointer that CreateEngineLocks would dereference.
  static const std::array<MutexHandle*, kEngineLockCount> locks = {
      &NoteBuildLock,      &RipListStateLock, &WaveReaderLock,   &AudioFileLock,       &DocumentLock,
      &PlaybackObjectLock, &PlaybackLock,     &PlaybackRenderLock, &NoteImageLock,     &TimelinePositionLock,
      &TimelineLock,       &ProgressLock,     &MainPassLock,     &WorkerSlotLock,      &HandOverListLock,
      &SectionLock,        &RipListLock,
  };
  return locks;
}

void CreateEngineLocks()
{
  for (MutexHandle* lock : EngineLocks()) {
    if (lock->mutex.load(std::memory_order_acquire) == nullptr) CreateRecursiveMutex(lock);
  }
}
