// Bar-line extension and bar counts: the grids they leave, what they report
// to the script Bar objects (a recording fake), the tempo a grid implies,
// the bar-end frame and the longest track; grids that would divide by zero
// or outgrow the table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "document/bar_lines.h"
#include "../support/note_track_fixture.h"

namespace {

using BarReport = std::tuple<int32_t, int32_t>;  // bar index, count

// Static for the captureless hook lambda; SetUp empties it because it lives on between tests.
std::vector<BarReport>& Reports()
{
  static std::vector<BarReport> reports;
  return reports;
}

class BarLinesTest : public NoteTrackTest {
 protected:
  void SetUp() override
  {
    NoteTrackTest::SetUp();
    Reports().clear();
    // The key is dropped, since these tests compare bar index and count alone.
    document::scriptingHooks().ShiftBarObjects = [](uint32_t, int32_t index, int32_t count) {
      Reports().emplace_back(index, count);
    };
  }

  static void SetSignature(int32_t track, uint16_t numerator, uint16_t denominator)
  {
    TrackAt(track)->timeSignatureNumerator = numerator;
    TrackAt(track)->timeSignatureDenominator = denominator;
  }

  // Copies the bar ends through the vector's range constructor, so that whole grids can be
  // compared. An empty grid gives an empty vector.
  static std::vector<float> Bars(int32_t track)
  {
    const TrackRecord& record = *TrackAt(track);
    return {record.barEnds.get(), record.barEnds.get() + record.barCount};
  }
};

// A 4/4 grid of bars 2 s long ending at 2 and 4 s, extended to a time.
TEST_F(BarLinesTest, ExtensionMovesTheLastLineOrAddsBars)
{
  // The excess over the last line is measured in bars of 2 s. At 4.0625 s it is 1/32 of a bar and
  // the line moves, reported as one bar removed and one added. At 8.1 s it is 4.1 / 2 = 2.05 bars:
  // two are added and the last line takes up the rest. At 8.14 s the rest is 0.07 of a bar, more
  // than 1/16, and a third bar is added.
  struct Case {
    std::string name;
    float time;
    std::vector<float> bars;
    std::vector<BarReport> reports;
  };
  const Case cases[] = {
      {"0.001 s past the last line changes nothing", 4.001f, {2.0f, 4.0f}, {}},
      {"1/32 of a bar moves the last line", 4.0625f, {2.0f, 4.0625f}, {{1, -1}, {1, 1}}},
      {"exactly 1/16 of a bar adds a bar", 4.125f, {2.0f, 4.0f, 6.0f}, {{2, 1}}},
      {"2.05 bars add 2 and move the last line to the time", 8.1f, {2.0f, 4.0f, 6.0f, 8.1f}, {{2, 2}}},
      {"2.07 bars add 3", 8.14f, {2.0f, 4.0f, 6.0f, 8.0f, 10.0f}, {{2, 3}}},
      {"a negative time reaches the last note's end", -1.0f, {2.0f, 4.0f, 6.0f, 8.0f, 10.0f}, {{2, 3}}},
  };
  // This note starts first but ends last. A negative time uses its end at 9 s, 2.5 bars past the
  // grid, so three bars are added; the end of the second note would add none.
  AddNote(0, 1.0f, 9.0f);
  AddNote(0, 2.0f, 3.0f);
  SetSignature(0, 4, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes the grid, so it is rebuilt before the next one.
    SetBars(0, 0.0f, {2.0f, 4.0f});
    Reports().clear();
    ExtendBarLines(0, c.time);
    EXPECT_EQ(Bars(0), c.bars);
    EXPECT_EQ(Reports(), c.reports);
  }
}

TEST_F(BarLinesTest, AnEmptyGridGetsOneBarAtTheTrackTempo)
{
  // At 120 BPM a quarter lasts 0.5 s: 3/4 gives 1.5 s, and 6/8, with eighths of 0.25 s, also gives
  // 1.5 s. A numerator or denominator of 0 counts as 4.
  struct Case {
    uint16_t numerator, denominator;
    float time;
    float bar;
  };
  const Case cases[] = {
      {3, 4, 0.5f, 1.5f},  // one 3/4 bar at 120
      {3, 4, 2.0f, 2.0f},  // or the time when later
      {0, 0, 0.5f, 2.0f},  // an unset signature is 4/4
      {3, 0, 0.5f, 1.5f},
      {6, 8, 0.5f, 1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
    SetBars(0, 0.0f, {});
    SetSignature(0, c.numerator, c.denominator);
    Reports().clear();
    ExtendBarLines(0, c.time);
    EXPECT_EQ(Bars(0), std::vector<float>{c.bar});
    EXPECT_EQ(Reports(), (std::vector<BarReport>{{0, 1}}));
  }
}

TEST_F(BarLinesTest, TempoFollowsTheMeanBarLength)
{
  // The tempo is 60 times the quarters in a bar, divided by the mean bar length, which is the last
  // line minus the origin over the bar count. Lines at 3 and 4 s from an origin of 1 s give (4 -
  // 1) / 2 = 1.5 s, and 60 * 4 / 1.5 = 160. A mean that is zero or negative falls back to 120.
  struct Case {
    uint16_t numerator, denominator;
    float origin;
    std::vector<float> bars;
    float tempo;
  };
  const Case cases[] = {
      {4, 4, 0.0f, {}, 120.0f},
      {4, 4, 1.0f, {3.0f, 4.0f}, 160.0f},  // mean bar 1.5 s
      {3, 4, 0.0f, {1.0f, 2.0f}, 180.0f},
      {0, 0, 0.0f, {1.0f}, 240.0f},         // unset: 4/4
      {4, 4, 2.0f, {2.0f, 2.0f}, 120.0f},   // lines at one time: no infinite tempo
      {4, 4, 3.0f, {2.0f}, 120.0f},         // a grid running backwards
  };
  for (const Case& c : cases) {
    SetBars(0, c.origin, c.bars);
    SetSignature(0, c.numerator, c.denominator);
    EXPECT_FLOAT_EQ(TrackTempo(0), c.tempo) << c.bars.size();
  }
  // A track that does not exist gets the default tempo as well.
  EXPECT_FLOAT_EQ(TrackTempo(9), 120.0f);
}

TEST_F(BarLinesTest, ALastBarOfNoLengthExtendsByBarsAtTheTempo)
{
  // Lines at 2 and 2: mean bar 1 s, so 240 BPM and bars of 1 s.
  SetSignature(0, 4, 4);
  SetBars(0, 0.0f, {2.0f, 2.0f});
  ExtendBarLines(0, 5.0f);
  EXPECT_EQ(Bars(0), (std::vector<float>{2.0f, 2.0f, 3.0f, 4.0f, 5.0f}));
  // The extension has changed the grid, so the same start is set up again to show that SetBarCount
  // falls back to the same bar length.
  SetBars(0, 0.0f, {2.0f, 2.0f});
  EXPECT_TRUE(SetBarCount(0, 4, 0.0f));
  EXPECT_EQ(Bars(0), (std::vector<float>{2.0f, 2.0f, 3.0f, 4.0f}));
}

TEST_F(BarLinesTest, ExtensionStopsAtTheLastBarTheTableHolds)
{
  SetSignature(0, 4, 4);
  // Leaves room for two more bars, far fewer than the requested time needs.
  SetRegularBars(0, kMaxBars - 2, 1.0f);
  ExtendBarLines(0, 1.0e6f);
  ASSERT_EQ(TrackAt(0)->barCount, kMaxBars);
  EXPECT_EQ(TrackAt(0)->barEnds[kMaxBars - 1], static_cast<float>(kMaxBars));  // the time is not reached
  EXPECT_EQ(Reports(), (std::vector<BarReport>{{kMaxBars - 2, 2}}));
  Reports().clear();
  // With the table full, even an infinite time must add nothing and report nothing.
  ExtendBarLines(0, INFINITY);
  EXPECT_EQ(TrackAt(0)->barCount, kMaxBars);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(BarLinesTest, SetBarCountAppendsDropsAndRefuses)
{
  // The given length matters for an empty grid alone: in the first case the 5.0 is ignored and the
  // last bar's 2 s are repeated. Dropped bars are reported with the index of the first one and a
  // negative count. A refused count leaves the grid as it was.
  struct Case {
    std::string name;
    std::vector<float> bars;
    uint32_t count;
    float length;
    bool result;
    std::vector<float> after;
    std::vector<BarReport> reports;
  };
  const Case cases[] = {
      {"more bars repeat the last bar", {1.0f, 3.0f}, 4, 5.0f, true, {1.0f, 3.0f, 5.0f, 7.0f}, {{2, 2}}},
      {"fewer bars drop the later lines", {1.0f, 3.0f, 5.0f, 7.0f}, 2, 0.0f, true, {1.0f, 3.0f}, {{2, -2}}},
      {"an empty grid takes the given length", {}, 2, 1.5f, true, {1.5f, 3.0f}, {{0, 2}}},
      {"an empty grid without a length takes one bar at the tempo", {}, 1, 0.0f, true, {2.0f}, {{0, 1}}},
      {"the same count reports nothing", {1.0f}, 1, 0.0f, true, {1.0f}, {}},
      {"3073 bars are refused", {1.0f}, kMaxBars + 1, 1.0f, false, {1.0f}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetBars(0, 0.0f, c.bars);
    Reports().clear();
    EXPECT_EQ(SetBarCount(0, c.count, c.length), c.result);
    EXPECT_EQ(Bars(0), c.after);
    EXPECT_EQ(Reports(), c.reports);
  }
  // Refused because there is no track 5.
  EXPECT_FALSE(SetBarCount(5, 1, 1.0f));
}

TEST_F(BarLinesTest, TheBarEndFrameFollowsTheLastLine)
{
  int32_t scrollUpdates = 0;
  static int32_t* updates = &scrollUpdates;
  document::viewHooks().UpdateTimeScrollBar = [] { ++*updates; };
  // At 0.01 s per frame the origin at 0.5 s is frame 50 and a line at 4 s is frame 400.
  for (int32_t t = 0; t < 2; ++t) TrackAt(t)->secondsPerFrame = 0.01;
  SetBars(0, 0.5f, {});
  UpdateBarLineEnd(0);
  EXPECT_EQ(TrackAt(0)->barEndFrame, 50);  // the origin without lines
  SetBars(1, 0.0f, {4.0f});
  UpdateBarLineEnd(1);
  EXPECT_EQ(TrackAt(1)->barEndFrame, 400);
  EXPECT_EQ(scrollUpdates, 1);  // only for the current track
  ExtendTrackBarLines(1);
  EXPECT_EQ(TrackAt(1)->barEndFrame, 400);  // kept up to date when nothing is added
}

TEST_F(BarLinesTest, TheLongestTrackHasTheMostBarsThenTheMostFrames)
{
  // Makes three tracks, one for each column of the case table.
  AppendTracks(1);
  struct Case {
    int32_t bars[3];
    int32_t frames[3];
    int32_t longest;
  };
  // The second case ties on bars, so frames decide; tracks 1 and 2 then tie at 9 and the lower
  // index wins. In the third case everything is equal and track 0 is taken.
  const Case cases[] = {
      {{1, 3, 2}, {0, 0, 0}, 1},
      {{2, 2, 2}, {5, 9, 9}, 1},
      {{2, 2, 2}, {5, 5, 5}, 0},
  };
  for (const Case& c : cases) {
    for (int32_t t = 0; t < 3; ++t) {
      SetRegularBars(t, c.bars[t], 1.0f);
      TrackAt(t)->frameCount = c.frames[t];
    }
    EXPECT_EQ(LongestTrack(), c.longest);
  }
  WVRemoveAllTracks(1, 0);
  EXPECT_EQ(LongestTrack(), 0);
}

}  // namespace
