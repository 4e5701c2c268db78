#include "platform/tasks.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <future>

namespace {

constexpr size_t kTaskStackBytes = 0x100000;

std::atomic<pid_t> gMainTaskId{0};

// Static initialisation runs on the main thread: record it then.
const bool gMainTaskCaptured = (CaptureMainTaskId(), true);

// The scheduler gives a thread about 1.25 times the share of one a nice step
// above it, so a weight (100 = default share) maps to a nice offset.
int NiceOffsetForWeight(uint32_t weight) {
  const double ratio = 100.0 / std::max<uint32_t>(weight, 1);
  const long offset = std::lround(std::log(ratio) / std::log(1.25));
  return static_cast<int>(std::clamp<long>(offset, -39, 39));
}

int ApplyWeight(pid_t taskId, uint32_t weight) {
  errno = 0;
  const int processNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  if (errno != 0) return errno;
  const int nice = std::clamp(processNice + NiceOffsetForWeight(weight), -20, 19);
  return setpriority(PRIO_PROCESS, static_cast<id_t>(taskId), nice) == 0 ? 0 : errno;
}

}  // namespace

struct TaskRun {
  std::mutex lock;
  pid_t threadId = 0;
  bool running = true;
};

namespace {

// Handed to the new thread, which owns and deletes it.
struct TaskStart {
  TaskEntry entry;
  void* parameter;
  uint32_t weight;
  std::shared_ptr<TaskRun> run;
  std::promise<pid_t> started;
};

void* RunTask(void* raw) {
  std::unique_ptr<TaskStart> start(static_cast<TaskStart*>(raw));
  const pid_t self = gettid();
  const std::shared_ptr<TaskRun> run = start->run;
  {
    std::lock_guard starting(run->lock);
    run->threadId = self;
  }
  ApplyWeight(self, start->weight);
  const TaskEntry entry = start->entry;
  void* const parameter = start->parameter;
  start->started.set_value(self);
  start.reset();
  entry(parameter);
  // From here the thread id may be given to another thread at any time.
  std::lock_guard ending(run->lock);
  run->running = false;
  return nullptr;
}

// Creates the task's thread, detached or joinable, into *thread; answers its
// thread id, 0 when it could not be created.
pid_t CreateTaskThread(TaskEntry entry, void* parameter, uint32_t weight,
                       const std::shared_ptr<TaskRun>& run, bool joinable, pthread_t* thread) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return 0;
  pthread_attr_setstacksize(&attributes, kTaskStackBytes);
  pthread_attr_setdetachstate(&attributes,
                              joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);

  auto* start = new TaskStart{entry, parameter, weight, run, {}};
  std::future<pid_t> started = start->started.get_future();
  const int status = pthread_create(thread, &attributes, RunTask, start);
  pthread_attr_destroy(&attributes);
  if (status != 0) {
    delete start;
    std::fprintf(stderr, "StartTask: the task could not be created (%s)\n", std::strerror(status));
    return 0;
  }
  return started.get();
}

}  // namespace

void CaptureMainTaskId() { gMainTaskId.store(gettid(), std::memory_order_relaxed); }

bool CurrentTaskIsMain() { return gettid() == gMainTaskId.load(std::memory_order_relaxed); }

bool IsMainTask() { return CurrentTaskIsMain(); }

uint32_t ClockMillisecondsInt() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t microseconds =
      static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
  return static_cast<uint32_t>(microseconds / 1000u);
}

void SleepMilliseconds(uint32_t milliseconds) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(milliseconds / 1000u);
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000u) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

void TaskSemaphore::Signal() {
  // Notified under the lock: the waiter may delete the semaphore as soon as
  // it wakes, and it cannot wake before the lock is released.
  std::lock_guard lock(mutex_);
  count_ = true;
  signalled_.notify_one();
}

bool TaskSemaphore::Wait(int32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  const auto isSignalled = [this] { return count_; };
  if (timeoutMs == kWaitForever)
    signalled_.wait(lock, isSignalled);
  else if (!signalled_.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                isSignalled))
    return false;
  count_ = false;
  return true;
}

bool StartTask(WorkerTask* task, TaskEntry entry, void* parameter, SemaphoreSlot* semaphoreSlot,
               int32_t deferStart, uint32_t weight) {
  task->taskId = 0;
  task->semaphoreSlot = semaphoreSlot;
  if (semaphoreSlot != nullptr && !*semaphoreSlot)
    *semaphoreSlot = std::make_unique<TaskSemaphore>();
  auto run = std::make_shared<TaskRun>();
  pthread_t thread;
  task->taskId = CreateTaskThread(entry, parameter, weight, run, false, &thread);
  task->run = task->taskId != 0 ? std::move(run) : nullptr;
  const bool started = task->taskId != 0;
  // Once woken, the task may delete its own record and semaphore.
  if (deferStart == 0) SignalTaskSemaphore(task);
  return started;
}

bool StartJoinableTask(JoinableTask* task, TaskEntry entry, void* parameter, uint32_t weight) {
  JoinTask(task);
  task->taskId = CreateTaskThread(entry, parameter, weight, std::make_shared<TaskRun>(), true,
                                  &task->thread);
  return task->taskId != 0;
}

void JoinTask(JoinableTask* task) {
  if (task->taskId == 0) return;
  pthread_join(task->thread, nullptr);
  task->taskId = 0;
}

void SignalTaskSemaphore(WorkerTask* task) {
  if (task->taskId != 0 && task->semaphoreSlot != nullptr && *task->semaphoreSlot)
    (*task->semaphoreSlot)->Signal();
}

bool WaitOnSemaphore(TaskSemaphore* semaphore, int32_t timeoutMs) {
  return semaphore->Wait(timeoutMs);
}

int SetTaskWeight(WorkerTask* task, uint32_t weight) {
  if (!task->run) return 0;
  // The task cannot end, and free its thread id, while the lock is held.
  std::lock_guard holding(task->run->lock);
  return task->run->running ? ApplyWeight(task->run->threadId, weight) : ESRCH;
}

void DeleteTaskSemaphore(WorkerTask* task) {
  if (task->semaphoreSlot != nullptr && *task->semaphoreSlot) {
    task->semaphoreSlot->reset();
    task->semaphoreSlot = nullptr;
  }
}
