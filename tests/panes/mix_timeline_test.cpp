/*
 * Builds small mix timelines by hand and checks what the timeline functions store and answer. A
 * timeline is a list of lanes that play one after another, a lane holds timed blocks, and a block
 * holds records that name a rip list entry. Lanes, blocks and records are added in that order,
 * because a block needs its lane and a record needs its block. The timeline, the rip list and the
 * playback state are shared globals, so a query's answer depends on what the test put there first.
 * The last test holds the timeline's lock from a second thread to see what a query answers
 * meanwhile.
 */
#include <gtest/gtest.h>

#include <thread>

#include "document/loop_markers.h"
#include "document/track_timing.h"
#include "panes_fixture.h"
#include "platform/engine_locks.h"
#include "platform/locks.h"

namespace {

using MixTimelineTest = PanesTest;

// The span's start and end are counted in bars, while t0 and t1 are the expected times in seconds.
// The flag is the expected return value; when it is false, t0 and t1 name the untouched starting
// value.
struct BarSpanCase {
  float start;
  float end;
  bool written;
  float t0;
  float t1;
};

TEST_F(MixTimelineTest, BarSpanTimesMapsBarPositionsToSourceTimes)
{
  // Origin 0.5, bars ending at 2.5, 4.5, 6.5, 10.5.
  SetBars(0, 0.5f, {2.5f, 4.5f, 6.5f, 10.5f});
  // A fractional position is interpolated inside its own bar: bar 0 runs from 0.5 to 2.5, so 0.5
  // gives 1.5. For 3 to 6, t0 is 6.5 and one bar of 4 s remains after it, so three bars give 6.5 +
  // 12 = 18.5.
  const BarSpanCase cases[] = {
      {0.0f, 1.0f, true, 0.5f, 2.5f},
      {1.0f, 3.0f, true, 2.5f, 6.5f},
      {0.5f, 1.0f, true, 1.5f, 2.5f},     // fractional start
      {1.0f, 1.5f, true, 2.5f, 3.5f},     // fractional end
      {3.0f, 6.0f, true, 6.5f, 18.5f},    // beyond the bars: mean bar after t0 is 4 s
      {4.0f, 5.0f, false, -1.0f, -1.0f},  // starts beyond the bars
  };
  for (const BarSpanCase& c : cases) {
    // Set to -1 again for each case, so the refused span shows that both outputs were left alone.
    float t0 = -1.0f;
    float t1 = -1.0f;
    EXPECT_EQ(BarSpanTimes(*TrackAt(0), c.start, c.end, t0, t1), c.written) << c.start << ".." << c.end;
    EXPECT_FLOAT_EQ(t0, c.t0) << c.start << ".." << c.end;
    EXPECT_FLOAT_EQ(t1, c.t1) << c.start << ".." << c.end;
  }
}

// The first lane and block are inclusive, while the end pair is one past the last lane and block
// touched. The start is the timeline time at which the first block begins, not t0 itself.
struct SpanCase {
  float t0;
  float t1;
  float start;
  int32_t firstLane, firstBlock, endLane, endBlock;
};

TEST_F(MixTimelineTest, FindTimelineSpanWalksBlocksAcrossLanes)
{
  // Starting from 0 rather than -1 shows that the call on an empty timeline writes all four
  // outputs.
  int32_t a = 0, b = 0, c = 0, d = 0;
  EXPECT_FLOAT_EQ(FindTimelineSpan(0.0f, 1.0f, a, b, c, d), kNoTimelineSpan);
  EXPECT_EQ((std::vector<int32_t>{a, b, c, d}), (std::vector<int32_t>{-1, -1, -1, -1}));

  // Lane 0: blocks of 1 and 2 s; lane 1: blocks of 0.5 and 1.5 s.
  BuildTimeline({{0, 1.0f, {{0}}}, {0, 2.0f, {{0}}}, {1, 0.5f, {{1}}}, {1, 1.5f, {{1}}}});
  // Lane 1 starts where lane 0 ends, at 3 s, so the block edges lie at 0, 1, 3, 3.5 and 5. The
  // span 2.5 to 3.6 begins in lane 0's second block, which starts at 1.0, and ends in lane 1's
  // second block, hence the end pair 2, 2.
  const SpanCase cases[] = {
      {0.5f, 0.5f, 0.0f, 0, 0, 1, 1},      // inside a block
      {0.5f, 1.5f, 0.0f, 0, 0, 1, 2},      // across a block edge
      {2.5f, 3.6f, 1.0f, 0, 1, 2, 2},      // across lanes
      {3.2f, 3.2f, 3.0f, 1, 0, 2, 1},
      {4.0f, 9.0f, 3.5f, 1, 1, 2, 2},      // running past the end
      {6.0f, 7.0f, kNoTimelineSpan, -1, -1, -1, -1},  // past the end
  };
  for (const SpanCase& s : cases) {
    // The four outputs carry over from the case before, so the last case also shows that a miss
    // overwrites them with -1.
    const float start = FindTimelineSpan(s.t0, s.t1, a, b, c, d);
    EXPECT_FLOAT_EQ(start, s.start) << s.t0 << ".." << s.t1;
    EXPECT_EQ((std::vector<int32_t>{a, b, c, d}), (std::vector<int32_t>{s.firstLane, s.firstBlock, s.endLane, s.endBlock}))
        << s.t0 << ".." << s.t1;
  }
}

TEST_F(MixTimelineTest, RecordsAreRefusedBeyondNineOrWithoutTheirBlock)
{
  // Nine records fill the block, so the next one, for entry 2, must be refused and leave no trace
  // in the count or in the entry lookup.
  BuildTimeline({{0, 1.0f, std::vector<RecordSpec>(9, RecordSpec{1})}});
  int32_t cursor = 0;
  EXPECT_FALSE(AddTimelineRecord(2, 0, 0, 0, cursor, nullptr, 0.0f, 1.0f, 0.0f, 0));
  EXPECT_EQ(mixTimeline().lanes[0].blocks[0].recordCount, 9);
  EXPECT_FALSE(IsEntryInTimeline(2, -1, false));
  EXPECT_FALSE(AddTimelineRecord(2, 0, 3, -1, cursor, nullptr, 0.0f, 1.0f, 0.0f, 0)) << "no lane 3";
  // Adding a lane brings no block with it, which is the state the next call needs: a lane that
  // exists but has nowhere to put a record.
  ASSERT_GE(AddTimelineLane(0), 0);
  EXPECT_FALSE(AddTimelineRecord(2, 0, -1, -1, cursor, nullptr, 0.0f, 1.0f, 0.0f, 0)) << "the new lane has no block";

  ClearTimeline();
  EXPECT_FALSE(AddTimelineBlock(0, -1, cursor, nullptr, 1.0f, 0.0f, 1.0f)) << "no lane";
}

TEST_F(MixTimelineTest, AFullLaneGrowsAndTheLaneCountStopsAt1024)
{
  // The return value is the new lane's index, so the first lane gives 0; a refusal is -1, as the
  // last call below shows.
  ASSERT_EQ(AddTimelineLane(1), 0);
  int32_t cursor = 0;
  for (int32_t i = 0; i < 70; ++i) ASSERT_TRUE(AddTimelineBlock(0, 0, cursor, nullptr, 0.5f, 0.0f, 1.0f));
  // The block total and the duration are read after this sum over the lanes: 70 blocks of 0.5 s
  // give 35 s.
  SumTimelineLanes();
  EXPECT_EQ(mixTimeline().totalBlocks, 70u);
  EXPECT_FLOAT_EQ(GetTimelineDuration(), 35.0f);
  // AddTimelineBlock also makes the block's first record, with a neutral effect: factor 1 and a
  // mask whose low twelve bits are set, one for each pitch class.
  const TimelineRecord& first = mixTimeline().lanes[0].blocks[0].records[0];
  EXPECT_FLOAT_EQ(first.effect.factor, 1.0f);
  EXPECT_EQ(first.effect.pitchClassMask, 0x0FFF);

  while (mixTimeline().lanes.size() < static_cast<size_t>(kMaxTimelineLanes)) ASSERT_GE(AddTimelineLane(0), 0);
  EXPECT_EQ(AddTimelineLane(0), -1);
  // The lane count is kept in an atomic beside the vector, and must still agree with it after the
  // refused lane.
  EXPECT_EQ(mixTimeline().laneCount.load(), static_cast<uint32_t>(kMaxTimelineLanes));
}

TEST_F(MixTimelineTest, NoteCursorSkipsEndedAndMutedNotes)
{
  const int32_t track = RipTrack(0);  // bars of 2 s; note 0 (0.5-1.5) has no instrument record
  AddInstrument(track, 1, 0);
  AddInstrument(track, 7, kInstrumentMuteBits);
  AddNote(track, 0.2f, 2.5f, 1);
  AddNote(track, 2.5f, 3.0f, 7);
  AddNote(track, 3.0f, 5.0f, 1);
  BuildTimeline({{0, 2.0f, {}}});
  // Starts are in bars and notes in seconds. A record from bar 2 begins at 4 s, after the notes
  // ending at 2.5 and 3.0, so the cursor rests on note 3. From bar 3.5, at 7 s, every note has
  // ended and the cursor is 4, the number of notes.
  const std::pair<float, int32_t> cases[] = {{1.0f, 1}, {2.0f, 3}, {3.5f, 4}};
  for (const auto& [start, expected] : cases) {
    // The cursor is both input and output, so each case needs a fresh one; a carried cursor would
    // start the search past earlier notes.
    int32_t cursor = 0;
    ASSERT_TRUE(AddTimelineRecord(0, 0, 0, 0, cursor, nullptr, start, start + 1.0f, 0.0f, 0));
    EXPECT_EQ(cursor, expected) << "from bar " << start;
    const TimelineBlock& block = mixTimeline().lanes[0].blocks[0];
    // Records pile up in the one block over the cases, so the newest is found through the count.
    EXPECT_EQ(block.records[block.recordCount - 1].noteCursor, expected);
  }
}

TEST_F(MixTimelineTest, EntryIndicesBeyondAByteStayWhole)
{
  BuildTimeline({{0, 1.0f, {{300, 0}}}});
  EXPECT_EQ(mixTimeline().lanes[0].blocks[0].records[0].entry, 300);
  EXPECT_TRUE(IsEntryInTimeline(300, -1, false));
  EXPECT_FALSE(IsEntryInTimeline(44, -1, false)) << "300 must not read as 300 mod 256";
}

TEST_F(MixTimelineTest, IsEntryInTimelineWithAndWithoutLaterEntries)
{
  EXPECT_FALSE(IsEntryInTimeline(0, -1, true)) << "no timeline";
  BuildTimeline({{0, 1.0f, {{1}}}, {0, 1.0f, {{2}}}});
  struct Case {
    int32_t a, b;
    bool orLater, expected;
  };
  // The timeline holds entries 1 and 2, and either index may match. With the later flag, 0 matches
  // because 1 and 2 follow it. A negative index stands for no entry: were -1 compared like the
  // others, the case 3, -1 with the flag set would be true.
  const Case cases[] = {{0, -1, false, false}, {1, -1, false, true}, {0, -1, true, true}, {3, -1, true, false},
                        {0, 2, false, true},   {3, 0, true, true},   {5, -7, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsEntryInTimeline(c.a, c.b, c.orLater), c.expected) << c.a << " " << c.b << " " << c.orLater;
  }
  EXPECT_TRUE(document::panesHooks().IsEntryInTimeline(0, true));
  EXPECT_FALSE(document::panesHooks().IsEntryInTimeline(0, false));
}

TEST_F(MixTimelineTest, EntryMixStateFollowsThePlayingBlock)
{
  // Blocks of 1 s: entry 0 alone, entries 0 and 1 in a transition, entry 1 alone.
  BuildTimeline({{0, 1.0f, {{0}}}, {0, 1.0f, {{0, 0, 0, 1, {0.5f, 1}}, {1, 0, 0, 1, {0.5f, 2}}}}, {0, 1.0f, {{1}}}});
  ripList().entries[2].state = 3;  // still ripping
  struct Case {
    bool active;
    int32_t positionCs, entry, expected;
  };
  // Positions are hundredths of a second, so 150 is 1.5 s and falls in the second block, where
  // both entries have a record. An entry is judged against the playing block: 4 if its record lies
  // in a later one, 2 if its records are behind.
  const Case cases[] = {
      {true, -1, 0, 0},   // no position
      {true, 50, 7, 1},   // no such entry
      {true, 50, 2, 0},   // not ripped
      {true, 50, 0, 7},   {true, 50, 1, 4},  // alone now; later
      {true, 150, 0, 5},  {true, 150, 1, 6},  // beside another record: fading out (kind 1), in (kind 2)
      {true, 250, 1, 7},  {true, 250, 0, 2},  // played out
      {false, 50, 0, 2},  // no block plays
  };
  for (const Case& c : cases) {
    playback().active = c.active;
    playback().positionCs = c.positionCs;
    EXPECT_EQ(EntryMixState(c.entry), c.expected) << "entry " << c.entry << " at " << c.positionCs;
  }
  ClearTimeline();
  EXPECT_EQ(EntryMixState(0), 0);
}

TEST_F(MixTimelineTest, SetEntryRecordSpanRewritesOnlyAWholeRipRecord)
{
  // The first record is RipCut 1 of entry 0 and the second is the whole Rip of entry 1. Only the
  // second kind may be rewritten, and it is found by its entry, not by its place in the block.
  BuildTimeline({{0, 1.0f, {{0, 1}, {1, 0}}}});
  const TimelineEffect fade{0.25f, 2, 0x00FF};
  EXPECT_FALSE(SetEntryRecordSpan(0, 0, 0, 2.0f, 3.0f, fade)) << "entry 0 has only a RipCut record";
  EXPECT_FALSE(SetEntryRecordSpan(0, 1, 1, 2.0f, 3.0f, fade)) << "no block 1";
  ASSERT_TRUE(SetEntryRecordSpan(0, 0, 1, 2.0f, 3.5f, fade));
  const TimelineRecord& record = mixTimeline().lanes[0].blocks[0].records[1];
  EXPECT_FLOAT_EQ(record.start, 2.0f);
  EXPECT_FLOAT_EQ(record.end, 3.5f);
  EXPECT_EQ(record.effect.kind, 2);
  EXPECT_EQ(record.effect.pitchClassMask, 0x00FF);
}

TEST_F(MixTimelineTest, DurationQueriesAnswerTheTimelineWhileItExists)
{
  // While a timeline exists, the duration queries give its length instead of the track's own: 2 +
  // 3 = 5 s, or 500 frames of 0.01 s.
  BuildTimeline({{0, 2.0f, {{0}}}, {1, 3.0f, {{1}}}});
  EXPECT_TRUE(document::panesHooks().IsTimelineActive());
  EXPECT_DOUBLE_EQ(RipDurationSeconds(RipTrack(0)), 5.0);
  EXPECT_EQ(RipFrameCount(RipTrack(0)), 500);  // 0.01 s frames
  // A frame length of 0 cannot divide the duration, so the frame count falls back to 0.
  TrackAt(RipTrack(1))->secondsPerFrame = 0.0;
  EXPECT_EQ(GetTimelineDurationFrames(RipTrack(1)), 0) << "a track without timing";

  // Non-zero values everywhere make it visible that clearing the timeline also resets the drawing
  // and rendering positions.
  TimelinePosition = {1, 1, 1, 1, 1, 1};
  ClearTimelineLocked();
  EXPECT_FALSE(IsTimelineActive());
  EXPECT_FLOAT_EQ(GetTimelineDuration(), 0.0f);
  EXPECT_EQ(TimelinePosition.drawnLane, 0);
  EXPECT_EQ(TimelinePosition.renderedBlock, 0);
}

TEST_F(MixTimelineTest, PaneSettingsPassThroughTheStatusFileEntries)
{
  document::PaneSessionState state = document::panesHooks().GetPaneSessionState();
  EXPECT_EQ(state.mixesPaneWidth, 420);
  EXPECT_EQ(state.mixesPaneHeight, 272);
  EXPECT_EQ(state.instrumentPaneHeight, 200);
  EXPECT_TRUE(state.repeat && !state.shuffle && state.adjustPitchesInMixKeyChange && state.interactiveHelpOn);
  state.mixesPaneWidth = 500;
  state.shuffle = true;
  state.interactiveHelpOn = false;
  state.helpBubbleWidth = 310;
  document::panesHooks().SetPaneSessionState(state);
  // Setting the state writes through to the globals the panes read, with the help flag stored as
  // an integer; the bubble width is checked by reading the state back.
  EXPECT_EQ(SidePaneWidth, 500);
  EXPECT_TRUE(MixShuffle);
  EXPECT_EQ(InteractiveHelpOn, 0);
  EXPECT_EQ(document::panesHooks().GetPaneSessionState().helpBubbleWidth, 310);
}

// The loop builder of the document fills the real timeline: one lane of
// exactly the Rip's bars, its own bars and the RipCut bars in their blocks,
// each marker lane with its own note cursor.
TEST_F(MixTimelineTest, LoopBuilderFillsOneLaneOfTheRipsBars)
{
  SetRegularBars(0, 7, 2.0f);
  TrackAt(0)->timeSignatureNumerator = 4;
  AddNote(0, 0.5f, 3.0f);
  // A RipCut in track 1 of the loops Rip (entry 1, track 2): notes from the
  // last beat of bar 0 to bar 3.
  SetRegularBars(1, 5, 2.0f);
  TrackAt(1)->timeSignatureNumerator = 4;
  AddInstrument(1, 1, 0);
  AddNote(1, 1.5f, 2.0f, 1);
  AddNote(1, 7.0f, 8.0f, 1);
  SetRipList({{1, 0, u"/rips/Main.rip", {}}, {2, 2, u"/rips/Loops.rip", {{11, 1, 0x8001}}}}, 0);
  trackStore().current = 0;
  TrackRecord& main = *TrackAt(0);
  // This path equals entry 1's path in the rip list, which is how the markers find the loops Rip
  // and its RipCut.
  Text16Copy(main.loopReferencePaths[0].get(), kLoopReferencePathCapacity, u"/rips/Loops.rip");
  // Marker positions count bars from 1, so 2.0 lands in block 1 and 3.0 in block 2. The marker at
  // 3.6 lies 0.6 into its bar and lands on the beat at 0.5 of four. Its lane bit, 0x8000, and the
  // 0x1 of the others are both in the RipCut's mask 0x8001.
  main.loopMarkers[main.markerCount++] = {0x1, 2.0f, 0, 0};
  main.loopMarkers[main.markerCount++] = {0x1, 3.0f, 0, 0};
  main.loopMarkers[main.markerCount++] = {0x8000, 3.6f, 1, 0};

  RebuildLoopTimeline();

  ASSERT_EQ(mixTimeline().lanes.size(), 1u);
  const std::vector<TimelineBlock>& blocks = mixTimeline().lanes[0].blocks;
  ASSERT_EQ(blocks.size(), 7u);
  EXPECT_EQ(blocks.capacity(), 7u) << "the loop lane has room for exactly its bars";
  // Flattens a block into tuples so that a single comparison covers the number, order and main
  // fields of its records; the note cursors are checked apart.
  auto describe = [](const TimelineBlock& block) {
    std::vector<std::tuple<int32_t, int32_t, float, float, uint8_t>> records;
    for (int32_t i = 0; i < block.recordCount; ++i) {
      const TimelineRecord& r = block.records[i];
      records.emplace_back(r.entry, r.ripCut, r.start, r.offset, r.mark);
    }
    return records;
  };
  using R = std::vector<std::tuple<int32_t, int32_t, float, float, uint8_t>>;
  EXPECT_EQ(describe(blocks[0]), (R{{0, 0, 0.0f, 0.0f, kOwnBarTimelineMark}}));
  EXPECT_EQ(describe(blocks[1]), (R{{0, 0, 1.0f, 0.0f, kOwnBarTimelineMark}, {1, 1, 0.0f, 0.0f, 1}}));
  EXPECT_EQ(describe(blocks[2]), (R{{1, 1, 1.0f, 0.0f, 1}, {1, 1, 0.0f, 0.5f, 1}}));
  // Lane 0's cursor has stepped past the note that ends at bar 1; the other
  // marker lane starts its own cursor at the RipCut's first note.
  EXPECT_EQ(blocks[2].records[0].noteCursor, 1);
  EXPECT_EQ(blocks[2].records[1].noteCursor, 0);
  // No track has index -1, yet the answer is the timeline's length: 7 bars of 2 s.
  EXPECT_DOUBLE_EQ(RipDurationSeconds(-1), 14.0);
}

// The frame's drawing never waits for a timeline another thread holds.
TEST(TimelineThreadTest, EntryMixStateAnswersBusyWhileTheTimelineIsHeld)
{
  // This test runs without the panes fixture, so it saves the shared playback callbacks and undoes
  // its own changes at the end.
  TimelinePlaybackCalls saved = timelinePlaybackCalls();
  timelinePlaybackCalls() = {[] { return true; }, [] { return 0; }, [] { return false; }};
  ripList().entries.resize(1);
  // State 100 counts as a finished Rip; an unfinished one would answer 0 and hide the busy answer.
  ripList().entries[0].state = 100;
  ASSERT_EQ(AddTimelineLane(0), 0);
  int32_t cursor = 0;
  ASSERT_TRUE(AddTimelineBlock(0, 0, cursor, nullptr, 1.0f, 0.0f, 1.0f));
  SumTimelineLanes();
  // The stage goes from 0 to 1 once the holder has the lock, and to 2 when it may let go, so the
  // first query surely meets a held lock.
  std::atomic<int32_t> stage{0};
  std::thread holder([&] {
    LockMutexTimed(&TimelineLock, kWaitForever);
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
    UnlockMutex(&TimelineLock);
  });
  while (stage.load() != 1) std::this_thread::yield();
  // Busy gives 2, the same answer as for a mix that is not playing. The holder lets go only after
  // this call returns, so a query that waited for the lock would hang here.
  EXPECT_EQ(EntryMixState(0), 2);
  stage = 2;
  holder.join();
  EXPECT_EQ(EntryMixState(0), 7) << "the only record of the playing block, once the timeline is free";
  ClearTimeline();
  ripList().entries.clear();
  timelinePlaybackCalls() = saved;
}

}  // namespace
