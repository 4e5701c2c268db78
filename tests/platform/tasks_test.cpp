#include "platform/tasks.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "thread_refusal.h"

namespace {

// The thread ids setpriority was asked to change, while recording.
std::atomic<bool> gRecordRenices{false};
std::atomic<int> gRenices{0};
std::atomic<pid_t> gLastRenicedId{0};

}  // namespace

// Records the calls of the code under test, then does what the system's
// setpriority does.
extern "C" int setpriority(__priority_which_t which, id_t who, int priority) noexcept {
  if (gRecordRenices) {
    ++gRenices;
    gLastRenicedId = static_cast<pid_t>(who);
  }
  using SetPriority = int (*)(__priority_which_t, id_t, int);
  static const auto systemSetPriority = reinterpret_cast<SetPriority>(dlsym(RTLD_NEXT, "setpriority"));
  return systemSetPriority(which, who, priority);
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

// A task that deletes its own record and semaphore as soon as it is woken
// (the wave-data task does at its end): neither StartTask nor the signal may
// touch them after the task could have woken.
struct SelfDeletingTask {
  WorkerTask record;
  SemaphoreSlot semaphore;
  std::atomic<bool>* done = nullptr;
};

void WakeThenDeleteOwnRecord(void* parameter) {
  auto* task = static_cast<SelfDeletingTask*>(parameter);
  WaitOnSemaphore(task->semaphore.get(), kWaitForever);
  std::atomic<bool>* done = task->done;
  DeleteTaskSemaphore(&task->record);
  delete task;
  *done = true;
}

TEST(StartTaskTest, ATaskMayDeleteItsRecordAndSemaphoreOnceWoken) {
  for (int round = 0; round < 200; ++round) {
    std::atomic<bool> done{false};
    auto* task = new SelfDeletingTask;
    task->done = &done;
    ASSERT_TRUE(StartTask(&task->record, WakeThenDeleteOwnRecord, task, &task->semaphore, 0,
                          kDefaultTaskWeight));
    while (!done) std::this_thread::yield();
  }
}

TEST(StartTaskTest, ATaskThatCannotStartIsReportedAndNeverSignalled) {
  TaskProbe probe;
  WorkerTask task;
  bool started = true;
  {
    ScopedThreadRefusal refusal;
    started = StartTask(&task, RecordAndFinish, &probe, &probe.semaphore, 0, kDefaultTaskWeight);
  }
  EXPECT_FALSE(started);
  EXPECT_EQ(task.taskId, 0);
  ASSERT_NE(probe.semaphore, nullptr);
  EXPECT_FALSE(probe.semaphore->Wait(0));
  SignalTaskSemaphore(&task);
  EXPECT_FALSE(probe.semaphore->Wait(0));
  EXPECT_EQ(SetTaskWeight(&task, kDefaultTaskWeight), 0);
  EXPECT_FALSE(probe.ran);
}

// A task's thread id is free for reuse once the task has ended: the weight
// must then reach no thread at all, whichever now holds that id.
TEST(StartTaskTest, TheWeightReachesOnlyTheRunningTask) {
  TaskProbe probe;
  WorkerTask task;
  ASSERT_TRUE(
      StartTask(&task, WaitForStartThenFinish, &probe, &probe.semaphore, 1, kDefaultTaskWeight));
  gRecordRenices = true;
  gRenices = 0;
  EXPECT_EQ(SetTaskWeight(&task, 50), 0);
  EXPECT_EQ(gRenices, 1);
  EXPECT_EQ(gLastRenicedId, task.taskId);
  gRecordRenices = false;

  SignalTaskSemaphore(&task);
  ASSERT_TRUE(probe.finished.Wait(kWaitForever));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (SetTaskWeight(&task, kDefaultTaskWeight) != ESRCH && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  gRecordRenices = true;
  gRenices = 0;
  EXPECT_EQ(SetTaskWeight(&task, 50), ESRCH);
  EXPECT_EQ(gRenices, 0);
  gRecordRenices = false;
  DeleteTaskSemaphore(&task);
}

// The pool's shut-down frees what its workers use right after joining them:
// the join must not return before the entry has returned.
TEST(JoinableTaskTest, JoinReturnsOnlyAfterTheEntryHasReturned) {
  struct SlowEntry {
    std::atomic<bool> returned{false};
    static void Run(void* parameter) {
      SleepMilliseconds(40);
      static_cast<SlowEntry*>(parameter)->returned = true;
    }
  } entry;
  JoinableTask task;
  ASSERT_TRUE(StartJoinableTask(&task, SlowEntry::Run, &entry, kDefaultTaskWeight));
  EXPECT_NE(task.taskId, 0);
  JoinTask(&task);
  EXPECT_TRUE(entry.returned);
  EXPECT_EQ(task.taskId, 0);
  JoinTask(&task);  // a second join does nothing
}

TEST(JoinableTaskTest, ATaskThatCannotStartIsReportedAndNeedsNoJoin) {
  TaskProbe probe;
  JoinableTask task;
  bool started = true;
  {
    ScopedThreadRefusal refusal;
    started = StartJoinableTask(&task, RecordAndFinish, &probe, kDefaultTaskWeight);
  }
  EXPECT_FALSE(started);
  EXPECT_EQ(task.taskId, 0);
  JoinTask(&task);
  EXPECT_FALSE(probe.ran);
}

}  // namespace
