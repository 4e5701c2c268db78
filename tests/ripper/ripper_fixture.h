// The fixture of the driver tests: the Ripper queue fixture's temporary
// home, this test program counted as a live Ripper, a main application that
// runs, a fresh heartbeat, a clock the test moves, a power inhibitor that
// only counts, and a fake rip that the test scripts: its reading waits at a
// gate (and, unless told to ignore it, ends at the stop flag), then answers
// as the test chose.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "../audio/wave_task_support.h"
#include "../support/ripper_queue_fixture.h"
#include "audio/engine_hooks.h"
#include "audio/reading_state.h"
#include "document/sine_table.h"
#include "platform/clocks.h"
#include "platform/engine_locks.h"
#include "ripper/ripper_driver.h"

namespace ripper_test {

// What the seams and the fake rip read; the test sets them.
struct Script {
  std::atomic<int32_t> now{1000};
  std::atomic<int32_t> stepPerRead{0};  // added to the clock at each reading of it
  std::atomic<int64_t> heartbeatAge{0};
  std::atomic<bool> mainApplication{true};
  std::atomic<bool> gateOpen{true};
  std::atomic<bool> ignoreStop{false};
  std::atomic<bool> readSucceeds{true};
  std::atomic<int32_t> readsStarted{0};
  std::atomic<int32_t> readsEnded{0};
  std::atomic<int32_t> matchAsked{-1};  // 0 or 1 once matching was asked
  std::atomic<bool> touchEngineAfterGate{false};

  std::mutex statusMutex;
  std::vector<std::string> statuses;
};

inline Script& script()
{
  static Script value;
  return value;
}

// The 31-bit clock value ticks after now.
inline int32_t ClockAfter(int32_t now, int32_t ticks)
{
  return static_cast<int32_t>((static_cast<uint32_t>(now) + static_cast<uint32_t>(ticks)) & 0x7FFFFFFFu);
}

// The clock of the seams, moved on by stepPerRead at each reading.
inline int32_t FakeClock()
{
  Script& s = script();
  const int32_t value = s.now;
  s.now = ClockAfter(value, s.stepPerRead);
  return value;
}

inline bool FakeRead()
{
  Script& s = script();
  ++s.readsStarted;
  const double* sines = SineTable();
  while (!s.gateOpen && (s.ignoreStop || AnalysisStopFlag == 0)) SleepMilliseconds(2);
  if (s.touchEngineAfterGate) {
    // What a real rip still uses once it runs on: the engine's locks and
    // tables. Freed under it, this is a use after free.
    MutexHold hold(&NoteBuildLock);
    volatile double sine = sines[kSineTableSize / 4];
    (void)sine;
  }
  ++s.readsEnded;
  return s.readSucceeds;
}

class RipperDriverTest : public RipperQueueTest {
 protected:
  void SetUp() override
  {
    RipperQueueTest::SetUp();
    Script& s = script();
    s.now = 1000;
    s.stepPerRead = 0;
    s.heartbeatAge = 0;
    s.mainApplication = true;
    s.gateOpen = true;
    s.ignoreStop = false;
    s.readSucceeds = true;
    s.readsStarted = 0;
    s.readsEnded = 0;
    s.matchAsked = -1;
    s.touchEngineAfterGate = false;
    {
      std::lock_guard guard(s.statusMutex);
      s.statuses.clear();
    }
    SetRipperExecutablePath(OwnExecutable());
    InstallPowerInhibitor(&inhibitor_);
    ResetRipperDriver();
    RipperSeams& seams = ripperSeams();
    seams.Clock = FakeClock;
    seams.UnixSeconds = [] { return UnixTimeNow() + script().heartbeatAge.load(); };
    seams.MainApplicationRunning = [] { return script().mainApplication.load(); };
    seams.StatusChanged = [](const Text16* text, uint8_t) {
      std::lock_guard guard(script().statusMutex);
      script().statuses.push_back(Text16ToUtf8(text));
    };
    seams.steps.Read = FakeRead;
    seams.steps.MatchInstruments = [](bool match) { script().matchAsked = match ? 1 : 0; };
  }

