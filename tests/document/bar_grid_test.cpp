/*
 * Checks how a track's bar grid is filled to 1024 bars on entering bar-edit mode, cut back on
 * leaving it, and searched by time, note and voice. The fixture puts a recorder in the scripting
 * hook, so a test can compare the grid with the bar shifts reported to scripts as a first index
 * and a signed count. BarTime gives the end of a bar and BarLineTime its start, which for bar 0 is
 * the grid's origin. Order matters where the mode changes: TrimBarGridToNotes acts once
 * ExtendBarGrid, or the test itself, has set bar-edit mode.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "document/scripting_hooks.h"
#include "../support/note_track_fixture.h"

namespace {

struct BarShift {
  uint32_t ripKey;
  int32_t bar;
  int32_t count;
  friend bool operator==(const BarShift&, const BarShift&) = default;
};

// A function-local static, because the hook lambda captures nothing and needs a place to record
// that it can reach by name.
std::vector<BarShift>& barShifts()
{
  static std::vector<BarShift> shifts;
  return shifts;
}

class BarGridTest : public NoteTrackTest {
 protected:
  void SetUp() override
  {
    NoteTrackTest::SetUp();
    // The list outlives a single test, so it has to be emptied before each one.
    barShifts().clear();
    document::scriptingHooks().ShiftBarObjects = [](uint32_t key, int32_t bar, int32_t count) {
      barShifts().push_back({key, bar, count});
    };
    // Tests start outside bar-edit mode, so that entering it is a visible change.
    InstallViewMode(4);
    InstallTimeline();
  }

  // Index -1 selects the current track. The result is dereferenced unchecked, so don't call this
  // after a test has set the current track to -1.
  static const TrackRecord& Current() { return *TrackAt(-1); }
};

TEST_F(BarGridTest, EnteringBarEditFillsAnEmptyGridWithBarsOf2Point4Seconds)
{
  ExtendBarGrid();
  EXPECT_EQ(viewMode(), kBarEditViewMode);
  ASSERT_EQ(Current().barCount, 1024);
  EXPECT_FLOAT_EQ(BarTime(0), 2.4f);
  EXPECT_FLOAT_EQ(BarTime(1), 4.8f);
  // 1024 bars of 2.4 s end at 1024 * 2.4 = 2457.6 s.
  EXPECT_FLOAT_EQ(BarTime(1023), 2457.6f);
  EXPECT_EQ(BarLineTime(0), 0.0f);
  EXPECT_EQ(barShifts(), (std::vector<BarShift>{{kNoRipKey, 0, 1024}}));
  EXPECT_EQ(loopMarkerEditState().rowTagBits[3], 8) << "the rows get their first bits";
  EXPECT_EQ(timeline().events.front(), "lock") << "the loop timeline is rebuilt";
}

TEST_F(BarGridTest, EnteringBarEditRepeatsTheLastBar)
{
  // The last bar runs from 1 to 3 s, so each added bar is 2 s long and bar 1023 ends at 3 + 1022 *
  // 2 = 2047 s.
  SetBars(0, 0.0f, {1.0f, 3.0f});
  TrackAt(0)->barValues[1] = 7.0;
  ExtendBarGrid();
  ASSERT_EQ(Current().barCount, 1024);
  EXPECT_EQ(BarTime(1), 3.0f);
  EXPECT_EQ(Current().barValues[1], 7.0) << "existing bars keep their values";
  EXPECT_EQ(BarTime(2), 5.0f);
  EXPECT_EQ(BarTime(3), 7.0f);
  EXPECT_EQ(BarTime(1023), 2047.0f);
  EXPECT_EQ(barShifts(), (std::vector<BarShift>{{kNoRipKey, 2, 1022}}));

  // The only bar starts at the origin, not at 0: its length is 2.0 - 0.5 = 1.5 s, which puts the
  // next line at 3.5 s.
  SetBars(0, 0.5f, {2.0f});
  ExtendBarGrid();
  EXPECT_EQ(BarTime(1), 3.5f) << "one bar repeats its length from the origin";

  barShifts().clear();
  ExtendBarGrid();
  EXPECT_TRUE(barShifts().empty()) << "a grid of 1024 bars is not changed";
}

TEST_F(BarGridTest, AZeroLengthLastBarDoesNotStallTheGrid)
{
  // Both lines lie at 1.0 s, so repeating the last bar would add nothing. The default length of
  // 2.4 s is used instead, giving 3.4 s for bar 2.
  SetBars(0, 0.0f, {1.0f, 1.0f});
  ExtendBarGrid();
  ASSERT_EQ(Current().barCount, 1024);
  EXPECT_FLOAT_EQ(BarTime(2), 3.4f);
  for (int32_t i = 2; i < 1024; ++i) ASSERT_GT(BarTime(i), BarTime(i - 1));
}

TEST_F(BarGridTest, LeavingBarEditCutsTheGridAfterTheLastNote)
{
  AddNote(0, 1.0f, 3.0f);
  AddNote(0, 8.0f, 10.0f);
  TrimBarGridToNotes();
  EXPECT_TRUE(barShifts().empty()) << "nothing happens outside bar-edit mode";

  ExtendBarGrid();
  // Filling the grid has reported a shift and timeline events of its own; they are dropped so that
  // the checks below see the trim alone.
  barShifts().clear();
  timeline().events.clear();
  static int32_t cleared = 0;
  // The initializer of a static runs once per process, so the count is set to zero again for a
  // repeated run.
  cleared = 0;
  document::viewHooks().ClearNoteImageCache = [](int32_t key) {
    if (key == -1) ++cleared;
  };
  TrimBarGridToNotes();
  // With bars of 2.4 s, bar 3 ends at 9.6 s and bar 4 at 12.0 s. The last note ends at 10.0 s, so
  // bar 4 is the last one needed: 5 bars stay and 1024 - 5 = 1019 go.
  EXPECT_EQ(Current().barCount, 5);
  EXPECT_FLOAT_EQ(BarTime(4), 12.0f);
  EXPECT_EQ(barShifts(), (std::vector<BarShift>{{kNoRipKey, 5, -1019}}));
  EXPECT_EQ(viewMode(), kDefaultViewMode);
  EXPECT_EQ(timeline().events, std::vector<std::string>{"clear"});
  EXPECT_EQ(cleared, 1);
}

TEST_F(BarGridTest, LeavingBarEditKeepsAGridThatEndsBeforeTheNotes)
{
  SetBars(0, 0.0f, {2.0f, 4.0f});
  AddNote(0, 1.0f, 30.0f);
  // Sets the mode directly, since ExtendBarGrid would first fill the grid up to 1024 bars.
  InstallViewMode(kBarEditViewMode);
  TrimBarGridToNotes();
  EXPECT_EQ(Current().barCount, 2);
  EXPECT_TRUE(barShifts().empty());
}

TEST_F(BarGridTest, SetBarTimeNeverWritesPastTheGrid)
{
  EXPECT_TRUE(SetBarTime(0, 1.5f));
  EXPECT_EQ(Current().barCount, 1);
  // Writing beyond the current end raises the bar count to the index plus one.
  EXPECT_TRUE(SetBarTime(kMaxBars - 1, 99.0f));
  EXPECT_EQ(Current().barCount, kMaxBars);
  EXPECT_FALSE(SetBarTime(kMaxBars, 100.0f));
  // For this index the index plus one wraps to 0 in 32 bits, so a bounds check made on the sum
  // would let it through.
  EXPECT_FALSE(SetBarTime(0xffffffffu, 100.0f));
  EXPECT_EQ(Current().barCount, kMaxBars);
  EXPECT_EQ(BarTime(kMaxBars + 10), 99.0f) << "lookups clamp into the grid";
  trackStore().current = -1;
  EXPECT_FALSE(SetBarTime(0, 1.0f));
  EXPECT_EQ(BarTime(0), 0.0f);
}

TEST_F(BarGridTest, LookupsFollowTheOriginAndTheTolerance)
{
  EXPECT_EQ(BarTime(0), 0.0f);
  EXPECT_EQ(BarIndexAtTime(5.0f), 0);
  SetBars(0, 0.5f, {2.0f, 4.0f, 6.0f});
  EXPECT_EQ(BarLineTime(0), 0.5f);
  EXPECT_EQ(BarLineTime(2), 4.0f);
  EXPECT_EQ(BarTime(2), 6.0f);
  EXPECT_EQ(BarIndexAtTime(1.0f), 0);
  EXPECT_EQ(BarIndexAtTime(4.00005f), 1) << "within the tolerance of a bar end";
  EXPECT_EQ(BarIndexAtTime(4.001f), 2);
  EXPECT_EQ(BarIndexAtTime(60.0f), 2) << "beyond the grid: the last bar";
  AddNote(0, 3.0f, 3.5f);
  // The note starts at 3.0 s, inside bar 1, which runs from 2 to 4 s.
  EXPECT_EQ(BarIndexOfNote(0), 1);
}

TEST_F(BarGridTest, NoteBarSpanFindsTheBarsTheNotesTouch)
{
  int32_t first = -1;
  int32_t last = -1;
  int32_t alternative = -1;
  EXPECT_FALSE(NoteBarSpan(0, first, last, alternative)) << "no bars";

  TrackAt(0)->timeSignatureNumerator = 4;
  SetRegularBars(0, 5, 2.0f);
  ASSERT_TRUE(NoteBarSpan(0, first, last, alternative));
  EXPECT_EQ(first, 0) << "an empty track spans the grid";
  EXPECT_EQ(last, 4);

  // A beat is 0.5 s here, so the last beat of bar 0 starts at 1.5 s. The first bar is then
  // reported as 1, with bar 0 as the alternative.
  AddNote(0, 1.7f, 2.5f);  // in the last beat of bar 0: a lead-in to bar 1
  AddNote(0, 5.0f, 5.5f);
  ASSERT_TRUE(NoteBarSpan(0, first, last, alternative));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(alternative, 0);
  EXPECT_EQ(last, 2);

  Note(0, 0).start = 0.2f;
  ASSERT_TRUE(NoteBarSpan(0, first, last, alternative));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(alternative, 0);
  // The five bars end at 10 s, before both notes start.
  Note(0, 0).start = 11.0f;
  Note(0, 1).start = 11.0f;
  EXPECT_FALSE(NoteBarSpan(0, first, last, alternative)) << "notes after the grid";
  EXPECT_FALSE(NoteBarSpan(9, first, last, alternative));
}

TEST_F(BarGridTest, GridCountsAsCompleteOnceTheLastNotesLieInside)
{
  BarGridChecker& checker = GetBarGridChecker();
  EXPECT_EQ(checker.minimumBarCount, -1);
  EXPECT_FALSE(IsBarGridComplete(checker)) << "no bars";
  SetRegularBars(0, 3, 2.0f);
  EXPECT_TRUE(IsBarGridComplete(checker)) << "bars and no notes";

  // 33 notes follow this one, which leaves it outside the 32 that are looked at. The grid ends at
  // 6 s, and the final note's 6.00005 s still counts as inside.
  AddNote(0, 0.0f, 50.0f);  // an early note beyond the grid: not among the last 32
  for (int32_t i = 0; i < 32; ++i) AddNote(0, 1.0f, 5.0f);
  const uint32_t last = AddNote(0, 1.0f, 6.00005f);
  EXPECT_TRUE(IsBarGridComplete(checker));
  EXPECT_EQ(checker.doneByNotes, 1u);

  checker.doneByNotes = 0;
  Note(0, last).firstEnd = 6.01f;
  EXPECT_FALSE(IsBarGridComplete(checker)) << "no thresholds";
  checker.minimumBarCount = 3;
  EXPECT_TRUE(IsBarGridComplete(checker));
  checker.hold = 1;
  EXPECT_FALSE(IsBarGridComplete(checker));
  checker.hold = 0;
  checker.minimumBarCount = 4;
  EXPECT_FALSE(IsBarGridComplete(checker)) << "too few bars";
  checker.minimumBarCount = -1;
  checker.minimumDuration = 1e6f;
  EXPECT_FALSE(IsBarGridComplete(checker)) << "too little time has passed";
  // A grid accepted through the thresholds does not raise this counter.
  EXPECT_EQ(checker.doneByNotes, 0u);

  DeleteBarGridChecker();
  EXPECT_EQ(GetBarGridChecker().minimumDuration, 0.0f) << "a fresh checker";
}

TEST_F(BarGridTest, AdvanceToVoiceEndsStopsAtTheFirstBarWhoseVoicesEndWithNotes)
{
  SetRegularBars(0, 6, 2.0f);
  const uint32_t a = AddNote(0, 0.0f, 1.0f);
  const uint32_t b = AddNote(0, 1.0f, 2.0f);
  const uint32_t c = AddNote(0, 1.0f, 2.0f);
  Note(0, a).staff = 0;
  Note(0, a).voice = 1;
  Note(0, b).staff = 1;
  Note(0, b).voice = 0;
  Note(0, c).voice = 7;  // not a voice of the score
  static std::set<std::tuple<int32_t, int32_t, int32_t>> asked;
  asked.clear();
  const VoiceEndsWithNote check = [](int32_t bar, uint8_t staff, uint8_t voice) {
    // In bar 2 staff 1 passes but staff 0 does not, so the search has to go on to bar 3, where
    // both voices in use pass.
    asked.insert({bar, staff, voice});
    return bar >= 3 || (bar == 2 && staff == 1);
  };
  int32_t bar = 1;
  AdvanceBarToVoiceEnds(bar, check);
  EXPECT_EQ(bar, 3);
  for (const auto& [askedBar, staff, voice] : asked) EXPECT_LT(voice, 4) << "bar " << askedBar;

  bar = 6;
  AdvanceBarToVoiceEnds(bar, check);
  EXPECT_EQ(bar, 6) << "at the bar count nothing changes";
  bar = 5;
  AdvanceBarToVoiceEnds(bar, [](int32_t, uint8_t, uint8_t) { return false; });
  EXPECT_EQ(bar, 5) << "never beyond the last bar";
}

TEST_F(BarGridTest, NotationSegmentsAreFoundByBar)
{
  AddInstrument(0, 4, 0x2);  // muted
  const uint32_t shown = AddNote(0, 0.0f, 1.0f);
  const uint32_t muted = AddNote(0, 0.0f, 1.0f, 4);
  for (const uint32_t n : {shown, muted}) {
    NoteRecord& note = Note(0, n);
    NotationSegment* segments = note.notationSegments.Ensure();
    segments[0].barIndex = 3;
    segments[1].barIndex = 4;
    segments[2].barIndex = 3;
    note.notationSegments.count = 3;
    note.extraNotationSegments.Ensure()[0].barIndex = 3;
    note.extraNotationSegments.count = 1;
  }
  std::vector<NotationSegmentLocation> found;
  FindNotationSegmentsByKey(3, found);
  // Two segments of the first set and one of the extra set lie in bar 3. The muted note holds the
  // same segments and adds none.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].note, shown);
  EXPECT_EQ(found[1].segment, 2);
  EXPECT_EQ(found[2].set, 1);
}

}  // namespace
