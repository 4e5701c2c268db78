#include "platform/tasks.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

std::atomic<bool> gRefuseThreadCreation{false};

}  // namespace

// Lets a test make thread creation fail the way an exhausted system does;
// every other creation goes to the system's own.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*body)(void*), void* argument) noexcept {
  if (gRefuseThreadCreation) return EAGAIN;
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto systemCreate = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  return systemCreate(thread, attributes, body, argument);
}

namespace {

// What a task body saw, for the test to read once the task has reported.
struct TaskProbe {
  SemaphoreSlot semaphore;
  std::atomic<bool> ran{false};
  std::atomic<bool> wasMain{true};
  TaskSemaphore finished;
};

void RecordAndFinish(void* parameter) {
  auto* probe = static_cast<TaskProbe*>(parameter);
  probe->wasMain = IsMainTask();
  probe->ran = true;
  probe->finished.Signal();
}

void WaitForStartThenFinish(void* parameter) {
  auto* probe = static_cast<TaskProbe*>(parameter);
  WaitOnSemaphore(probe->semaphore.get(), kWaitForever);
  RecordAndFinish(parameter);
}

TEST(MainTask, IsTheThreadThatRanStaticInitialisation) {
  EXPECT_TRUE(IsMainTask());
  EXPECT_TRUE(CurrentTaskIsMain());
  bool elsewhere = true;
  std::thread([&] { elsewhere = IsMainTask(); }).join();
  EXPECT_FALSE(elsewhere);
}

TEST(Sleep, NeverEndsBeforeItsTime) {
  const auto start = std::chrono::steady_clock::now();
  const uint32_t startMs = ClockMillisecondsInt();
  SleepMilliseconds(25);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
  EXPECT_GE(ClockMillisecondsInt() - startMs, 25u);
}

TEST(TaskSemaphoreTest, CountsAtMostOne) {
  TaskSemaphore semaphore;
  EXPECT_FALSE(semaphore.Wait(0));
  semaphore.Signal();
  semaphore.Signal();
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_FALSE(semaphore.Wait(0));
}

TEST(StartTaskTest, RunsTheEntryOffTheMainTaskOnceSignalled) {
  TaskProbe probe;
  WorkerTask task;
  ASSERT_TRUE(
      StartTask(&task, WaitForStartThenFinish, &probe, &probe.semaphore, 1, kDefaultTaskWeight));
  EXPECT_NE(task.taskId, 0);
  EXPECT_EQ(task.semaphoreSlot, &probe.semaphore);
  EXPECT_EQ(SetTaskWeight(&task, kDefaultTaskWeight), 0) << "the task waits for its start";
  SignalTaskSemaphore(&task);
  ASSERT_TRUE(probe.finished.Wait(kWaitForever));
  EXPECT_TRUE(probe.ran);
  EXPECT_FALSE(probe.wasMain);
  DeleteTaskSemaphore(&task);
  EXPECT_EQ(probe.semaphore, nullptr);
  EXPECT_EQ(task.semaphoreSlot, nullptr);
}

TEST(StartTaskTest, DeferredStartLeavesTheSemaphoreForTheCaller) {
  for (const int32_t deferStart : {0, 1}) {
    TaskProbe probe;
    WorkerTask task;
    ASSERT_TRUE(StartTask(&task, RecordAndFinish, &probe, &probe.semaphore, deferStart,
                          kDefaultTaskWeight));
    ASSERT_TRUE(probe.finished.Wait(kWaitForever));
    EXPECT_EQ(probe.semaphore->Wait(0), deferStart == 0) << deferStart;
    SignalTaskSemaphore(&task);
    EXPECT_TRUE(probe.semaphore->Wait(0));
  }
}

TEST(StartTaskTest, ATaskThatCannotStartIsReportedAndNeverSignalled) {
  TaskProbe probe;
  WorkerTask task;
  gRefuseThreadCreation = true;
  const bool started =
      StartTask(&task, RecordAndFinish, &probe, &probe.semaphore, 0, kDefaultTaskWeight);
  gRefuseThreadCreation = false;
  EXPECT_FALSE(started);
  EXPECT_EQ(task.taskId, 0);
  ASSERT_NE(probe.semaphore, nullptr);
  EXPECT_FALSE(probe.semaphore->Wait(0));
  SignalTaskSemaphore(&task);
  EXPECT_FALSE(probe.semaphore->Wait(0));
  EXPECT_EQ(SetTaskWeight(&task, kDefaultTaskWeight), 0);
  EXPECT_FALSE(probe.ran);
}

}  // namespace