  void TearDown() override
  {
    EndDriver();
    ripperSeams() = RipperSeams{};
    audio::engineHooks() = {};
    InstallPowerInhibitor(nullptr);
    RipperQueueTest::TearDown();
  }

  // Ends a rip still running, shuts the driver down and puts it back to
  // its state before RipperInit, seams kept.
  void EndDriver()
  {
    script().gateOpen = true;
    WaitForWaveDataTaskEnd();
    RipperShutdown();
    ResetRipperDriver();
    ResetWaveReadingState();
    WVAnalysisTick = DefaultAnalysisTick;
  }

  // For a table's next case: a driver that has not started, a fresh script.
  void RestartDriver()
  {
    EndDriver();
    script().heartbeatAge = 0;
    script().mainApplication = true;
    script().gateOpen = true;
    script().readsStarted = 0;
    script().readsEnded = 0;
  }

  // Moves the clock on and polls; the status text goes to StatusText().
  uint8_t Poll(int32_t ticks = 100)
  {
    script().now = ClockAfter(script().now, ticks);
    last_ = RipperPoll(status_);
    return last_;
  }

  // Waits (at most 20 s) until done holds, without polling.
  template <typename Done>
  static bool WaitFor(Done done)
  {
    for (int i = 0; i < 4000 && !done(); ++i) SleepMilliseconds(5);
    return done();
  }

  // The first poll only starts the rate limit; the second reads the queue.
  uint8_t StartAndPoll()
  {
    EXPECT_TRUE(RipperInit(0));
    Poll(0);
    return Poll(100);
  }

  // Polls a second apart (letting the rip task run in between) until done
  // holds, at most 20 s of real time; false when it never held.
  template <typename Done>
  bool PollUntil(Done done)
  {
    for (int i = 0; i < 4000; ++i) {
      if (done()) return true;
      Poll(100);
      SleepMilliseconds(5);
    }
    return done();
  }

  // Polls until the Ripper exits; false when it does not within the bound.
  bool PollToExit()
  {
    return PollUntil([this] { return last_ == kRipperExiting; });
  }

  std::string StatusText() const { return Text16ToUtf8(status_); }

  static std::vector<std::string> Statuses()
  {
    std::lock_guard guard(script().statusMutex);
    return script().statuses;
  }

  static bool SawStatus(const std::string& text)
  {
    for (const std::string& seen : Statuses()) {
      if (seen == text) return true;
    }
    return false;
  }

  // A WAVE file of silence (16-bit PCM) in the test's files folder.
  std::string MakeWave(const std::string& name, uint16_t channels = 1, uint32_t rate = 8000,
                       uint32_t frames = 800) const
  {
    const uint32_t dataBytes = frames * channels * 2;
    std::string bytes = "RIFF";
    AppendLE(bytes, 36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    AppendLE(bytes, 16, 4);
    AppendLE(bytes, 1, 2);
    AppendLE(bytes, channels, 2);
    AppendLE(bytes, rate, 4);
    AppendLE(bytes, rate * channels * 2, 4);
    AppendLE(bytes, channels * 2u, 2);
    AppendLE(bytes, 16, 2);
    bytes += "data";
    AppendLE(bytes, dataBytes, 4);
    bytes.append(dataBytes, '\0');
    return MakeFile(name, bytes);
  }

  static RipperEntry EntryAt(size_t index)
  {
    const RipperQueue queue = ReadQueue();
    return index < queue.entries.size() ? queue.entries[index] : RipperEntry{};
  }

  // A process id that no process has any more.
  static pid_t GonePid()
  {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
  }

  uint8_t last_ = 0;
  Text16 status_[kRipperStatusLength] = {};
  CountingPowerInhibitor inhibitor_;

 private:
  static void AppendLE(std::string& bytes, uint32_t value, int count)
  {
    for (int i = 0; i < count; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
};

}  // namespace ripper_test
