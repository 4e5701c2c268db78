// The Ripper program end to end: the real executable, copied with a
// stand-in main application into a temporary folder, rips generated WAVEs
// from the queue of a temporary home, without a display.
#include <gtest/gtest.h>

#include "document/rip_file.h"
#include "document/track_store.h"
#include "ripper_process_fixture.h"

namespace {

using namespace std::chrono_literals;
using ripper_process_test::Child;
using ripper_process_test::kRipBound;
using ripper_process_test::RipperProcessTest;

// True when one of the track's notes lies within half a semitone of hz.
bool HasNoteNear(const TrackRecord& track, double hz)
{
  for (int32_t i = 0; i < track.noteArrays[0].count; ++i) {
    const double frequency = track.noteArrays[0].notes[static_cast<size_t>(i)].frequency;
    if (frequency > 0.0 && std::abs(12.0 * std::log2(frequency / hz)) < 0.5) return true;
  }
  return false;
}

TEST_F(RipperProcessTest, RipsAQueuedWaveIntoARipWithItsNotesAndBars)
{
  const std::string wave = MakeToneWave("two tones", {{{220.0, 0.1, 0.5}, {330.0, 0.7, 0.5}}});
  WriteQueue({Entry(wave, RipPath("two tones"))});
  StartMainApplication();
  Child& ripper = Start("sonabelle-ripper");

  bool alwaysCommitted = true;
  const std::optional<int> status = WaitForExit(ripper, [&] { alwaysCommitted = alwaysCommitted && QueueFileCommitted(); });
  ASSERT_EQ(status, 0) << ErrorLog(ripper);
  EXPECT_TRUE(alwaysCommitted);
  EXPECT_EQ(EntryAt(0).state, kRipStateRipped);

  Text16 rip[kPathCapacity];
  Text16FromUtf8(rip, kPathCapacity, RipPath("two tones"));
  const int32_t track = OpenRipFile(rip, false, false, false, false, -1, -1, false);
  ASSERT_GE(track, 0);
  const TrackRecord& record = *TrackAt(track);
  EXPECT_TRUE(HasNoteNear(record, 220.0));
  EXPECT_TRUE(HasNoteNear(record, 330.0));
  EXPECT_GT(record.barCount, 0);
}

TEST_F(RipperProcessTest, TwoRippersShareTheQueueAndRipEachEntryOnce)
{
  const std::vector<std::string> names{"first", "second", "third"};
  std::vector<RipperEntry> entries;
  for (size_t i = 0; i < names.size(); ++i) {
    entries.push_back(Entry(MakeToneWave(names[i], {{{220.0 * (1.0 + 0.25 * static_cast<double>(i)), 0.1, 0.8}}}),
                            RipPath(names[i])));
  }
  WriteQueue(entries);
  StartMainApplication();
  Child& one = Start("sonabelle-ripper");
  Child& two = Start("sonabelle-ripper");

  EXPECT_EQ(WaitForExit(one), 0) << ErrorLog(one);
  EXPECT_EQ(WaitForExit(two), 0) << ErrorLog(two);
  const std::string logs[] = {ErrorLog(one), ErrorLog(two)};
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(EntryAt(i).state, kRipStateRipped) << names[i];
    const std::string ripping = "Ripping '" + names[i] + "'";
    const int rippers = (logs[0].find(ripping) != std::string::npos) + (logs[1].find(ripping) != std::string::npos);
    EXPECT_EQ(rippers, 1) << names[i];
  }
}

TEST_F(RipperProcessTest, AKilledRippersEntryIsRippedByTheNextRipper)
{
  const std::string wave = MakeToneWave("long", {{{220.0, 0.1, 1.0}, {330.0, 1.2, 1.0}}});
  WriteQueue({Entry(wave, RipPath("long"))});
  StartMainApplication();
  Child& first = Start("sonabelle-ripper");
  const auto end = std::chrono::steady_clock::now() + kRipBound;
  while (!IsProgressState(EntryAt(0).state) || EntryAt(0).state == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << ErrorLog(first);
    std::this_thread::sleep_for(20ms);
  }
  kill(first.pid, SIGKILL);
  waitpid(first.pid, nullptr, 0);
  first.pid = -1;

  RipperQueue queue;
  ASSERT_TRUE(ReadRipperQueue(queue));
  ASSERT_EQ(queue.entries.size(), 1u);
  Child& second = Start("sonabelle-ripper");
  EXPECT_EQ(WaitForExit(second), 0) << ErrorLog(second);
  EXPECT_EQ(EntryAt(0).state, kRipStateRipped);
}

TEST_F(RipperProcessTest, AnEntryThatIsNoWaveFailsAndTheNextIsStillRipped)
{
  const std::string notAWave = MakeFile("notes.wav", "these are not samples");
  const std::string wave = MakeToneWave("after", {{{330.0, 0.1, 0.8}}});
  WriteQueue({Entry(notAWave, RipPath("notes")), Entry(wave, RipPath("after"))});
  StartMainApplication();
  Child& ripper = Start("sonabelle-ripper");
  EXPECT_EQ(WaitForExit(ripper), 0) << ErrorLog(ripper);
  EXPECT_EQ(EntryAt(0).state, kRipStateFailed);
  EXPECT_EQ(EntryAt(1).state, kRipStateRipped);
}

TEST_F(RipperProcessTest, AStaleHeartbeatEndsTheRipperWithoutAClaim)
{
  const std::string wave = MakeToneWave("stale", {{{220.0, 0.1, 0.5}}});
  RipperQueue queue;
  queue.entries = {Entry(wave, RipPath("stale"))};
  queue.heartbeat = CurrentRipperHeartbeat() - 20;
  ASSERT_TRUE(WriteRipperQueue(queue, nullptr, RipperHeartbeatWrite::AsRead));
  StartMainApplication(false);
  Child& ripper = Start("sonabelle-ripper");
  EXPECT_EQ(WaitForExit(ripper), 0) << ErrorLog(ripper);
  EXPECT_EQ(EntryAt(0).state, kRipStatePending);
  EXPECT_EQ(EntryAt(0).owner, 0);
}

}  // namespace
