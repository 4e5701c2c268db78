// The mix timeline in the main view: the note copies the view draws (times,
// marks, levels, keyboard marks, the drawn position), the notes drawn over
// the Rip's, and the blocks' bar and beat lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "document/bar_grid.h"
#include "panes/timeline_drawing.h"
#include "platform/engine_locks.h"
#include "platform/locks.h"
#include "timeline_render_fixture.h"
#include "view/note_drawing_pass.h"
#include "view/note_image_cache.h"
#include "view/quad_batch.h"

namespace {

// What a test reads of one copy.
struct Copy {
  // Times are in seconds on the mix timeline, already mapped through the block, not times in the
  // source.
  float start;
  float end;
  uint8_t mark;
  int8_t level;
};

// Lays out a view in which x = 80 + 100 per second, so lastTime 11.2 lands at 80 + 1120 = 1200,
// the last value of noteArea. The pitch scale spreads the logarithm of 30 to 4434 Hz over 600
// units.
class TimelineDrawingTest : public TimelineRenderTest {
 protected:
  void SetUp() override
  {
    TimelineRenderTest::SetUp();
    ASSERT_TRUE(AllocateQuadBatch());
    // Images left by another test would upset the exact count of two images checked further down.
    ClearNoteImageCache(-1);
    // The second record of a block gets a random level change; a fixed seed makes each run draw
    // the same one.
    SeedTimelineDrawingJitter(7);
    // The flag is a function's static and outlives the fixture object, so it is reset for each
    // test.
    selectionPlaying() = false;
    timelinePlaybackCalls().IsSelectionPlaying = [] { return selectionPlaying(); };
    geometry.noteArea = {0, 80, 600, 1200};
    geometry.viewHeight = 800;
    geometry.timeOriginX = 80.0f;
    geometry.pixelsPerSecond = 100.0f;
    geometry.firstTime = 0.0f;
    geometry.lastTime = 11.2f;
    geometry.pitchOrigin = std::log(30.0f);
    geometry.pitchScale = 600.0f / (std::log(4434.0f) - std::log(30.0f));
  }

  void TearDown() override
  {
    ClearNoteImageCache(-1);
    FreeQuadBatch();
    TimelineRenderTest::TearDown();
  }

  // Held in a static because the hook's lambda captures nothing and so cannot reach a member of
  // the fixture.
  static bool& selectionPlaying()
  {
    static bool playing = false;
    return playing;
  }

  // The copies of the visible range, by start time.
  std::vector<Copy> Copies(float from, float to)
  {
    // Cleared before each collection, so the marks a test counts come from this call alone.
    std::fill(std::begin(keys), std::end(keys), uint8_t{0});
    std::vector<Copy> copies;
    for (const TimelineNoteCopy* copy : CollectTimelineNoteCopies(from, to, keys)) {
      copies.push_back({copy->Note().start, copy->Note().end, copy->mark, copy->level});
    }
    // Sorted here so that the tests do not depend on the order in which the copies are collected.
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return a.start < b.start; });
    return copies;
  }

  NotePassGeometry geometry;
  PressedKeyTable keys = {};
};

