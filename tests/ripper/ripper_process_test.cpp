// The Ripper program end to end: the real executable, copied with a
// stand-in main application into a temporary folder, rips generated WAVEs
// from the queue of a temporary home, without a display.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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

// The track a Rip file opens into, -1 when it cannot be opened.
int32_t OpenRip(const std::string& ripPath)
{
  Text16 rip[kPathCapacity];
  Text16FromUtf8(rip, kPathCapacity, ripPath);
  return OpenRipFile(rip, false, false, false, false, -1, -1, false);
}

// The notes of a Rip file, one line each: start, end, frequency.
std::vector<std::string> RipNoteLines(const std::string& ripPath)
{
  const int32_t track = OpenRip(ripPath);
  EXPECT_GE(track, 0) << ripPath;
  std::vector<std::string> lines;
  if (track < 0) return lines;
  const NoteArray& notes = TrackAt(track)->noteArrays[0];
  for (int32_t i = 0; i < notes.count; ++i) {
    const NoteRecord& note = notes.notes[static_cast<size_t>(i)];
    char line[64];
    std::snprintf(line, sizeof line, "%.4f %.4f %.2f", note.start, note.end, note.frequency);
    lines.emplace_back(line);
  }
  return lines;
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

  const int32_t track = OpenRip(RipPath("two tones"));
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

// Each rip of a run starts from nothing: files of different lengths in one
// queue give the notes that each gives when a Ripper rips it alone. The
// queue's first rip is itself one from nothing, so the files after it (a
// shorter one after a longer, a longer after a shorter) are ripped alone.
TEST_F(RipperProcessTest, EveryRipOfAQueueHasTheNotesOfItsFileRippedAlone)
{
  const std::vector<std::string> names{"long", "short", "middle"};
  const std::vector<std::string> waves{
      MakeToneWave(names[0], {{{220.0, 0.1, 0.6}, {330.0, 0.8, 0.6}, {262.0, 1.5, 0.5}}}),
      MakeToneWave(names[1], {{{440.0, 0.05, 0.5}}}),
      MakeToneWave(names[2], {{{294.0, 0.1, 0.4}, {392.0, 0.6, 0.5}}})};
  std::vector<RipperEntry> queued;
  for (size_t i = 0; i < names.size(); ++i) queued.push_back(Entry(waves[i], RipPath("queued " + names[i])));
  WriteQueue(queued);
  StartMainApplication();
  Child& run = Start("sonabelle-ripper");
  ASSERT_EQ(WaitForExit(run), 0) << ErrorLog(run);
  for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(EntryAt(i).state, kRipStateRipped) << names[i];
  for (size_t i = 1; i < names.size(); ++i) {
    WriteQueue({Entry(waves[i], RipPath("alone " + names[i]))});
    // The stand-in stamps for two minutes only; a loaded machine rips the
    // queue for longer, and a stale heartbeat ends a Ripper unclaimed.
    StartMainApplication();
    Child& alone = Start("sonabelle-ripper");
    ASSERT_EQ(WaitForExit(alone), 0) << ErrorLog(alone);
    ASSERT_EQ(EntryAt(0).state, kRipStateRipped) << names[i] << ": " << ErrorLog(alone);
  }

  EXPECT_FALSE(RipNoteLines(RipPath("queued " + names[0])).empty());
  for (size_t i = 1; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const std::vector<std::string> alone = RipNoteLines(RipPath("alone " + names[i]));
    ASSERT_FALSE(alone.empty());
    EXPECT_EQ(RipNoteLines(RipPath("queued " + names[i])), alone);
  }
}

TEST_F(RipperProcessTest, AKilledRippersEntryIsRippedByTheNextRipper)
{
  const std::string wave = MakeToneWave("long", {{{220.0, 0.1, 1.0}, {330.0, 1.2, 1.0}}});
  WriteQueue({Entry(wave, RipPath("long"))});
  StartMainApplication();
  Child& first = Start("sonabelle-ripper");
  const auto end = std::chrono::steady_clock::now() + kRipBound;
  // The rip is killed once it has made progress; on a loaded machine a poll
  // can miss its last percents, and then the entry is found settled.
  for (uint8_t state = EntryAt(0).state; !IsSettledRipState(state) && (!IsProgressState(state) || state == 0);
       state = EntryAt(0).state) {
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

// A new home has no RipWaves folder: the 16-bit copy of a 24-bit WAVE
// makes it.
TEST_F(RipperProcessTest, ARipperInANewHomeRipsATwentyFourBitWave)
{
  std::filesystem::remove_all(RipWavesFolder());
  const std::string wave = MakeToneWave("deep", {{{330.0, 0.1, 0.8}}}, 24);
  WriteQueue({Entry(wave, RipPath("deep"))});
  StartMainApplication();
  Child& ripper = Start("sonabelle-ripper");
  ASSERT_EQ(WaitForExit(ripper), 0) << ErrorLog(ripper);
  ASSERT_EQ(EntryAt(0).state, kRipStateRipped) << ErrorLog(ripper);

  const int32_t track = OpenRip(RipPath("deep"));
  ASSERT_GE(track, 0);
  EXPECT_TRUE(HasNoteNear(*TrackAt(track), 330.0));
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
