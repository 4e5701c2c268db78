/*
 * Drives the Ripper through its poll function against a real queue, with a clock the tests move
 * and a fake reading they can hold at a gate. A typical test writes the queue, starts the driver
 * and polls: one poll starts the rate limit, the next claims an entry, and the rip runs in its own
 * task while later polls report its status. A closed gate keeps a rip in progress while a test
 * looks at it. Script, seams and engine settings are global, so the tables of driver runs restart
 * the driver before setting a case's values.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "audio/channel_reading.h"
#include "audio/engine_hooks.h"
#include "document/document_state.h"
#include "document/sine_table.h"
#include "engine/analysis_sections.h"
#include "engine/engine_params.h"
#include "notes/note_passes.h"
#include "platform/system_info.h"
#include "ripper_fixture.h"

using ripper_test::RipperDriverTest;
using ripper_test::script;

namespace {

// A second process that holds the queue's lock for a while.
class LockHolder {
 public:
  // Returns only once the child has the lock or has failed: the child writes one byte into the
  // pipe after taking the lock, and the read below waits for it. When the pipe or the fork fails,
  // `child_` is -1 and nothing is held.
  explicit LockHolder(uint32_t milliseconds)
  {
    int ready[2];
    if (pipe(ready) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      RipperQueueLock lock;
      while (!lock.TryAcquire()) SleepMilliseconds(1);
      const char held = 'x';
      if (write(ready[1], &held, 1) != 1) _exit(2);
      SleepMilliseconds(milliseconds);
      // Leaves without running destructors or the exit handlers copied from the parent. The lock
      // object is not destroyed either, so the lock ends with the process.
      _exit(0);
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read
    // return 0 instead of blocking for good.
    close(ready[1]);
    char held = 0;
    if (child_ < 0 || read(ready[0], &held, 1) != 1) child_ = -1;
    close(ready[0]);
  }
  ~LockHolder() { Wait(); }

  // WNOHANG makes waitpid answer 0 while the child still runs. The call that finds it ended also
  // reaps it, and later calls get an error, so the answer stays false.
  bool Holding() const { return child_ > 0 && waitpid(child_, nullptr, WNOHANG) == 0; }

  void Wait()
  {
    if (child_ > 0) waitpid(child_, nullptr, 0);
    child_ = -1;
  }

 private:
  pid_t child_ = -1;
};

// Sets flag bits of entry index as the main application does: read and
// written back under the lock.
void SetEntryFlags(size_t index, uint8_t flags)
{
  // The lock lives until the function returns, so no other holder can store a change between the
  // read and the write that this write would undo. Bits are only added, never cleared.
  RipperQueue queue;
  RipperQueueLock lock;
  ASSERT_TRUE(ReadRipperQueue(queue, &lock));
  queue.entries.at(index).flags |= flags;
  ASSERT_TRUE(WriteRipperQueue(queue, &lock, RipperHeartbeatWrite::Stamp));
}

// The count rises before the fake reading waits at the gate, so this holds while the rip is still
// in progress.
bool RipsUntilRead() { return script().readsStarted > 0; }

}  // namespace

// ---- Polls, the first queue turn, the settings ---------------------------------------

TEST_F(RipperDriverTest, TheQueueIsReadAtMostOnceASecondAlsoWhereTheClockWraps)
{
  const std::string wave = MakeWave("song.wav");
  // Ticks are hundredths of a second in 31 bits. The second start lies 32 ticks before the wrap:
  // 40 ticks on, the clock reads 8, and another 60 on it reads 68, yet the elapsed time must come
  // out as 100.
  for (const int32_t start : {1000, 0x7FFFFFE0}) {
    SCOPED_TRACE(start);
    // Ends the last case's rip first, so that it cannot write its end state into this case's
    // queue.
    RestartDriver();
    WriteQueue({Entry(wave, RipPath("song"))});
    script().now = start;
    script().gateOpen = false;
    ASSERT_TRUE(RipperInit(0));
    EXPECT_EQ(Poll(0), 0) << "the first poll only starts the count";
    EXPECT_EQ(StatusText(), "Waiting");
    EXPECT_EQ(Poll(40), 0);
    EXPECT_EQ(EntryAt(0).state, kRipStatePending) << "0.4 s later the poll only reports";
    Poll(60);
    EXPECT_EQ(EntryAt(0).state, 0) << "a second after the first the queue is read and the entry claimed";
    EXPECT_EQ(EntryAt(0).owner, getpid());
  }
}

TEST_F(RipperDriverTest, TheFirstQueueTurnEndsTheRipperWithoutAMainApplicationOrAFreshHeartbeat)
{
  constexpr uint32_t kHeartbeat = 1700000000;
  ripperSeams().UnixSeconds = [] { return int64_t{kHeartbeat} + script().heartbeatAge.load(); };
  RipperQueue queue;
  queue.heartbeat = kHeartbeat;
  queue.entries = {Entry(MakeWave("song.wav"), RipPath("song"))};
  // A heartbeat 10 seconds old still counts as fresh, one of 11 does not. Without a main
  // application even an age of 0 ends the Ripper.
  const struct {
    int64_t heartbeatAge;
    bool mainApplication;
    bool exits;
  } cases[] = {{20, true, true}, {11, true, true}, {10, true, false}, {0, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.heartbeatAge << " s, main application " << c.mainApplication);
    RestartDriver();
    // Written as it stands, because the ages are counted from this very heartbeat.
    ASSERT_TRUE(WriteRipperQueue(queue, nullptr, RipperHeartbeatWrite::AsRead));
    script().heartbeatAge = c.heartbeatAge;
    script().mainApplication = c.mainApplication;
    script().gateOpen = false;
    const uint8_t answer = StartAndPoll();
    if (c.exits) {
      EXPECT_EQ(answer, kRipperExiting);
      EXPECT_EQ(StatusText(), "Exiting ...");
      EXPECT_EQ(EntryAt(0).state, kRipStatePending) << "nothing is claimed";
      // A full second later, so the rate limit is not what keeps the answer.
      EXPECT_EQ(Poll(100), kRipperExiting) << "exiting is final";
    } else {
      EXPECT_NE(answer, kRipperExiting);
      EXPECT_EQ(EntryAt(0).state, 0);
    }
  }
}

TEST_F(RipperDriverTest, AnEntrysFlagsChooseTheModeAndTheEngineSettings)
{
  // Bits 4 to 6 pick a row for the note limit: row 0 gives 1, row 1 gives 8, row 2 gives 0, row 3
  // and above give 12. Bit 7 caps the limit at 2 and turns matching off unless the row's limit is
  // 1. So 0x90 is 8 capped to 2 without matching, while 0x80 keeps 1 with matching. Bit 3 selects
  // mode 2, with the small model and single layers.
  const struct {
    uint8_t flags;
    int32_t mode;
    bool mono, singleSection;
    uint16_t maxNotes;
    bool match;
    uint8_t layers0, layers1;
    bool secondPass, trimTails;
    float buildValue;
  } cases[] = {
      {0x00, 1, false, false, 1, true, 3, 6, true, false, 200.0f},
      {0x01, 1, true, false, 1, true, 3, 6, true, false, 200.0f},
      {0x02, 1, false, false, 1, true, 3, 6, true, false, 200.0f},  // finish early: read while ripping
      {0x04, 1, false, true, 1, true, 3, 6, true, false, 200.0f},
      {0x08, 2, false, false, 1, true, 1, 1, false, true, 130.0f},
      {0x10, 1, false, false, 8, true, 3, 6, true, false, 200.0f},
      {0x20, 1, false, false, 0, true, 3, 6, true, false, 200.0f},
      {0x30, 1, false, false, 12, true, 3, 6, true, false, 200.0f},
      {0x70, 1, false, false, 12, true, 3, 6, true, false, 200.0f},  // rows above 3 count as 3
      {0x80, 1, false, false, 1, true, 3, 6, true, false, 200.0f},
      {0x90, 1, false, false, 2, false, 3, 6, true, false, 200.0f},
      {0xA0, 1, false, false, 0, false, 3, 6, true, false, 200.0f},
      {0xFF, 2, true, true, 2, false, 1, 1, false, true, 130.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << int{c.flags});
    const RipperEntrySettings settings = SettingsForRipperEntry(c.flags, 2.0f, 9.0f);
    EXPECT_EQ(settings.mode, c.mode);
    EXPECT_EQ(settings.downmixToMono, c.mono);
    EXPECT_EQ(settings.singleSection, c.singleSection);
    EXPECT_EQ(settings.smallModel, c.mode == 2);
    EXPECT_EQ(settings.maxNotes, c.maxNotes);
    EXPECT_EQ(settings.matchInstruments, c.match);
    EXPECT_EQ(settings.secondPass, c.secondPass);
    EXPECT_EQ(settings.trimNoteTails, c.trimTails);

    ApplyRipperEntrySettings(settings);
    EXPECT_EQ(MaxNotesRipOption, c.maxNotes);
    EXPECT_EQ(RipperSingleSection, c.singleSection ? 1 : 0);
    EXPECT_EQ(EngineLayerCounts[0], c.layers0);
    EXPECT_EQ(EngineLayerCounts[1], c.layers1);
    EXPECT_EQ(SecondPassEnabled, c.secondPass);
    EXPECT_EQ(NoteTailTrimming.load(), c.trimTails ? 1 : 0);
    EXPECT_FLOAT_EQ(documentState().fileValues.buildValue, c.buildValue);
    EXPECT_FLOAT_EQ(RipRangeStartSeconds, 2.0f);
    EXPECT_FLOAT_EQ(RipRangeEndSeconds, 9.0f);
  }

  // The memory check of each entry: 8 processors and memory for 320 MB
  // sections but not for 460 MB ones.
  const int32_t processors = LogicalProcessorCount;
  const uint32_t memory = EnginePhysicalMemoryMB;
  LogicalProcessorCount = 8;
  // This leaves 2560 MB beyond the 2048: enough for 8 sections of 320 MB, while 2560 / 460 gives
  // the 5 whole ones expected below.
  EnginePhysicalMemoryMB = 8 * 320 + 2048;
  ApplyRipperEntrySettings(SettingsForRipperEntry(0, -1.0f, -1.0f));
  EXPECT_EQ(SectionLimit, 5) << "460 MB sections";
  ApplyRipperEntrySettings(SettingsForRipperEntry(kRipperFlagSiblingMode, -1.0f, -1.0f));
  EXPECT_EQ(SectionLimit, kMaxAnalysisSections) << "the small model fits";
  LogicalProcessorCount = processors;
  EnginePhysicalMemoryMB = memory;
  // Applied once more so that `SectionLimit` and the other globals follow the restored machine
  // values in later tests.
  ApplyRipperEntrySettings(SettingsForRipperEntry(0, -1.0f, -1.0f));
}

// ---- Rips through the driver ---------------------------------------------------------

TEST_F(RipperDriverTest, AnEntryLeftByADeadRipperIsClaimedRippedAndSaved)
{
  const uint8_t flags = kRipperFlagMono | kRipperFlagSiblingMode | kRipperFlagCapMaxNotes | 0x10;
  // An entry in state 37 with an owner has already been claimed; because that process is gone, it
  // still counts as work.
  WriteQueue({Entry(MakeWave("song.wav", 2), RipPath("song"), 37, flags, GonePid())});
  EXPECT_TRUE(RipperQueueHasWork());
  EXPECT_NE(StartAndPoll(), kRipperExiting);
  EXPECT_EQ(EntryAt(0).owner, getpid());

  ASSERT_TRUE(PollUntil([] { return EntryAt(0).state == kRipStateRipped; }));
  EXPECT_TRUE(std::filesystem::is_regular_file(RipPath("song")));
  EXPECT_EQ(ChannelSampleBuffers.channelBufferCount, 1u) << "flag bit 0 downmixes the stereo file";
  EXPECT_EQ(script().matchAsked, 0) << "bit 7 with 8 notes capped at 2: no matching";
  EXPECT_TRUE(SawStatus("Saving 'song.rip' ..."));
  EXPECT_EQ(trackStore().count, 0) << "the ripped track does not stay in memory";
  EXPECT_FALSE(RipperQueueHasWork());

  ASSERT_TRUE(PollToExit());
  EXPECT_EQ(StatusText(), "Exiting ...");
  EXPECT_EQ(inhibitor_.taken, 1);
  EXPECT_EQ(inhibitor_.released, 1);
}

TEST_F(RipperDriverTest, AnEntryThatCannotBeOpenedOrReadEndsFailedAndTheNextIsRipped)
{
  // The fake reading comes first in the condition, so it is counted and passes the gate even for
  // the file that is made to fail.
  ripperSeams().steps.Read = [] {
    return ripper_test::FakeRead() && Text16ToUtf8(LastOpenedWavePath).find("unreadable") == std::string::npos;
  };
  // The entries part at different steps: the first fails when its file is opened, the second opens
  // but fails in its reading, the third goes through.
  WriteQueue({Entry(MakeFile("not-a-wave.wav", "not a wave file"), RipPath("a")),
              Entry(MakeWave("unreadable.wav"), RipPath("b")), Entry(MakeWave("good.wav"), RipPath("c"))});
  StartAndPoll();
  ASSERT_TRUE(PollToExit());
  EXPECT_EQ(EntryAt(0).state, kRipStateFailed);
  EXPECT_EQ(EntryAt(1).state, kRipStateFailed);
  EXPECT_EQ(EntryAt(2).state, kRipStateRipped);
  EXPECT_FALSE(std::filesystem::exists(RipPath("a")));
  EXPECT_FALSE(std::filesystem::exists(RipPath("b")));
  EXPECT_TRUE(std::filesystem::exists(RipPath("c")));
}

TEST_F(RipperDriverTest, StatusTextsShowProgressRemainingTimeFinishingAndSaving)
{
  // The two file names differ to tell the texts apart: ripping names 'song', saving names
  // 'take.rip'.
  WriteQueue({Entry(MakeWave("song.wav"), RipPath("take"))});
  script().gateOpen = false;
  StartAndPoll();
  const int32_t ripStart = script().now;
  ASSERT_TRUE(WaitFor(RipsUntilRead));

  // The remaining times equal elapsed * (100 - percent) / percent * 1.1, cut to whole seconds: 6 s
  // at 5% give 125.4, shown as 2m 5s, and 12 s at 50% give 13.2. After 1 s at 3% no time is shown
  // yet, and a report of 120 is held at 99.
  const struct {
    int32_t ticks;
    int32_t percent;
    uint8_t answer;
    const char* text;
  } cases[] = {
      {100, 3, 3, "Ripping 'song' - 3%"},
      {600, 5, 5, "Ripping 'song' - 5%  (2m 5s remaining)"},
      {1200, 50, 50, "Ripping 'song' - 50%  (13s remaining)"},
      {1300, 120, 99, "Ripping 'song' - 99%  (0s remaining)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    script().now = ripStart + c.ticks;
    ReportRipProgress(c.percent);
    EXPECT_EQ(Poll(0), c.answer);
    EXPECT_EQ(StatusText(), c.text);
  }

  // The analysis tick derives the percentage from the sections' progress.
  audio::engineHooks().SectionProgress = [] { return 0.5f; };
  // The clock still stands 13 s into the rip: 13 * 52 / 48 * 1.1 is just under 15.5, shown as 15
  // s.
  EXPECT_TRUE(WVAnalysisTick(true, 0));
  EXPECT_EQ(Poll(0), 48);
  EXPECT_EQ(StatusText(), "Ripping 'song' - 48%  (15s remaining)");

  // The main application asks to finish early through the entry's flag.
  SetEntryFlags(0, kRipperFlagFinishEarly);
  // The second that passes lets the poll read the queue again and find the flag. The gate stays
  // closed, so the fake reading can end only through the stop flag.
  EXPECT_EQ(Poll(100), kRipperFinishing);
  EXPECT_EQ(StatusText(), "Finishing 'song' ...");
  EXPECT_FALSE(WVAnalysisTick(true, 0)) << "the tick ends the reading";
  ASSERT_TRUE(PollToExit());
  EXPECT_EQ(EntryAt(0).state, kRipStateRipped);
  const std::vector<std::string> statuses = Statuses();
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(statuses.end() - 3, statuses.end()),
            (std::vector<std::string>{"Saving 'take.rip' ...", "Waiting", "Exiting ..."}));
}

TEST_F(RipperDriverTest, TheUserFinishingEarlyKeepsWhatWasRipped)
{
  WriteQueue({Entry(MakeWave("song.wav"), RipPath("song"))});
  script().gateOpen = false;
  // The read goes on past the stop until the gate opens, so that the rip is
  // still running when its status is polled, however slow the machine.
  script().ignoreStop = true;
  StartAndPoll();
  ASSERT_TRUE(WaitFor(RipsUntilRead));
  // Goes to the driver directly, so the next poll reports it without the clock moving on to
  // another queue read.
  RipperFinishEarly();
  EXPECT_EQ(Poll(0), kRipperFinishing);
  EXPECT_EQ(StatusText(), "Finishing 'song' ...");
  script().gateOpen = true;
  ASSERT_TRUE(PollToExit());
  EXPECT_EQ(EntryAt(0).state, kRipStateRipped);
  EXPECT_TRUE(std::filesystem::is_regular_file(RipPath("song")));
}

TEST_F(RipperDriverTest, AFailedSaveEndsTheEntryFailedAndAWithdrawnEntryIsNotSaved)
{
  // A folder where the Rip file should go makes the save fail.
  std::filesystem::create_directories(RipPath("blocked") + "/inside");
  WriteQueue({Entry(MakeWave("a.wav"), RipPath("blocked")), Entry(MakeWave("b.wav"), RipPath("withdrawn"))});
  StartAndPoll();
  ASSERT_TRUE(PollUntil([] { return EntryAt(0).state == kRipStateFailed; }));

  script().gateOpen = false;
  // Withdrawn only once its rip is reading, so that the stop flag is what ends it.
  ASSERT_TRUE(PollUntil([] { return EntryAt(1).state == 0 && script().readsStarted >= 2; }));
  // The first entry is read before the queue is overwritten. The second one's absence from the new
  // list is all that tells the driver of the withdrawal.
  WriteQueue({EntryAt(0)});  // the main application withdraws the entry
  ASSERT_TRUE(PollToExit());
  EXPECT_GE(script().readsEnded, 2) << "the stop flag ended the rip";
  EXPECT_FALSE(std::filesystem::exists(RipPath("withdrawn")));
  EXPECT_EQ(ReadQueue().entries.size(), 1u);
  EXPECT_EQ(EntryAt(0).state, kRipStateFailed);
}

// ---- The queue shared with other processes -------------------------------------------

TEST_F(RipperDriverTest, AnotherProcessHoldingTheLockNeitherStopsTheRipNorLosesItsEnd)
{
  // Queue turns 0.1 s apart (each also waits about 0.1 s for the lock): the
  // lock is held for fewer turns than make an idle Ripper give up.
  const auto turn = [this] {
    // Real time passes for the other process, while the poll moves the test's clock by a second so
    // that a queue turn is due.
    SleepMilliseconds(100);
    return Poll(100);
  };
  WriteQueue({Entry(MakeWave("song.wav"), RipPath("song"))});
  // Started by hand, since `StartAndPoll` would go on to claim the entry; here the first attempt
  // on the queue has to meet the lock.
  ASSERT_TRUE(RipperInit(0));
  Poll(0);
  {
    // Idle: a queue that is only locked is no reason to exit.
    LockHolder holder(800);
    while (holder.Holding()) ASSERT_NE(turn(), kRipperExiting);
  }
  script().gateOpen = false;
  ASSERT_TRUE(PollUntil([] { return EntryAt(0).state == 0; }));

  // The rip waits at the gate until the constructor has confirmed the lock, so it cannot store its
  // end before the queue is locked.
  LockHolder holder(2500);
  script().gateOpen = true;
  // The rip ends and is saved while the queue stays locked.
  while (RipperIsRipping()) ASSERT_NE(turn(), kRipperExiting);
  ASSERT_TRUE(holder.Holding()) << "the lock was to be held longer than the rip took";
  EXPECT_TRUE(std::filesystem::is_regular_file(RipPath("song")));
  // Its final state waits in memory until the queue is free; only then,
  // with nothing left to claim, does the Ripper exit.
  while (holder.Holding() && turn() != kRipperExiting) {
  }
  holder.Wait();
  // The loop above ends on either condition; more polls are needed only when the lock went first.
  ASSERT_TRUE(last_ == kRipperExiting || PollToExit());
  EXPECT_EQ(EntryAt(0).state, kRipStateRipped);
}

// ---- Shut-down -----------------------------------------------------------------------

TEST_F(RipperDriverTest, ShutDownGivesUpOnARipThatWillNotStopWithoutFreeingWhatItUses)
{
  WriteQueue({Entry(MakeWave("song.wav"), RipPath("song"))});
  script().gateOpen = false;
  script().ignoreStop = true;
  script().touchEngineAfterGate = true;
  StartAndPoll();
  ASSERT_TRUE(WaitFor(RipsUntilRead));

  script().stepPerRead = 300;  // the wait's 10 s pass in a few steps
  RipperShutdown();
  EXPECT_EQ(Poll(0), kRipperExiting);
  EXPECT_NE(SineTable(), nullptr) << "the rip still runs: its tables stay";
  EXPECT_EQ(inhibitor_.released, 0);

  // The rip goes on with the engine's locks and tables, then ends.
  script().gateOpen = true;
  // The reading now takes `NoteBuildLock` and uses the sine table pointer it fetched before the
  // shut-down, so both must have survived it.
  ASSERT_TRUE(WaitForWaveDataTaskEnd());
  EXPECT_EQ(script().readsEnded, 1);
  RipperShutdown();
  EXPECT_EQ(SineTable(), nullptr) << "with the rip ended, a later shut-down frees";
  EXPECT_EQ(inhibitor_.released, 1);
  EXPECT_FALSE(std::filesystem::exists(RipPath("song"))) << "an abandoned rip is not saved";
}