TEST_F(TimelineDrawingTest, TheCopiesOfATwoRecordBlockCarryTheirMappedTimesAndMarks)
{
  // 50 frames of 0.01 s: this tone runs from 0.5 to 1.0 s in bar 1, the next from 2.5 to 3.0 s in
  // bar 2 of another Rip.
  AddTone(0, 0.5f, 50, 69.0f);
  AddTone(1, 2.5f, 50, 72.0f);
  ClearTimeline();
  const int32_t lane = AddTimelineLane(0);
  int32_t cursor = 0;
  ASSERT_TRUE(AddTimelineBlock(0, lane, cursor, nullptr, 2.0f, 0.0f, 1.0f));
  // The second block lasts 4 s: its records play at half speed, the second
  // from a quarter of the way in.
  cursor = 0;
  ASSERT_TRUE(AddTimelineBlock(0, lane, cursor, nullptr, 4.0f, 0.0f, 1.0f));
  cursor = 0;
  ASSERT_TRUE(AddTimelineRecord(1, 0, lane, -1, cursor, nullptr, 1.0f, 2.0f, 0.25f, 1));
  SumTimelineLanes();

  // The range is exactly the second block's, 2 to 6 s, so the first block's copy at 0.5 s stays
  // out.
  const std::vector<Copy> copies = Copies(2.0f, 6.0f);
  ASSERT_EQ(copies.size(), 2u);
  // The 2 s bar is stretched over 4 s, so source time doubles: 2 + 0.5 x 2 = 3, and the end is 2 +
  // 1.0 x 2 = 4.
  EXPECT_FLOAT_EQ(copies[0].start, 3.0f);
  EXPECT_FLOAT_EQ(copies[0].end, 4.0f);
  EXPECT_EQ(copies[0].mark, 0);
  EXPECT_EQ(copies[0].level, 0);
  // A quarter of 4 s delays this record by 1 s, and its tone begins 0.5 s into its bar: 2 + 1 +
  // 0.5 x 2 = 4.
  EXPECT_FLOAT_EQ(copies[1].start, 4.0f);
  EXPECT_FLOAT_EQ(copies[1].end, 5.0f);
  EXPECT_EQ(copies[1].mark, 1);
  EXPECT_GE(copies[1].level, -20) << "the second record's level is moved by up to 20 dB";
  EXPECT_LE(copies[1].level, 19);

  MutexHold hold(&TimelinePositionLock);
  // Collecting also stores where the drawn range begins: 2.0 s is the start of the second block,
  // index 1.
  EXPECT_EQ(TimelinePosition.drawnLane, 0);
  EXPECT_EQ(TimelinePosition.drawnBlock, 1);
}

// The level is compared only when drawn is true; a silenced record yields no copy to read it from.
struct LevelCase {
  const char* name;
  RecordSpec record;
  bool drawn;
  int8_t level;
};

TEST_F(TimelineDrawingTest, ANotesDrawingLevelFollowsItsRecord)
{
  AddTone(0, 0.5f, 50, 69.0f);
  // This tone is reached through the RipCut below, whose track is entry 2's; the record of the
  // last case selects it with its second value, 1, where Bar has 0.
  AddTone(2, 0.5f, 50, 69.0f);
  RipCutEntry& ripCut = ripList().entries[0].ripCuts.emplace_back();
  ripCut.key = 9;
  ripCut.track = RipTrack(2);
  // Kind 1 lowers by 20 dB times the factor, so 0.9 gives -18. A factor of 0 silences the note
  // whatever the kind.
  const LevelCase cases[] = {
      {"plain", Bar(0, 1), true, 0},
      {"faded by 18 dB", Bar(0, 1, {0.9f, 1, 0x0FFF}), true, -18},
      {"silenced", Bar(0, 1, {0.0f, 1, 0x0FFF}), false, 0},
      {"a RipCut", {0, 1, 0.0f, 1.0f, {}}, true, 20},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    BuildTimeline({{0, 2.0f, {c.record}}});
    const std::vector<Copy> copies = Copies(0.0f, 2.0f);
    ASSERT_EQ(copies.size(), c.drawn ? 1u : 0u);
    if (c.drawn) {
      EXPECT_EQ(copies[0].level, c.level);
    }
  }
}

// The position is in hundredths of a second: 70 is 0.70 s, inside the tone of 0.5 to 1.0 s, and 30
// is ahead of it. -1 stands for no playback.
struct KeyCase {
  const char* name;
  int32_t positionCs;
  bool selection;
  bool percussion;
  bool marked;
};

