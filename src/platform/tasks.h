// Background tasks, their start semaphores, the main-task test and the
// up-time clock that paces timed waits.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

// A wait or lock time-out of this many milliseconds waits without limit.
inline constexpr int32_t kWaitForever = 0x7fffffff;

// Records the calling thread as the main task. Runs once during static
// initialisation, which happens on the main thread before main().
void CaptureMainTaskId();

// True when the calling thread is the main task.
bool CurrentTaskIsMain();
bool IsMainTask();

// Milliseconds of the monotonic clock (microseconds divided by 1000).
uint32_t ClockMillisecondsInt();

// Blocks until n milliseconds after the current up-time. The deadline is
// absolute, so a signal that interrupts the wait does not cut it short.
void SleepMilliseconds(uint32_t milliseconds);

// A task's start and wake-up signal: a semaphore whose count is at most 1.
class TaskSemaphore {
 public:
  // Raises the count to 1 (a signal while it is already 1 is lost).
  void Signal();
  // Waits until the count is 1 and takes it; false when timeoutMs ran out
  // first. kWaitForever waits without limit.
  bool Wait(int32_t timeoutMs);

 private:
  std::mutex mutex_;
  std::condition_variable signalled_;
  bool count_ = false;
};

// The caller-owned place where a task's semaphore lives (usually a global).
using SemaphoreSlot = std::unique_ptr<TaskSemaphore>;

// Whether a task's thread still runs, shared by its record and the thread,
// which clears it (under its lock) as it ends.
struct TaskRun;

// One background task. The caller owns the record and the semaphore slot.
struct WorkerTask {
  pid_t taskId = 0;                        // kernel thread id; 0 when creation failed
  SemaphoreSlot* semaphoreSlot = nullptr;  // may be null
  std::shared_ptr<TaskRun> run;            // null when creation failed
};

using TaskEntry = void (*)(void* parameter);

// Every caller passes this scheduling weight, the default share.
inline constexpr uint32_t kDefaultTaskWeight = 100;

// Starts entry(parameter) on a new detached thread with a 1 MB stack at the
// given scheduling weight. When a slot is given and empty, a semaphore
// (count 0) is created into it; unless deferStart is non-zero it is signalled
// at once. Answers false, and leaves task->taskId 0, when the thread could not
// be created: the caller must not wait for such a task. Once woken by its
// semaphore the task may delete its own record and semaphore; until then it
// must touch neither.
[[nodiscard]] bool StartTask(WorkerTask* task, TaskEntry entry, void* parameter,
                             SemaphoreSlot* semaphoreSlot, int32_t deferStart, uint32_t weight);

// A task that its starter waits for at the end (JoinTask): a pool's workers,
// which must have ended before anything they use is freed. The record
// belongs to the starter; it must be joined before it is destroyed or
// started again.
struct JoinableTask {
  pid_t taskId = 0;  // kernel thread id while started and not joined; 0 otherwise
  pthread_t thread{};
};

// Starts entry(parameter) as StartTask does (1 MB stack, the weight, the same
// report on failure), on a thread that JoinTask waits for. A record that
// still holds an unjoined task is joined first. Answers false, and leaves
// task->taskId 0, when the thread could not be created.
[[nodiscard]] bool StartJoinableTask(JoinableTask* task, TaskEntry entry, void* parameter,
                                     uint32_t weight);

// Waits until the task has ended and clears the record; nothing for a task
// that was not started or was joined already. Never call it on the task
// itself.
void JoinTask(JoinableTask* task);

// Signals the task's semaphore; nothing when the task was not created, the
// record has no slot or the slot is empty.
void SignalTaskSemaphore(WorkerTask* task);

// Waits on a semaphore up to timeoutMs (kWaitForever: without limit).
bool WaitOnSemaphore(TaskSemaphore* semaphore, int32_t timeoutMs);

// Sets the running task's scheduling weight (100 is the default share).
// Answers 0 on success and when the task was not created, ESRCH once the
// task has ended (its thread id may then name another thread, which is left
// alone), otherwise the system's errno.
int SetTaskWeight(WorkerTask* task, uint32_t weight);

// Deletes the semaphore in the record's slot, empties the caller's slot and
// clears the record's slot pointer; nothing when there is none.
void DeleteTaskSemaphore(WorkerTask* task);