TEST_F(TimelineDrawingTest, TheNoteUnderThePlaybackPositionMarksItsKey)
{
  const KeyCase cases[] = {
      {"inside the note", 70, false, false, true},
      {"before it", 30, false, false, false},
      {"while the selection plays", 70, true, false, false},
      {"a percussion note", 70, false, true, false},
      {"nothing plays", -1, false, false, false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // AddTone appends, so the previous case's note has to go or the single copy expected below
    // would become several.
    ASSERT_TRUE(WVSetNumNotes(static_cast<uint32_t>(RipTrack(0)), 0, 0));
    AddTone(0, 0.5f, 50, 69.0f, 1000.0f, 1, c.percussion);
    BuildTimeline({{0, 2.0f, {Bar(0, 1)}}});
    playback().positionCs = c.positionCs;
    selectionPlaying() = c.selection;
    ASSERT_EQ(Copies(0.0f, 2.0f).size(), 1u);
    // The whole table is counted as well as key 69, so a mark on a wrong key fails too.
    EXPECT_EQ(std::count(std::begin(keys), std::end(keys), 1), c.marked ? 1 : 0);
    EXPECT_EQ(keys[69], c.marked ? 1 : 0);
  }
}

// The tone sounds from 1.5 to 2.5 s across the bar line at 2 s. Seen from 2.2 s only the second
// block is in range, yet the copy must still appear, once and with its uncut start.
TEST_F(TimelineDrawingTest, ANoteHeldAcrossABlockEdgeIsDrawnOnce)
{
  AddTone(0, 1.5f, 100, 69.0f);
  BuildTimeline({{0, 2.0f, {Bar(0, 1)}}, {0, 2.0f, {Bar(0, 2)}}});
  for (const float from : {0.0f, 2.2f}) {
    const std::vector<Copy> copies = Copies(from, 4.0f);
    ASSERT_EQ(copies.size(), 1u) << "seen from " << from << " s";
    EXPECT_FLOAT_EQ(copies[0].start, 1.5f);
  }
}

TEST_F(TimelineDrawingTest, TheNotesAreDrawnFromTheirImagesOnePerRecord)
{
  AddTone(0, 0.5f, 50, 69.0f);
  // Both records play the same bar, the second 18 dB lower, so the one tone gives two copies at
  // different levels.
  BuildTimeline({{0, 2.0f, {Bar(0, 1), Bar(0, 1, {0.9f, 1, 0x0FFF})}}});
  InstallViewMode(kBarEditViewMode);
  int32_t count = 0;
  // With true the call only makes the images; the second call, with false, adds the quads that use
  // them.
  DrawTimelineOverNotes(count, geometry, true, 0.0f, 2.0f, keys);
  EXPECT_EQ(count, 0) << "the preparing call draws nothing";
  EXPECT_EQ(NoteImageCount(), 2) << "one note, two records";
  DrawTimelineOverNotes(count, geometry, false, 0.0f, 2.0f, keys);
  EXPECT_GT(count, 0);
}

TEST_F(TimelineDrawingTest, AThreeFourBlockHasItsBarLineTwoBeatLinesAndTheClosingLine)
{
  BuildTimeline({{0, 3.0f, {Bar(0, 1)}}, {0, 3.0f, {Bar(0, 2)}}});
  int32_t count = 0;
  // Three beats in a 3 s block are 1 s or 100 pixels apart, which from 80 gives 180, 280 and 380.
  DrawTimelineBlocks(count, geometry, 0.0f, 3.0f, 3);
  struct Line {
    float x;
    uint32_t argb;
  };
  const Line expected[] = {{80.0f, 0x40FFFFFF}, {180.0f, 0x20C0C0C0}, {280.0f, 0x20C0C0C0}, {380.0f, 0x40FFFFFF}};
  // The count is of vertices, four to a line.
  ASSERT_EQ(count, 16) << "four lines, nothing of the next block past the visible end";
  for (int32_t i = 0; i < 4; ++i) {
    // The first of each line's four vertices carries the x compared here.
    const BatchVertex& v = QuadBatch[4 * i];
    EXPECT_FLOAT_EQ(v.x, expected[i].x) << "line " << i;
    const uint32_t argb = static_cast<uint32_t>(v.alpha) << 24 | static_cast<uint32_t>(v.red) << 16 |
                          static_cast<uint32_t>(v.green) << 8 | v.blue;
    EXPECT_EQ(argb, expected[i].argb) << "line " << i;
  }
}

}  // namespace
